// Why: the edges that run between two named sides, each with its provenance and evidence
// tier, or, when none runs, a short carry path as a witness. explain_tier is the one reading
// of an edge's evidence as fact, derived or heuristic that every edge-showing answer uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::why {

struct TierNote {
  std::string tier;  // "fact", "derived", "heuristic"
  std::optional<std::string> note;
  bool operator==(const TierNote&) const = default;
};
// Reads nothing but its inputs; never fails.
TierNote explain_tier(const std::optional<code_domain::Evidence>& ev, const graph::Edge& edge);

struct WhyEdge {
  uint64_t from_id = 0;
  std::string from_qname;
  uint64_t to_id = 0;
  std::string to_qname;
  std::string category;
  std::string confidence;
  std::string tier;
  std::optional<std::string> emitter, rule, basis;
  std::optional<answers::EdgeSite> site;
  bool cross_repo = false;
  std::optional<std::string> note;
};

struct WhyResult {
  bool found = false;
  std::vector<WhyEdge> edges;
  std::vector<WhyEdge> path;
  std::vector<std::string> from_nodes, to_nodes;
  std::optional<std::string> note;
  std::optional<answers::Absence> absence;
};

struct Side {
  std::vector<graph::NodeId> ids;  // at most 8, resolution order
  bool more = false;               // the query names more than 8
};
vesk::Result<Side> resolve_side(const answers::AnswerGraph& a, std::string_view query);

// Fails with the unknown-category or unknown-name text.
vesk::Result<WhyResult> why(const answers::AnswerGraph& a, std::string_view from,
                             std::string_view to, const std::optional<std::string>& category);

std::string why_json(const WhyResult& w);

}  // namespace vesk::engine::why
