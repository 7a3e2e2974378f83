/*
 * Feeds hand-written Axure script text to `ParseData` and compares a printed form of the result,
 * or the exact error text, with a literal. The two wrappers build the two accepted shapes: a plain
 * object inside the call, and a function whose creator expression refers to a dictionary. Table
 * tests pass through one loop that turns either outcome into a string, so good and bad input share
 * the same tables. Tests of limits build their text in code to land exactly on a bound and then
 * just past it. The last two tests go beneath and beyond that path, to the reader's single
 * operations and to the accessors of parsed values.
 */
#include "axure/data_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "value_text.h"

namespace {

using axure::ParseData;
using axure::testing::show;

// Adds no semicolon and checks nothing, so a case can pass a broken body or append further text
// after the closing parenthesis.
std::string doc(const std::string& body) { return "$axure.loadDocument(" + body + ")"; }

// A compressed file: `creator` is the expression returned by _creator, `dictionary` the var list.
std::string compressed(const std::string& creator, const std::string& dictionary) {
    // Both arguments are pasted in unchecked, and the semicolons after them come from here. With
    // creator `_(a,b)` and dictionary `a='k',b=1` the expected object is {k:1}.
    return "$axure.loadDocument(\n(function() {\n"
           "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) r[a[i]]=a[i+1]; return r; }\n"
           "    var _creator = function() { return " + creator + "; };\n"
           "    var " + dictionary + ";\n"
           "    return _creator();\n})());";
}

// What ParseData gives: the shown object, or "error: " and the error text.
std::string parse(const std::string& text, const std::string& call = "loadDocument") {
    // Failure and success are folded into one string, so a case that should fail but parses shows
    // the parsed object in the mismatch. No context is passed, which leaves cancellation to its
    // own test.
    auto result = ParseData(text, call);
    if (!result) return "error: " + result.error().text();
    return show(*result);
}

// Input and expected text are `std::string` because many are built by concatenation, and because
// one expected result contains a NUL byte, which would cut a C string short.
struct Case {
    const char* name;
    std::string input;
    std::string want;
};

// Uses EXPECT, not ASSERT, so one failing row does not hide the rows after it. The trace names the
// row, and the input is printed with the mismatch.
void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.input), c.want) << c.input;
    }
}

// Expected objects list their keys in byte order, not input order: the helper case gives 1000,
// then 2.5, then k. Numbers are compared by value, so 0x1F appears as 31 and -2.5e1 as -25. A
// literal too small for a double becomes 0, as with 1e-400, while one too large is an error,
// tested further down.
TEST(ParseData, PlainForm) {
    runCases({
        {"literals", doc("{a:1,'b':'x',c:[true,null,-2.5e1,0x1F,]}"), R"({a:1,b:"x",c:[true,null,-25,31]})"},
        {"spaced call", "$axure . loadDocument ( {a:1} )", "{a:1}"},
        {"repeated key keeps last", doc("{a:1,b:2,a:3}"), "{a:3,b:2}"},
        {"empty object and list", doc("{a:{},b:[]}"), "{a:{},b:[]}"},
        {"trailing comma in object", doc("{a:1,}"), "{a:1}"},
        {"double-quoted key", doc(R"({"a b":1})"), "{a b:1}"},
        {"comments before object", "$axure.loadDocument(/* block */ // line\n {a:1})", "{a:1}"},
        {"line comment at end of text", "$axure.loadDocument({a:1}) // done", "{a:1}"},
        {"text after the call is ignored", doc("{a:1}") + "; garbage (", "{a:1}"},
        {"first call wins", doc("{a:1}") + doc("{a:2}"), "{a:1}"},
        {"dates", doc("{a:new Date(1700000000000),b:new Date(),c:-new Date(5)}"), "{a:1700000000000,b:null,c:-5}"},
        {"repeated signs", doc("{a:- -5,b:+-+3,c:-  /*x*/ 2}"), "{a:5,b:-3,c:-2}"},
        {"number forms", doc("{a:5.,b:.5,c:1E3,d:0X1f,e:1e+2,f:007,g:1e-400}"), "{a:5,b:0.5,c:1000,d:31,e:100,f:7,g:0}"},
        {"identifiers matched whole are dictionary references", doc("{a:newX}"),
         "error: 无法解析 Axure 数据：未识别的数据表达式：newX"},
        {"nullable is not null", doc("{a:nullable}"), "error: 无法解析 Axure 数据：未识别的数据表达式：nullable"},
        {"_a is not the object helper", doc("{a:_a}"), "error: 无法解析 Axure 数据：未识别的数据表达式：_a"},
        {"truex is not true", doc("{a:truex}"), "error: 无法解析 Axure 数据：未识别的数据表达式：truex"},
        {"undefined needs the dictionary", doc("{a:undefined}"), "error: 无法解析 Axure 数据：未识别的数据表达式：undefined"},
        {"object helper in plain form", doc("{a:_('k',1,2.5,'v',1e3,[])}"), R"({a:{1000:[],2.5:"v",k:1}})"},
    });
}

// Objects of more than 16 members take another sorting path; the last value of a key must still win.
TEST(ParseData, LargeObjectKeepsLastValueOfRepeatedKey) {
    // Index i goes to key i % 25, so k0 to k14 appear twice and k15 to k24 once. k0 is written
    // with 0 and then 25, k14 with 14 and then 39, k15 only with 15; the checks below take both
    // sides of that border.
    std::string body = "{";
    for (int i = 0; i < 40; ++i) body += "k" + std::to_string(i % 25) + ":" + std::to_string(i) + ",";
    auto v = ParseData(doc(body + "}"), "loadDocument");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->size(), 25u);
    EXPECT_EQ(v->get("k0").number(), 25);
    EXPECT_EQ(v->get("k14").number(), 39);
    EXPECT_EQ(v->get("k15").number(), 15);
    // Order is by bytes, not by the number in the name: k10 comes before k2.
    auto keys = v->keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// Hexadecimal literals longer than 64 bits round to the nearest double, as in JavaScript.
TEST(ParseData, LongHexadecimalRoundsOnce) {
    // The first literal has 17 digits and equals 2^64, one more than an unsigned 64-bit integer
    // can hold. The second is (2^53 + 1) * 2^32 + 1: rounding in two steps would lose the final 1
    // and settle the tie the wrong way.
    auto v = ParseData(doc("{a:0x10000000000000000,b:0x2000000000000100000001,c:0x20000000000001}"), "loadDocument");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->get("a").number(), 18446744073709551616.0);
    // 2^53 + 1 is halfway between two doubles; the set bit 32 places further down breaks the tie upwards.
    EXPECT_EQ(v->get("b").number(), std::ldexp(9007199254740994.0, 32));
    // Here 2^53 + 1 has no lower bits to break the tie, so it goes to the even neighbour, 2^53.
    EXPECT_EQ(v->get("c").number(), 9007199254740992.0);
}

// Dictionary entries may refer to earlier ones, as `f=b` does, and a repeated name takes its last
// value. The names of 7, 8 and 9 bytes share a prefix, and two of them differ only in the ninth
// byte, so a lookup that compared just the first eight would mix them up. The keyword null wins
// over a dictionary entry of that name.
TEST(ParseData, CompressedForm) {
    runCases({
        {"dictionary and nesting", compressed("_(b,c,d,_(e,f))", "b='configuration',c='x',d='sitemap',e=1,f=b"),
         R"({configuration:"x",sitemap:{1:"configuration"}})"},
        {"later definition replaces earlier", compressed("_(a,b)", "a='k',b=1,b=2"), "{k:2}"},
        {"shared dictionary object", compressed("_(a,c,b,c)", "a='x',b='y',c=_(a,[1,2])"), "{x:{x:[1,2]},y:{x:[1,2]}}"},
        {"empty object helper", compressed("_()", "a=1"), "{}"},
        {"names around 8 bytes", compressed("_(abcdefg,abcdefgh,abcdefghi,abcdefghj)", "abcdefg='s',abcdefgh=8,abcdefghi='l',abcdefghj=10"),
         "{l:10,s:8}"},
        {"long name redefined", compressed("_(a,abcdefghijklmnop)", "a='k',abcdefghijklmnop=1,abcdefghijklmnop=2"), "{k:2}"},
        {"many names", compressed("_(b,bZ9)", [] {
             // Each name carries its own number as its value, so finding bZ9 among 5,000 names
             // must give 9 and not the value of bZ90 or bZ900.
             std::string d = "b='k'";
             for (int i = 0; i < 5000; ++i) d += ",bZ" + std::to_string(i) + "=" + std::to_string(i);
             return d;
         }()),
         "{k:9}"},
        {"trailing comma in helper", compressed("_(a,a,)", "a='k'"), R"({k:"k"})"},
        {"missing identifier", compressed("_(a,zz)", "a='k'"), "error: 无法解析 Axure 数据：未识别的数据表达式：zz"},
        {"null in dictionary is not a keyword override", compressed("_(a,null)", "a='k',null=5"), "{k:null}"},
        {"creator must be an object", compressed("[a]", "a=1"), "error: Axure 数据格式无效"},
        {"nothing checked after the creator", compressed("_(a,a) garbage", "a='k'"), R"({k:"k"})"},
        {"no creator", "$axure.loadDocument((function(){ return 1; })())", "error: 未识别的 Axure 压缩格式"},
        {"no dictionary", "$axure.loadDocument((function(){ var _creator = function() { return _(a,b); }; })())",
         "error: 缺少 Axure 压缩字典"},
        {"dictionary without =", compressed("_(a,a)", "a 1"), "error: 无法解析 Axure 数据：缺少 ="},
        {"dictionary without ;", "$axure.loadDocument((function(){ var _creator = function() { return _(a,a); }; var a=1 })())",
         "error: 无法解析 Axure 数据：缺少 ;"},
    });
}

// Axure 9 writes style objects whose `_(...)` calls have an odd number of arguments; its own helper
// turns every even-position argument into a key with String() and leaves a final key without a value.
TEST(ParseData, ObjectHelperReadsKeysLikeJavaScript) {
    // Arguments are taken in pairs, key first: K,L gives imageAlignment:"near", and L,M then uses
    // the same "near" as a key. List keys are joined with commas, null inside them becoming empty
    // text, so [1,null,'a',[2,true]] reads 1,,a,2,true. Both `_()` and `{}` give the key [object
    // Object], so the later value, 6, replaces 5.
    runCases({
        {"odd argument count", compressed("_(K,L,L,M,N,O,null,P)", "K='imageAlignment',L='near',M=1,N='x',O=2,P='last'"),
         R"({imageAlignment:"near",near:1,null:"last",x:2})"},
        {"last key without value", compressed("_(a,b,c)", "a='k',b=1,c='end'"), "{end:null,k:1}"},
        {"last key then trailing comma", compressed("_(a,)", "a='k'"), "{k:null}"},
        {"single argument", compressed("_(a)", "a='k'"), "{k:null}"},
        {"key kinds", doc("{o:_(null,1,true,2,false,3,[1,null,'a',[2,true]],4,_(),5,{},6,-0.5,7,1e21,8)}"),
         "{o:{-0.5:7,1,,a,2,true:4,1000000000000000000000:8,[object Object]:6,false:3,null:1,true:2}}"},
    });
    // A list key nested through the dictionary deeper than any literal could be is refused, not
    // turned into text by unbounded recursion.
    auto nestedKey = [](int levels) {
        // Each entry wraps only a reference to the one before, so no literal is nested more than
        // one list deep and the limit on literal depth cannot be what refuses the input. Entry
        // l159 stands for 160 lists around the number 1.
        std::string d = "l0=[1]";
        for (int i = 1; i <= levels; ++i) d += ",l" + std::to_string(i) + "=[l" + std::to_string(i - 1) + "]";
        return compressed("_(l" + std::to_string(levels) + ",2)", d);
    };
    EXPECT_EQ(parse(nestedKey(159)), "{1:2}");  // the number inside sits 160 levels below the key
    EXPECT_EQ(parse(nestedKey(160)), "error: 无法解析 Axure 数据：原型数据过大");
    // This dictionary holds about 200,000 values, below the 500,000 allowed, so the refusal comes
    // from nesting even though both limits share one message.
    EXPECT_EQ(parse(nestedKey(100'000)), "error: 无法解析 Axure 数据：原型数据过大");
}

// A list of two references to the list one level down doubles its text per level: 60 levels would
// be 2^60 bytes. A key's text is capped, and so is the text that all keys of one input make.
TEST(ParseData, KeyTextIsCapped) {
    std::string doubling = "d0=[1]";
    // Lists d1 and d2 read as 1,1 and 1,1,1,1. The input itself stays tiny, so neither its size
    // nor its count of values can cause the refusal.
    for (int i = 1; i <= 60; ++i) doubling += ",d" + std::to_string(i) + "=[d" + std::to_string(i - 1) + ",d" + std::to_string(i - 1) + "]";
    EXPECT_EQ(parse(compressed("_(d60,2)", doubling)), "error: 无法解析 Axure 数据：原型数据过大");

    // Wrapping the string in a list means the key's text has to be made by joining. With one
    // element there is no comma, so the text is exactly `length` bytes and the bound can be hit
    // precisely.
    auto textKey = [](std::size_t length) { return compressed("_(k,2)", "k=['" + std::string(length, 'x') + "']"); };
    EXPECT_EQ(parse(textKey(axure::maxKeyText)), "{" + std::string(axure::maxKeyText, 'x') + ":2}");
    EXPECT_EQ(parse(textKey(axure::maxKeyText + 1)), "error: 无法解析 Axure 数据：原型数据过大");

    // 4,000-byte keys: 4,100 of them stay below the total, 4,200 pass it.
    auto manyKeys = [](int count) {
        // The same key is repeated, so the result has one member, yet the text made for each use
        // counts towards the total: 4,100 uses make 16,400,000 bytes and 4,200 make 16,800,000.
        std::string creator = "_(";
        for (int i = 0; i < count; ++i) creator += "k,1,";
        return compressed(creator + ")", "k=['" + std::string(4000, 'y') + "']");
    };
    EXPECT_EQ(parse(manyKeys(4100)), "{" + std::string(4000, 'y') + ":1}");
    EXPECT_EQ(parse(manyKeys(4200)), "error: 无法解析 Axure 数据：原型数据过大");
}

TEST(ParseData, StopsWhenTheContextEnds) {
    // A list of 10,000 elements gives the reader plenty of steps at which to notice the ended
    // context.
    std::string text = "$axure.loadDocument({a:[";
    for (int i = 0; i < 10'000; ++i) text += "0,";
    text += "]})";
    base::Context canceled = base::Context::withCancel(base::Context());
    canceled.cancel();
    auto parsed = ParseData(text, "loadDocument", canceled);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(is(parsed.error(), base::Canceled));
    // The same text parses under a live context, which shows that the failure above came from the
    // cancellation and not from the syntax, trailing comma included.
    EXPECT_TRUE(ParseData(text, "loadDocument", base::Context()).has_value());
}

// Raw literals let the backslashes reach the reader, while expected text is spelled in UTF-8
// bytes: the pair D83D DE00 becomes one four-byte character, and an unpaired half becomes EF BF
// BD. After two high halves only the first is replaced, since the second still pairs with the low
// one. Expected strings are shown without escaping, so inner quotes appear bare. The NUL case
// passes its length, 8, because the text would otherwise end at the NUL.
TEST(ParseData, Strings) {
    runCases({
        {"surrogate pair", doc(R"({a:'\uD83D\uDE00'})"), "{a:\"\xF0\x9F\x98\x80\"}"},
        {"lone high surrogate", doc(R"({a:'\uD83D'})"), "{a:\"\xEF\xBF\xBD\"}"},
        {"lone low surrogate", doc(R"({a:'\uDE00x'})"), "{a:\"\xEF\xBF\xBDx\"}"},
        {"high then non-low", doc(R"({a:'\uD83D\u0041'})"), "{a:\"\xEF\xBF\xBD" "A\"}"},
        {"two high surrogates", doc(R"({a:'\uD83D\uD83D\uDE00'})"), "{a:\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"}"},
        {"high then bad escape", doc(R"({a:'\uD83D\u00G1'})"), "error: 无法解析 Axure 数据：字符转义无效"},
        {"hex escapes", doc(R"({a:'\x41\u0042\xe9'})"), "{a:\"AB\xC3\xA9\"}"},
        {"unknown escape is the character", doc(R"({a:'\q\\\'\"\/'})"), R"({a:"q\'"/"})"},
        {"control escapes", doc(R"({a:'\b\f\n\r\t\v'})"), "{a:\"\b\f\n\r\t\v\"}"},
        {"nul escape keeps digit", doc(R"({a:'\01'})"), std::string("{a:\"\0" "1\"}", 8)},
        {"line continuations", doc("{a:'x\\\ny\\\r\nz\\\rw'}"), R"({a:"xyzw"})"},
        {"raw line break kept", doc("{a:'x\ny'}"), "{a:\"x\ny\"}"},
        {"other quote inside", doc(R"({a:"it's",b:'say "hi"'})"), R"({a:"it's",b:"say "hi""})"},
        {"raw utf-8 copied", doc("{a:'首页'}"), R"({a:"首页"})"},
        {"short \\x", doc(R"({a:'\x4'})"), "error: 无法解析 Axure 数据：字符转义无效"},
        {"non-hex \\u", doc(R"({a:'\u00zz'})"), "error: 无法解析 Axure 数据：字符转义无效"},
        {"\\u cut by end of text", "$axure.loadDocument({a:'\\u00", "error: 无法解析 Axure 数据：字符转义无效"},
        {"unterminated", "$axure.loadDocument({a:'abc", "error: 无法解析 Axure 数据：字符串未结束"},
        {"backslash at end", "$axure.loadDocument({a:'abc\\", "error: 无法解析 Axure 数据：字符串未结束"},
    });
}

// The exact message matters, as it tells which check stopped the reading. In [1,,2] the second
// comma is tried as a value and fails as an identifier, and a body that does not start with an
// object is treated as the compressed form.
TEST(ParseData, Errors) {
    runCases({
        {"not axure", "var x = 1;", "error: 不是可识别的 Axure 数据"},
        {"other call", "$axure.loadCurrentPage({a:1})", "error: 不是可识别的 Axure 数据"},
        {"missing close paren", "$axure.loadDocument({a:1}", "error: 无法解析 Axure 数据：缺少 )"},
        {"empty after call", "$axure.loadDocument(  ", "error: 无法解析 Axure 数据：数据不完整"},
        {"value ends early", "$axure.loadDocument({a:", "error: 无法解析 Axure 数据：数据不完整"},
        {"not an object", doc("[1]"), "error: 未识别的 Axure 压缩格式"},
        {"unclosed comment", "$axure.loadDocument(/* {a:1})", "error: 无法解析 Axure 数据：注释未结束"},
        {"missing colon", doc("{a 1}"), "error: 无法解析 Axure 数据：缺少 :"},
        {"missing comma in object", doc("{a:1 b:2}"), "error: 无法解析 Axure 数据：缺少 ,"},
        {"missing comma in list", doc("{a:[1 2]}"), "error: 无法解析 Axure 数据：缺少 ,"},
        {"missing comma in helper", doc("{a:_('k' 1)}"), "error: 无法解析 Axure 数据：缺少 ,"},
        {"helper without paren", doc("{a:_ 1}"), "error: 无法解析 Axure 数据：缺少 ("},
        {"missing element", doc("{a:[1,,2]}"), "error: 无法解析 Axure 数据：标识符无效"},
        {"number key", doc("{1:2}"), "error: 无法解析 Axure 数据：标识符无效"},
        {"sign without number", doc("{a:-'x'}"), "error: 无法解析 Axure 数据：数值无效"},
        {"sign before null", doc("{a:-null}"), "error: 无法解析 Axure 数据：数值无效"},
        {"decimal overflow", doc("{a:1e400}"), "error: 无法解析 Axure 数据：数值无效"},
        {"long overflow", doc("{a:" + std::string(400, '9') + "}"), "error: 无法解析 Axure 数据：数值无效"},
        {"new not Date", doc("{a:new Foo()}"), "error: 无法解析 Axure 数据：未识别的数据表达式"},
        {"new Date without paren", doc("{a:new Date}"), "error: 无法解析 Axure 数据：缺少 ("},
        {"new Date text", doc("{a:new Date('x')}"), "error: 无法解析 Axure 数据：生成时间无效"},
        {"new Date unclosed", doc("{a:new Date(5}"), "error: 无法解析 Axure 数据：缺少 )"},
        {"lone dot", doc("{a:.}"), "error: 无法解析 Axure 数据：标识符无效"},
    });
    // The call in the text must be the one asked for: the same object is refused under one name
    // and accepted under the other.
    EXPECT_EQ(parse(doc("{a:1}"), "loadCurrentPage"), "error: 不是可识别的 Axure 数据");
    EXPECT_EQ(parse("$axure.loadCurrentPage({a:1})", "loadCurrentPage"), "{a:1}");
    // The call name is quoted, never read as a pattern.
    EXPECT_EQ(parse("$axure.loadXDocument({a:1})", "load.Document"), "error: 不是可识别的 Axure 数据");
}

// A depth of 2 gives [[]], so the innermost list is empty and the brackets alone set the depth.
std::string nestedLists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseData, Limits) {
    // The member value is read at depth 1, so 160 nested lists put the innermost at depth 160.
    EXPECT_EQ(parse(doc("{a:" + nestedLists(160) + "}")).substr(0, 6), "{a:[[[");
    // One more list would sit at depth 161, past the limit.
    EXPECT_EQ(parse(doc("{a:" + nestedLists(161) + "}")), "error: 无法解析 Axure 数据：原型数据过大");
    // A sign and its operand each take a level.
    EXPECT_EQ(parse(doc("{a:" + std::string(159, '-') + "1}")), "{a:-1}");
    // With 159 signs the number is read at depth 1 + 159 = 160, and the odd count leaves it
    // negative. The 160th sign pushes the number to depth 161.
    EXPECT_EQ(parse(doc("{a:" + std::string(160, '-') + "1}")), "error: 无法解析 Axure 数据：原型数据过大");

    // The top object is one value; a list of n elements is n + 1 more.
    auto listOf = [](std::size_t values, const char* element) {
        // Asking for 500,000 values writes 499,998 elements, as the object and the list are the
        // other two. Writing the test as `i + 2 < values` avoids the unsigned wrap that `values -
        // 2` would have for small arguments.
        std::string text = "$axure.loadDocument({a:[";
        for (std::size_t i = 0; i + 2 < values; ++i) text.append(element).push_back(',');
        return text + "]})";
    };
    EXPECT_EQ(parse(listOf(500'000, "0")).substr(0, 8), "{a:[0,0,");
    EXPECT_EQ(parse(listOf(500'001, "0")), "error: 无法解析 Axure 数据：原型数据过大");

    // Dictionary values, helper keys and signed operands all count.
    std::string dict = "a='k'";
    // Redefining one name keeps the dictionary's result small, but each definition still counts as
    // a value read.
    for (int i = 0; i < 99'999; ++i) dict += ",b=1";  // 100,000 dictionary values
    // One for the helper, then each "a,-1" pair reads the key, the sign and its operand.
    std::string creator = "_(";
    for (int i = 0; i < 133'333; ++i) creator += "a,-1,";
    creator += "a,a)";  // 2 more: 100,000 + 1 + 399,999 + 2 = 500,002
    EXPECT_EQ(parse(compressed(creator, dict)), "error: 无法解析 Axure 数据：原型数据过大");
    creator = "_(";
    for (int i = 0; i < 133'333; ++i) creator += "a,-1,";
    creator += ")";  // 100,000 + 1 + 399,999 = 500,000
    // Exactly at the limit the input is accepted, and the 133,333 pairs collapse into one member
    // because they share the key k.
    EXPECT_EQ(parse(compressed(creator, dict)), "{k:-1}");

    // Size: exactly 16 MiB passes the size check, one byte more is refused.
    std::string big = doc("{a:1}");
    // The filler is a line comment running to the end of the text, so it alters the size without
    // altering the object. The 2 subtracted is the length of the slashes.
    big += "//" + std::string(axure::maxDataSize - big.size() - 2, 'x');
    ASSERT_EQ(big.size(), axure::maxDataSize);
    EXPECT_EQ(parse(big), "{a:1}");
    // The extra byte only lengthens the comment, so nothing but the size can be the reason for
    // refusal.
    big += 'x';
    EXPECT_EQ(parse(big), "error: Axure 数据超过 16 MB");
}

// One reader is moved through the text step by step, so each call depends on where the previous
// one stopped.
TEST(Reader, OperationsUsedOnTheirOwn) {
    axure::reader r("  /* c */ name_1$ = {x: 'y'} 'a\\u0041'");
    EXPECT_EQ(r.id(), "name_1$");
    // A failed `take` must leave the position alone; had it consumed the single =, the next line
    // would fail.
    EXPECT_FALSE(r.take("=="));
    EXPECT_TRUE(r.take("="));
    axure::Value v = r.value(0);
    EXPECT_EQ(show(v), R"({x:"y"})");
    // Steps over the blank after the closing brace, so that the string is read from its quote.
    r.skip();
    EXPECT_EQ(r.str(), "aA");
    EXPECT_TRUE(r.atEnd());

    // The reader's operations report failure by throwing, and the text in the exception lacks the
    // prefix seen in the errors of `ParseData`. Returning "no abort" turns a missing throw into a
    // plain mismatch.
    auto abortText = [](auto&& operation) -> std::string {
        try {
            operation();
        } catch (const axure::readAbort& abort) {
            return abort.text;
        }
        return "no abort";
    };
    EXPECT_EQ(abortText([] { axure::reader("ref").value(0); }), "未识别的数据表达式：ref");
    EXPECT_EQ(abortText([] { axure::reader("'open").str(); }), "字符串未结束");
    // With no text at all, the string reader gives the same message as for a string left open.
    EXPECT_EQ(abortText([] { axure::reader("").str(); }), "字符串未结束");
    EXPECT_EQ(abortText([] { axure::reader("  9").id(); }), "标识符无效");
}

// Asking a value for the wrong kind gives 0, empty text or nothing instead of failing, so chained
// lookups need no checks. An index past the end and an absent key behave alike; `find` is the one
// that reports absence through an empty result.
TEST(Value, AccessorsOnWrongKindsAreEmpty) {
    auto v = ParseData(doc("{t:'x',n:2,l:[1],o:{k:true}}"), "loadDocument");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->get("t").text(), "x");
    EXPECT_EQ(v->get("t").number(), 0);
    EXPECT_EQ(v->get("n").number(), 2);
    EXPECT_EQ(v->get("n").text(), "");
    EXPECT_EQ(v->get("l")[0].number(), 1);
    EXPECT_TRUE(v->get("l")[1].isNothing());
    EXPECT_TRUE(v->get("o").get("k").boolean());
    EXPECT_FALSE(v->find("missing").has_value());
    EXPECT_TRUE(v->get("missing").isNothing());
    EXPECT_EQ(v->get("t").size(), 0u);
    EXPECT_FALSE(v->get("t").find("x").has_value());
    // Values outlive the text they were read from.
    axure::Value kept;
    {
        // The source is overwritten in place with # before it is destroyed. A value still pointing
        // into it would then read as # signs, where a merely freed buffer might pass by luck.
        std::string text = doc("{a:'persists'}");
        kept = ParseData(text, "loadDocument")->get("a");
        text.assign(text.size(), '#');
    }
    EXPECT_EQ(kept.text(), "persists");
}

}  // namespace
