// The handler of a queue consume call as the consumer scan reads it, and the link it hands on
// for binding once the file's sites are anchored.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "vesk/graph/records.hpp"

namespace vesk::parsers::code::extractors::queues {

struct BareName { std::string name; bool operator==(const BareName&) const = default; };
struct Member {
  std::string receiver, member;
  bool operator==(const Member&) const = default;
};
struct SelfMember { std::string member; bool operator==(const SelfMember&) const = default; };
using CallbackRef = std::variant<BareName, Member, SelfMember>;
struct Handler {
  CallbackRef callback;
  uint32_t line = 0;
  bool via_lambda = false;
  bool operator==(const Handler&) const = default;
};
struct HandlerLink {
  CallbackRef callback;
  graph::NodeId site = 0;
  uint32_t line = 0;
  bool via_lambda = false;
  bool operator==(const HandlerLink&) const = default;
};
}  // namespace vesk::parsers::code::extractors::queues
