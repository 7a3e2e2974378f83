// The desktop Secret Service (GNOME Keyring, KWallet) as the keeper of the per-user key that protects
// secrets, used when one answers on the session bus.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/context.h"

namespace base::secret::detail {

// How long the Secret Service has to answer one question (a prompt it brings up included) before it
// counts as failed.
inline constexpr std::chrono::seconds serviceAnswerTime{5};

// The key kept by the Secret Service: the stored one, or, with `create`, a new random key of `size`
// bytes stored in `collection` (the default collection when null). Nothing when no Secret Service
// answers, when no key is stored and `create` is false, or when storing fails.
//
// Waits at most `serviceAnswerTime`, less when `ctx` ends first; with `ctx` ended, does not ask. One question at a time; the answers
// are remembered for the session bus: a key once known is not asked for again, and a service that
// failed, refused (a dismissed prompt) or did not answer in time is not asked again, so the desktop
// prompts once at most. A question left unanswered goes on by itself until the service answers or
// D-Bus gives up; nothing waits for it.
std::optional<std::string> serviceKey(bool create, std::size_t size, const Context& ctx = Context(),
                                      const char* collection = nullptr);

}  // namespace base::secret::detail
