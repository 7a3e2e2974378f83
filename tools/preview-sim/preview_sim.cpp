// The server: one thread accepts on 127.0.0.1, one thread serves each connection with blocking I/O.
// Stopping sets a flag under the mutex, wakes the acceptor through a pipe and shuts every open
// connection down, which ends any blocking recv or send at once; delays and stalls wait on a condition
// variable that the same stop wakes.
#include "preview_sim.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "http_head.h"
#include "loopback_socket.h"
#include "reason_phrase.h"

namespace previewsim {

namespace fs = std::filesystem;

// Holds the whole folder in memory. The keys are paths relative to `dir` with forward slashes, the
// form in which answer() looks files up: with /site as `dir`, /site/data/a.js becomes "data/a.js".
base::Result<Files> loadDirectory(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return base::fail("不是可读取的文件夹：" + dir.string());
    Files files;
    fs::recursive_directory_iterator it(dir, ec);
    // The error-code form of increment() does not throw; a failure ends the loop and is reported
    // after it, as is one from opening the folder.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Separate from `ec`, so that an entry whose type cannot be read is passed over without
        // ending the walk.
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // `in` is in a failed state when the file could not be opened. Copying an empty file sets
        // the fail bit on `bytes` instead, so an empty file loads as an empty string.
        if (!in) return base::fail("无法读取文件：" + it->path().string());
        files[it->path().lexically_relative(dir).generic_string()] = std::move(bytes).str();
    }
    if (ec) return base::fail("无法读取文件夹 " + dir.string() + "：" + ec.message());
    return files;
}

namespace {

// readHead() compares this with the buffer after looking for the end of the head, so the buffer
// can pass it by up to one readChunk, and a head that completes within that chunk is still
// accepted.
constexpr std::size_t maxHeaderBytes = 64 * 1024;
constexpr std::size_t readChunk = 16 * 1024;
// How long a closing connection keeps reading what the client still sends, so that closing with
// unread input does not reset the connection before the client has read the answer.
constexpr auto lingerTime = std::chrono::milliseconds(1000);

// One 64 KiB block of the generated body: lines of 63 letters and a newline.
const std::string& generatedBlock() {
    // The first caller builds the block and the others wait for it, as the language guarantees for
    // local statics; after that the connection threads share it unchanged.
    static const std::string block = [] {
        std::string b(64 * 1024, '\n');
        for (std::size_t i = 0; i < b.size(); ++i) {
            // Column 63 keeps its newline. Columns 0 to 25 give a to z, column 26 starts at a
            // again and column 62 gives k. As 64 divides the block size, blocks sent one after
            // another continue the line pattern.
            if (i % 64 != 63) b[i] = static_cast<char>('a' + i % 64 % 26);
        }
        return b;
    }();
    return block;
}

}  // namespace

// What the threads share. `mutex` guards stopping, files, rules, connections and each connection's
// fd and done. The descriptors and the port are set before the acceptor starts and are then only
// read; the counters are atomic and need no lock.
struct Server::State {
    struct Connection {
        int fd = -1;  // -1 once the serving thread has closed it; guarded by `mutex`
        // Set under `mutex` as the serving thread's last step; reapFinished() joins only threads
        // that have got this far.
        bool done = false;
        std::thread thread;
    };

    // -1 means not opened, so the destructor closes just what start() had obtained when it fails
    // half way.
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable stopped;  // notified once, when `stopping` turns true
    bool stopping = false;
    // Shared pointers let answer() send a file without holding the mutex: if setFile() replaces
    // the entry meanwhile, the old bytes live on until that answer is done.
    std::map<std::string, std::shared_ptr<const std::string>> files;
    std::map<std::string, Rule> rules;
    std::list<std::unique_ptr<Connection>> connections;

    // The three differ: the first counts accepted sockets, the second answers begun, the third
    // requests parsed. A stalled request raises receivedCount but not requestCount; a refused head
    // does the reverse.
    std::atomic<std::size_t> connectionCount{0};
    std::atomic<std::size_t> requestCount{0};
    std::atomic<std::size_t> receivedCount{0};

    ~State() {
        for (int fd : {listenFd, wakeRead, wakeWrite}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // The order matters. The flag comes first so that later waits return at once; the acceptor is
    // joined next so that no connection can be added; only then are the sockets shut down and
    // their threads joined.
    void stop() {
        {
            // Without the lock, a thread that has just checked the flag but not yet gone to sleep
            // could miss the notification.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        stopped.notify_all();
        if (acceptor.joinable()) {
            char byte = 1;
            // One byte makes the other end of the pipe readable, which ends the acceptor's poll; a
            // write interrupted by a signal is repeated.
            while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) {
            }
            acceptor.join();
        }
        std::list<std::unique_ptr<Connection>> all;
        {
            std::lock_guard lock(mutex);
            for (auto& c : connections) {
                // An fd of -1 is skipped because its number may already belong to another socket.
                // The lock keeps finish() from closing this one between the check and the call.
                if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
            }
            // The list is moved out so that the joins run without the mutex: each thread takes it
            // in finish(), and holding it here would deadlock.
            all.swap(connections);
        }
        for (auto& c : all) c->thread.join();
    }

    // Sleeps for `d` unless the server stops first; false when it stopped.
    bool sleepFor(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for returns the value of the condition, true meaning stopped, hence the negation.
        // The condition is tested before sleeping, so after a stop this returns false without
        // delay.
        return !stopped.wait_for(lock, d, [&] { return stopping; });
    }

    // Only a stop ends this wait; a client that hangs up meanwhile goes unnoticed, and its thread
    // stays until then.
    void waitForStop() {
        std::unique_lock lock(mutex);
        stopped.wait(lock, [&] { return stopping; });
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the listener, so a stop wins over a connection that is already
            // waiting. The byte need not be read, as the loop ends here.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors or memory: give the open connections a moment to finish.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The waiting connection keeps the listener readable, so without a pause the
                    // loop would spin. sleepFor() lets a stop cut the pause short.
                    if (!sleepFor(std::chrono::milliseconds(50))) return;
                }
                continue;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connectionCount;
            // Ended threads are joined here or in stop(), so finished connections stay in the list
            // until the next one arrives.
            reapFinished();
            launch(fd);
        }
    }

    void reapFinished() {
        std::list<std::unique_ptr<Connection>> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                // Taken before the splice, which moves the node into `finished`; advancing `it`
                // afterwards would walk that list instead.
                auto next = std::next(it);
                if ((*it)->done) finished.splice(finished.end(), connections, it);
                it = next;
            }
        }
        // Joined outside the lock because `done` is set while finish() still holds it; the thread
        // must be able to release it and return.
        for (auto& c : finished) c->thread.join();
    }

    void launch(int fd) {
        // Held until the connection is in the list. The new thread takes the same lock first, so
        // it cannot start serving, or finish, before stop() and reapFinished() can find it.
        std::lock_guard lock(mutex);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        try {
            // The raw pointer stays valid when the unique_ptr moves into the list, since the
            // Connection itself does not move.
            c->thread = std::thread([this, conn = c.get()] { serve(conn); });
        } catch (const std::system_error&) {
            ::close(fd);
            return;
        }
        connections.push_back(std::move(c));
    }

    // Serves requests on one connection until either side closes it or the server stops.
    void serve(Connection* c) {
        int fd;
        {
            std::lock_guard lock(mutex);
            // One copy is enough for the whole loop, because from here on only this thread closes
            // the descriptor, in finish().
            fd = c->fd;
        }
        // Lives across requests, so the start of a next request that arrived together with this
        // one is kept.
        std::string buffer;
        bool linger = true;
        for (;;) {
            int refusal = 0;
            auto head = readHead(fd, buffer, refusal);
            if (!head) {
                if (refusal != 0) {
                    sendSimple(fd, refusal, false, false);
                } else {
                    linger = false;  // the client closed, or the server is stopping
                }
                break;
            }
            auto parsed = parseHead(*head);
            if (auto* refusal = std::get_if<Refusal>(&parsed)) {
                sendSimple(fd, refusal->status, false, false);
                break;
            }
            auto& req = std::get<Request>(parsed);
            ++receivedCount;
            // The body is consumed before answering, whatever the method, so that its bytes are
            // not read as the next request's head.
            if (!discardBody(fd, buffer, req.contentLength)) {
                linger = false;
                break;
            }
            if (!answer(fd, req)) break;
        }
        finish(c, fd, linger);
    }

    // Reads up to the end of the next request head and returns the head (the empty line excluded),
    // leaving anything after it in `buffer`. Nothing when the connection ends first, or when the head
    // grows too large (then `refusal` holds the status to answer).
    std::optional<std::string> readHead(int fd, std::string& buffer, int& refusal) {
        // Where the search resumes after more bytes arrive, so that a long head is not scanned
        // from the start each time.
        std::size_t searched = 0;
        for (;;) {
            // Blank lines before a request line are allowed.
            while (!buffer.empty() && (buffer.front() == '\r' || buffer.front() == '\n')) buffer.erase(0, 1);
            for (std::size_t i = searched; i < buffer.size(); ++i) {
                if (buffer[i] != '\n') continue;
                // Accepts LF LF as well as LF CR LF. For "GET / HTTP/1.1\r\n\r\n" the first LF is
                // at 15 and `next` ends at 17: the head is bytes 0 to 14, with its last CR, and 18
                // bytes leave the buffer.
                std::size_t next = i + 1;
                if (next < buffer.size() && buffer[next] == '\r') ++next;
                if (next < buffer.size() && buffer[next] == '\n') {
                    std::string head = buffer.substr(0, i);
                    buffer.erase(0, next + 1);
                    return head;
                }
            }
            // A terminator may straddle the end of what has arrived: look again from two bytes back.
            searched = buffer.size() < 2 ? 0 : buffer.size() - 2;
            if (buffer.size() > maxHeaderBytes) {
                refusal = 431;
                return std::nullopt;
            }
            char chunk[readChunk];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the client closed, a negative value an error. `refusal` stays 0, so
            // serve() closes without an answer, even when part of a head had arrived.
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Drops a request body of `length` bytes, part of which may already be in `buffer`.
    static bool discardBody(int fd, std::string& buffer, std::size_t length) {
        // With a length of 100 and 30 bytes buffered, 30 are erased and 70 read from the socket.
        // Bytes beyond the length belong to the next request and stay.
        std::size_t fromBuffer = std::min(length, buffer.size());
        buffer.erase(0, fromBuffer);
        length -= fromBuffer;
        char chunk[readChunk];
        while (length > 0) {
            // The limit keeps recv from reading past the body into the next request.
            ssize_t n = ::recv(fd, chunk, std::min(length, sizeof chunk), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes the connection; with `linger`, first lets the client see the end of the answer.
    void finish(Connection* c, int fd, bool linger) {
        // Closing only the sending side tells the client the answer is complete while its
        // remaining input can still be read and dropped. If that fails, the socket is closed right
        // away.
        if (linger && ::shutdown(fd, SHUT_WR) == 0) {
            auto deadline = std::chrono::steady_clock::now() + lingerTime;
            char chunk[readChunk];
            for (;;) {
                // Measured against a fixed deadline each round, so a client that keeps sending
                // cannot prolong the wait.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd p{fd, POLLIN, 0};
                int ready = ::poll(&p, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                if (::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
            }
        }
        // Closing and marking happen under one lock, so stop() cannot shut down a number the
        // system has already given to another socket.
        std::lock_guard lock(mutex);
        ::close(fd);
        c->fd = -1;
        c->done = true;
    }

    // Ends with the empty line, so a body can follow directly. An empty type or location leaves
    // its line out, and `extra` must consist of whole lines with their CRLF. For HEAD, `length`
    // still states the size of the body that is not sent.
    std::string headFor(int status, std::string_view type, std::size_t length, bool keepAlive,
                        std::string_view location = {}, std::string_view extra = {}) {
        std::string h = "HTTP/1.1 " + std::to_string(status) + " " + std::string(loopback::reasonPhrase(status)) + "\r\n";
        h += "Server: preview-sim\r\n";
        if (!type.empty()) h += "Content-Type: " + std::string(type) + "\r\n";
        // No length on answers that can have no body.
        if (status >= 200 && status != 204) h += "Content-Length: " + std::to_string(length) + "\r\n";
        if (!location.empty()) h += "Location: " + std::string(location) + "\r\n";
        h += extra;
        h += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        h += "Cache-Control: no-cache\r\n\r\n";
        return h;
    }

    // Differs from the length rule in headFor(): a 304 carries a Content-Length line there but no
    // body here.
    static bool hasBody(int status) { return status >= 200 && status != 204 && status != 304; }

    // A short text answer for the given status; returns whether the connection stays open.
    bool sendSimple(int fd, int status, bool keepAlive, bool headOnly, std::string_view extra = {}) {
        std::string body = std::to_string(status) + " " + std::string(loopback::reasonPhrase(status)) + "\n";
        ++requestCount;
        std::string out = headFor(status, "text/plain; charset=utf-8", body.size(), keepAlive, {}, extra);
        if (!headOnly) out += body;
        // The send comes first in the condition, so the answer goes out even when the connection
        // is to close.
        return loopback::sendAll(fd, out) && keepAlive;
    }

    // Answers one request; returns whether the connection stays open.
    bool answer(int fd, const Request& req) {
        bool headOnly = req.method == "HEAD";
        if (req.method != "GET" && !headOnly) {
            return sendSimple(fd, 405, req.keepAlive, false, "Allow: GET, HEAD\r\n");
        }
        auto path = targetPath(req.target);
        if (!path) return sendSimple(fd, 400, false, headOnly);

        Rule rule;
        // File keys have no leading slash: "/data/document.js" looks up "data/document.js", "/"
        // looks up "index.html" and "/a/" looks up "a/index.html". Rules are matched on the full
        // path instead, so one for "/" does not cover "/index.html".
        std::string relative = path->substr(1);
        if (relative.empty() || relative.ends_with('/')) relative += "index.html";
        std::shared_ptr<const std::string> file;
        {
            // Rule and file are copied out together, so delays and sends run without the mutex and
            // a later setRule() does not change an answer in progress.
            std::lock_guard lock(mutex);
            if (auto it = rules.find(*path); it != rules.end()) rule = it->second;
            if (auto it = files.find(relative); it != files.end()) file = it->second;
        }

        // A delay combines with whatever follows. Of the special answers below, the first one set
        // in this order wins: stall, raw response, truncated redirect, generated body.
        if (rule.delay.count() > 0 && !sleepFor(rule.delay)) return false;
        if (rule.stall) {
            waitForStop();
            return false;
        }
        if (!rule.rawResponse.empty()) {
            ++requestCount;
            loopback::sendAll(fd, rule.rawResponse);
            return false;
        }
        if (rule.truncatedRedirect) {
            ++requestCount;
            // The head breaks off without its empty line, and returning false then closes the
            // connection, so the client sees it end inside the head.
            loopback::sendAll(fd, "HTTP/1.1 302 Found\nLocation: " + rule.location + "\n");
            return false;
        }
        std::string type = rule.contentType.empty() ? contentType(relative) : rule.contentType;
        if (rule.generatedBodySize > 0) {
            int status = rule.status != 0 ? rule.status : 200;
            ++requestCount;
            if (!loopback::sendAll(fd, headFor(status, type, rule.generatedBodySize, req.keepAlive, rule.location))) return false;
            if (headOnly) return req.keepAlive;
            const std::string& block = generatedBlock();
            // A size of 150000 goes out as 65536, 65536 and 18928 bytes, so memory use does not
            // grow with the size.
            for (std::size_t left = rule.generatedBodySize; left > 0;) {
                std::size_t n = std::min(left, block.size());
                if (!loopback::sendAll(fd, std::string_view(block).substr(0, n))) return false;
                left -= n;
            }
            return req.keepAlive;
        }

        // The rule's status wins; without one, having a file or a rule body means 200 and having
        // neither means 404.
        int status = rule.status != 0 ? rule.status : (file || rule.body ? 200 : 404);
        std::string_view body;
        std::string fallback;
        // A rule's body is used with any status that may have one, a file only with 2xx. A rule
        // that sets 500 on an existing file therefore gets the short text, not the file.
        if (rule.body) {
            body = *rule.body;
        } else if (file && status >= 200 && status < 300) {
            body = *file;
        } else {
            fallback = std::to_string(status) + " " + std::string(loopback::reasonPhrase(status)) + "\n";
            body = fallback;
            if (rule.contentType.empty()) type = "text/plain; charset=utf-8";
        }
        if (!hasBody(status)) body = {};
        ++requestCount;
        std::string out = headFor(status, type, body.size(), req.keepAlive, rule.location);
        // Up to 64 KiB, head and body leave in one send, and clearing `body` keeps it from being
        // sent again below. A larger body is sent from where it lies, without a copy.
        if (!headOnly && body.size() <= 64 * 1024) {
            out += body;
            body = {};
        }
        if (!loopback::sendAll(fd, out)) return false;
        if (!headOnly && !loopback::sendAll(fd, body)) return false;
        return req.keepAlive;
    }
};

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The threads use the State through a raw pointer, so they must all be joined before it is
// destroyed.
Server::~Server() { state_->stop(); }

base::Result<std::unique_ptr<Server>> Server::start(Files files, std::uint16_t port) {
    auto state = std::make_unique<State>();
    for (auto& [path, bytes] : files) {
        state->files.emplace(path, std::make_shared<const std::string>(std::move(bytes)));
    }
    const std::string context = "无法在 127.0.0.1:" + std::to_string(port) + " 上提供预览：";
    TRY_ASSIGN(const loopback::Listening listening, loopback::listen("127.0.0.1", port, context));
    state->listenFd = listening.fd;
    // Taken from the listening socket rather than from the argument, since port 0 asks the system
    // to choose one.
    state->port = static_cast<std::uint16_t>(listening.port);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) < 0) {
        return base::fail(context + "创建管道失败（" + std::system_category().message(errno) + "）");
    }
    state->wakeRead = wake[0];
    state->wakeWrite = wake[1];

    // The thread must not own the State; the pointer stays valid when the unique_ptr moves into
    // the Server.
    State* s = state.get();
    try {
        // Started last, when the descriptors and files it uses are in place.
        state->acceptor = std::thread([s] { s->acceptLoop(); });
    } catch (const std::system_error& e) {
        return base::fail(std::string("无法启动预览服务线程：") + e.what());
    }
    return std::unique_ptr<Server>(new Server(std::move(state)));
}

std::uint16_t Server::port() const { return state_->port; }

std::string Server::root() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/"; }

// The key is the decoded path with its leading slash. The whole earlier rule is replaced, not
// merged, and requests that have already copied theirs keep it.
void Server::setRule(const std::string& path, Rule rule) {
    std::lock_guard lock(state_->mutex);
    state_->rules[path] = std::move(rule);
}

// The key has no leading slash. The bytes are wrapped before the lock is taken, so readers wait
// only for the pointer swap.
void Server::setFile(const std::string& relativePath, std::string bytes) {
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard lock(state_->mutex);
    state_->files[relativePath] = std::move(shared);
}

std::size_t Server::connections() const { return state_->connectionCount.load(); }

std::size_t Server::requests() const { return state_->requestCount.load(); }

std::size_t Server::received() const { return state_->receivedCount.load(); }

}  // namespace previewsim
