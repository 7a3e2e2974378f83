/*
 * Pins down how URL text is taken apart, written back, resolved against a base and
 * percent-encoded. Most tests are tables: each row goes through the parser or a hand-built Url,
 * and the result is compared as fields or as the text it writes. A recurring theme is the pair of
 * decoded path and raw path, where the raw form counts only while it is a valid encoding of the
 * decoded one. The last test feeds pseudo-random input through parse, write and parse again, to
 * check that writing never changes what a URL means.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Parses text that a test expects to be valid. It returns a value, so it cannot use the ASSERT
// macros, which need a void function; a failed parse is recorded as a non-fatal failure and the
// caller carries on.
base::Url parsed(std::string_view text) {
    auto u = base::parseUrl(text);
    EXPECT_TRUE(u.has_value()) << text << ": " << (u ? "" : u.error().text());
    // The empty Url stands in after a failure, so callers can go on reading fields without
    // checking again; the failure is already recorded by then.
    return u.value_or(base::Url{});
}

// Compares one field at a time, so that a failure names the field that differs. EXPECT rather than
// ASSERT lets one bad parse report several wrong fields in one run. A field added to Url has to be
// added here too, or the table below will not notice it.
void expectSameFields(const base::Url& got, const base::Url& want) {
    EXPECT_EQ(got.scheme, want.scheme);
    EXPECT_EQ(got.opaque, want.opaque);
    EXPECT_EQ(got.hasUser, want.hasUser);
    EXPECT_EQ(got.user, want.user);
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.hasPassword, want.hasPassword);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.rawPath, want.rawPath);
    EXPECT_EQ(got.omitHost, want.omitHost);
    EXPECT_EQ(got.forceQuery, want.forceQuery);
    EXPECT_EQ(got.rawQuery, want.rawQuery);
    EXPECT_EQ(got.fragment, want.fragment);
    EXPECT_EQ(got.rawFragment, want.rawFragment);
}

// One row of the parse table. Fields not named in the designated initialiser keep their defaults,
// and expectSameFields compares those as well, so a row also states which parts must be absent.
struct parseCase {
    std::string_view input;
    base::Url want;
    std::string_view text;  // what text() writes back
};

TEST(UrlParse, Fields) {
    // How rawPath is expected to behave: "/a%2Fb" decodes to "/a/b", whose default encoding is
    // "/a/b" again, so the written form has to be kept. "/a%20b" decodes to "/a b", which encodes
    // back to the same text, so rawPath stays empty. "/a b" is kept raw because it differs from
    // the default, yet text() writes "/a%20b", as a bare space is not a valid encoding.
    const parseCase cases[] = {
        {"http://127.0.0.1:32767/start.html#id=x&p=home",
         {.scheme = "http", .host = "127.0.0.1:32767", .path = "/start.html", .fragment = "id=x&p=home"},
         "http://127.0.0.1:32767/start.html#id=x&p=home"},
        {"HTTP://127.0.0.1/", {.scheme = "http", .host = "127.0.0.1", .path = "/"}, "http://127.0.0.1/"},
        {"http://localhost:32768/proj/start.html?x=1",
         {.scheme = "http", .host = "localhost:32768", .path = "/proj/start.html", .rawQuery = "x=1"},
         "http://localhost:32768/proj/start.html?x=1"},
        // Userinfo, present even when empty; user and password are decoded.
        {"http://u@127.0.0.1:1/", {.scheme = "http", .hasUser = true, .user = "u", .host = "127.0.0.1:1", .path = "/"},
         "http://u@127.0.0.1:1/"},
        {"http://:@127.0.0.1/",
         {.scheme = "http", .hasUser = true, .hasPassword = true, .host = "127.0.0.1", .path = "/"},
         "http://:@127.0.0.1/"},
        {"http://@h/", {.scheme = "http", .hasUser = true, .host = "h", .path = "/"}, "http://@h/"},
        {"http://a%20b:c%40d@h/",
         {.scheme = "http", .hasUser = true, .user = "a b", .password = "c@d", .hasPassword = true, .host = "h",
          .path = "/"},
         "http://a%20b:c%40d@h/"},
        {"http://a@b@h/", {.scheme = "http", .hasUser = true, .user = "a@b", .host = "h", .path = "/"},
         "http://a%40b@h/"},
        // Hosts: brackets kept, IPv6 zone decoded and encoded again, non-ASCII bytes escaped on output.
        {"http://[::1]:32767/", {.scheme = "http", .host = "[::1]:32767", .path = "/"}, "http://[::1]:32767/"},
        {"http://[fe80::1%25en0]:8080/", {.scheme = "http", .host = "[fe80::1%en0]:8080", .path = "/"},
         "http://[fe80::1%25en0]:8080/"},
        {"http://[fe80::1%25%65n0]/", {.scheme = "http", .host = "[fe80::1%en0]", .path = "/"},
         "http://[fe80::1%25en0]/"},
        {"http://[::ffff:1.2.3.4]/", {.scheme = "http", .host = "[::ffff:1.2.3.4]", .path = "/"},
         "http://[::ffff:1.2.3.4]/"},
        {"http://[1:2:3:4:5:6:7:8]/", {.scheme = "http", .host = "[1:2:3:4:5:6:7:8]", .path = "/"},
         "http://[1:2:3:4:5:6:7:8]/"},
        {"http://[1:2:3:4:5:6:1.2.3.4]/", {.scheme = "http", .host = "[1:2:3:4:5:6:1.2.3.4]", .path = "/"},
         "http://[1:2:3:4:5:6:1.2.3.4]/"},
        {"http://中文/", {.scheme = "http", .host = "中文", .path = "/"}, "http://%E4%B8%AD%E6%96%87/"},
        {"http://a%25/", {.scheme = "http", .host = "a%", .path = "/"}, "http://a%25/"},
        {"http://h:/", {.scheme = "http", .host = "h:", .path = "/"}, "http://h:/"},
        // The path is decoded; the written form is kept only when it is not the default encoding.
        {"http://127.0.0.1:1/x%41y", {.scheme = "http", .host = "127.0.0.1:1", .path = "/xAy", .rawPath = "/x%41y"},
         "http://127.0.0.1:1/x%41y"},
        {"http://h/a%2Fb", {.scheme = "http", .host = "h", .path = "/a/b", .rawPath = "/a%2Fb"}, "http://h/a%2Fb"},
        {"http://h/a%2fb", {.scheme = "http", .host = "h", .path = "/a/b", .rawPath = "/a%2fb"}, "http://h/a%2fb"},
        {"http://h/a%20b", {.scheme = "http", .host = "h", .path = "/a b"}, "http://h/a%20b"},
        {"http://h/a b", {.scheme = "http", .host = "h", .path = "/a b", .rawPath = "/a b"}, "http://h/a%20b"},
        {"http://h/%E5%9B%BE", {.scheme = "http", .host = "h", .path = "/图"}, "http://h/%E5%9B%BE"},
        {"http://h/图", {.scheme = "http", .host = "h", .path = "/图", .rawPath = "/图"}, "http://h/%E5%9B%BE"},
        // Query: the first '?' starts it; a lone trailing '?' is remembered.
        {"http://h?", {.scheme = "http", .host = "h", .forceQuery = true}, "http://h?"},
        {"http://h/?a?", {.scheme = "http", .host = "h", .path = "/", .rawQuery = "a?"}, "http://h/?a?"},
        {"http://h/a?b c#d e",
         {.scheme = "http", .host = "h", .path = "/a", .rawQuery = "b c", .fragment = "d e", .rawFragment = "d e"},
         "http://h/a?b c#d%20e"},
        // Fragment: the first '#' starts it; a later '#' is part of it.
        {"http://h/a#b#c", {.scheme = "http", .host = "h", .path = "/a", .fragment = "b#c", .rawFragment = "b#c"},
         "http://h/a#b%23c"},
        {"http://h/a#%2F", {.scheme = "http", .host = "h", .path = "/a", .fragment = "/", .rawFragment = "%2F"},
         "http://h/a#%2F"},
        // Opaque and host-less forms.
        {"mailto:x@example.com", {.scheme = "mailto", .opaque = "x@example.com"}, "mailto:x@example.com"},
        {"data:image/png;base64,xx", {.scheme = "data", .opaque = "image/png;base64,xx"}, "data:image/png;base64,xx"},
        {"http:", {.scheme = "http"}, "http:"},
        {"http:/x", {.scheme = "http", .path = "/x", .omitHost = true}, "http:/x"},
        {"http:///x", {.scheme = "http", .path = "/x"}, "http:///x"},
        {"file:///C:/a", {.scheme = "file", .path = "/C:/a"}, "file:///C:/a"},
        // Relative references.
        {"", {}, ""},
        {"//host", {.host = "host"}, "//host"},
        {"//", {}, ""},
        {"///x", {.path = "///x"}, "///x"},
        // A decoded path starting with "//" must not be written back as an authority.
        {"%2F/a b", {.path = "//a b", .rawPath = "%2F/a b"}, "/%2Fa%20b"},
        {"%2F/x", {.path = "//x", .rawPath = "%2F/x"}, "%2F/x"},
        {"?q", {.rawQuery = "q"}, "?q"},
        {"?", {.forceQuery = true}, "?"},
        {"#f", {.fragment = "f"}, "#f"},
        {"#", {}, ""},
        {"./a:b", {.path = "./a:b"}, "./a:b"},
        {"a/b:c", {.path = "a/b:c"}, "a/b:c"},
        {"*", {.path = "*"}, "*"},
    };
    for (const parseCase& c : cases) {
        // The rows share the same assertion lines, so the trace is what tells which input failed.
        SCOPED_TRACE(testing::Message() << "input: \"" << c.input << '"');
        const base::Url u = parsed(c.input);
        expectSameFields(u, c.want);
        EXPECT_EQ(u.text(), c.text);
    }
}

// One row for the derived values. The hostname loses its brackets and port, an absent port and an
// empty one both read as "", and requestUri is what would stand on a request line, without the
// fragment.
struct accessorCase {
    std::string_view input;
    std::string_view hostname;
    std::string_view port;
    std::string_view escapedPath;
    std::string_view requestUri;
};

TEST(UrlParse, Accessors) {
    const accessorCase cases[] = {
        {"http://[::1]:32767/", "::1", "32767", "/", "/"},
        {"http://[::1]/a", "::1", "", "/a", "/a"},
        {"http://[fe80::1%25en0]:8080/", "fe80::1%en0", "8080", "/", "/"},
        {"http://127.0.0.1:32767/start.html?x=1#f", "127.0.0.1", "32767", "/start.html", "/start.html?x=1"},
        {"http://h:/", "h", "", "/", "/"},
        {"http://h", "h", "", "", "/"},
        {"http://h?", "h", "", "", "/?"},
        {"http://h/x%41y", "h", "", "/x%41y", "/x%41y"},
        {"http://h/a%2Fb/c d", "h", "", "/a/b/c%20d", "/a/b/c%20d"},  // written form not valid: default
        {"mailto:x?y", "", "", "", "x?y"},
        {"*", "", "", "*", "*"},
    };
    for (const accessorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "input: \"" << c.input << '"');
        const base::Url u = parsed(c.input);
        EXPECT_EQ(u.hostname(), c.hostname);
        EXPECT_EQ(u.port(), c.port);
        EXPECT_EQ(u.escapedPath(), c.escapedPath);
        EXPECT_EQ(u.requestUri(), c.requestUri);
    }
}

TEST(UrlParse, RefusesInvalidText) {
    const std::string_view cases[] = {
        "http://h:8o/",              // port not numeric
        "http://h:80:90/",           // a second colon
        "http://::1/",               // IPv6 without brackets
        "http://a b/",               // space in host
        "http://a{b}/",
        "http://a%41/",              // ASCII escaped in a host
        "http://h/\x01",             // control characters
        "http://h/a\x7f",
        "http://h/\tx",
        "http://h/%",                // incomplete escapes
        "http://h/%4",
        "x%",
        "http://h/%zz",
        "http://h/a#%zz",
        "http://%zz@h/",
        "http://a b@h/",             // not allowed in userinfo
        ":foo",                      // missing scheme
        "1http:x",                   // relative path whose first segment has a colon
        "a b:c",
        "http://[::1/",              // IPv6 literals
        "http://[::1]x/",
        "http://[::1]:8o/",
        "http://[1.2.3.4]/",
        "http://[v1.x]/",
        "http://[fe80::1%25]/",
        "http://[::1%25%0A]/",
        "http://[1::2::3]/",
        "http://[1:2:3]/",              // too few groups
        "http://[1:2:3:4:5:6:7:8::]/",  // "::" standing for no group
        "http://[1:2:3:4:5:6:7::8]/",
        "http://[1:2:3:4:5:6:7:1.2.3.4]/",
        "http://[::1.2.3]/",
        "http://[::256.1.1.1]/",
        "http://[12345::]/",
        "http://[::ffff:01.2.3.4]/",
        "http://x[::1]/",
    };
    for (std::string_view input : cases) {
        SCOPED_TRACE(testing::Message() << "input: \"" << input << '"');
        auto u = base::parseUrl(input);
        // Fatal, because the lines below read the error, which exists only when parsing failed.
        // The text of a wrongly accepted URL is evaluated only when the assertion fails, so
        // reading through u is fine there.
        ASSERT_FALSE(u.has_value()) << u->text();
        // The message must begin with a fixed prefix saying that the address is invalid, and must
        // carry an underlying cause, so a caller can show the summary and still reach the detail.
        EXPECT_TRUE(u.error().text().starts_with("地址无效：")) << u.error().text();
        EXPECT_NE(u.error().cause(), nullptr);
    }
}

TEST(UrlParse, ErrorNamesTheTextWithoutRawControlBytes) {
    // The newline has to appear in the message as the four characters \x0A. Copied as it is, it
    // would split the message over two lines; left out, the reader could not see what was wrong
    // with the address.
    auto u = base::parseUrl("http://h/\n");
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().text().find('\n'), std::string::npos);
    EXPECT_NE(u.error().text().find("http://h/\\x0A"), std::string::npos) << u.error().text();
}

// A reference and the text of the resolved URL. Two of the tests using it parse ref as URL text;
// BuiltReferencesAreEncoded assigns it to a path field instead, so there it is decoded text.
struct resolveCase {
    std::string_view ref;
    std::string_view text;
};

TEST(UrlResolve, ReferencesFromAStylesheet) {
    // Resolving drops the base's last segment, leaving "/files/home/". From there
    // "../../images/home/u1.png" climbs two levels to "/" and gives "/images/home/u1.png". The row
    // with four ".." climbs further than there are levels and stops at the root instead of
    // failing.
    const base::Url styles = parsed("http://127.0.0.1:32767/files/home/styles.css");
    const resolveCase cases[] = {
        {"../../images/home/u1.png", "http://127.0.0.1:32767/images/home/u1.png"},
        {"u2.svg?v=3", "http://127.0.0.1:32767/files/home/u2.svg?v=3"},
        {"images/a%20b.png", "http://127.0.0.1:32767/files/home/images/a%20b.png"},
        {"/x.png", "http://127.0.0.1:32767/x.png"},
        {"//other-host/x.png", "http://other-host/x.png"},
        {"http://127.0.0.1:32768/x.png", "http://127.0.0.1:32768/x.png"},
        {"data:image/png;base64,xx", "data:image/png;base64,xx"},
        {"../../../../x.png", "http://127.0.0.1:32767/x.png"},
        {"#f", "http://127.0.0.1:32767/files/home/styles.css#f"},
        {"", "http://127.0.0.1:32767/files/home/styles.css"},
        {"a%2Fb.png", "http://127.0.0.1:32767/files/home/a%2Fb.png"},
    };
    for (const resolveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "ref: \"" << c.ref << '"');
        EXPECT_EQ(styles.resolve(parsed(c.ref)).text(), c.text);
    }

    // The table compares text only, so these checks look at the fields behind it. The path must be
    // the decoded one, and rawPath must be empty because "a%20b" is already the default encoding
    // of "a b".
    const base::Url spaced = styles.resolve(parsed("images/a%20b.png"));
    EXPECT_EQ(spaced.path, "/files/home/images/a b.png");
    EXPECT_EQ(spaced.rawPath, "");
    // A reference starting with "//" brings its own host and takes nothing but the scheme from the
    // base; the base's port 32767 must not carry over.
    const base::Url other = styles.resolve(parsed("//other-host/x.png"));
    EXPECT_EQ(other.scheme, "http");
    EXPECT_EQ(other.host, "other-host");
    EXPECT_EQ(styles.resolve(parsed("http://127.0.0.1:32768/x.png")).port(), "32768");
    // A reference with its own scheme is absolute, so nothing of the base may leak in. The empty
    // host shows that the result did not pick up 127.0.0.1.
    const base::Url data = styles.resolve(parsed("data:image/png;base64,xx"));
    EXPECT_EQ(data.scheme, "data");
    EXPECT_TRUE(data.isAbsolute());
    EXPECT_EQ(data.host, "");
}

// The normal and abnormal examples of RFC 3986 5.4, as Go resolves them ("http:g" is taken strictly).
TEST(UrlResolve, Rfc3986Examples) {
    // The variable shares its name with the namespace. Below this line a plain base means the Url,
    // while base:: would still find the namespace, because lookup before :: ignores variables.
    const base::Url base = parsed("http://a/b/c/d;p?q");
    // What is kept depends on the first part the reference has: "#s" keeps path and query, "?y"
    // keeps the path and replaces the query, "g" replaces the last segment and drops the query. In
    // "g;x=1/../y" the ".." removes the whole segment "g;x=1", parameter included. Dots after '?'
    // or '#' are plain text and are not collapsed.
    const resolveCase cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
        // Beyond the RFC's list: an empty query replaces the base's, escaped dots are not dot segments.
        {"?", "http://a/b/c/d;p?"},
        {"%2e%2e/x", "http://a/b/c/%2e%2e/x"},
    };
    for (const resolveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "ref: \"" << c.ref << '"');
        EXPECT_EQ(base.resolve(parsed(c.ref)).text(), c.text);
    }
}

// Here the base varies as well, so it is a column; both texts go through parsed() before
// resolving.
struct baseResolveCase {
    std::string_view base;
    std::string_view ref;
    std::string_view text;
};

TEST(UrlResolve, UnusualBases) {
    // The double-slash rows, traced: "/a b/" with "..//c" merges to "/a b/..//c", the ".." removes
    // "a b", and "//c" is left. Written plainly that would read as host "c", so the second slash
    // is escaped to "/%2Fc". With a scheme and no authority written, the same path becomes
    // "http:/%2Fc".
    const baseResolveCase cases[] = {
        // An opaque base keeps its opaque part for references without a path.
        {"mailto:x?q#f", "", "mailto:x?q#f"},
        {"mailto:x", "#f2", "mailto:x#f2"},
        {"mailto:x?q#f", "?q2", "mailto:x?q2"},
        {"mailto:x", "/y", "mailto:///y"},
        {"mailto:x", "//h2", "mailto://h2"},
        // The base's query and fragment stay only for an empty reference.
        {"http://h?q#f", "", "http://h?q#f"},
        {"http://h?q#f", "#f2", "http://h?q#f2"},
        {"http://h/a/b#f", "x", "http://h/a/x"},
        // A base without a path, or with an empty authority.
        {"http://h", "x", "http://h/x"},
        {"http://h", "..", "http://h/"},
        {"http:/a/b", "x", "http:///a/x"},
        {"http://u:p@h/a", "x", "http://u:p@h/x"},
        {"http://u:p@h/a", "//h2", "http://h2"},
        {"http://h/a", "//u@/x", "http://u@/x"},      // userinfo alone makes an authority
        // Relative bases give relative results.
        {"/a/b", "../..", "/"},
        {"a/b", "x", "/a/x"},
        {"", "//", ""},
        {"/a/b", "///x", "///x"},
        // Dot segments can leave a path starting with "//"; without a host it stays a path.
        {"/a b/", "..//c", "/%2Fc"},
        {"http://h/", "http:/a b/..//c", "http:/%2Fc"},
    };
    for (const baseResolveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "base: \"" << c.base << "\" ref: \"" << c.ref << '"');
        EXPECT_EQ(parsed(c.base).resolve(parsed(c.ref)).text(), c.text);
    }
}

TEST(UrlResolve, BuiltReferencesAreEncoded) {
    // The base ends in "/", so its last segment is empty and each reference is simply appended to
    // the root.
    const base::Url root = parsed("http://127.0.0.1:32767/");
    const resolveCase cases[] = {
        {"files/page 1/data.js", "http://127.0.0.1:32767/files/page%201/data.js"},
        {"a?b#c.png", "http://127.0.0.1:32767/a%3Fb%23c.png"},
        {"图/1.png", "http://127.0.0.1:32767/%E5%9B%BE/1.png"},
        {"a%20b", "http://127.0.0.1:32767/a%2520b"},
        {"x/../y", "http://127.0.0.1:32767/y"},
    };
    for (const resolveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "path: \"" << c.ref << '"');
        base::Url ref;
        // Only the decoded path is set, with no raw form, so special characters are data: '?' and
        // '#' become "%3F" and "%23" instead of starting a query or fragment, and the '%' of
        // "a%20b" is itself escaped, giving "%2520".
        ref.path = std::string(c.ref);
        const base::Url got = root.resolve(ref);
        EXPECT_EQ(got.text(), c.text);
        // Reads the written text back: the decoded path must survive, which would fail if a
        // character with a meaning in URLs were left unescaped. Parsing has to succeed before the
        // result is dereferenced.
        auto again = base::parseUrl(got.text());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->path, got.path);
    }
}

struct pathChangeCase {
    std::string_view path;
    std::string_view text;
};

TEST(UrlText, ChangedPathDropsTheOldEncoding) {
    // Two rows differ in the leading slash: an empty path stays empty and nothing follows the
    // port, while "rel" gets a '/' in front, since otherwise it would run into the authority.
    const pathChangeCase cases[] = {
        {"/a b/", "http://127.0.0.1:1/a%20b/"},
        {"/", "http://127.0.0.1:1/"},
        {"", "http://127.0.0.1:1"},
        {"rel", "http://127.0.0.1:1/rel"},
        {"/xAy", "http://127.0.0.1:1/xAy"},
    };
    for (const pathChangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "path: \"" << c.path << '"');
        base::Url u = parsed("http://127.0.0.1:1/x%41y");
        // Confirms the starting point. Without a stored raw path, clearing it below would prove
        // nothing.
        ASSERT_EQ(u.rawPath, "/x%41y");
        u.path = std::string(c.path);
        // Changing a path takes two steps, setting the decoded path and clearing the raw one, so
        // that the text is encoded from the new path.
        u.rawPath.clear();
        EXPECT_EQ(u.text(), c.text);
    }
    // A raw path left behind that no longer decodes to the path is ignored.
    base::Url stale = parsed("http://127.0.0.1:1/x%41y");
    // rawPath is still "/x%41y", which decodes to "/xAy" and not to "/a b/". Both escapedPath()
    // and text() have to notice the mismatch and encode the new path.
    stale.path = "/a b/";
    EXPECT_EQ(stale.escapedPath(), "/a%20b/");
    EXPECT_EQ(stale.text(), "http://127.0.0.1:1/a%20b/");
}

struct builtCase {
    base::Url url;
    std::string_view text;
    // Left empty when a row has nothing to say about the request line; the loop then skips that
    // check.
    std::string_view requestUri = "";
};

TEST(UrlText, BuiltUrls) {
    // These URLs are built by hand, so they can hold combinations the parser would not produce.
    // "%78" decodes to "x": as raw form it is kept for the fragment "x" and dropped for the
    // fragment "y". In the user name, ':' and '@' are escaped because they would otherwise end the
    // name or the userinfo. "//x" needs escaping without an authority, while "///x" does not, as
    // it reads back as a path anyway.
    const builtCase cases[] = {
        {{.path = "a:b"}, "./a:b"},                                // would be read as a scheme
        {{.path = "a/b:c"}, "a/b:c"},
        {{.scheme = "http", .host = "h", .path = "rel"}, "http://h/rel"},
        {{.scheme = "http", .host = "h", .path = "/a", .rawPath = "/a%2Fb"}, "http://h/a"},   // not an encoding of /a
        {{.scheme = "http", .host = "h", .path = "/a/b", .rawPath = "/a%2Fb"}, "http://h/a%2Fb"},
        {{.scheme = "http", .host = "h", .path = "/a b", .rawPath = "/a b"}, "http://h/a%20b"},  // not a valid encoding
        {{.scheme = "http", .hasUser = true, .user = "a:b@c", .password = "p/q", .hasPassword = true, .host = "h"},
         "http://a%3Ab%40c:p%2Fq@h"},
        {{.scheme = "http", .host = "a b"}, "http://a%20b"},
        {{.scheme = "http", .host = "h", .fragment = "a b!'()*/?"}, "http://h#a%20b!%27()*/?"},
        {{.scheme = "http", .host = "h", .fragment = "x", .rawFragment = "%78"}, "http://h#%78"},
        {{.scheme = "http", .host = "h", .fragment = "y", .rawFragment = "%78"}, "http://h#y"},
        {{.scheme = "http", .hasUser = true, .user = "u", .path = "/p", .omitHost = true}, "http://u@/p"},
        // A path never turns into a host: after an authority it gets its '/', without one "//" is escaped.
        {{.scheme = "https", .hasUser = true, .user = "user", .path = "example.com/path"},
         "https://user@/example.com/path"},
        {{.scheme = "http", .path = "x"}, "http:///x"},
        {{.path = "//x"}, "/%2Fx"},
        {{.path = "///x"}, "///x"},
        {{.scheme = "http", .path = "//x", .omitHost = true}, "http:/%2Fx"},
        {{.scheme = "http", .path = "//x"}, "http:////x"},
        // An opaque part that looks like an authority needs the scheme on a request line.
        {{.scheme = "http", .opaque = "//h/p", .rawQuery = "q"}, "http://h/p?q", "http://h/p?q"},
        {{.scheme = "http", .opaque = "/p"}, "http:/p", "/p"},
    };
    for (const builtCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "want: \"" << c.text << '"');
        EXPECT_EQ(c.url.text(), c.text);
        if (!c.requestUri.empty()) {
            EXPECT_EQ(c.url.requestUri(), c.requestUri);
        }
    }
}

struct unescapeCase {
    std::string_view input;
    std::string_view want;
};

TEST(UrlEscape, PathUnescape) {
    // A '+' stays a '+', since only query encoding uses it for a space. Hex digits are accepted in
    // either case, and bytes that are already UTF-8 pass through unchanged.
    const unescapeCase cases[] = {
        {"Shop%20App.rp", "Shop App.rp"},
        {"a+b", "a+b"},
        {"图 1", "图 1"},
        {"%E5%9B%BE", "图"},
        {"a%2Fb%2fc", "a/b/c"},
        {"%41%42", "AB"},
        {"", ""},
    };
    for (const unescapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "input: \"" << c.input << '"');
        auto got = base::pathUnescape(c.input);
        ASSERT_TRUE(got.has_value()) << got.error().text();
        EXPECT_EQ(*got, c.want);
    }
    // Each of these has a '%' without two hex digits after it. In "%%41" the first '%' is followed
    // by "%4", so the valid "%41" behind it does not rescue the text.
    for (std::string_view bad : {"%zz/Home", "%", "%4", "a%4g", "%%41"}) {
        SCOPED_TRACE(testing::Message() << "input: \"" << bad << '"');
        EXPECT_FALSE(base::pathUnescape(bad).has_value());
    }
}

// One input with both of its encodings, because path and query differ in how they treat a space
// and in which punctuation they leave alone.
struct escapeCase {
    std::string_view input;
    std::string_view path;
    std::string_view query;
};

TEST(UrlEscape, PathAndQueryEscape) {
    // pathEscape encodes a single segment, so '/' becomes "%2F" too. It leaves "$&+=:@" as they
    // are, while queryEscape encodes these as well, since '&', '=' and '+' have a meaning inside a
    // query. A space becomes "%20" in a path and '+' in a query.
    const escapeCase cases[] = {
        {"图 1", "%E5%9B%BE%201", "%E5%9B%BE+1"},
        {"a/b?c;d,e", "a%2Fb%3Fc%3Bd%2Ce", "a%2Fb%3Fc%3Bd%2Ce"},
        {"~-._!*'()$&+,;=:@", "~-._%21%2A%27%28%29$&+%2C%3B=:@", "~-._%21%2A%27%28%29%24%26%2B%2C%3B%3D%3A%40"},
        {"100%", "100%25", "100%25"},
        {"a#b", "a%23b", "a%23b"},
        {"", "", ""},
    };
    for (const escapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "input: \"" << c.input << '"');
        EXPECT_EQ(base::pathEscape(c.input), c.path);
        EXPECT_EQ(base::queryEscape(c.input), c.query);
        // Only the path form is decoded back. The query form would not survive pathUnescape:
        // "%E5%9B%BE+1" would keep its '+' instead of giving a space.
        auto back = base::pathUnescape(c.path);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.input);
    }
}

// A list of pairs rather than a map, because keys may repeat and the order of equal keys is part
// of the result.
struct encodeQueryCase {
    std::vector<std::pair<std::string, std::string>> values;
    std::string_view want;
};

TEST(UrlEscape, EncodeQuery) {
    // Pairs are sorted by key with a stable order: b=2, a=z, b=1, a=y becomes a=z, a=y, b=2, b=1.
    // The comparison is on bytes, so the empty key comes first and 'B' (0x42) precedes 'a' (0x61).
    // Key and value are both query-escaped, which keeps an '=' inside a value from reading as the
    // separator.
    const encodeQueryCase cases[] = {
        {{{"key", "k 1"}, {"code", "x&y"}}, "code=x%26y&key=k+1"},
        {{{"b", "2"}, {"a", "z"}, {"b", "1"}, {"a", "y"}}, "a=z&a=y&b=2&b=1"},   // equal keys keep their order
        {{{"B", "x"}, {"a", "x"}, {"", "e"}}, "=e&B=x&a=x"},                     // byte order
        {{{"图", "a=b"}}, "%E5%9B%BE=a%3Db"},
        {{}, ""},
    };
    for (const encodeQueryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "want: \"" << c.want << '"');
        EXPECT_EQ(base::encodeQuery(c.values), c.want);
    }
}

// A small deterministic generator (xorshift64*), the same on every standard library.
class textSource {
public:
    // The seed must not be zero: shifts and XORs of zero stay zero, and the generator would return
    // 0 for ever.
    explicit textSource(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The product is only returned and not stored, so the sequence of states depends on the
        // shifts alone. Unsigned overflow wraps, which is well defined and part of the algorithm.
        return state_ * 2685821657736338717ULL;
    }
    // Gives a value from 0 to n - 1; n must not be zero. The slight bias of the remainder does not
    // matter for picking test pieces.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// Whatever parses is written back as a text that parses again to the same text.
TEST(UrlProperty, TextOfAParsedUrlParsesToItself) {
    // Fragments that sit at the edges of the grammar, several of them invalid alone. "/", "?" and
    // "#" are listed more than once to be drawn more often. The byte \xff is not valid UTF-8, so
    // raw bytes are covered as well.
    const std::string_view pieces[] = {
        "http:", "HTTP:", "mailto:", "a+b.c-d:", "1a:", ":", "//", "///", "/", "/", "/", "a", "..", ".", "@",
        "u:p", "%", "%2", "%20", "%41", "%2F", "%25", "%zz", "%E5%9B%BE", "%3F", "%23", "?", "?", "#", "#", "=",
        "&", "+", " ", "[", "]", "[::1]", "[fe80::1%25en0]", "[::1%25a%20b]", "[1.2.3.4]", "127.0.0.1", ":80",
        ":8o", "h", "!", "$", "'", "(", ")", "*", ",", ";", "<", ">", "\"", "{", "|", "\\", "^", "`", "~", "图",
        "\x01", "\x7f", "\xff", "x:y", "data:",
    };
    constexpr int rounds = 600;
    // The seed is fixed, so each run tries the same inputs and a failure can be repeated.
    textSource source(0x5eed'1234'abcd'0001ULL);
    int parsedCount = 0;
    for (int i = 0; i < rounds; ++i) {
        std::string input;
        // Between 0 and 9 pieces; with 0 the input is the empty string, which is a valid relative
        // reference.
        const std::size_t n = source.below(10);
        for (std::size_t k = 0; k < n; ++k) input += pieces[source.below(std::size(pieces))];
        auto first = base::parseUrl(input);
        // Refusing an input is a fair outcome here; the property concerns only what was accepted.
        if (!first) continue;
        ++parsedCount;
        const std::string text = first->text();
        auto second = base::parseUrl(text);
        ASSERT_TRUE(second.has_value())
            << "input: \"" << input << "\" text: \"" << text << "\": " << second.error().text();
        // The texts are compared, not the raw fields, as those may differ: "/a b" is parsed with a
        // raw path, but its text "/a%20b" is parsed without one.
        EXPECT_EQ(second->text(), text) << "input: \"" << input << '"';
        // Equal text alone is not enough. If the path "//x" were written as it is, it would be
        // read as host "x" and written as "//x" again; only the path and host checks expose that.
        EXPECT_EQ(second->path, first->path) << "input: \"" << input << '"';
        EXPECT_EQ(second->host, first->host) << "input: \"" << input << '"';
    }
    // Guards against a generator that stops producing parseable input.
    EXPECT_GT(parsedCount, rounds / 4);
}

}  // namespace
