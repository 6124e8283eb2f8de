// The order that settles a choice between nodes the same name could mean: file, qualified
// name, start line, kind. A node id hashes its repository's identity, and that identity can
// hold the checkout folder's name, so a choice by id would differ between two checkouts of
// one commit; this order reads only what the files say.
//
// Thread-safety: pure functions over records the caller holds for reading.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

struct ContentKey {
  bool placed = false;     // the node has a POSITION (or site) naming its file
  std::string file;        // "src/users/service.ts"
  std::string_view qname;  // the nav's qname, empty when it has none; valid while the nav is
  uint32_t row = 0;        // 0-based start row, 0 when none
  uint32_t kind = 0;       // NodeKind id, 0 when the nav gives none
};

// The key of `n`, read through the nav of the repository graph holding it.
ContentKey content_key(const CodeNav& nav, const Node& n);
// Placed nodes before unplaced ones, then file, qualified name, row and kind; equal keys
// fall back to the id, which then differs only between repositories.
std::strong_ordering content_order(const ContentKey& a, NodeId a_id, const ContentKey& b, NodeId b_id);

}  // namespace vesk::graph
