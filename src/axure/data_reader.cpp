#include "axure/data_reader.h"

#include <re2/re2.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "axure/patterns.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace axure {
namespace {

using detail::Member;
using detail::Node;

const Node trueNode{Kind::Boolean, 0, {.boolean = true}};
const Node falseNode{Kind::Boolean, 0, {.boolean = false}};

constexpr Node fixedText(std::string_view text) {
    return Node{Kind::Text, static_cast<std::uint32_t>(text.size()), {.text = text.data()}};
}
const Node nullText = fixedText("null");
const Node trueText = fixedText("true");
const Node falseText = fixedText("false");
const Node objectText = fixedText("[object Object]");


const RE2& creatorPattern() {
    static const RE2 re(R"(\bvar\s+_creator\s*=\s*function\s*\(\s*\)\s*\{\s*return\s+)", latin1());
    return re;
}

const RE2& dictionaryPattern() {
    static const RE2 re(R"(;\s*\}\s*;\s*var\s+)", latin1());
    return re;
}

// Matched anchored at the position; numbers carry no sign.
const RE2& numberPattern() {
    static const RE2 re(R"((?i)(?:0x[\da-f]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?))", latin1());
    return re;
}

// The end of the first match of `re` in `text` at or after `from`, if any.
std::optional<std::size_t> findEnd(const RE2& re, std::string_view text, std::size_t from, RE2::Anchor anchor) {
    re2::StringPiece match;
    if (!re.Match(text, from, text.size(), anchor, &match, 1)) return std::nullopt;
    return static_cast<std::size_t>(match.data() + match.size() - text.data());
}

// Byte order of two texts. Keys are short, so a plain loop beats a call to memcmp.
int textOrder(const Node* a, const Node* b) {
    std::size_t n = std::min(a->size, b->size);
    for (std::size_t i = 0; i < n; ++i) {
        if (a->text[i] != b->text[i]) return static_cast<unsigned char>(a->text[i]) < static_cast<unsigned char>(b->text[i]) ? -1 : 1;
    }
    return a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
}

[[noreturn]] void abortWith(std::string text) { throw readAbort{std::move(text)}; }
// The abort for a missing token: "缺少 " followed by the token.
[[noreturn]] void abortMissing(std::string_view token) { abortWith("缺少 " + std::string(token)); }

bool isIdentStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isIdentPart(unsigned char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// The first byte in [p, end) that is `quote` or a backslash, or `end`. Scans eight bytes at a time:
// most string literals are long runs of plain text.
const char* nextSpecial(const char* p, const char* end, char quote) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        const std::uint64_t quotes = ones * static_cast<unsigned char>(quote);
        const std::uint64_t backslashes = ones * static_cast<unsigned char>('\\');
        // The lowest high bit of (x - ones) & ~x & highs marks the first zero byte of x.
        auto zeroBytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (std::uint64_t hits = zeroBytes(word ^ quotes) | zeroBytes(word ^ backslashes)) {
                return p + std::countr_zero(hits) / 8;
            }
        }
    }
    while (p < end && *p != quote && *p != '\\') ++p;
    return p;
}

// A hexadecimal integer of any length, rounded to the nearest double as JavaScript does.
double hexValue(std::string_view digits) {
    std::uint64_t mantissa = 0;
    int shift = 0;
    bool sticky = false;
    std::size_t i = 0;
    while (i < digits.size() && digits[i] == '0') ++i;
    for (std::size_t used = 0; i < digits.size(); ++i) {
        int d = base::hexDigit(digits[i]);
        if (used < 16) {
            mantissa = mantissa << 4 | static_cast<unsigned>(d);
            ++used;
        } else {
            shift += 4;
            sticky |= d != 0;
        }
    }
    // The kept 64 bits hold at least 61 significant ones, so the lowest bit can stand for every
    // dropped digit without changing how the conversion rounds.
    if (sticky) mantissa |= 1;
    return std::ldexp(static_cast<double>(mantissa), shift);
}

// Whether a decimal literal's first significant digit stands at 10^0 or above; tells an overflowing
// literal from one that underflows to zero.
bool atLeastOne(std::string_view literal) {
    std::size_t e = literal.find_first_of("eE");
    std::string_view mantissa = literal.substr(0, e);
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = literal.substr(e + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    std::size_t firstWhole = whole.find_first_not_of('0');
    long long position;  // power of ten of the first significant digit, before the exponent
    if (firstWhole != std::string_view::npos) {
        position = static_cast<long long>(whole.size() - firstWhole) - 1;
    } else {
        std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
        std::size_t first = fraction.find_first_not_of('0');
        if (first == std::string_view::npos) return false;  // zero
        position = -static_cast<long long>(first) - 1;
    }
    return position + exponent >= 0;
}

}  // namespace

reader::reader(std::string_view text, std::size_t pos, const base::Context* ctx)
    : text_(text), pos_(pos), ctx_(ctx), arena_(std::make_shared<detail::Arena>()) {}

reader::~reader() = default;

void reader::skipSlow() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
            std::size_t lf = text_.find('\n', pos_ + 2);
            pos_ = lf == std::string_view::npos ? n : lf + 1;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            std::size_t end = text_.find("*/", pos_ + 2);
            if (end == std::string_view::npos) abortWith("注释未结束");
            pos_ = end + 2;
        } else {
            return;
        }
    }
}

bool reader::take(std::string_view token) {
    skip();
    if (text_.size() - pos_ < token.size()) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (text_[pos_ + i] != token[i]) return false;
    }
    pos_ += token.size();
    return true;
}

std::string_view reader::id() {
    skip();
    std::size_t start = pos_;
    if (atEnd() || !isIdentStart(static_cast<unsigned char>(text_[pos_]))) abortWith("标识符无效");
    do {
        ++pos_;
    } while (pos_ < text_.size() && isIdentPart(static_cast<unsigned char>(text_[pos_])));
    return text_.substr(start, pos_ - start);
}

std::string reader::str() {
    if (atEnd()) abortWith("字符串未结束");
    return std::string(decodeText());
}

Value reader::value(int depth) { return Value(arena_, readValue(depth)); }

void reader::readDictionary() {
    do {
        std::string_view name = id();
        if (!take("=")) abortMissing("=");
        dictionary_.set(name, readValue(0));
    } while (take(","));
    if (!take(";")) abortMissing(";");
}

// The text of the string literal at the position. Points into the input when the literal has no
// escapes, else into a scratch buffer that the next call reuses.
std::string_view reader::decodeText() {
    const char quote = text_[pos_];
    const char* begin = text_.data() + pos_ + 1;
    const char* end = text_.data() + text_.size();
    const char* p = nextSpecial(begin, end, quote);
    if (p != end && *p == quote) {
        pos_ = p - text_.data() + 1;
        return {begin, static_cast<std::size_t>(p - begin)};
    }

    scratch_.assign(begin, p);
    auto hexRun = [&](int digits) -> char32_t {
        if (end - p < digits) abortWith("字符转义无效");
        char32_t code = 0;
        for (int i = 0; i < digits; ++i) {
            int d = base::hexDigit(p[i]);
            if (d < 0) abortWith("字符转义无效");
            code = code << 4 | static_cast<char32_t>(d);
        }
        p += digits;
        return code;
    };
    for (;;) {
        if (p == end) abortWith("字符串未结束");
        if (*p == quote) break;
        if (++p == end) abortWith("字符串未结束");
        char c = *p++;
        switch (c) {
            case '\n': break;
            case '\r':
                if (p < end && *p == '\n') ++p;
                break;
            case '0': scratch_ += '\0'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'v': scratch_ += '\v'; break;
            case 'x': base::appendUTF8(scratch_, hexRun(2)); break;
            case 'u': {
                char32_t code = hexRun(4);
                if (code >= 0xD800 && code <= 0xDFFF) {
                    // A high surrogate joins a following low one; any other half stands alone.
                    char32_t low = 0;
                    bool paired = code <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u';
                    for (int i = 2; paired && i < 6; ++i) {
                        int d = base::hexDigit(p[i]);
                        paired = d >= 0;
                        low = low << 4 | static_cast<char32_t>(d);
                    }
                    if (paired && low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00);
                        p += 6;
                    } else {
                        code = 0xFFFD;
                    }
                }
                base::appendUTF8(scratch_, code);
                break;
            }
            default: scratch_ += c; break;
        }
        const char* run = p;
        p = nextSpecial(p, end, quote);
        scratch_.append(run, p);
    }
    pos_ = p - text_.data() + 1;
    return scratch_;
}

const Node* reader::newText(std::string_view text) {
    char* chars = arena_->make<char>(text.size());
    if (!text.empty()) std::memcpy(chars, text.data(), text.size());
    Node* node = arena_->make<Node>();
    *node = Node{Kind::Text, static_cast<std::uint32_t>(text.size()), {.text = chars}};
    return node;
}

const Node* reader::newNumber(double value) {
    Node* node = arena_->make<Node>();
    *node = Node{Kind::Number, 0, {.number = value}};
    return node;
}

const Node* reader::readValue(int depth) {
    if (depth > maxDepth || ++count_ > maxValues) abortWith("原型数据过大");
    if (ctx_ != nullptr && count_ % 4096 == 0 && ctx_->done()) abortWith("已取消");  // ParseData reports the context's error
    skip();
    if (atEnd()) abortWith("数据不完整");
    char c = text_[pos_];
    switch (c) {
        case '"':
        case '\'': return newText(decodeText());
        case '+':
        case '-': return readSigned(depth);
        case '[': return readList(depth);
        case '{': return readObject(depth);
        default: break;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
        if (auto end = findEnd(numberPattern(), text_, pos_, RE2::ANCHOR_START)) return readNumber(*end - pos_);
    }
    return readIdentifierValue(depth);
}

const Node* reader::readSigned(int depth) {
    bool negative = text_[pos_++] == '-';
    const Node* operand = readValue(depth + 1);
    if (operand->kind != Kind::Number) abortWith("数值无效");
    return negative ? newNumber(-operand->number) : operand;
}

const Node* reader::readList(int depth) {
    ++pos_;
    std::size_t base = elements_.size();
    while (!take("]")) {
        const Node* element = readValue(depth + 1);
        elements_.push_back(element);
        if (take("]")) break;
        if (!take(",")) abortMissing(",");
    }
    return finishList(base);
}

const Node* reader::readObject(int depth) {
    ++pos_;
    std::size_t base = members_.size();
    while (!take("}")) {
        skip();
        bool quoted = !atEnd() && (text_[pos_] == '"' || text_[pos_] == '\'');
        const Node* key = newText(quoted ? decodeText() : id());
        if (!take(":")) abortMissing(":");
        const Node* member = readValue(depth + 1);
        members_.push_back(Member{key, member});
        if (take("}")) break;
        if (!take(",")) abortMissing(",");
    }
    return finishObject(base);
}

const Node* reader::readNumber(std::size_t length) {
    std::string_view literal = text_.substr(pos_, length);
    pos_ += length;
    double value;
    if (literal.size() > 1 && (literal[1] == 'x' || literal[1] == 'X')) {
        value = hexValue(literal.substr(2));
    } else {
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Too small to represent reads as zero; too large is refused.
            if (atLeastOne(literal)) abortWith("数值无效");
            value = 0;
        } else if (ec != std::errc() || ptr != literal.data() + literal.size()) {
            abortWith("数值无效");
        }
    }
    if (!std::isfinite(value)) abortWith("数值无效");
    return newNumber(value);
}

const Node* reader::readIdentifierValue(int depth) {
    std::string_view name = id();
    if (name == "_") return readCall(depth);
    if (name == "null") return &detail::nothingNode;
    if (name == "true") return &trueNode;
    if (name == "false") return &falseNode;
    if (name == "new") return readDate(depth);
    const Node* value = dictionary_.find(name);
    if (value == nullptr) abortWith("未识别的数据表达式：" + std::string(name));
    return value;
}

const Node* reader::readDate(int depth) {
    if (id() != "Date") abortWith("未识别的数据表达式");
    if (!take("(")) abortMissing("(");
    if (take(")")) return &detail::nothingNode;
    const Node* time = readValue(depth + 1);
    if (time->kind != Kind::Number) abortWith("生成时间无效");
    if (!take(")")) abortMissing(")");
    return time;
}

// `_(k1, v1, k2, v2, ...)`, read the way Axure's own helper builds the object: every argument at an
// even position is a key turned into text, and a key whose value is missing gets nothing.
const Node* reader::readCall(int depth) {
    if (!take("(")) abortMissing("(");
    std::size_t base = members_.size();
    while (!take(")")) {
        const Node* key = keyText(readValue(depth + 1));
        bool comma = take(",");
        if (!comma && !take(")")) abortMissing(",");
        if (!comma || take(")")) {
            members_.push_back(Member{key, &detail::nothingNode});
            break;
        }
        const Node* member = readValue(depth + 1);
        members_.push_back(Member{key, member});
        if (take(")")) break;
        if (!take(",")) abortMissing(",");
    }
    return finishObject(base);
}

// The text JavaScript's String() gives a key, except that numbers are written in full, without an
// exponent, as their shortest round-tripping decimal form.
const Node* reader::keyText(const Node* key) {
    switch (key->kind) {
        case Kind::Text: return key;
        case Kind::Nothing: return &nullText;
        case Kind::Boolean: return key->boolean ? &trueText : &falseText;
        case Kind::Object: return &objectText;
        case Kind::Number:
        case Kind::List: break;
    }
    std::string text;
    appendKeyText(text, key, 0);
    keyTextTotal_ += text.size();
    if (keyTextTotal_ > maxKeyTextTotal) abortWith("原型数据过大");
    return newText(text);
}

// Lists built from dictionary entries can nest far deeper than the reader's depth limit, so the
// recursion here has a limit of its own, the same one.
void reader::appendKeyText(std::string& out, const Node* value, int depth) {
    if (depth > maxDepth) abortWith("原型数据过大");
    switch (value->kind) {
        case Kind::Number: {
            char buffer[400];  // enough for any double written without an exponent
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value->number, std::chars_format::fixed);
            out.append(buffer, end);
            break;
        }
        case Kind::List:
            // Array.prototype.join: elements joined by ",", with nothing written as an empty text.
            for (std::uint32_t i = 0; i < value->size; ++i) {
                if (i > 0) out += ',';
                if (value->elements[i]->kind != Kind::Nothing) appendKeyText(out, value->elements[i], depth + 1);
            }
            break;
        default: out += keyText(value)->asText(); break;
    }
    if (out.size() > maxKeyText) abortWith("原型数据过大");
}

const Node* reader::finishList(std::size_t base) {
    std::size_t n = elements_.size() - base;
    const Node** elements = arena_->make<const Node*>(n);
    std::copy(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), elements);
    elements_.resize(base);
    Node* node = arena_->make<Node>();
    *node = Node{Kind::List, static_cast<std::uint32_t>(n), {.elements = elements}};
    return node;
}

const Node* reader::finishObject(std::size_t base) {
    std::size_t n = members_.size() - base;
    Member* members = arena_->make<Member>(n);
    std::copy(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(), members);
    members_.resize(base);

    // Sort by key, keeping equal keys in the order read, then keep the last of each run: a repeated
    // key holds its last value.
    auto byKey = [](const Member& a, const Member& b) { return a.key != b.key && textOrder(a.key, b.key) < 0; };
    auto sameKey = [](const Member& a, const Member& b) { return a.key == b.key || textOrder(a.key, b.key) == 0; };
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i) {
            Member m = members[i];
            std::size_t j = i;
            for (; j > 0 && byKey(m, members[j - 1]); --j) members[j] = members[j - 1];
            members[j] = m;
        }
    } else {
        // std::sort with the read position as the tie-breaker, which makes it stable.
        std::vector<std::pair<Member, std::size_t>> numbered(n);
        for (std::size_t i = 0; i < n; ++i) numbered[i] = {members[i], i};
        std::sort(numbered.begin(), numbered.end(), [&](const auto& a, const auto& b) {
            return byKey(a.first, b.first) || (!byKey(b.first, a.first) && a.second < b.second);
        });
        for (std::size_t i = 0; i < n; ++i) members[i] = numbered[i].first;
    }
    std::size_t unique = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n && sameKey(members[i + 1], members[i])) continue;
        members[unique++] = members[i];
    }

    Node* node = arena_->make<Node>();
    *node = Node{Kind::Object, static_cast<std::uint32_t>(unique), {.members = members}};
    return node;
}

base::Result<Value> ParseData(std::string_view text, std::string_view call, const base::Context& ctx) {
    if (text.size() > maxDataSize) return base::fail("Axure 数据超过 16 MB");

    const RE2 loader(R"(\$axure\s*\.\s*)" + RE2::QuoteMeta(call) + R"(\s*\()", latin1());
    auto start = findEnd(loader, text, 0, RE2::UNANCHORED);
    if (!start) return base::fail("不是可识别的 Axure 数据");

    reader r(text, *start, &ctx);
    try {
        r.skip();
        bool plain = r.atEnd() || text[r.pos()] == '{';
        if (!plain) {
            auto creator = findEnd(creatorPattern(), text, r.pos(), RE2::UNANCHORED);
            if (!creator) return base::fail("未识别的 Axure 压缩格式");
            auto dictionary = findEnd(dictionaryPattern(), text, *creator, RE2::UNANCHORED);
            if (!dictionary) return base::fail("缺少 Axure 压缩字典");
            r.setPos(*dictionary);
            r.readDictionary();
            r.setPos(*creator);
        }
        Value object = r.value(0);
        if (!object.isObject()) return base::fail("Axure 数据格式无效");
        if (plain && !r.take(")")) abortMissing(")");
        return object;
    } catch (const readAbort& abort) {
        TRY(ctx.check());
        return base::fail("无法解析 Axure 数据：" + abort.text);
    }
}

}  // namespace axure
