/*
 * Builds the error nodes and searches the cause chain; copies of an error share one node, whose
 * address is its identity.
 */
#include "base/error.h"

namespace base {

Error::Error(std::string text) : node_(std::make_shared<const Node>(Node{std::move(text), {}, nullptr})) {}

Error Error::sentinel(std::string text) { return Error(std::move(text)); }

Error Error::wrap(std::string_view prefix, const Error& cause) {
    std::string text(prefix);
    text += cause.text();
    return withCause(std::move(text), cause);
}

Error Error::withCause(std::string text, const Error& cause) {
    // Copying the cause shares its node, so a sentinel is still recognised by is() after wrapping.
    return Error(std::make_shared<const Node>(Node{std::move(text), {}, std::make_shared<const Error>(cause)}));
}

bool Error::is(const Error& target) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->node_ == target.node_) return true;
    }
    return false;
}

}  // namespace base
