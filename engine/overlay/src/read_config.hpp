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
  // The refused text may declare rules: it is no TOML document, or it holds a rule table
  // ([[constraint]], [[component]], [[layer]]) or a table this reader does not know (a
  // misspelt rule table). A document of known non-rule sections only declares none.
  bool may_declare_rules = true;
};

// `text` is BOM-stripped and valid UTF-8.
std::expected<VeskConfig, ReadError> read_config(std::string_view text);

}  // namespace vesk::engine::overlay
