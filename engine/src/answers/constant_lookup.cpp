// One constant name to its value for the queue and event constant folding.
#include "vesk/engine/constant_lookup.hpp"

namespace vesk::engine::build::grafts {

namespace services = parsers::code::extractors::services;

std::optional<std::string> constant_lookup(const services::ConstTable& table, const services::ConstTable* resolver,
                                           std::string_view name) {
  // Copies: the folded sites outlive the per-file table the first lookup borrows from.
  if (auto v = services::constant_table_get(table, name)) return std::string(*v);
  if (resolver)
    if (auto v = services::resolve_constant_text(*resolver, name)) return std::string(*v);
  return std::nullopt;
}

}  // namespace vesk::engine::build::grafts
