// Implementors: who implements, extends or overrides a type or method (down), or what it
// implements or extends (up), over the IMPLEMENTS and INHERITS_FROM edges, each row with the
// tier of the weakest edge on its path. A method target also gets the same-named methods of
// the types found from its owner.
//
// Thread-safety. Reads the graph only; prints its "[live]", absence and "[implementors]"
// lines to standard error on the calling thread. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/answers.hpp"

namespace vesk::engine::implementors {

using graph::NodeId;

enum class HeritageDirection : uint8_t { Down = 0, Up = 1 };

struct HeritageHit {
  NodeId node = 0;
  uint64_t depth = 0;  // 1 for a direct neighbour
  NodeId via = 0;
  graph::EdgeCategory relation{};
  uint8_t confidence = 0;  // the weakest edge of the path: 0 strong, 1 medium, 2 weak
  bool operator==(const HeritageHit&) const = default;
};

struct HeritageRow {
  answers::LocatedNode node;
  bool live = false;
  std::string relation;
  uint64_t depth = 0;
  std::optional<std::string> via;
  std::string tier;  // "FACT", "DERIVED", "HEURISTIC"
};

struct ImplementorsAnswer {
  std::vector<HeritageRow> results;
  std::optional<answers::Absence> absence;
};

// No row for a node of unknown kind; `via` only at depth 2 or more and when its kind is known.
std::optional<HeritageRow> heritage_row(const answers::AnswerGraph& a, const answers::LiveSet& live,
                                        const HeritageHit& hit);
std::vector<HeritageRow> collect_rows(const answers::AnswerGraph& a, const answers::LiveSet& live,
                                      std::span<const HeritageHit> hits);
// The heritage walk from one node, in discovery order; `transitive` false stops at depth 1.
std::vector<HeritageHit> heritage_walk(const answers::AnswerGraph& a, NodeId start, HeritageDirection d,
                                       bool transitive);
// The logged absence of a found target without rows; `owner` is a method target's owner type.
answers::Absence no_edges_absence(const answers::AnswerGraph& a, std::string_view query, NodeId target,
                                  std::optional<NodeId> owner, HeritageDirection d);
ImplementorsAnswer implementors(const answers::AnswerGraph& a, const answers::LiveSet& live, std::string_view qname,
                                HeritageDirection d, bool transitive);

std::string implementors_json(const ImplementorsAnswer& r);

}  // namespace vesk::engine::implementors
