// The pure parts of preview inspection: addresses, reference paths, names and the sitemap walk.
#include <gtest/gtest.h>

#include "axure/data_reader.h"
#include "axure/fetch.h"
#include "axure/legacy_http.h"
#include "axure/preview.h"

namespace {

using namespace axure;

TEST(LocalRoot, NormalisesLocalPreviewAddresses) {
    struct Case {
        const char* address;
        const char* root;  // "" when refused
    } cases[] = {
        {"http://127.0.0.1:32767/start.html#id=x&p=home", "http://127.0.0.1:32767/"},
        {"http://localhost:32768/proj/start.html?x=1", "http://localhost:32768/proj/"},
        {"http://127.0.0.1:32767", "http://127.0.0.1:32767/"},
        {"http://127.0.0.1:32767/proj", "http://127.0.0.1:32767/"},
        {"http://127.0.0.1:32767/a/b/", "http://127.0.0.1:32767/a/b/"},
        {"HTTP://127.0.0.1:32767/", "http://127.0.0.1:32767/"},
        {"http://127.0.0.1/", "http://127.0.0.1/"},
        {"http://127.0.0.1:1/a/../b/./c.html", "http://127.0.0.1:1/b/"},
        {"http://127.0.0.1:1/%E9%A6%96%E9%A1%B5/start.html", "http://127.0.0.1:1/%E9%A6%96%E9%A1%B5/"},
        {"http://127.0.0.1:1/a%2fb/c.html", "http://127.0.0.1:1/a/b/"},
        {"http://127.0.0.1:1/my proj/start.html", "http://127.0.0.1:1/my%20proj/"},
        {"https://127.0.0.1:32767/", ""},
        {"http://[::1]:32767/", ""},
        {"http://user@127.0.0.1:32767/", ""},
        {"http://LOCALHOST:32767/", ""},
        {"http://example.com/", ""},
        {"127.0.0.1:32767", ""},
        {"", ""},
        {"http://127.0.0.1:port/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto root = LocalRoot(c.address);
        if (*c.root == '\0') {
            ASSERT_FALSE(root.has_value()) << *root;
            // Every refusal gives this one text, whether the scheme, host, port or user part is at
            // fault.
            EXPECT_EQ(root.error().text(), "请填写本机 Axure Preview 地址");
        } else {
            ASSERT_TRUE(root.has_value()) << root.error().text();
            EXPECT_EQ(*root, c.root);
        }
    }
}

// The path is a file path and not a reference: ? and # are encoded as part of the name instead of
// starting a query or fragment. Slashes stay, and other characters are encoded byte by byte from
// their UTF-8 form.
TEST(Absolute, JoinsPathsLiterally) {
    EXPECT_EQ(absolute("http://127.0.0.1:32767/", "files/page 1/data.js"), "http://127.0.0.1:32767/files/page%201/data.js");
    EXPECT_EQ(absolute("http://127.0.0.1:32767/proj/", "data/document.js"), "http://127.0.0.1:32767/proj/data/document.js");
    EXPECT_EQ(absolute("http://127.0.0.1:32767/", "a?b#c.png"), "http://127.0.0.1:32767/a%3Fb%23c.png");
    EXPECT_EQ(absolute("http://127.0.0.1:32767/", "首页.html"), "http://127.0.0.1:32767/%E9%A6%96%E9%A1%B5.html");
}

// A reference is resolved against the file it stands in and then cut down to a decoded path below
// the root: ../../images/home/u1.png in files/home/styles.css gives images/home/u1.png. Query and
// fragment are dropped. An empty result means that the reference is not to be fetched.
TEST(ResourceURL, TurnsReferencesIntoRootRelativePaths) {
    const char* root = "http://127.0.0.1:32767/";
    const char* css = "http://127.0.0.1:32767/files/home/styles.css";
    struct Case {
        const char* reference;
        const char* base;
        const char* path;
    } cases[] = {
        {"../../images/home/u1.png", css, "images/home/u1.png"},
        {"u2.svg?v=3", css, "files/home/u2.svg"},
        {"images/a%20b.png", css, "files/home/images/a b.png"},
        {"/x.png", css, "x.png"},
        {"http://127.0.0.1:32768/x.png", css, ""},
        {"//other-host/x.png", css, ""},
        {"/x.txt", css, ""},
        {"data:image/png;base64,iVBORw0KGgo=", css, ""},
        {"page_1.html?x=1#y", root, "page_1.html"},
        {"  images\\/a.png  ", root, "images/a.png"},
        {"images&#47;b.png", root, "images/b.png"},
        {"a&amp;b.png", root, "a&b.png"},
        {"\\u0069mages/c.PNG", root, "images/c.PNG"},
        {"\\uD83D.png", root, "\xEF\xBF\xBD.png"},
        {"images/图 1.png", root, "images/图 1.png"},
        {"../../../etc/passwd.png", css, "etc/passwd.png"},
        {"images//a.png", root, ""},
        {"http://user@127.0.0.1:32767/a.png", root, ""},
        {"https://127.0.0.1:32767/a.png", root, ""},
        {"noextension", root, ""},
        {"", root, ""},
        {"/__overwrite__.js", root, "__overwrite__.js"},
        {"%2e%2e/x.png", "http://127.0.0.1:32767/proj/a.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resourceURL(c.reference, c.base, root), c.path);
    }
    // Outside a root below the server's top.
    EXPECT_EQ(resourceURL("../x.png", "http://127.0.0.1:32767/proj/a.html", "http://127.0.0.1:32767/proj/"), "");
    // The same base and root accept a neighbour of the page, so the refusal above is due to the
    // ".." alone: /x.png lies on the server but not below /proj/.
    EXPECT_EQ(resourceURL("x.png", "http://127.0.0.1:32767/proj/a.html", "http://127.0.0.1:32767/proj/"), "x.png");
}

// A safe path is relative, separated by single forward slashes, and has no "." or ".." segment,
// backslash or control character. The two reserved names are refused only as the whole path:
// files/__overwrite__ is fine.
TEST(SafePath, RefusesPathsThatLeaveOrConfuseTheRoot) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {
        {"images/a.png", true},       {"images/图 1.png", true}, {"a b.html", true},       {"x", true},
        {"", false},                  {"/a.png", false},          {"images//a.png", false}, {"images/./a.png", false},
        {"../a.png", false},          {"a/..", false},            {"a\\b.png", false},      {"__overwrite__", false},
        {"__dovo_html.zip", false},   {"a/", false},              {"a\rb", false},          {"a\nb", false},
        {"a\tb", false},              {"a\x1f", false},           {"files/__overwrite__", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(safePath(c.path), c.safe);
    }
    // The length must be given: built from a plain C string, the view would end at the zero byte
    // and hold just "a".
    EXPECT_FALSE(safePath(std::string_view("a\0b", 3)));
}

// The name is the last segment after either kind of slash, ignoring slashes at the end: dir/sub/
// gives sub.rp. Trimming also covers decoded blanks, so "%20 x %20" gives x.rp. A plus sign stays
// a plus sign, and a malformed escape such as %zz does not spoil the rest. The suffix .rp is added
// unless it is there in either case, and nothing is added to an empty name.
TEST(CleanName, MakesFileNamesOfPathLikeTexts) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"  C:\\Users\\me\\Desktop\\Shop%20App.rp  ", "Shop App.rp"},
        {"Shop App", "Shop App.rp"},
        {"Demo.RP", "Demo.RP"},
        {"%zz/Home", "Home.rp"},
        {"D:\\work\\Demo.rp", "Demo.rp"},
        {"dir/sub/", "sub.rp"},
        {"a+b", "a+b.rp"},
        {"%20 x %20", "x.rp"},
        {"", ""},
        {"  ", ""},
        {".", ""},
        {"/", ""},
        {"///", ""},
        {"a/.", ""},
        {"原型 1", "原型 1.rp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cleanName(c.text), c.name);
    }
}

TEST(PreviewName, ReadsPreviewInfoThenTitle) {
    struct Case {
        const char* name;
        std::string page;
        const char* fileName;
    } cases[] = {
        {"preview info", R"(<script>var PREVIEW_INFO = {fileName: "D:\\work\\Demo.rp", port: 32767};</script><title>x.rp</title>)", "Demo.rp"},
        {"preview info across lines", "PREVIEW_INFO\n=\n{'fileName':'A.rp'}", "A.rp"},
        {"unreadable preview info falls back to title", "PREVIEW_INFO = {fileName: someVariable}<title> Shop.rp </title>", "Shop.rp"},
        {"empty file name falls back", "PREVIEW_INFO = {fileName: ''}<title>T.RP</title>", "T.RP"},
        {"title not ending in .rp", "<title>Demo.rp - Axure</title>", ""},
        {"title with entities", "<TITLE lang=en>Tom &amp; Jerry.rp</TITLE >", "Tom & Jerry.rp"},
        {"title across lines", "<title>\n  My\nDoc.rp\n</title>", "My\nDoc.rp"},
        {"no source", "<html><body>nothing</body></html>", ""},
        {"identifier prefix does not count", "XPREVIEW_INFO = {fileName: 'No.rp'}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewName(c.page), c.fileName);
    }
}

// The second argument is the offset at which the value starts: "x = " takes four bytes, so reading
// begins at the brace or bracket. A bare identifier as a value, or text that ends early, fails the
// whole read instead of giving part of an object.
TEST(ReadPreviewInfo, YieldsOnlyObjects) {
    EXPECT_TRUE(readPreviewInfo("x = {a: 1}", 4).has_value());
    EXPECT_FALSE(readPreviewInfo("x = [1]", 4).has_value());
    EXPECT_FALSE(readPreviewInfo("x = {a: b}", 4).has_value());
    EXPECT_FALSE(readPreviewInfo("x = {a: ", 4).has_value());
}

// Builds document data with the reader; `creator` and `dictionary` as Axure's compressed form writes them.
Value document(const std::string& creator, const std::string& dictionary) {
    // The creator stands before the dictionary in the text but is called after it, so the short
    // names it uses have their values by then. In _(n,'Home',u,'home.html') the arguments are keys
    // and values in turn.
    std::string text = "$axure.loadDocument((function() { var _creator = function() { return " + creator + "; }; var " +
                       dictionary + "; return _creator(); })());";
    auto parsed = ParseData(text, "loadDocument");
    EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
    // After a failed parse the test goes on with an empty value; the failure is already recorded.
    return parsed ? *parsed : Value();
}

// Pages and errors share one text form, so a single comparison checks names, paths, order and
// failure.
std::string pagesText(const base::Result<std::vector<Page>>& pages) {
    if (!pages) return "error: " + pages.error().text();
    std::string out;
    for (const auto& p : *pages) out += "[" + p.Name + "|" + p.Path + "]";
    return out;
}

TEST(DocumentPages, WalksTheSitemapDepthFirst) {
    const std::string root = "http://127.0.0.1:32767/";
    auto pages = [&](const std::string& creator, const std::string& dictionary) {
        return pagesText(documentPages(base::Context(), document(creator, dictionary), root));
    };
    std::string keys = "s='sitemap',r='rootNodes',n='pageName',u='url',c='children'";
    // A page comes before its children. Folder has no url and so is not listed itself, but its
    // children are still visited.
    EXPECT_EQ(pages("_(s,_(r,[_(n,'Home',u,'home.html',c,[_(n,'Sub',u,'sub.HTML')]),_(n,'Folder',c,[_(n,'Deep',u,'d/deep.html')])]))", keys),
              "[Home|home.html][Sub|sub.HTML][Deep|d/deep.html]");
    // Again has the same path as A once its query and fragment are gone, so it is dropped and the
    // first name stays. The number 5 is no node and is skipped; a missing or non-text pageName
    // leaves the name empty.
    EXPECT_EQ(pages("_(s,_(r,[_(n,'A',u,'a.html'),_(n,'Again',u,'a.html?x=1#y'),_(u,'b.html'),5,_(n,1,u,'c.html')]))", keys),
              "[A|a.html][|b.html][|c.html]");
    // A folder without pages, an address on another port and a .css file yield no page. A sitemap
    // that is present but gives none is an error of its own.
    EXPECT_EQ(pages("_(s,_(r,[_(n,'Folder',c,[_(n,'Empty')]),_(n,'Other',u,'http://127.0.0.1:1/x.html'),_(n,'Css',u,'x.css')]))", keys),
              "error: Axure 站点地图为空");
    // rootNodes is an object here instead of a list, which counts as no sitemap, just as when the
    // sitemap key is absent.
    EXPECT_EQ(pages("_(s,_(r,_()))", keys), "error: 缺少 Axure 站点地图");
    EXPECT_EQ(pages("_(c,1)", keys), "error: 缺少 Axure 站点地图");

    // Dictionary entries can nest the sitemap deeper than literals could: the page at level 100 is
    // found; a "children" list at level 101 fails even when it is empty.
    auto nested = [&](int levels, const std::string& innermost) {
        std::string dict = keys + ",x0=_(n,'Leaf',u,'leaf.html'" + innermost + ")";
        // Each entry refers to the one before it, so the dictionary has to be written from the
        // leaf outwards.
        for (int i = 1; i <= levels; ++i) dict += ",x" + std::to_string(i) + "=_(n,'F',c,[x" + std::to_string(i - 1) + "])";
        return pages("_(s,_(r,[x" + std::to_string(levels) + "]))", dict);
    };
    EXPECT_EQ(nested(100, ""), "[Leaf|leaf.html]");
    EXPECT_EQ(nested(100, ",c,[]"), "error: 原型目录层级过深");
    EXPECT_EQ(nested(101, ""), "error: 原型目录层级过深");
}

// y<i> is a list shared by every node that names it: 60 levels of two references each stand for 2^60
// places, and the walk still ends at once with the one page. A shared list counts at each of its places
// for the depth: first met near the top, met again where its own lists reach below level 100, it fails.
TEST(DocumentPages, SharedListsAreWalkedOnce) {
    const std::string root = "http://127.0.0.1:32767/";
    std::string keys = "s='sitemap',r='rootNodes',n='pageName',u='url',c='children',y0=[_(n,'Leaf',u,'leaf.html')]";
    // Appends name1 .. name<levels>, each a list of one node (two when `twice`) whose children are the
    // list below it, `bottom` under the first.
    auto chain = [](std::string& dict, const std::string& name, int levels, const std::string& bottom, bool twice) {
        for (int i = 1; i <= levels; ++i) {
            std::string below = i == 1 ? bottom : name + std::to_string(i - 1);
            dict += "," + name + std::to_string(i) + "=[_(n,'F',c," + below + ")" + (twice ? ",_(n,'G',c," + below + ")" : "") + "]";
        }
    };
    std::string doubling = keys;
    chain(doubling, "y", 60, "y0", true);
    EXPECT_EQ(pagesText(documentPages(base::Context(), document("_(s,_(r,y60))", doubling), root)), "[Leaf|leaf.html]");

    // The children of B start at level 1 with z<levels>, so y50 is met again at level levels + 1
    // and the leaf 50 levels below that. With 40 this is 91 and passes; with 60 it is 111 and
    // fails, although the way through A reaches the leaf at level 51.
    for (auto [levels, want] : {std::pair{40, "[Leaf|leaf.html]"}, std::pair{60, "error: 原型目录层级过深"}}) {
        std::string dict = keys;
        chain(dict, "y", 50, "y0", false);
        chain(dict, "z", levels, "y50", false);
        std::string top = "_(s,_(r,[_(n,'A',c,y50),_(n,'B',c,z" + std::to_string(levels) + ")]))";
        EXPECT_EQ(pagesText(documentPages(base::Context(), document(top, dict), root)), want) << levels;
    }

    // The context has ended before the walk begins, so the same document that gave a page above
    // must now give the cancellation and no pages.
    base::Context canceled = base::Context::withCancel(base::Context());
    canceled.cancel();
    auto pages = documentPages(canceled, document("_(s,_(r,y60))", doubling), root);
    ASSERT_FALSE(pages.has_value());
    EXPECT_TRUE(is(pages.error(), base::Canceled));
}

// Lines may end in a bare newline, and a header with an empty value still counts, so there are
// two. What follows the blank line is not part of the head.
TEST(ParseResponseHead, ReadsStatusAndHeaders) {
    auto head = parseResponseHead("HTTP/1.1 302 Found\nLocation: /proj/\nX-Empty:\n\nbody");
    ASSERT_TRUE(head.has_value()) << head.error().text();
    EXPECT_EQ(head->status, 302);
    ASSERT_EQ(head->headers.size(), 2u);
    EXPECT_EQ(head->headers[0].second, "/proj/");
    // The reason phrase may be missing, and HTTP/1.0 is accepted as well as 1.1.
    EXPECT_TRUE(parseResponseHead("HTTP/1.0 200\n\n").has_value());
    // Each text breaks one rule: the second lacks the closing blank line, others have a two-digit
    // status, another protocol version or name, no space after the status, a line without a colon,
    // a folded line or an empty header name.
    for (const char* bad : {"", "HTTP/1.1 302 Found\nLocation: /x\n", "HTTP/1.1 30 Found\n\n", "HTTP/2 302 Found\n\n",
                            "HTTP/1.1 302Found\n\n", "ICY 200 OK\n\n", "HTTP/1.1 302 Found\nNo colon\n\n",
                            "HTTP/1.1 302 Found\n folded: x\n\n", "HTTP/1.1 302 Found\n: empty\n\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseResponseHead(bad).has_value());
    }
}

}  // namespace
