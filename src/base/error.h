// Errors are values: an immutable chain of nodes, each with the full message text, an optional typed
// payload and an optional cause. Wrapping adds a prefix and keeps the cause, so callers recognise a
// condition through the chain (`is`, `as`) and never by comparing texts.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace base {

class Error {
public:
    // A plain error with the given text.
    explicit Error(std::string text);

    // A fixed condition. Every copy of a sentinel is the same condition: `is` compares by identity,
    // never by text, so two sentinels with equal texts stay distinct.
    static Error sentinel(std::string text);

    // An error with a typed payload that callers find again with `as<T>`.
    template <class T>
    static Error withPayload(std::string text, T payload) {
        return Error(std::make_shared<const Node>(Node{std::move(text), std::move(payload), nullptr}));
    }

    // The same with `cause` attached.
    template <class T>
    static Error withPayload(std::string text, T payload, const Error& cause) {
        return Error(std::make_shared<const Node>(Node{std::move(text), std::move(payload), std::make_shared<const Error>(cause)}));
    }

    // "prefix" followed by the cause's text; the cause stays attached.
    static Error wrap(std::string_view prefix, const Error& cause);
    // An error with its own full `text` (which usually quotes the cause's) and `cause` attached.
    static Error withCause(std::string text, const Error& cause);

    // The full message, causes included.
    const std::string& text() const { return node_->text; }

    // The wrapped error, if any.
    const Error* cause() const { return node_->cause ? &*node_->cause : nullptr; }

    // True when this error or any error it wraps is `target` (the same condition, by identity).
    bool is(const Error& target) const;

    // The first payload of type T along the chain, or nullptr.
    template <class T>
    const T* as() const {
        for (const Error* e = this; e != nullptr; e = e->cause()) {
            if (const T* p = std::any_cast<T>(&e->node_->payload)) return p;
        }
        return nullptr;
    }

private:
    struct Node {
        std::string text;
        std::any payload;
        std::shared_ptr<const Error> cause;
    };
    explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    std::shared_ptr<const Node> node_;
};

// Free-standing forms read better at call sites: `is(err, Canceled)`, `as<HTTPError>(err)`.
inline bool is(const Error& err, const Error& target) { return err.is(target); }
template <class T>
const T* as(const Error& err) { return err.as<T>(); }

// A value or an error, never both.
template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that returns a Result.
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

}  // namespace base

// Passing an error on, in a function that returns a Result:
//   TRY(step(ctx));                           returns step's error, if it has one
//   TRY_ASSIGN(auto page, fetch(ctx, url));   the same, else binds the value (or assigns it: `TRY_ASSIGN(x, …)`)
// TRY_ASSIGN declares a hidden variable, so it is a statement of its own and never the body of an
// unbraced `if`; a declaration with a comma in it (a structured binding) cannot be its first argument.
#define TRY(...)                                                  \
    do {                                                          \
        if (auto&& try_result_ = (__VA_ARGS__); !try_result_)     \
            return ::base::fail(try_result_.error());             \
    } while (false)
#define TRY_ASSIGN(decl, ...)                                                         \
    auto BASE_TRY_NAME(try_value_, __LINE__) = (__VA_ARGS__);                         \
    if (!BASE_TRY_NAME(try_value_, __LINE__))                                         \
        return ::base::fail(std::move(BASE_TRY_NAME(try_value_, __LINE__)).error()); \
    decl = std::move(*BASE_TRY_NAME(try_value_, __LINE__))
#define BASE_TRY_NAME(prefix, line) BASE_TRY_JOIN(prefix, line)
#define BASE_TRY_JOIN(a, b) a##b
