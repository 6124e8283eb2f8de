// What every gap category reads during one computation: the node list, the lookups over the
// frozen view's edges, the repository labels, projects and the id registry. Built once per
// computation; lives for that call only.
#pragma once

#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/gaps.hpp"

namespace vesk::engine::gaps {

// One node as the categories see it: the first row of an id that has a kind and a qname.
struct GapNode {
  std::string_view qname;
  uint32_t row = 0;
  graph::NodeId id = 0;
  graph::NodeKind kind{};
};

struct RouteEntry {
  std::string path;                  // canonical
  std::optional<std::string> method;
  graph::NodeId id = 0;
  std::string_view qname;
};

// The route table, keyed by canonical path: an endpoint's candidates are looked up by its
// proper tails instead of scanning every route.
using RouteTable = std::unordered_map<std::string, std::vector<RouteEntry>>;

struct GapContext {
  const answers::AnswerGraph& a;
  std::vector<GapNode> nodes;
  std::vector<uint32_t> node_of_row;  // per view row: index into `nodes`, or graph::kNone
  std::map<graph::RepoId, std::vector<std::string>> projects;
  code_domain::RepoLabels labels;
  RouteTable routes;
  const answers::LiveSet* live = nullptr;
  GapIdRegistry ids;
  std::bitset<12> wanted;
  std::vector<GapRow> rows;
  // Counting only: the node rows are tallied by category, never built.
  bool count_only = false;
  std::array<uint64_t, kCategories.size()> tally{};

  bool computes(std::string_view category) const;
  bool in_list(uint32_t row) const { return row < node_of_row.size() && node_of_row[row] != graph::kNone; }
  graph::RepoId repo_id(uint32_t row) const;  // 0 outside the node list
  // The qname of a node-list row, or "?".
  std::string_view qname_or_unknown(uint32_t row) const;
  std::string label(graph::RepoId repo) const;  // "repo{}" without a label
};

// A row about one node: kind, file and line from the answers' located node, keyed by the id.
GapRow push_row(GapContext& c, const GapNode& n, std::string_view category, std::string detail,
                std::string_view suggest, std::string_view tier);
// push_row into the rows, or a tally when counting only.
void emit(GapContext& c, const GapNode& n, std::string_view category, std::string detail,
          std::string_view suggest, std::string_view tier);
// The distinct qnames of the rows ("?" outside the node list), first five joined, and
// " (+N more)"; none for an empty list.
std::optional<std::string> name_list(const GapContext& c, std::span<const uint32_t> rows);

void cochange_rows(GapContext& c);
void rot_rows(GapContext& c, const RepoRoots& roots);

}  // namespace vesk::engine::gaps
