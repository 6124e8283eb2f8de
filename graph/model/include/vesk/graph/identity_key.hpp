// What identifies a node across file moves and renames: its kind, the base name of its file,
// the chain of short names below its module and a fingerprint of its code. The cells store
// writes it as the cell entry key text; the graph's identity code reads it back.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "vesk/graph/names.hpp"

namespace vesk::graph {

struct NodeIdentityKey {
  std::string file;          // base name of the node's file: "service.ts"
  std::string path;          // short names below the module: "UserService::create"; "" for a module
  uint64_t fingerprint = 0;  // FNV-1a of the normalised code; 0 when short or absent
  NodeKind kind{};

  auto operator<=>(const NodeIdentityKey&) const = default;
  bool operator==(const NodeIdentityKey&) const = default;
};

}  // namespace vesk::graph
