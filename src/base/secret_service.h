// The desktop Secret Service (GNOME Keyring, KWallet) as the keeper of the per-user key that protects
// secrets, used when one answers on the session bus.
#pragma once

#include <optional>
#include <string>

namespace base::secret::detail {

// The key kept by the Secret Service: the stored one, or, with `create`, a new random key of `size`
// bytes stored in `collection` (the default collection when null). Nothing when no Secret Service
// answers, when no key is stored and `create` is false, or when storing fails.
std::optional<std::string> serviceKey(bool create, std::size_t size, const char* collection = nullptr);

}  // namespace base::secret::detail
