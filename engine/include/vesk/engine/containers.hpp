// Kinds that hold declarations rather than being one (a file's MODULE, a PACKAGE, a PROJECT).
// Where a declaration shares its qname or name with one (a class in the file named after it),
// the answers and the cell writes name the declaration.
#pragma once

#include "vesk/graph/names.hpp"

namespace vesk::engine {

constexpr bool is_container_kind(graph::NodeKind k) {
  using graph::NodeKind;
  return k == NodeKind::MODULE || k == NodeKind::PACKAGE || k == NodeKind::REGION ||
         k == NodeKind::DOC_SPACE || k == NodeKind::PROJECT;
}

}  // namespace vesk::engine
