#include "base/http.h"

#include "base/curl_library.h"
#include "base/strings.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace base::http {

const Error EndOfStream = Error::sentinel("连接在响应头结束前被关闭");
const Error ConnectionBroken = Error::sentinel("连接中断");
const Error Stalled = Error::sentinel("传输停滞：长时间没有收发任何数据");

namespace {

using Clock = std::chrono::steady_clock;
using detail::curlFunctions;

// DNS results and TLS sessions are shared by every transfer of the process through one libcurl share
// handle, guarded by one mutex per kind of shared data. Connections are not shared between threads
// (the libcurl we build on documents sharing its connection cache as unsafe): each thread's multi
// handle keeps its own kept-alive connections.
class sharedPool {
public:
    static CURLSH* handle(const curlFunctions& curl) {
        static sharedPool pool(curl);
        return pool.share_;
    }

private:
    explicit sharedPool(const curlFunctions& curl) {
        share_ = curl.curl_share_init();
        curl.curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &sharedPool::lock);
        curl.curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &sharedPool::unlock);
        curl.curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl.curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl.curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // Never cleaned up: transfers on other threads may still hold it while the process exits.

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<sharedPool*>(self)->mutexes_[static_cast<std::size_t>(data) % kinds].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<sharedPool*>(self)->mutexes_[static_cast<std::size_t>(data) % kinds].unlock();
    }

    static constexpr std::size_t kinds = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kinds> mutexes_;
    CURLSH* share_ = nullptr;
};

// TLS trust: the system store that libcurl loads, plus the certificates of the file named by the
// environment variable CURL_CA_BUNDLE when it names a file (the local devservice's CA in tests and the
// demo). Verification of the peer and its name always stays on.
std::string extraCAFile() {
    const char* name = std::getenv("CURL_CA_BUNDLE");
    if (name == nullptr || name[0] == '\0') return {};
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec) ? std::string(name) : std::string();
}

// The certificates of the extra CA file, parsed again only when the file's bytes change: decoding PEM
// costs a new TLS connection more than a resumed handshake does on loopback.
class extraTrust {
public:
    std::string file;  // "" for none

    // Called by libcurl with the OpenSSL context of a new connection after it has loaded the system store.
    static CURLcode addTo(CURL*, void* sslContext, void* self) {
        auto* trust = static_cast<extraTrust*>(self);
        if (!trust->read()) return CURLE_OK;  // the file went away: the system store alone decides
        X509_STORE* store = detail::curl()->SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        // A certificate already present is no error.
        for (const auto& cert : trust->certs_) X509_STORE_add_cert(store, cert.get());
        return CURLE_OK;
    }

private:
    struct certFree {
        void operator()(X509* cert) const { X509_free(cert); }
    };

    // The file's certificates into certs_; false when it cannot be read.
    bool read() {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (parsed_ && pem == pem_) return true;
        certs_.clear();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(std::min<std::size_t>(pem.size(), INT_MAX)));
        if (bio == nullptr) return false;
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs_.emplace_back(cert);
        ERR_clear_error();  // the end of the file reads as an error
        BIO_free(bio);
        pem_ = std::move(pem);
        parsed_ = true;
        return true;
    }

    std::string pem_;
    bool parsed_ = false;
    std::vector<std::unique_ptr<X509, certFree>> certs_;
};

// One transfer handle and one multi handle per thread, reused from request to request; the multi
// handle holds the thread's kept-alive connections.
struct transferHandles {
    const curlFunctions& curl;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    // The extra CA file ("" for none) under which the multi handle's kept CA store was loaded.
    std::optional<std::string> keptTrust;
    extraTrust extra;
    // libcurl keeps a loaded CA store only when it comes from a CA file alone, and a build that names
    // both a file and a folder (Debian's) would load the whole file again for each new connection. The
    // folder holds the same certificates as the file there, so it is left out when the file exists.
    bool trustFromFileAlone = false;
    explicit transferHandles(const curlFunctions& functions) : curl(functions) {
        easy = curl.curl_easy_init();
        multi = curl.curl_multi_init();
        char* file = nullptr;
        char* folder = nullptr;
        curl.curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
        curl.curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
        std::error_code ec;
        trustFromFileAlone = folder != nullptr && file != nullptr && std::filesystem::is_regular_file(file, ec);
    }
    ~transferHandles() {
        curl.curl_multi_cleanup(multi);
        curl.curl_easy_cleanup(easy);
    }
};

transferHandles& threadHandles(const curlFunctions& curl) {
    thread_local transferHandles handles(curl);
    return handles;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// What one request/response exchange collects from libcurl's callbacks.
struct exchange {
    std::size_t readLimit = 0;
    Response response{};
    bool headDone = false;
    bool interim = false;  // the head being read is "100 Continue", the answer to Expect: another head follows
    const Body* body = nullptr;
    std::function<std::size_t(std::span<char>)> bodyReader{};

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* x = static_cast<exchange*>(self);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response head (after an interim 1xx answer, for example).
            x->response.headers.clear();
            x->headDone = false;
            auto space = line.find(' ');
            std::string_view status = space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 4);
            x->interim = status.starts_with("100") && (status.size() == 3 || !std::isdigit(static_cast<unsigned char>(status[3])));
        } else if (trim(line).empty()) {
            // The end of "100 Continue" is not the end of the response head: a failure after it (while
            // the body is sent) is a failure of the exchange, not of a response's body. Other 1xx heads
            // keep counting as an answer, so that a server that ends with one is answered by its status.
            x->headDone = !x->interim;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = trim(line.substr(0, colon));
            std::string_view value = trim(line.substr(colon + 1));
            // A body of announced length is received without growing its buffer step by step.
            std::size_t length = 0;
            if (equalFold(name, "Content-Length") &&
                std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc()) {
                x->response.body.reserve(std::min(length, x->readLimit));
            }
            x->response.headers.emplace_back(std::string(name), std::string(value));
        }
        return line.size();
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* x = static_cast<exchange*>(self);
        std::size_t n = size * count;
        std::size_t room = x->readLimit - x->response.body.size();
        if (n > room) {
            x->response.body.append(data, room);
            x->response.truncated = true;
            return 0;  // stops the transfer; the caller knows why
        }
        x->response.body.append(data, n);
        return n;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* x = static_cast<exchange*>(self);
        return x->bodyReader(std::span<char>(buffer, size * count));
    }

    // libcurl rewinds the body when it must send it again, for example after a kept-alive connection
    // was closed by the server under a request; reopening the body starts it over.
    static int onSeek(void* self, curl_off_t offset, int origin) {
        auto* x = static_cast<exchange*>(self);
        if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        x->bodyReader = x->body->open();
        return CURL_SEEKFUNC_OK;
    }
};

// Servers on this machine are reached directly: a proxy from the environment (common in companies)
// cannot reach them.
bool loopback(const Url& u) {
    std::string host = asciiLower(u.hostname());
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host.ends_with(".localhost") || host == "::1") return true;
    // 127.0.0.0/8, in any form that the resolver reads as an address ("127.1" included).
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

// A CR or LF in a header would end it and start another one (a second Authorization, say); libcurl
// takes a header as a C string, so a NUL would silently cut it.
std::optional<Error> invalidHeader(const Headers& headers) {
    constexpr std::string_view breaks("\r\n\0", 3);
    for (const auto& [name, value] : headers) {
        if (name.find_first_of(breaks) != std::string::npos) return Error("请求头名称含有换行或空字符");
        if (value.find_first_of(breaks) != std::string::npos) return Error("请求头“" + name + "”的值含有换行或空字符");
    }
    return std::nullopt;
}

Error transferError(const curlFunctions& curl, CURLcode code, const char* detail) {
    std::string text = detail[0] != '\0' ? detail : curl.curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return Error("请求超时");
        case CURLE_COULDNT_RESOLVE_HOST: return Error("无法解析主机名：" + text);
        case CURLE_COULDNT_CONNECT: return Error::withCause("无法连接：" + text, ConnectionBroken);
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return Error::withCause("网络错误：" + text, ConnectionBroken);
        default: return Error("网络错误：" + text);
    }
}

}  // namespace

Body Body::text(std::string bytes) {
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    return Body{shared->size(), [shared] {
                    std::size_t offset = 0;
                    return std::function<std::size_t(std::span<char>)>([shared, offset](std::span<char> out) mutable {
                        std::size_t n = std::min(out.size(), shared->size() - offset);
                        std::memcpy(out.data(), shared->data() + offset, n);
                        offset += n;
                        return n;
                    });
                }};
}

std::string Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalFold(key, name)) return value;
    }
    return "";
}

Result<bool> defaultRedirectPolicy(const Url&, const std::vector<Url>& via) {
    if (via.size() >= 10) return fail("重定向次数过多");
    return true;
}

Client::Client(std::chrono::milliseconds timeout) : timeout_(timeout), policy_(defaultRedirectPolicy) {}

Client Client::withRedirectPolicy(RedirectPolicy policy) const {
    Client copy = *this;
    copy.policy_ = std::move(policy);
    return copy;
}

Client Client::withExpectContinueWait(std::chrono::milliseconds wait) const {
    Client copy = *this;
    copy.continueWait_ = wait;
    return copy;
}

Client Client::withStallLimit(std::chrono::milliseconds stall) const {
    Client copy = *this;
    copy.timeout_ = std::chrono::milliseconds::zero();
    copy.stall_ = stall;
    return copy;
}

namespace {

struct hopResult {
    CURLcode code = CURLE_OK;
    bool canceled = false;
    bool stalled = false;
};

// Bytes that have gone either way so far: the body sent, the head and the body received.
curl_off_t bytesMoved(const curlFunctions& curl, CURL* easy) {
    curl_off_t sent = 0, received = 0;
    long head = 0;
    curl.curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl.curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl.curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &head);
    return sent + received + head;
}

// Runs one exchange on this thread's handles, waking at once when the context ends. With a stall limit
// (not zero) the exchange ends as stalled once no byte has moved for that long.
hopResult perform(const Context& ctx, const transferHandles& handles, std::chrono::milliseconds stall) {
    const curlFunctions& curl = handles.curl;
    CURL* easy = handles.easy;
    CURLM* multi = handles.multi;
    curl.curl_multi_add_handle(multi, easy);
    auto wake = ctx.onDone([&curl, multi] { curl.curl_multi_wakeup(multi); });
    hopResult result;
    curl_off_t moved = 0;
    auto lastMove = Clock::now();
    for (;;) {
        int running = 0;
        curl.curl_multi_perform(multi, &running);
        if (ctx.done()) {
            result.canceled = true;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl.curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) result.code = msg->data.result;
            }
            break;
        }
        auto wait = std::chrono::milliseconds(1000);
        if (stall > std::chrono::milliseconds::zero()) {
            const auto now = Clock::now();
            if (curl_off_t total = bytesMoved(curl, easy); total != moved) {
                moved = total;
                lastMove = now;
            } else if (now - lastMove >= stall) {
                result.stalled = true;
                break;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(lastMove + stall - now));
        }
        curl.curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    wake.reset();
    curl.curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace

Result<Response> Client::send(const Context& ctx, const Request& request, std::size_t readLimit) const {
    if (auto err = ctx.err()) return fail(*err);
    if (auto err = invalidHeader(request.headers)) return fail(*err);
    auto first = parseUrl(request.url);
    if (!first) return fail(first.error());
    const auto& loaded = detail::curl();
    if (!loaded) return fail(loaded.error());
    const curlFunctions& curl = *loaded;

    const auto deadline = Clock::now() + timeout_;
    std::vector<Url> via{*first};
    std::string method = request.method;
    std::optional<Body> body = request.body;
    Headers headers = request.headers;
    transferHandles& handles = threadHandles(curl);
    CURL* easy = handles.easy;
    handles.extra.file = extraCAFile();
    const std::string& extraCA = handles.extra.file;

    for (;;) {
        const Url& current = via.back();
        exchange x{.readLimit = readLimit};
        char detail[CURL_ERROR_SIZE] = {};

        curl.curl_easy_reset(easy);
        curl.curl_easy_setopt(easy, CURLOPT_SHARE, sharedPool::handle(curl));
        std::string address = current.text();
        curl.curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl.curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        if (loopback(current)) curl.curl_easy_setopt(easy, CURLOPT_PROXY, "");  // "" overrides the environment
        curl.curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl.curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(userAgent).c_str());
        curl.curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
        curl.curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &exchange::onHeader);
        curl.curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
        curl.curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &exchange::onBody);
        curl.curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
        curl.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (current.scheme == "https") {
            // libcurl keeps the store it loaded for this thread's connections (loading the system
            // store costs tens of milliseconds, each new connection would pay it), and the extra
            // certificates are added to that store. A store kept under another value of the variable
            // is never used, so that extra certificates never outlive the variable that named them:
            // the connection then loads a fresh store that is not kept.
            if (handles.trustFromFileAlone) curl.curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
            if (!handles.keptTrust) handles.keptTrust = extraCA;
            if (*handles.keptTrust != extraCA) curl.curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
            if (!extraCA.empty()) {
                curl.curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &extraTrust::addTo);
                curl.curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &handles.extra);
            }
        }
        if (timeout_ > std::chrono::milliseconds::zero()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return fail("请求超时");
            curl.curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        }

        // A large PUT asks first whether the server wants its body (an object that exists already is
        // refused from the head), and sends it anyway after a short wait for a server that never answers
        // that question. Other requests go at once: their round trip would cost more than their bytes.
        // No Accept and no form Content-Type that the caller did not ask for.
        const bool askFirst = body && method == "PUT" && body->length >= expectContinueFrom;
        curl_slist* headerList = curl.curl_slist_append(nullptr, askFirst ? "Expect: 100-continue" : "Expect:");
        if (askFirst) curl.curl_easy_setopt(easy, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(continueWait_.count()));
        headerList = curl.curl_slist_append(headerList, "Accept:");
        bool typed = false;
        for (const auto& [name, value] : headers) {
            headerList = curl.curl_slist_append(headerList, (name + ": " + value).c_str());
            typed |= equalFold(name, "Content-Type");
        }
        if (!typed) headerList = curl.curl_slist_append(headerList, "Content-Type:");
        curl.curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

        if (body) {
            x.body = &*body;
            x.bodyReader = body->open();
            curl.curl_easy_setopt(easy, CURLOPT_READFUNCTION, &exchange::onRead);
            curl.curl_easy_setopt(easy, CURLOPT_READDATA, &x);
            curl.curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &exchange::onSeek);
            curl.curl_easy_setopt(easy, CURLOPT_SEEKDATA, &x);
            if (method == "PUT") {
                curl.curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
                curl.curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body->length));
            } else {
                curl.curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->length));
                if (method != "POST") curl.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        } else if (method == "HEAD") {
            curl.curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method != "GET") {
            curl.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        hopResult hop = perform(ctx, handles, stall_);
        curl.curl_slist_free_all(headerList);
        if (hop.canceled) return fail(*ctx.err());
        if (hop.stalled && !x.headDone) return fail(Stalled);

        long status = 0;
        curl.curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        Response& response = x.response;
        response.status = static_cast<int>(status);
        response.url = std::move(address);

        bool stoppedAtLimit = hop.code == CURLE_WRITE_ERROR && response.truncated;
        if (hop.code == CURLE_GOT_NOTHING || (hop.code == CURLE_OK && !x.headDone)) return fail(EndOfStream);
        if (!x.headDone) return fail(transferError(curl, hop.code, detail));
        if (hop.code != CURLE_OK && !stoppedAtLimit) response.bodyError = transferError(curl, hop.code, detail);
        if (hop.stalled) response.bodyError = Stalled;

        // The body of a redirect is never used, so a failure while reading it does not stop the
        // redirect; a Location that cannot be read leaves the answer to speak through its status.
        std::string location = response.header("Location");
        if (!isRedirect(response.status) || location.empty()) return response;
        auto ref = parseUrl(location);
        if (!ref) return response;
        Url target = current.resolve(*ref);
        auto follow = policy_(target, via);
        if (!follow) return fail(follow.error());
        if (!*follow) return response;

        // 301, 302 and 303 turn a request with a body into a GET, as browsers do; 307 and 308 repeat it.
        if (response.status <= 303 && method != "GET" && method != "HEAD") {
            method = "GET";
            body.reset();
        }
        // Credentials go to the host they were meant for and nowhere else.
        if (target.host != current.host || target.scheme != current.scheme) {
            std::erase_if(headers, [](const auto& h) { return equalFold(h.first, "Authorization") || equalFold(h.first, "Cookie"); });
        }
        via.push_back(std::move(target));
    }
}

}  // namespace base::http
