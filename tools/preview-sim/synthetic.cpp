// The synthetic prototype: the files of an Axure HTML export at small scale. The data files are built
// as a tree of JavaScript values and written either as plain object literals or in the compressed form
// Axure uses, where every key and every text, number and boolean is named once in a `var` list.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/html.h"
#include "preview_sim.h"

namespace previewsim {
namespace {

// ---- JavaScript values --------------------------------------------------------------------------

struct Js {
    // Says which of the fields below count; the others keep their defaults. A List uses `items`
    // alone, an Object uses `items` and `keys` in step.
    enum class Kind { Null, Boolean, Number, Text, Date, List, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;  // also the milliseconds of a Date
    std::string text;
    std::vector<Js> items;          // list elements, or object values
    std::vector<std::string> keys;  // object keys, one per item

    // The one place that fills an object, which keeps both vectors the same length as the writers
    // expect. Members are written in the order added, and a repeated key is not merged. Returning
    // the object lets calls be chained.
    Js& add(std::string key, Js value) {
        keys.push_back(std::move(key));
        items.push_back(std::move(value));
        return *this;
    }
};

Js boolean(bool b) {
    Js v;
    v.kind = Js::Kind::Boolean;
    v.boolean = b;
    return v;
}
Js number(double n) {
    Js v;
    v.kind = Js::Kind::Number;
    v.number = n;
    return v;
}
Js text(std::string s) {
    Js v;
    v.kind = Js::Kind::Text;
    v.text = std::move(s);
    return v;
}
// Shares the number field, so only the kind makes scalar() write `new Date(...)` around it.
Js date(double ms) {
    Js v = number(ms);
    v.kind = Js::Kind::Date;
    return v;
}
Js list(std::vector<Js> items = {}) {
    Js v;
    v.kind = Js::Kind::List;
    v.items = std::move(items);
    return v;
}
Js object() {
    Js v;
    v.kind = Js::Kind::Object;
    return v;
}

// to_chars gives the shortest text that reads back as the same double, whatever the locale: 1
// becomes "1" and 0.5 becomes "0.5". Very large or small values may take exponent form, which
// JavaScript also reads.
std::string numberText(double n) {
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
}

// A double-quoted JavaScript string; UTF-8 stays as it is, as Axure writes it.
std::string jsQuoted(std::string_view s) {
    std::string out = "\"";
    // Unsigned, because the bytes of UTF-8 text above 0x7F would be negative in a signed char and
    // fall into the control-character branch below.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static constexpr char hex[] = "0123456789ABCDEF";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The literal of a value that has no parts.
std::string scalar(const Js& v) {
    switch (v.kind) {
        case Js::Kind::Null: return "null";
        case Js::Kind::Boolean: return v.boolean ? "true" : "false";
        case Js::Kind::Number: return numberText(v.number);
        case Js::Kind::Text: return jsQuoted(v.text);
        case Js::Kind::Date: return "new Date(" + numberText(v.number) + ")";
        // Lists and objects do not get here: both writers handle these kinds before calling.
        default: return "";
    }
}

// Writes depth first straight into `out`. Keys are quoted without exception, so ones such as
// "normal~" or with Chinese characters are valid too.
void writePlain(const Js& v, std::string& out) {
    if (v.kind == Js::Kind::List) {
        out += '[';
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0) out += ',';
            writePlain(v.items[i], out);
        }
        out += ']';
    } else if (v.kind == Js::Kind::Object) {
        out += '{';
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0) out += ',';
            out += jsQuoted(v.keys[i]);
            out += ':';
            writePlain(v.items[i], out);
        }
        out += '}';
    } else {
        out += scalar(v);
    }
}

// Names of the compressed form: 1, 2, ... in base 52 with the digits a-z A-Z ("b", ..., "Z", "ba",
// ...), passing over JavaScript's reserved words as Axure does ("dn" is followed by "dp").
class Names {
public:
    // A reserved word uses up its number and counting goes on, so no name is given twice.
    std::string next() {
        for (;;) {
            std::string name = spell(++count_);
            if (!reserved(name)) return name;
        }
    }

private:
    // Digits are put in front, lowest first: 1 gives "b", 51 gives "Z", and 52 has remainder 0,
    // "a", then 1, "b", making "ba". As "a" is the zero digit, no name starts with it; 0 itself
    // would give an empty name, which counting from 1 avoids.
    static std::string spell(std::uint64_t n) {
        static constexpr std::string_view digits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string s;
        for (; n > 0; n /= digits.size()) s.insert(s.begin(), digits[n % digits.size()]);
        return s;
    }
    static bool reserved(std::string_view name) {
        static const std::set<std::string_view> words = {
            "do", "if", "in", "for", "let", "new", "try", "var", "case", "else", "enum", "eval", "null", "this",
            "true", "void", "with", "NaN", "break", "catch", "class", "const", "false", "super", "throw",
            "while", "yield", "delete", "export", "import", "public", "return", "static", "switch", "typeof",
            "default", "extends", "finally", "package", "private", "continue", "debugger", "function",
            "Infinity", "arguments", "interface", "protected", "undefined", "implements", "instanceof"};
        return words.contains(name);
    }

    std::uint64_t count_ = 0;
};

// Writes the creator expression and collects the dictionary in order of first use.
class Compressor {
public:
    // Must run before definitions(), because names are handed out while the expression is written.
    std::string expression(const Js& v) {
        std::string out;
        write(v, out);
        return out;
    }
    // "b=...,c=...", the definitions in the order they were named.
    std::string definitions() const {
        std::string out;
        for (const auto& [name, literal] : order_) {
            if (!out.empty()) out += ',';
            out += name + "=" + literal;
        }
        return out;
    }

private:
    const std::string& nameOf(const std::string& literal) {
        // One lookup both finds and inserts. A new literal starts with an empty name that is
        // filled in at once, and the returned reference stays valid because an unordered_map does
        // not move its elements when it grows.
        auto [it, added] = names_.try_emplace(literal);
        if (added) {
            it->second = namer_.next();
            order_.emplace_back(it->second, literal);
        }
        return it->second;
    }

    // Only null and the brackets are written directly; other values become names. An object
    // {"x":1,"y":1} turns into _(b,c,d,c) with the definitions b="x",c=1,d="y": the second 1
    // reuses the first one's name.
    void write(const Js& v, std::string& out) {
        switch (v.kind) {
            case Js::Kind::Null: out += "null"; break;
            case Js::Kind::List:
                out += '[';
                for (std::size_t i = 0; i < v.items.size(); ++i) {
                    if (i > 0) out += ',';
                    write(v.items[i], out);
                }
                out += ']';
                break;
            case Js::Kind::Object:
                out += "_(";
                for (std::size_t i = 0; i < v.items.size(); ++i) {
                    if (i > 0) out += ',';
                    // Keys share the dictionary with texts, both as quoted literals, so the key
                    // "type" and the text "type" get one name.
                    out += nameOf(jsQuoted(v.keys[i]));
                    out += ',';
                    write(v.items[i], out);
                }
                out += ')';
                break;
            default: out += nameOf(scalar(v));
        }
    }

    Names namer_;
    // The literal is the identity of a dictionary entry: "5" and 5 get different names.
    std::unordered_map<std::string, std::string> names_;
    // Keeps the order of naming, which the map above does not.
    std::vector<std::pair<std::string, std::string>> order_;
};

// ---- data files ---------------------------------------------------------------------------------

constexpr std::string_view bom = "\xEF\xBB\xBF";

// `$axure.<call>(...)` with `value`. With mixed line ends, lines alternate CRLF and LF.
std::string dataFile(std::string_view call, const Js& value, const SyntheticOptions& o) {
    // Collected without line ends, which are added at the bottom, where the position of each line
    // decides its kind.
    std::vector<std::string> lines;
    lines.push_back("$axure." + std::string(call) + "(");
    if (o.compressed) {
        Compressor c;
        // Written into a string first: the dictionary that the `var` line needs is complete only
        // after this call.
        std::string creator = c.expression(value);
        lines.push_back("(function() {");
        // Defines the helper that the creator expression calls: it takes keys and values in turn
        // and returns the object they form.
        lines.push_back(
            "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) r[a[i]]=a[i+1]; return r; }");
        // The expression stands inside a function that is called in the last step, so it may use
        // names that the `var` line assigns only after it. Generated names consist of letters
        // alone and cannot collide with `_` or `_creator`.
        lines.push_back("    var _creator = function() { return " + creator + "; };");
        lines.push_back("    var " + c.definitions() + ";");
        lines.push_back("return _creator();");
        // Closes the function, calls it and hands its result to the $axure call opened in the
        // first line.
        lines.push_back("})());");
    } else {
        // One top-level member a line.
        lines.push_back("{");
        // Reads keys alongside items, so the top value must be an object, as both callers pass.
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            std::string line = jsQuoted(value.keys[i]) + ":";
            writePlain(value.items[i], line);
            if (i + 1 < value.items.size()) line += ',';
            lines.push_back(std::move(line));
        }
        lines.push_back("});");
    }
    std::string out = o.byteOrderMark ? std::string(bom) : std::string();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size()) out += o.byteOrderMark && i % 2 == 0 ? "\r\n" : "\n";
    }
    return out;
}

// 32 lowercase hex digits derived from `seed` (splitmix64), like Axure's package ids.
std::string hexId(std::uint64_t seed) {
    // The same seed gives the same id on every run, which lets separate places refer to one object
    // by repeating its seed. Each of the two rounds yields 16 digits, lowest four bits first, and
    // the second continues from the seed the first advanced.
    std::string out;
    for (int part = 0; part < 2; ++part) {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 16; ++i, z >>= 4) out += "0123456789abcdef"[z & 15];
    }
    return out;
}

struct Page {
    std::string name;
    std::string base;  // file name without ".html"; also the folder under files/ and images/
};

// With Chinese names, odd pages take one from the list and even pages stay plain: 1 gives "首页 1",
// 2 gives "Page 2" with base "page_2", 3 gives "产品 列表 3", and 9 comes round to "首页 9". The number
// keeps the names distinct. Chinese pages use the same text as file name, so their paths contain
// spaces and non-ASCII characters.
Page pageAt(int index, bool chinese) {
    static constexpr std::array<std::string_view, 4> names = {"首页", "产品 列表", "用户 设置", "关于 我们"};
    if (chinese && index % 2 == 1) {
        std::string name = std::string(names[(index / 2) % names.size()]) + " " + std::to_string(index);
        return {name, name};
    }
    return {"Page " + std::to_string(index), "page_" + std::to_string(index)};
}

// The url is the page's key in the file map, neither percent-encoded nor HTML-escaped.
Js pageNode(const Page& p) {
    Js node = object();
    node.add("pageName", text(p.name)).add("type", text("Wireframe")).add("url", text(p.base + ".html"));
    return node;
}

Js sitemap(const std::vector<Page>& pages, const SyntheticOptions& o) {
    // A negative count is treated as no folders, which keeps the vector sizes below valid.
    int folders = std::max(0, o.folders);
    // Slot 0 is the top level, slot k the folder k. The first page stays at the top; the others go
    // round the slots in turn.
    std::vector<std::vector<Js>> slots(static_cast<std::size_t>(folders) + 1);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // With two folders there are three slots: pages 1 and 2 go to the top level, 3 to folder
        // 1, 4 to folder 2 and 5 to the top again. With no folders, all pages land in slot 0.
        std::size_t slot = i == 0 ? 0 : (i - 1) % slots.size();
        slots[slot].push_back(pageNode(pages[i]));
    }
    auto folder = [&](int k) {
        Js node = object();
        node.add("pageName", text((o.chineseNames ? "文件夹 " : "Folder ") + std::to_string(k)))
            .add("type", text("Folder"));
        return node;
    };
    // Element 0 is a filler, so that nodes[k] is folder k.
    std::vector<Js> nodes(static_cast<std::size_t>(folders) + 1);
    for (int k = 1; k <= folders; ++k) nodes[k] = folder(k);
    // Folder 2 sits inside folder 1, after its pages; the other folders are at the top level.
    for (int k = folders; k >= 1; --k) {
        // Counting down gives folder 2 its children before it is moved into folder 1; counting up
        // would move it away first and then add children to the emptied node.
        std::vector<Js> children = std::move(slots[k]);
        if (k == 1 && folders >= 2) children.push_back(std::move(nodes[2]));
        nodes[k].add("children", list(std::move(children)));
    }
    // Top-level pages come before the folders, whatever their numbers.
    std::vector<Js> roots = std::move(slots[0]);
    for (int k = 1; k <= folders; ++k) {
        // Folder 2 has already been moved into folder 1.
        if (k != 2) roots.push_back(std::move(nodes[k]));
    }
    Js map = object();
    map.add("rootNodes", list(std::move(roots)));
    return map;
}

Js size(double width, double height) {
    Js s = object();
    s.add("width", number(width)).add("height", number(height));
    return s;
}

// The same base view is written into the document and into each page.
Js adaptiveView() {
    Js v = object();
    v.add("name", text("")).add("size", size(0, 0)).add("condition", text("<="));
    return v;
}

// Builds the value handed to $axure.loadDocument. The order of the add() calls is the order of
// members in the file and, in compressed form, also decides which names the literals get.
Js documentValue(const std::vector<Page>& pages, const SyntheticOptions& o) {
    Js configuration = object();
    configuration.add("showPageNotes", boolean(true))
        .add("showPageNoteNames", boolean(false))
        .add("showAnnotations", boolean(true))
        .add("showAnnotationsSidebar", boolean(true))
        .add("showConsole", boolean(true))
        .add("linkStyle", text("displayMultipleTargetsOnly"))
        .add("linkFlowsToPages", boolean(false))
        .add("linkFlowsToPagesNewWindow", boolean(true))
        .add("hideAddress", boolean(false))
        .add("preventScroll", boolean(false))
        .add("useLabels", boolean(false))
        .add("enabledViewIds", list())
        .add("loadFeedbackPlugin", boolean(false));
    // An empty name leaves the member out altogether rather than writing an empty text.
    if (!o.fileName.empty()) configuration.add("fileName", text(o.fileName));

    Js globals = object();
    globals.add("onloadvariable", text(""));

    Js defaultStyle = object();
    // Seed 0 is repeated in pageValue() as the base style of each page, so the pages refer to this
    // default style. Changing one seed means changing the other.
    defaultStyle.add("id", text(hexId(0)))
        .add("fontName", text("'Arial Normal', 'Arial'"))
        .add("fontSize", text("13px"))
        .add("fontWeight", text("400"))
        .add("opacity", number(1))
        .add("visible", boolean(true))
        .add("foreGroundFill", object().add("fillType", text("solid")).add("color", number(0xFF333333)))
        .add("horizontalAlignment", text("center"))
        .add("lineSpacing", text("0px"));
    Js customStyles = object();
    // add() returns a reference to the temporary object, which is copied into the parameter before
    // the temporary ends, so nesting these chains leaves nothing dangling.
    customStyles.add("box_1", object().add("id", text(hexId(1))))
        .add("_图片", object().add("id", text(hexId(2))).add("opacity", number(0.5)));
    Js stylesheet = object();
    stylesheet.add("defaultStyle", std::move(defaultStyle)).add("customStyles", std::move(customStyles));

    Js doc = object();
    doc.add("configuration", std::move(configuration))
        .add("sitemap", sitemap(pages, o))
        .add("globalVariables", std::move(globals))
        .add("defaultAdaptiveView", adaptiveView())
        .add("adaptiveViews", list())
        .add("stylesheet", std::move(stylesheet))
        .add("duplicateStyles", object());
    return doc;
}

// Builds the value handed to $axure.loadCurrentPage: one image and one button, matching the
// elements that pageHtml() writes. `index` counts from 1 and seeds the ids.
Js pageValue(const Page& p, int index) {
    // Images take even seeds and buttons odd ones, so objects do not share a seed: page 1 uses
    // 1002 and 1003, page 2 uses 1004 and 1005.
    std::string image = hexId(1000 + static_cast<std::uint64_t>(index) * 2);
    std::string button = hexId(1001 + static_cast<std::uint64_t>(index) * 2);

    Js imageObject = object();
    // The id is copied, not moved, because the object paths below need it again. The image path
    // further down must equal the key under which synthetic() stores the picture.
    imageObject.add("id", text(image))
        .add("label", text(""))
        .add("type", text("imageBox"))
        .add("styleType", text("imageBox"))
        .add("visible", boolean(true))
        .add("style", object().add("size", size(120, 80)).add("location", object().add("x", number(10)).add("y", number(10))))
        .add("images", object().add("normal~", text("images/" + p.base + "/u1.png")));
    Js buttonObject = object();
    buttonObject.add("id", text(button))
        .add("label", text(""))
        .add("type", text("buttonShape"))
        .add("styleType", text("button"))
        .add("visible", boolean(true))
        .add("style", object().add("size", size(100, 30)).add("location", object().add("x", number(10)).add("y", number(100))));

    Js pageObject = object();
    pageObject.add("packageId", text(hexId(100 + static_cast<std::uint64_t>(index))))
        .add("type", text("Axure:Page"))
        .add("name", text(p.name))
        .add("notes", object())
        .add("annotations", list())
        .add("style", object().add("baseStyle", text(hexId(0))).add("pageAlignment", text("near")))
        .add("adaptiveStyles", object())
        .add("interactionMap", object())
        .add("diagram", object().add("objects", list({std::move(imageObject), std::move(buttonObject)})))
        .add("masters", object());

    Js objectPaths = object();
    // Links each object id to the id of its element in the page's HTML: the image is u0, the
    // button u1.
    objectPaths.add(image, object().add("scriptId", text("u0"))).add(button, object().add("scriptId", text("u1")));

    Js value = object();
    // The generation date grows by a millisecond per page, from 1700000000001 for page 1, so pages
    // have different dates that do not change between runs.
    value.add("url", text(p.base + ".html"))
        .add("generationDate", date(1700000000000.0 + index))
        .add("defaultAdaptiveView", adaptiveView())
        .add("adaptiveViews", list())
        .add("sketchKeys", object().add("s0", text(hexId(500 + static_cast<std::uint64_t>(index)))))
        .add("variables", list({text("OnLoadVariable")}))
        .add("page", std::move(pageObject))
        .add("masters", object())
        .add("objectPaths", std::move(objectPaths));
    return value;
}

// ---- HTML, CSS, scripts, images -----------------------------------------------------------------


// HTML files use CRLF throughout, as Axure's generator on Windows writes them.
std::string crlf(std::string_view text) {
    // Expects text with bare LF only; an existing CRLF would come out as CR CR LF. The style
    // sheets pass through here as well.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Links are relative and the page lies at the root, so they resolve from there. Scripts load in
// order: axQuery.js creates $axure, then document.js and the page's data.js call it. Names are
// escaped for HTML but not percent-encoded; that is left to the client, and the server decodes the
// path.
std::string pageHtml(const Page& p) {
    std::string n = base::escapeHtml(p.base);
    return crlf("<!DOCTYPE html>\n<html>\n  <head>\n    <title>" + base::escapeHtml(p.name) +
                "</title>\n"
                "    <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"/>\n"
                "    <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
                "    <link href=\"resources/css/axure_rp_page.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                "    <link href=\"data/styles.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                "    <link href=\"files/" + n + "/styles.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                "    <script src=\"resources/scripts/axure/axQuery.js\"></script>\n"
                "    <script src=\"data/document.js\"></script>\n"
                "    <script src=\"files/" + n + "/data.js\"></script>\n"
                "    <script type=\"text/javascript\">\n"
                "      $axure.utils.getTransparentGifPath = function() { return 'resources/images/transparent.gif'; };\n"
                "    </script>\n"
                "  </head>\n  <body>\n    <div id=\"base\" class=\"\">\n"
                "      <div id=\"u0\" class=\"ax_default image\" data-label=\"\">\n"
                "        <img id=\"u0_img\" class=\"img \" src=\"images/" + n + "/u1.png\"/>\n"
                "      </div>\n"
                "      <div id=\"u1\" class=\"ax_default button\">\n"
                "        <div id=\"u1_div\" class=\"\"></div>\n"
                "        <div id=\"u1_text\" class=\"text \"><p><span>" + base::escapeHtml(p.name) + "</span></p></div>\n"
                "      </div>\n    </div>\n  </body>\n</html>\n");
}

// The sheet is stored as files/<base>/styles.css and its URLs resolve against that place, so
// "../../" climbs back to the root before going down into images/.
std::string pageStyles(const Page& p) {
    return crlf("#u0_img {\n  border-width:0px;\n  position:absolute;\n  left:0px;\n  top:0px;\n"
                "  width:120px;\n  height:80px;\n  background-image:url('../../images/" + p.base + "/u1.png');\n}\n"
                "#u1_div {\n  position:absolute;\n  width:100px;\n  height:30px;\n  background:inherit;\n"
                "  background-color:rgba(255, 255, 255, 1);\n}\n");
}

// Frames the first page. The PREVIEW_INFO script appears only when a name is set, and it stands
// before the other scripts, so they find the variable defined.
std::string startHtml(const SyntheticOptions& o, const std::string& firstPage) {
    std::string info;
    if (!o.previewInfoFileName.empty()) {
        info = "    <script type=\"text/javascript\">\n"
               "      var PREVIEW_INFO = {fileName: " + jsQuoted(o.previewInfoFileName) +
               ", isRpPreview: true, startPage: " + jsQuoted(firstPage) + "};\n"
               "    </script>\n";
    }
    return crlf("<!DOCTYPE html>\n<html>\n  <head>\n    <title>" + base::escapeHtml(o.title) +
                "</title>\n"
                "    <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
                "    <link href=\"resources/css/axure_rp_page.css\" type=\"text/css\" rel=\"stylesheet\"/>\n" +
                info +
                "    <script src=\"resources/scripts/axure/axQuery.js\"></script>\n"
                "    <script src=\"data/document.js\"></script>\n"
                "  </head>\n  <body>\n"
                "    <div id=\"outerContainer\">\n"
                "      <iframe id=\"mainFrame\" name=\"mainFrame\" width=\"100%\" height=\"100%\" src=\"" +
                base::escapeHtml(firstPage) + "\" frameborder=\"0\"></iframe>\n"
                "    </div>\n  </body>\n</html>\n");
}

// Leads to the start page and the first page through ordinary links, so both can be found without
// running the script.
std::string indexHtml(const SyntheticOptions& o, const std::string& firstPage) {
    return crlf("<!DOCTYPE html>\n<html>\n  <head>\n    <title>" + base::escapeHtml(o.title) +
                "</title>\n"
                "    <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
                "    <script type=\"text/javascript\">\n"
                "      var target = 'start.html' + window.location.hash;\n"
                "    </script>\n"
                "    <script src=\"resources/scripts/axure/axQuery.js\"></script>\n"
                "    <script src=\"data/document.js\"></script>\n"
                "  </head>\n  <body>\n"
                "    <a href=\"start.html\">" + base::escapeHtml(o.title) + "</a>\n"
                "    <a href=\"" + base::escapeHtml(firstPage) + "\">" + base::escapeHtml(firstPage) + "</a>\n"
                "  </body>\n</html>\n");
}

// A 1x1 transparent PNG and GIF.
constexpr unsigned char pngBytes[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr unsigned char gifBytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// Taking the array by reference keeps its length in N. The data contains zero bytes, and building
// a string from a pointer alone would stop at the first one.
template <std::size_t N>
std::string bytes(const unsigned char (&b)[N]) {
    return std::string(reinterpret_cast<const char*>(b), N);
}

}  // namespace

// Creates the complete file map under the same kind of keys as loadDirectory(), so the server
// treats both alike. The result depends only on the options.
Files synthetic(const SyntheticOptions& o) {
    std::vector<Page> pages;
    for (int i = 1; i <= o.pages; ++i) pages.push_back(pageAt(i, o.chineseNames));
    // Without pages, the links and the frame point to start.html, so they still name a file that
    // exists.
    std::string firstPage = pages.empty() ? std::string("start.html") : pages.front().base + ".html";

    Files files;
    files["index.html"] = indexHtml(o, firstPage);
    files["start.html"] = startHtml(o, firstPage);
    files["data/document.js"] = dataFile("loadDocument", documentValue(pages, o), o);
    // URLs in a style sheet resolve against the sheet: from data/, "../resources/images/" reaches
    // the picture stored below, while the next sheet, in resources/css/, needs only "../images/".
    files["data/styles.css"] =
        crlf(".ax_default {\n  font-family:'Arial Normal', 'Arial';\n  font-size:13px;\n}\n"
             ".image {\n  background-image:url('../resources/images/transparent.gif');\n}\n");
    files["resources/css/axure_rp_page.css"] =
        crlf("body {\n  margin:0px;\n  background-image:none;\n}\n"
             "#base {\n  position:absolute;\n  z-index:0;\n}\n"
             ".img {\n  background-image:url(../images/transparent.gif);\n}\n");
    files["resources/images/transparent.gif"] = bytes(gifBytes);
    // The two functions must bear the names that the dataFile() calls pass. They only store their
    // argument, the document and the page data each in a property of its own, and `||` keeps a
    // $axure object that already exists.
    files["resources/scripts/axure/axQuery.js"] =
        "// Minimal stand-in for Axure's runtime: records what the data files hand over.\n"
        "var $axure = window.$axure = window.$axure || {};\n"
        "$axure.utils = $axure.utils || {};\n"
        "$axure.loadDocument = function(document) { $axure.document = document; };\n"
        "$axure.loadCurrentPage = function(page) { $axure.pageData = page; };\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        files[p.base + ".html"] = pageHtml(p);
        // Page numbers start at 1, as in the pageAt() calls above, so the ids and dates belong to
        // the number in the page's name.
        files["files/" + p.base + "/data.js"] = dataFile("loadCurrentPage", pageValue(p, static_cast<int>(i) + 1), o);
        files["files/" + p.base + "/styles.css"] = pageStyles(p);
        // This path is repeated in the page's HTML, its style sheet and its data file; all four
        // have to change together.
        files["images/" + p.base + "/u1.png"] = bytes(pngBytes);
    }
    return files;
}

}  // namespace previewsim
