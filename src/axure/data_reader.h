// Reads the data files of a generated Axure prototype without running them.
//
// Axure writes `data/document.js` and each page's `files/<page>/data.js` as a call of a loader
// function, `$axure.loadDocument(...)` or `$axure.loadCurrentPage(...)`, with one object literal, either
// plain or "compressed": built by a helper `_` from alternating keys and values, with keys and values
// given as short identifiers that a `var` statement defines. This is a strict reader of JavaScript
// literals, not a JavaScript parser.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "axure/identifier_table.h"
#include "axure/value.h"
#include "base/context.h"
#include "base/error.h"

namespace axure {

// Largest data file accepted, in bytes.
inline constexpr std::size_t maxDataSize = 16 * 1024 * 1024;
// Deepest nesting of values and most values read from one input.
inline constexpr int maxDepth = 160;
inline constexpr std::size_t maxValues = 500'000;
// Longest text that a key of `_(...)` may become, and the most text that such keys of one input may
// make together. A list key becomes the text of its elements joined with ",", so a list of two
// references to a list one level down doubles its text per level; real keys are short.
inline constexpr std::size_t maxKeyText = 4096;
inline constexpr std::size_t maxKeyTextTotal = maxDataSize;

// The object passed to `$axure.<call>(...)` in `text`; `call` is "loadDocument" or
// "loadCurrentPage". Never returns an object together with an error; fails with the context's error
// when it ends while reading.
base::Result<Value> ParseData(std::string_view text, std::string_view call, const base::Context& ctx = base::Context());

// Thrown by `reader` operations on malformed input. It never leaves this package: every entry point
// that runs a reader turns it into an error value.
struct readAbort {
    std::string text;
};

// The value reader. Each operation works at and advances the current position; on malformed input it
// throws `readAbort`. Returned values stay valid after the reader is gone.
class reader {
public:
    // A reader given a context stops (with an abort) soon after the context ends.
    explicit reader(std::string_view text, std::size_t pos = 0, const base::Context* ctx = nullptr);
    ~reader();

    std::size_t pos() const { return pos_; }
    void setPos(std::size_t pos) { pos_ = pos; }
    bool atEnd() const { return pos_ >= text_.size(); }

    // Passes over TAB, LF, CR, SPACE and comments.
    void skip() {
        if (atEnd()) return;
        char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '/') skipSlow();
    }
    // Skips, then consumes `token` if the text continues with it.
    bool take(std::string_view token);
    // Skips, then consumes an identifier ([A-Za-z_$][A-Za-z0-9_$]*) and returns it.
    std::string_view id();
    // Consumes the string literal whose opening quote is at the position; returns its decoded text.
    std::string str();
    // Skips, then reads one value at `depth`.
    Value value(int depth);
    // Reads the definitions `name = value, ...;` of the compressed form into the dictionary.
    void readDictionary();

private:
    using Node = detail::Node;

    void skipSlow();
    const Node* readValue(int depth);
    std::string_view decodeText();
    const Node* readSigned(int depth);
    const Node* readList(int depth);
    const Node* readObject(int depth);
    const Node* readNumber(std::size_t length);
    const Node* readIdentifierValue(int depth);
    const Node* readDate(int depth);
    const Node* readCall(int depth);
    const Node* keyText(const Node* key);
    void appendKeyText(std::string& out, const Node* value, int depth);
    const Node* finishList(std::size_t base);
    const Node* finishObject(std::size_t base);
    const Node* newNumber(double value);
    const Node* newText(std::string_view text);

    std::string_view text_;
    std::size_t pos_;
    std::size_t count_ = 0;
    std::size_t keyTextTotal_ = 0;
    const base::Context* ctx_;
    std::shared_ptr<detail::Arena> arena_;
    detail::identifierTable dictionary_;
    // Elements and members of the lists and objects being read, innermost last.
    std::vector<const Node*> elements_;
    std::vector<detail::Member> members_;
    std::string scratch_;
};

}  // namespace axure
