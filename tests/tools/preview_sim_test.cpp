/*
 * Exercises a simulated Axure preview server at three levels: the file sets it serves, the server
 * answering over real loopback sockets, and the built program run as a child process. Data usually
 * flows from a `Files` map into a server, back through `Client` as a `Response`, and then into
 * `axure::ParseData` or a comparison with the map. `Client` keeps unread bytes between calls, so
 * answers on one connection must be read in the order the requests went out. Rules are keyed by
 * the decoded path with its leading slash, files by the relative path without it. Tests of the
 * program learn the port from the first line it prints, so that line has to be read before a
 * request can be made.
 */
#include "preview_sim.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "axure/data_reader.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child runs with the same environment as the tests.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using previewsim::Files;
using previewsim::Rule;
using previewsim::Server;
using previewsim::SyntheticOptions;
using Clock = std::chrono::steady_clock;

// ---- a small HTTP client on plain sockets -------------------------------------------------------

struct Response {
    // Stays 0 when no valid status line was read, so a comparison with a real status fails even
    // where a test does not look at `error`.
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string error;  // set when no complete answer arrived

    // An absent header and an empty one both give "". The lookup is exact, so `name` has to be
    // passed in lower case, as the map stores it.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes from 0x80 up, hence the detour through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One connection to 127.0.0.1. Reads time out after a few seconds, so a server that never answers
// fails the test instead of hanging it.
class Client {
public:
    // Connects at once. A failed connect does not throw; it is kept in `connected_` and shows up
    // later as a failed send or an answer with `error` set.
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    // The object owns its descriptor, and a copy would close the same number twice. Declaring this
    // also suppresses the implicit move, so a Client has to be built in place.
    Client(const Client&) = delete;
    ~Client() { ::close(fd_); }

    bool connected() const { return connected_; }

    // send may accept just part of the data, so the loop drops what was taken and goes on with the
    // rest. MSG_NOSIGNAL turns a connection the server has closed into a false result instead of a
    // SIGPIPE that would end the test program.
    bool send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads one answer; `headOnly` for the answer to HEAD, which has no body whatever its length says.
    Response read(bool headOnly = false) {
        Response r;
        std::size_t end;
        // The head may arrive in several pieces, or may already be in the buffer behind an earlier
        // answer. Searching before receiving covers both; receiving first could wait for bytes
        // that are already here.
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                // A closed connection, a socket error and the receive timeout all end up here.
                // What did arrive is put into the message to help tell them apart.
                r.error = "connection ended before the end of the head: " + buffer_;
                return r;
            }
        }
        std::string head = buffer_.substr(0, end);
        // The 4 is the length of the blank-line marker. What stays in the buffer is the start of
        // the body, possibly followed by further answers.
        buffer_.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string statusLine = head.substr(0, lineEnd);
        // "HTTP/1.1 " is 9 characters and the status takes 3 more, so 12 is the shortest line that
        // substr(9, 3) can read in full. "HTTP/1.1 404 Not Found" gives "404".
        if (statusLine.rfind("HTTP/1.1 ", 0) != 0 || statusLine.size() < 12) {
            r.error = "bad status line: " + statusLine;
            return r;
        }
        r.status = std::stoi(statusLine.substr(9, 3));
        // `lineEnd` is the end of the line handled last. Each round starts 2 characters further,
        // past the CRLF, and looks for the next end. The last header has no CRLF after it in
        // `head`, so the search gives npos, the line runs to the end of the text and the loop
        // stops.
        while (lineEnd != std::string::npos) {
            std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            auto colon = line.find(':');
            // Skipping is fine for the loop because `lineEnd` has already moved on. The line
            // simply leaves no entry in the map.
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            // For a value that is empty or all spaces the search returns npos, and erase(0, npos)
            // then clears the whole string, which is the wanted result.
            value.erase(0, value.find_first_not_of(' '));
            // A header sent twice keeps the later value, since the assignment overwrites the
            // earlier one.
            r.headers[lower(line.substr(0, colon))] = value;
        }
        // Without a Content-Length the body is left empty and no error is set. Bytes that follow
        // stay in the buffer, so answers delimited by the close of the connection need readToEnd()
        // instead.
        if (headOnly || !r.headers.contains("content-length")) return r;
        std::size_t length = std::stoull(r.headers["content-length"]);
        while (buffer_.size() < length) {
            if (!fill()) {
                r.error = "connection ended inside the body";
                return r;
            }
        }
        // Takes exactly the announced length. Surplus bytes remain for the next read(), which is
        // what lets pipelined answers be read one by one, and what makes a body longer than
        // announced show up as a bad status line.
        r.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return r;
    }

    // Everything up to the end of the connection; `ended` tells whether the server closed it (as
    // opposed to the read timing out).
    std::string readToEnd(bool* ended = nullptr) {
        // Assumes a close and takes it back for a timeout alone. A connection reset therefore also
        // counts as ended, which matters where a server closes while bytes from the client are
        // still unread.
        bool closed = true;
        for (;;) {
            char chunk[16384];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) closed = false;
            break;
        }
        if (ended) *ended = closed;
        // Hands out the buffered text and leaves the buffer empty, including bytes an earlier
        // read() had received but not used.
        return std::exchange(buffer_, {});
    }

    // True when nothing arrives within `wait`.
    bool silentFor(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        // Bytes already buffered count as an arrival. poll also reports a closed connection as
        // readable, so a close within the wait gives false just as data does.
        return buffer_.empty() && ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
    }

private:
    // Appends whatever one recv delivers. False covers close, error and timeout alike; readToEnd()
    // is the method that separates a timeout from the rest.
    bool fill() {
        char chunk[16384];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// `extra` must consist of complete header lines, each with its own CRLF, because the blank line
// that ends the head is added directly after it. With no Connection header, HTTP/1.1 keeps the
// connection open, so the same Client can send again.
std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// One request on a new connection.
Response fetch(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
    // The request asks for a close, so each fetch adds one to the server's connection count and
    // one to its request count. Tests that compare those counters depend on this.
    Client c(port);
    c.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The answer to HEAD carries the length of a body that does not follow. Without this flag
    // read() would wait for that body until the timeout.
    return c.read(method == "HEAD");
}

// Percent-encodes everything outside the unreserved characters and '/'.
std::string encode(std::string_view path) {
    std::string out;
    // Iterating as unsigned char keeps UTF-8 bytes positive, as isalnum requires and as the
    // two-digit format needs. A space becomes %20 and "首", the bytes E9 A6 96, becomes %E9%A6%96.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::unique_ptr<Server> startServer(Files files) {
    auto server = Server::start(std::move(files));
    // Records the reason for the failure but cannot stop the calling test, as only the test body
    // can return from itself. Callers therefore follow up with ASSERT_TRUE before they touch the
    // pointer.
    if (!server) ADD_FAILURE() << server.error().text();
    return server ? std::move(*server) : nullptr;
}

// ---- the synthetic prototype --------------------------------------------------------------------

struct SitemapNode {
    std::string name;
    std::string type;
    std::string url;
    // Nesting level, 0 for the entries of rootNodes.
    int depth;
    bool hasChildren;
};

// Flattens the tree depth first, a parent directly before its children, so `out` lists the entries
// in the order the sitemap shows them. It appends, so `out` must start empty for a fresh list.
void collect(const axure::Value& nodes, int depth, std::vector<SitemapNode>& out) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        axure::Value n = nodes[i];
        auto children = n.find("children");
        out.push_back({std::string(n.get("pageName").text()), std::string(n.get("type").text()),
                       std::string(n.get("url").text()), depth, children.has_value()});
        if (children) collect(*children, depth + 1, out);
    }
}

// `ref` resolved against the folder of `from` (both relative to the root), ".." and "." folded.
std::string resolve(const std::string& from, const std::string& ref) {
    std::vector<std::string> parts;
    // Keeps the folder part with its slash. A file in the root has no slash, which gives an empty
    // base, so the reference is then taken relative to the root itself.
    std::string base = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/') + 1);
    std::string joined = base + ref;
    std::size_t start = 0;
    // With <= rather than <, a text that ends in a slash gets one more round with an empty part,
    // which is ignored. For "files/a/s.css" and "../../images/u.png" the parts grow to files, a,
    // lose both again, and end as "images/u.png".
    while (start <= joined.size()) {
        auto slash = joined.find('/', start);
        std::string part = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            // A ".." above the root is dropped, as a browser does with a URL path.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// The values of `attribute="..."` in an HTML text, or of url(...) in a CSS text.
std::vector<std::string> references(const std::string& text, const std::string& opener, const std::string& closer) {
    std::vector<std::string> out;
    for (auto at = text.find(opener); at != std::string::npos; at = text.find(opener, at + 1)) {
        auto start = at + opener.size();
        auto end = text.find(closer, start);
        // An opener without its closer ends the search, and what was found so far is still
        // returned.
        if (end == std::string::npos) break;
        std::string ref = text.substr(start, end - start);
        // CSS allows url(x), url('x') and url("x"). The check looks at the first character and
        // then cuts one from both ends. The size test keeps a lone quote from making the length
        // negative.
        if (ref.size() >= 2 && (ref.front() == '\'' || ref.front() == '"')) ref = ref.substr(1, ref.size() - 2);
        out.push_back(ref);
    }
    return out;
}

// Upper-case digits are refused on purpose of the character list: exactly 32 characters, each 0-9
// or a-f.
bool isHex32(std::string_view s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// One set of options with the label that SCOPED_TRACE prints, so a failure inside the loops over
// forms() names the variant it belongs to.
struct Form {
    const char* name;
    SyntheticOptions options;
};

std::vector<Form> forms() {
    // Starts from the default options and applies one change, so each entry below states just what
    // differs from the defaults. The file name with quotes is there to check escaping, and 0
    // folders, 1 page and more folders than pages are the edges of the layout.
    auto with = [](auto change) {
        SyntheticOptions o;
        change(o);
        return o;
    };
    return {
        {"defaults", {}},
        {"plain, no BOM, latin names", with([](auto& o) {
             o.compressed = false;
             o.byteOrderMark = false;
             o.chineseNames = false;
         })},
        {"plain with BOM and file name", with([](auto& o) {
             o.compressed = false;
             o.fileName = "原型 \"一\".rp";
         })},
        {"compressed without BOM, no folders, one page", with([](auto& o) {
             o.byteOrderMark = false;
             o.folders = 0;
             o.pages = 1;
         })},
        {"compressed, 60 pages in 3 folders", with([](auto& o) {
             o.pages = 60;
             o.folders = 3;
             o.fileName = "big.rp";
         })},
        {"plain, 7 pages in 2 folders", with([](auto& o) {
             o.compressed = false;
             o.pages = 7;
             o.folders = 2;
         })},
        {"more folders than pages", with([](auto& o) {
             o.pages = 2;
             o.folders = 4;
         })},
    };
}

// Checks the generated set against itself: the sitemap in document.js must name pages that exist,
// and each page's own data must agree with its sitemap entry on name and URL.
TEST(PreviewSimSynthetic, EveryDataFileParsesAndTheSitemapMatchesThePages) {
    for (const auto& form : forms()) {
        SCOPED_TRACE(form.name);
        const SyntheticOptions& o = form.options;
        Files files = previewsim::synthetic(o);

        int dataFiles = 0;
        for (const auto& [path, bytes] : files) {
            if (!path.ends_with("data.js") && !path.ends_with("document.js")) continue;
            ++dataFiles;
            // The loader function is part of the format: the document is wrapped in a different
            // call than the pages, and the parser is told which one to expect.
            auto parsed = axure::ParseData(bytes, path == "data/document.js" ? "loadDocument" : "loadCurrentPage");
            EXPECT_TRUE(parsed.has_value()) << path << ": " << (parsed ? "" : parsed.error().text());
        }
        // One data.js for each page plus the single document.js, so 60 pages give 61.
        EXPECT_EQ(dataFiles, o.pages + 1);

        auto doc = axure::ParseData(files.at("data/document.js"), "loadDocument");
        ASSERT_TRUE(doc.has_value()) << doc.error().text();
        auto fileName = doc->get("configuration").find("fileName");
        // Without a file name the key has to be absent altogether, not present with an empty
        // value.
        if (o.fileName.empty()) {
            EXPECT_FALSE(fileName.has_value());
        } else {
            EXPECT_EQ(fileName ? fileName->text() : "", o.fileName);
        }

        std::vector<SitemapNode> nodes;
        collect(doc->get("sitemap").get("rootNodes"), 0, nodes);
        int pages = 0, folders = 0, deepestFolder = 0;
        std::set<std::string> urls;
        for (const auto& n : nodes) {
            SCOPED_TRACE(n.name);
            if (n.type == "Folder") {
                ++folders;
                deepestFolder = std::max(deepestFolder, n.depth);
                EXPECT_TRUE(n.url.empty());
                continue;
            }
            ASSERT_EQ(n.type, "Wireframe");
            ++pages;
            // insert reports false in `second` for a URL already seen, which catches two pages
            // that would share one file.
            EXPECT_TRUE(urls.insert(n.url).second) << "url used twice: " << n.url;
            ASSERT_TRUE(n.url.ends_with(".html"));
            EXPECT_TRUE(files.contains(n.url)) << n.url;
            // Cuts the 5 characters of ".html", which the assertion on the ending has just
            // guaranteed. "首页 1.html" leads to "files/首页 1/data.js".
            std::string base = n.url.substr(0, n.url.size() - 5);
            ASSERT_TRUE(files.contains("files/" + base + "/data.js"));
            auto page = axure::ParseData(files.at("files/" + base + "/data.js"), "loadCurrentPage");
            ASSERT_TRUE(page.has_value()) << page.error().text();
            EXPECT_EQ(page->get("page").get("name").text(), n.name);
            EXPECT_EQ(page->get("url").text(), n.url);
            EXPECT_TRUE(isHex32(page->get("page").get("packageId").text())) << page->get("page").get("packageId").text();
        }
        EXPECT_EQ(pages, o.pages);
        EXPECT_EQ(folders, o.folders);
        // Top-level entries have depth 0. With 2, 3 or 4 folders the deepest one is still at depth
        // 1, so later folders must not be nested further.
        EXPECT_EQ(deepestFolder, o.folders > 1 ? 1 : 0) << "the second folder sits inside the first";
    }
}

// The keys in the map hold the plain UTF-8 name with its space. Percent-encoding belongs to the
// request and is undone by the server, so an encoded key here would not be found.
TEST(PreviewSimSynthetic, ChineseNamesWithSpacesAreUsedRawAsFileNames) {
    Files files = previewsim::synthetic({});
    auto doc = axure::ParseData(files.at("data/document.js"), "loadDocument");
    ASSERT_TRUE(doc.has_value());
    std::vector<SitemapNode> nodes;
    collect(doc->get("sitemap").get("rootNodes"), 0, nodes);
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes[0].name, "首页 1");
    EXPECT_EQ(nodes[0].url, "首页 1.html");
    EXPECT_TRUE(files.contains("files/首页 1/data.js"));
    EXPECT_TRUE(files.contains("images/首页 1/u1.png"));

    Files latin = previewsim::synthetic({.chineseNames = false});
    for (const auto& [path, bytes] : latin) {
        EXPECT_EQ(path.find(' '), std::string::npos) << path;
    }
}

TEST(PreviewSimSynthetic, ByteOrderMarkAndLineEnds) {
    struct Case {
        bool compressed, bom;
    };
    // Runs the four combinations, because the line ends follow the byte order mark and not the
    // compressed form.
    for (auto c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.compressed ? "compressed" : "plain") + (c.bom ? " with BOM" : " without BOM"));
        Files files = previewsim::synthetic({.compressed = c.compressed, .byteOrderMark = c.bom});
        for (const std::string path : {"data/document.js", "files/首页 1/data.js"}) {
            SCOPED_TRACE(path);
            const std::string& text = files.at(path);
            EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), c.bom);
            bool crlf = text.find("\r\n") != std::string::npos;
            bool bareLf = false;
            // Looks for a line feed with no carriage return before it; one at index 0 counts as
            // bare. Files with the mark are expected to mix both kinds of line end, files without
            // it to hold bare line feeds alone.
            for (std::size_t i = 0; i < text.size(); ++i) bareLf |= text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
            EXPECT_EQ(crlf, c.bom);
            EXPECT_TRUE(bareLf);
        }
    }
}

TEST(PreviewSimSynthetic, CompressedFormIsAxuresLayout) {
    // The mark is switched off so that the text starts directly with the call and can be compared
    // from its first character.
    Files files = previewsim::synthetic({.pages = 2, .byteOrderMark = false});
    const std::string& doc = files.at("data/document.js");
    EXPECT_TRUE(doc.starts_with(
        "$axure.loadDocument(\n(function() {\n"
        "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) r[a[i]]=a[i+1]; return r; }\n"
        "    var _creator = function() { return _(b,_(c,"))
        << doc.substr(0, 300);
    EXPECT_NE(doc.find("\n    var b=\"configuration\",c=\"showPageNotes\",d=true,"), std::string::npos);
    // The end is checked as well as the start, since the function has to be closed, called and
    // passed to the loader for the script to run.
    EXPECT_TRUE(doc.ends_with(";\nreturn _creator();\n})());"));
    EXPECT_EQ(previewsim::synthetic({.pages = 2, .compressed = false}).at("data/document.js").find("_creator"),
              std::string::npos);
}

// A large dictionary runs through two-letter names; "do", "if" and "in" are JavaScript keywords and
// would make the file a syntax error in a browser.
TEST(PreviewSimSynthetic, DictionaryNamesAvoidKeywords) {
    // 300 pages bring in enough distinct strings to use up the one-letter names and get well into
    // the two-letter ones.
    Files files = previewsim::synthetic({.pages = 300});
    const std::string& doc = files.at("data/document.js");
    auto start = doc.find("\n    var b=");
    ASSERT_NE(start, std::string::npos);
    // Cuts out the one line that declares the dictionary. The search for its end starts at start +
    // 1, because `start` itself points at a line feed.
    std::string list = doc.substr(start, doc.find('\n', start + 1) - start);
    for (const char* name : {",do=", ",if=", ",in="}) EXPECT_EQ(list.find(name), std::string::npos) << name;
    // Finding the names on both sides of "do" shows that the list really got that far and stepped
    // over it. Without this the keyword checks would also pass on a dictionary that was too short.
    EXPECT_NE(list.find(",dn="), std::string::npos);
    EXPECT_NE(list.find(",dp="), std::string::npos);
    EXPECT_NE(list.find(",ba="), std::string::npos);
    auto parsed = axure::ParseData(doc, "loadDocument");
    EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
}

TEST(PreviewSimSynthetic, EveryReferenceInHtmlAndCssResolvesToAFile) {
    for (const auto& form : forms()) {
        SCOPED_TRACE(form.name);
        Files files = previewsim::synthetic(form.options);
        int checked = 0;
        for (const auto& [path, text] : files) {
            std::vector<std::string> refs;
            if (path.ends_with(".html")) {
                for (const char* attribute : {"src=\"", "href=\""}) {
                    auto found = references(text, attribute, "\"");
                    refs.insert(refs.end(), found.begin(), found.end());
                }
            } else if (path.ends_with(".css")) {
                // url(...) is resolved against the folder of the stylesheet, not of the page that
                // loads it, which is why resolve() gets the path of the file being scanned.
                refs = references(text, "url(", ")");
                EXPECT_FALSE(refs.empty()) << path << " references no image";
            }
            for (const auto& ref : refs) {
                ++checked;
                EXPECT_TRUE(files.contains(resolve(path, ref))) << path << " -> " << ref;
            }
        }
        // Guards against an empty check: if the search texts stopped matching the generated HTML,
        // the loops above would find nothing and pass. One page needs at least 9 references, 60
        // pages at least 481.
        EXPECT_GT(checked, 8 * form.options.pages);
        for (const auto& [path, bytes] : files) {
            if (path.ends_with(".png")) {
                EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1A\n")) << path;
            }
        }
    }
}

TEST(PreviewSimSynthetic, TitleAndPreviewInfo) {
    Files plain = previewsim::synthetic({});
    EXPECT_NE(plain.at("start.html").find("<title>Axure Preview</title>"), std::string::npos);
    EXPECT_EQ(plain.at("start.html").find("PREVIEW_INFO"), std::string::npos);

    // The ampersand and the quotes are chosen for their escaping: the title goes into HTML and
    // needs &amp;, the file name goes into a script string and needs backslashes before its
    // quotes.
    Files named = previewsim::synthetic({.previewInfoFileName = "我的 \"原型\".rp", .title = "A & B"});
    for (const char* page : {"start.html", "index.html"}) {
        EXPECT_NE(named.at(page).find("<title>A &amp; B</title>"), std::string::npos) << page;
    }
    EXPECT_NE(named.at("start.html").find("var PREVIEW_INFO = {fileName: \"我的 \\\"原型\\\".rp\","), std::string::npos)
        << named.at("start.html");
}

TEST(PreviewSimSynthetic, IsDeterministic) {
    SyntheticOptions o{.pages = 9, .folders = 2, .fileName = "x.rp"};
    // Tests elsewhere generate the same options again and compare with the earlier result in mind,
    // so two calls have to agree byte for byte.
    EXPECT_EQ(previewsim::synthetic(o), previewsim::synthetic(o));
}

// ---- loadDirectory ------------------------------------------------------------------------------

using testsupport::TempDir;

void writeTree(const std::filesystem::path& dir, const Files& files) {
    for (const auto& [relative, bytes] : files) {
        // A relative name may contain folders, so the parents are created first; opening a stream
        // does not create them. Binary mode keeps the bytes unchanged on platforms that translate
        // line ends.
        auto target = dir / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << bytes;
    }
}

TEST(PreviewSimLoadDirectory, ReadsEveryFileBelowTheFolder) {
    TempDir dir;
    Files files = previewsim::synthetic({.pages = 4});
    files["empty.txt"] = "";
    // The explicit length is needed because the text contains zero bytes; built from the pointer
    // alone the string would end before the first one.
    files["bin/zeros.bin"] = std::string("\0\0\x01", 3);
    writeTree(dir.path(), files);
    // A folder without files must leave no trace: the result is compared with `files`, which has
    // no entry for it.
    std::filesystem::create_directories(dir.path() / "empty folder");

    auto loaded = previewsim::loadDirectory(dir.path());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(*loaded, files);
}

TEST(PreviewSimLoadDirectory, RefusesWhatIsNotAFolder) {
    TempDir dir;
    std::ofstream(dir.path() / "file.txt") << "x";
    for (const auto& path : {dir.path() / "missing", dir.path() / "file.txt"}) {
        auto loaded = previewsim::loadDirectory(path);
        EXPECT_FALSE(loaded.has_value()) << path;
    }
}

// ---- the server ---------------------------------------------------------------------------------

Files sampleFiles() {
    // Small bodies that can be told apart, two index pages for targets that end in a slash, and
    // one path with non-ASCII characters and a space to exercise decoding.
    return {
        {"index.html", "<html>home</html>"},
        {"a.txt", "alpha"},
        {"files/首页 1/data.js", "$axure.loadCurrentPage({});"},
        {"sub/index.html", "<html>sub</html>"},
    };
}

TEST(PreviewSimServer, ListensOnLoopbackAndReportsItsRoot) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    EXPECT_NE(server->port(), 0);
    EXPECT_EQ(server->root(), "http://127.0.0.1:" + std::to_string(server->port()) + "/");
}

TEST(PreviewSimServer, KeepAliveServesTwoRequestsOnOneConnection) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    Client c(server->port());
    ASSERT_TRUE(c.connected());
    for (int i = 0; i < 2; ++i) {
        c.send(get("/a.txt"));
        Response r = c.read();
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "alpha");
        EXPECT_EQ(r.header("content-length"), "5");
        EXPECT_EQ(lower(r.header("connection")), "keep-alive");
    }
    // Both requests counted on a single connection show that the second one did not arrive through
    // a silent reconnect.
    EXPECT_EQ(server->connections(), 1u);
    EXPECT_EQ(server->requests(), 2u);
}

TEST(PreviewSimServer, PipelinedRequestsAreAnsweredInOrder) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    Client c(server->port());
    // Sends the three requests in one go, before an answer is read. The 404 sits in the middle to
    // show that an error neither breaks the order nor closes the connection.
    c.send(get("/a.txt") + get("/missing") + get("/"));
    EXPECT_EQ(c.read().body, "alpha");
    EXPECT_EQ(c.read().status, 404);
    EXPECT_EQ(c.read().body, "<html>home</html>");
}

TEST(PreviewSimServer, ClosesWhenTheClientAsksOrSpeaksHttp10) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    struct Case {
        const char* name;
        std::string request;
    };
    // The Connection header is a list of tokens compared without regard to case, so "TE, Close"
    // has to count. HTTP/1.0 closes by default, with no header needed.
    for (const auto& c : {Case{"Connection: close", get("/a.txt", "Connection: close\r\n")},
                          Case{"close among other tokens", get("/a.txt", "Connection: TE, Close\r\n")},
                          Case{"HTTP/1.0", "GET /a.txt HTTP/1.0\r\n\r\n"}}) {
        SCOPED_TRACE(c.name);
        Client client(server->port());
        client.send(c.request);
        Response r = client.read();
        EXPECT_EQ(r.body, "alpha");
        EXPECT_EQ(lower(r.header("connection")), "close");
        // Preset to false so that the check depends on readToEnd() having reported the close. The
        // empty text shows that nothing followed the body.
        bool ended = false;
        EXPECT_EQ(client.readToEnd(&ended), "");
        EXPECT_TRUE(ended);
    }
}

TEST(PreviewSimServer, PathsAndContentTypes) {
    Files files = sampleFiles();
    struct Case {
        std::string file;
        std::string type;
    };
    // Besides the usual types this covers an upper-case extension, an unknown one and none at all.
    // In "dir.d/noext" the dot belongs to the folder, so it must not be taken for an extension.
    const std::vector<Case> types = {
        {"p.html", "text/html; charset=utf-8"}, {"p.HTM", "text/html; charset=utf-8"},
        {"p.js", "application/javascript"},     {"p.css", "text/css"},
        {"p.json", "application/json"},         {"p.png", "image/png"},
        {"p.jpg", "image/jpeg"},                {"p.jpeg", "image/jpeg"},
        {"p.gif", "image/gif"},                 {"p.svg", "image/svg+xml"},
        {"p.webp", "image/webp"},               {"p.woff", "font/woff"},
        {"p.woff2", "font/woff2"},              {"p.ttf", "font/ttf"},
        {"p.mp4", "video/mp4"},                 {"p.rp", "application/octet-stream"},
        {"noext", "application/octet-stream"},  {"dir.d/noext", "application/octet-stream"},
    };
    for (const auto& t : types) files[t.file] = "x";
    auto server = startServer(files);
    ASSERT_TRUE(server);
    for (const auto& t : types) {
        SCOPED_TRACE(t.file);
        Response r = fetch(server->port(), "/" + t.file);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), t.type);
    }

    struct Target {
        std::string target;
        int status;
        std::string body;
    };
    // The query and the fragment are cut off before decoding, so the broken %zz after the question
    // mark does no harm while the same escape in the path gives 400. Hex digits may be in either
    // case. A cut-off escape, an encoded zero byte and a target without a leading slash are
    // refused with 400 rather than looked up and answered with 404.
    for (const auto& t : {
             Target{"/", 200, "<html>home</html>"},
             Target{"/sub/", 200, "<html>sub</html>"},
             Target{"/a.txt?x=1&y=%zz", 200, "alpha"},
             Target{"/a.txt#fragment", 200, "alpha"},
             Target{"http://127.0.0.1/a.txt", 200, "alpha"},
             Target{"/" + encode("files/首页 1/data.js"), 200, "$axure.loadCurrentPage({});"},
             Target{"/files/%e9%a6%96%e9%a1%b5%201/data.js", 200, "$axure.loadCurrentPage({});"},
             Target{"/files/首页 1/data.js", 400, ""},  // a raw space splits the request line
             Target{"/missing.js", 404, ""},
             Target{"/a%2", 400, ""},
             Target{"/a%zz", 400, ""},
             Target{"/a%00b", 400, ""},
             Target{"a.txt", 400, ""},
         }) {
        SCOPED_TRACE(t.target);
        Response r = fetch(server->port(), t.target);
        EXPECT_EQ(r.status, t.status);
        if (t.status == 200) {
            EXPECT_EQ(r.body, t.body);
        }
    }
}

TEST(PreviewSimServer, NotFoundKeepsTheConnection) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    Client c(server->port());
    c.send(get("/nope.html"));
    Response r = c.read();
    EXPECT_EQ(r.status, 404);
    // On a connection that stays open the length is how the client finds the end of the error
    // text, and so the start of the next answer.
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    c.send(get("/a.txt"));
    EXPECT_EQ(c.read().body, "alpha");
    EXPECT_EQ(server->connections(), 1u);
}

TEST(PreviewSimServer, HeadSendsTheLengthButNoBody) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    server->setRule("/big", {.generatedBodySize = 1'000'000});
    Client c(server->port());
    // The GET after each HEAD would read as garbage if a body had followed the HEAD answer.
    for (const char* path : {"/a.txt", "/missing", "/big"}) {
        SCOPED_TRACE(path);
        // read(true) must go with HEAD here. The GET for the same path then supplies the real
        // body, whose size the announced length is compared with.
        c.send(std::string("HEAD ") + path + " HTTP/1.1\r\n\r\n");
        Response head = c.read(true);
        c.send(get(path));
        Response full = c.read();
        ASSERT_EQ(full.error, "");
        EXPECT_EQ(head.status, full.status);
        EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));
        EXPECT_EQ(head.header("content-type"), full.header("content-type"));
    }
}

TEST(PreviewSimServer, OtherMethodsAreRefusedAndTheirBodySkipped) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    Client c(server->port());
    // "hello world" is 11 bytes, matching the header. If the server left them unread, the next
    // request line would start with "hello world" and the GET behind it would fail.
    c.send("POST /a.txt HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world" + get("/a.txt"));
    Response r = c.read();
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.header("allow"), "GET, HEAD");
    EXPECT_EQ(c.read().body, "alpha");
}

TEST(PreviewSimServer, MalformedRequestsAreAnsweredAndClosed) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // After these errors the server cannot tell where the next request would begin, so the
    // connection has to end after the answer. The statuses separate plain syntax errors from an
    // unsupported transfer coding, an unsupported version and a head that is too large.
    for (const auto& c : {
             Case{"no version", "GET /a.txt\r\n\r\n", 400},
             Case{"header without colon", "GET /a.txt HTTP/1.1\r\nbroken\r\n\r\n", 400},
             Case{"bad length", "GET /a.txt HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
             Case{"chunked body", "GET /a.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
             Case{"other version", "GET /a.txt HTTP/2.0\r\n\r\n", 505},
             Case{"huge head", "GET /a.txt HTTP/1.1\r\nX: " + std::string(100'000, 'a') + "\r\n\r\n", 431},
         }) {
        SCOPED_TRACE(c.name);
        Client client(server->port());
        client.send(c.request);
        Response r = client.read();
        EXPECT_EQ(r.status, c.status) << r.error;
        bool ended = false;
        client.readToEnd(&ended);
        EXPECT_TRUE(ended);
    }
}

TEST(PreviewSimServer, LineFeedOnlyRequestsAreRead) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    Client c(server->port());
    // Starts with an empty line, which HTTP servers should skip before a request line, and then
    // ends its lines with a bare line feed.
    c.send("\r\nGET /a.txt HTTP/1.1\nHost: x\n\n");
    EXPECT_EQ(c.read().body, "alpha");
}

TEST(PreviewSimServer, RulesChangeTheAnswer) {
    struct Case {
        const char* name;
        std::string path;
        Rule rule;
        int status;
        std::string body;  // empty: not checked
        std::map<std::string, std::string> headers;
    };
    // Covers which parts of a rule can be combined: a status replaces the answer of an existing
    // file, and a body makes a missing path succeed. "/made.json" sets no type, so its type has to
    // come from the extension.
    const std::vector<Case> cases = {
        {"redirect", "/a.txt", {.status = 302, .location = "/b.txt"}, 302, "", {{"location", "/b.txt"}}},
        {"error status on a present file", "/a.txt", {.status = 500}, 500, "", {}},
        {"status on a missing file", "/gone", {.status = 410}, 410, "", {}},
        {"content type", "/a.txt", {.contentType = "text/x-test"}, 200, "alpha", {{"content-type", "text/x-test"}}},
        {"body on a missing file", "/made.json", {.body = "{}"}, 200, "{}", {{"content-type", "application/json"}}},
        {"status, type and body", "/x", {.status = 503, .contentType = "text/html", .body = "busy"}, 503, "busy",
         {{"content-type", "text/html"}}},
        {"percent-decoded rule path", "/规则 路径/x.html", {.status = 403}, 403, "", {}},
        {"a default rule is no rule", "/a.txt", {}, 200, "alpha", {}},
    };
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setRule(c.path, c.rule);
        // The rule is stored under the readable path while the request carries the encoded one, so
        // the two meet only if the server decodes before it looks for a rule.
        Response r = fetch(server->port(), encode(c.path));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
        for (const auto& [name, value] : c.headers) EXPECT_EQ(r.header(name), value) << name;
        // A default rule returns the path to its plain answer, so one case does not leak into a
        // later one with the same path.
        server->setRule(c.path, {});
    }
}

TEST(PreviewSimServer, RawAnswersAreWrittenByteForByteThenClosed) {
    struct Case {
        const char* name;
        Rule rule;
        std::string want;
    };
    // These answers are broken on purpose. The redirect stops after Location with no blank line,
    // and the raw response announces 100 bytes but sends the 5 of "short". They are read with
    // readToEnd(), since read() would report an error instead of the bytes.
    const std::vector<Case> cases = {
        {"truncated redirect", {.location = "/next.html", .truncatedRedirect = true},
         "HTTP/1.1 302 Found\nLocation: /next.html\n"},
        {"raw response", {.rawResponse = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
        {"raw response wins over status", {.status = 404, .rawResponse = "garbage"}, "garbage"},
    };
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setRule("/a.txt", c.rule);
        Client client(server->port());
        // The second request must not be answered: the connection closes after the raw bytes.
        client.send(get("/a.txt") + get("/a.txt"));
        bool ended = false;
        EXPECT_EQ(client.readToEnd(&ended), c.want);
        EXPECT_TRUE(ended);
    }
}

TEST(PreviewSimServer, GeneratedBodiesHaveExactlyTheRequestedLength) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    Client c(server->port());
    // One byte, a size exactly at 64 KiB, one byte past it, and a large size that is no multiple
    // of it, so that both whole and partial last blocks occur if the body is written in pieces.
    for (std::size_t size : {std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{5'000'003}}) {
        SCOPED_TRACE(size);
        server->setRule("/big.bin", {.generatedBodySize = size});
        c.send(get("/big.bin"));
        Response r = c.read();
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), size);
        EXPECT_EQ(r.header("content-type"), "application/octet-stream");
    }
    // Nothing more than the announced length was sent: the connection still speaks HTTP.
    c.send(get("/a.txt"));
    EXPECT_EQ(c.read().body, "alpha");
}

TEST(PreviewSimServer, DelayHoldsTheAnswerBack) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    server->setRule("/a.txt", {.delay = 300ms});
    auto start = Clock::now();
    Response r = fetch(server->port(), "/a.txt");
    // Only the lower bound is checked. An upper bound would fail on a busy machine without saying
    // anything about the delay.
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_EQ(r.body, "alpha");
}

TEST(PreviewSimServer, StoppingReleasesStalledDelayedAndIdleConnectionsPromptly) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    server->setRule("/stall", {.stall = true});
    server->setRule("/slow", {.delay = 60s});
    // One connection for each state a server thread can be stuck in: held back for good, waiting
    // out a delay, waiting for the next request, and blocked while sending.
    Client stalled(server->port()), delayed(server->port()), idle(server->port()), sending(server->port());
    stalled.send(get("/stall"));
    delayed.send(get("/slow"));
    idle.send(get("/a.txt"));
    EXPECT_EQ(idle.read().body, "alpha");
    // A client reading a large body slowly keeps the server's send blocked.
    server->setRule("/huge", {.generatedBodySize = std::size_t{1} << 30});
    sending.send(get("/huge"));
    // Checks the stall and at the same time gives the server 300 ms to pick up the requests before
    // it is stopped.
    EXPECT_TRUE(stalled.silentFor(300ms)) << "a stalled request was answered";

    // Far below the delayed answer's minute: only a stop that waits for one of the connections fails.
    auto start = Clock::now();
    // Destroys the server; its destructor has to end the open connections itself, as the clients
    // are still connected.
    server.reset();
    EXPECT_LT(Clock::now() - start, 20s);
    // `sending` is left out because part of its large answer has already been delivered, so its
    // text would not be empty.
    for (Client* c : {&stalled, &delayed, &idle}) {
        bool ended = false;
        EXPECT_EQ(c->readToEnd(&ended), "");
        EXPECT_TRUE(ended);
    }
}

// Writing to a connection the client has left raises SIGPIPE unless the server suppresses it, and
// SIGPIPE would end this whole test program.
TEST(PreviewSimServer, ClientsThatHangUpDoNotHurtTheServer) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    // Gone before the answer starts: the first write draws a reset, the next ones fail with EPIPE.
    server->setRule("/late", {.generatedBodySize = 50'000'000, .delay = 100ms});
    // Gone in the middle of the answer, with unread data: the close resets the connection.
    server->setRule("/huge", {.generatedBodySize = 50'000'000});
    for (const char* path : {"/late", "/huge", "/late", "/huge"}) {
        SCOPED_TRACE(path);
        {
            Client c(server->port());
            c.send(get(path));
            // 20 ms is well inside the 100 ms delay of /late, so that client is gone before its
            // answer starts, whereas /huge is already being written. The end of the block closes
            // the socket.
            std::this_thread::sleep_for(20ms);
        }
        // Together with the 20 ms above this passes the 100 ms delay, so the write to the closed
        // connection has had time to happen before the server is asked again.
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(fetch(server->port(), "/a.txt").body, "alpha");
    }
}

TEST(PreviewSimServer, SetFileAddsAndReplacesWhileServing) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    server->setFile("new/文件 1.css", "body{}");
    // Replaces a file that was there from the start. The lookup for a request must see the new
    // bytes without a restart.
    server->setFile("a.txt", "beta");
    Response added = fetch(server->port(), encode("/new/文件 1.css"));
    EXPECT_EQ(added.body, "body{}");
    EXPECT_EQ(added.header("content-type"), "text/css");
    EXPECT_EQ(fetch(server->port(), "/a.txt").body, "beta");
}

TEST(PreviewSimServer, ManyConnectionsOneAfterAnother) {
    auto server = startServer(sampleFiles());
    ASSERT_TRUE(server);
    // The index is printed on failure, which shows whether the server broke at once or after a
    // number of connections.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(fetch(server->port(), "/a.txt").body, "alpha") << i;
    EXPECT_EQ(server->connections(), 60u);
    EXPECT_EQ(server->requests(), 60u);
}

TEST(PreviewSimServer, ConcurrentClients) {
    auto server = startServer(previewsim::synthetic({.pages = 5}));
    ASSERT_TRUE(server);
    // Threads just count successes and the assertions run after the join, so the test thread alone
    // reports. A wrong status or a damaged body makes the total fall short of 8 * 20 = 160.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            Client c(server->port());
            for (int i = 0; i < 20; ++i) {
                c.send(get("/data/document.js"));
                Response r = c.read();
                if (r.status == 200 && axure::ParseData(r.body, "loadDocument").has_value()) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 160);
    EXPECT_EQ(server->connections(), 8u);
}

TEST(PreviewSimServer, APortInUseIsAnError) {
    auto first = startServer(sampleFiles());
    ASSERT_TRUE(first);
    // Asks for the very port `first` holds. `first` stays alive until the end of the test, so the
    // port cannot become free in between.
    auto second = Server::start(sampleFiles(), first->port());
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(second.error().text().find(std::to_string(first->port())), std::string::npos) << second.error().text();
}

TEST(PreviewSimServer, ServesTheSyntheticPrototypeOverHttp) {
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        Files files = previewsim::synthetic({.pages = 4, .compressed = compressed});
        auto server = startServer(files);
        ASSERT_TRUE(server);
        Client c(server->port());
        for (const auto& [path, bytes] : files) {
            SCOPED_TRACE(path);
            // The map key is relative and unencoded; the slash and the encoding turn it into a
            // request target.
            c.send(get("/" + encode(path)));
            Response r = c.read();
            ASSERT_EQ(r.status, 200) << r.error;
            EXPECT_EQ(r.body, bytes);
            if (path.ends_with("data.js")) {
                EXPECT_EQ(r.header("content-type"), "application/javascript");
                EXPECT_TRUE(axure::ParseData(r.body, path == "data/document.js" ? "loadDocument" : "loadCurrentPage"));
            }
        }
        // The whole file set went through one connection, so no answer made the server close it,
        // and each announced length matched its body.
        EXPECT_EQ(server->connections(), 1u);
    }
}

// ---- the program --------------------------------------------------------------------------------

struct Finished {
    // Same convention as Child::wait(): -1 means no regular exit was seen.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts preview-sim with `args`; the pipes carry its stdout and stderr.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;

    explicit Child(const std::vector<std::string>& args) {
        int outPipe[2], errPipe[2];
        if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the write ends become stdout and stderr. The read ends are closed there, as
        // they belong to the parent.
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, outPipe[0]);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        // By convention the first argument is the program itself, so it goes in front of the
        // caller's arguments.
        std::vector<std::string> all = {PREVIEW_SIM_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of `all`, so the list must be complete before they
        // are taken and must live until posix_spawn has returned. The array ends with a null
        // pointer, as exec requires.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, PREVIEW_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        // The parent's copies of the write ends are closed next as well. While one of them stayed
        // open, drain() would not see the end of the output after the child has exited.
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out = outPipe[0];
        err = errPipe[0];
    }
    // Ends a child that is still running, for example after a failed assertion, and reaps it so
    // that no zombie stays behind. wait() sets `pid` to -1 once it has reaped the child, which
    // keeps the signal from going to a stranger that got the same number.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(out);
        ::close(err);
    }

    // The first line on stdout, waiting at most 10 s.
    std::string firstLine() {
        std::string line;
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            pollfd p{out, POLLIN, 0};
            // The short poll lets the loop look at its deadline about ten times a second. A plain
            // read would block for as long as the program printed nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char ch;
            // Reads byte by byte so that nothing after the line feed is consumed. End of file
            // stops the loop too, and the text so far is returned without the line feed.
            if (::read(out, &ch, 1) != 1 || ch == '\n') break;
            line += ch;
        }
        return line;
    }

    // Reads until the write end is closed, so it is meant for a child that has exited; a running
    // one would keep it waiting.
    static std::string drain(int fd) {
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

    // Waits at most 10 s for the exit; the exit status, or -1.
    int wait() {
        // 1000 rounds of 10 ms make up the 10 s. With `pid` at -1, because the start failed or the
        // child was already reaped, the loop is skipped and the result is -1.
        for (int i = 0; i < 1000 && pid > 0; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A child ended by a signal also gives -1, so a comparison with 0 proves that the
                // program handled the signal and returned by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
};

Finished runToEnd(const std::vector<std::string>& args) {
    Child child(args);
    Finished run;
    // The exit is awaited first; what the child wrote stays in the pipes and can still be read
    // afterwards.
    run.exitCode = child.wait();
    run.out = Child::drain(child.out);
    run.err = Child::drain(child.err);
    return run;
}

TEST(PreviewSimProgram, ServesUntilSigtermThenExitsCleanly) {
    for (std::string name : {"SIGTERM", "SIGINT"}) {
        SCOPED_TRACE(name);
        Child child({"--pages", "3", "--file-name", "演示.rp"});
        ASSERT_GT(child.pid, 0);
        std::string root = child.firstLine();
        ASSERT_TRUE(root.starts_with("http://127.0.0.1:") && root.ends_with("/")) << root;
        int port = std::stoi(root.substr(17));

        Response doc = fetch(static_cast<std::uint16_t>(port), "/data/document.js");
        auto parsed = axure::ParseData(doc.body, "loadDocument");
        ASSERT_TRUE(parsed.has_value());
        // The one --file-name argument must reach both places that show it, the configuration in
        // document.js and the script in start.html.
        EXPECT_EQ(parsed->get("configuration").get("fileName").text(), "演示.rp");
        EXPECT_NE(fetch(static_cast<std::uint16_t>(port), "/start.html").body.find("fileName: \"演示.rp\""),
                  std::string::npos);

        Client idle(static_cast<std::uint16_t>(port));  // an open connection must not keep it alive
        ASSERT_EQ(::kill(child.pid, name == "SIGTERM" ? SIGTERM : SIGINT), 0);
        // 0 means a regular exit: dying from the signal itself would show as -1.
        EXPECT_EQ(child.wait(), 0);
    }
}

TEST(PreviewSimProgram, ServesAFolder) {
    TempDir dir;
    writeTree(dir.path(), {{"index.html", "<p>hi</p>"}, {"a b/c.js", "x"}});
    // Port 0 lets the system pick a free one, so parallel test runs do not collide. The port
    // really used is read back from the printed root.
    Child child({"--dir", dir.path().string(), "--port", "0"});
    std::string root = child.firstLine();
    ASSERT_TRUE(root.starts_with("http://127.0.0.1:")) << root;
    auto port = static_cast<std::uint16_t>(std::stoi(root.substr(17)));
    EXPECT_EQ(fetch(port, "/").body, "<p>hi</p>");
    EXPECT_EQ(fetch(port, "/a%20b/c.js").body, "x");
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

TEST(PreviewSimProgram, BadArgumentsExitWithTwoAndSayWhy) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Values sit just outside what is accepted: 0 pages, a number with trailing text, 65536 as one
    // more than a 16-bit port can hold, and a negative port. The rest are a missing value, options
    // that exclude each other, an unknown option and a folder that does not exist.
    for (const auto& c : std::vector<Case>{
             {{}, "需要"},
             {{"--pages"}, "缺少"},
             {{"--pages", "0"}, "页面数无效"},
             {{"--pages", "3x"}, "页面数无效"},
             {{"--port", "65536", "--pages", "1"}, "端口号无效"},
             {{"--port", "-1", "--pages", "1"}, "端口号无效"},
             {{"--pages", "2", "--dir", "."}, "只能选一个"},
             {{"--dir", ".", "--plain"}, "--plain"},
             {{"--pages", "2", "--verbose"}, "未知参数"},
             {{"--dir", (dir.path() / "missing").string()}, "文件夹"},
         }) {
        // The trace shows the whole command line, since the cases have no names of their own.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Finished run = runToEnd(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // stdout stays empty on an error because its first line is where a caller expects the
        // address; the reason goes to stderr.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
