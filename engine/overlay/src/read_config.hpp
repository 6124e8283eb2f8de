// Turns a TOML text into VeskConfig, refusing unknown keys and wrongly typed values with the
// record-reading messages users see in the whole-file warning.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/engine/overlay/config.hpp"

namespace vesk::engine::overlay {

struct ReadError {
  std::string message;             // may hold line feeds (syntax errors)
  std::optional<uint64_t> offset;  // where it points, when known
};

// `text` is BOM-stripped and valid UTF-8.
std::expected<VeskConfig, ReadError> read_config(std::string_view text);

}  // namespace vesk::engine::overlay
