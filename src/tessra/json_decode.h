// Reading JSON into the service's records and writing them back.
//
// Decoding sets the fields whose keys are present, ignores unknown keys and leaves a field as it was when
// its key is absent or null. A value of the wrong type is an error; the remaining keys are still decoded
// and the first error is returned. Error texts name the key and the expected type, never the value.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "tessra/answers.h"
#include "tessra/item.h"
#include "tessra/state.h"

namespace tessra {

base::Result<void> decodeJSON(const nlohmann::json& j, User& out);
base::Result<void> decodeJSON(const nlohmann::json& j, Auth& out);
base::Result<void> decodeJSON(const nlohmann::json& j, Item& out);
base::Result<void> decodeJSON(const nlohmann::json& j, ListPage& out);
base::Result<void> decodeJSON(const nlohmann::json& j, State& out);
base::Result<void> decodeJSON(const nlohmann::json& j, ProjectAccess& out);
base::Result<void> decodeJSON(const nlohmann::json& j, ProjectSize& out);
base::Result<void> decodeJSON(const nlohmann::json& j, NodeID& out);
base::Result<void> decodeJSON(const nlohmann::json& j, SaveAnswer& out);
// The error for a value of the wrong type under `key`; it names the key and both types, never the value.
base::Error typeMismatch(std::string_view key, const nlohmann::json& value, std::string_view want);

// The value itself, for callers that read it by hand.
base::Result<void> decodeJSON(const nlohmann::json& j, nlohmann::json& out);

// An item with all six keys, "role" null when absent.
nlohmann::ordered_json itemJSON(const Item& item);
nlohmann::ordered_json userJSON(const User& user);

}  // namespace tessra
