// The constant lookup the graft phase folds queue topics and event names through: a name is
// looked up in the nearer table (the file's own constants) first, then asked of the wider
// resolver (the repository's constants). Reads only; safe on any thread; never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::engine::build::grafts {

// A copy of the first value found (the table's exact dotted name, then what the resolver
// folds the reference to), or none. `resolver` may be null: then only the table is asked.
std::optional<std::string> constant_lookup(const parsers::code::extractors::services::ConstTable& table,
                                           const parsers::code::extractors::services::ConstTable* resolver,
                                           std::string_view name);

}  // namespace vesk::engine::build::grafts
