// The communities answer: the graph, or the part under a scope, partitioned by seeded Leiden
// or label propagation over its weighted view, the communities numbered largest first, the
// listed ones summarised (label, cohesion, top members, entries, kinds, files, services,
// effect sinks, links), and an absence when none is listed. Each call reads the graph and
// its frozen view only, runs on the calling thread and keeps nothing; equal inputs give an
// equal answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::communities {

struct CommunityRequest {
  std::optional<std::string> scope;   // a path, a project label or a project qname
  std::optional<std::string> method;  // "leiden", "lpa", "label_propagation", "auto"; none: auto
  std::string surface = "py";         // printed on the summary line ("engine" when empty)
  uint64_t seed = 42;
  double resolution = 1.0;            // gamma; not finite or <= 0 counts as 1.0
  uint64_t top = 30;                  // 0 lists every community that qualifies
  uint64_t members = 10;              // 0 keeps every member in top_members
  uint64_t min_size = 2;
};

// A [name, count] row of a count list.
struct NameCount {
  std::string name;
  uint64_t count = 0;
  bool operator==(const NameCount&) const = default;
};

struct TopMember {
  std::string qname;
  std::string kind;
  std::optional<std::string> file;
  std::optional<uint64_t> line;
  uint64_t weight = 0;  // the member's internal weight
  bool operator==(const TopMember&) const = default;
};

struct CommunityLink {
  uint32_t to = 0;  // the other community's id
  uint64_t weight = 0;
  uint64_t edges = 0;
  std::vector<NameCount> categories;  // category name counts, count descending
  bool operator==(const CommunityLink&) const = default;
};

struct CommunitySummary {
  uint32_t id = 0;
  uint64_t size = 0;
  std::string label;
  std::string tier = "heuristic";
  double cohesion = 0.0;  // internal / (internal + boundary)
  uint64_t files = 0;
  std::vector<NameCount> kinds;
  std::vector<TopMember> top_members;
  std::vector<answers::LocatedNode> entries;  // at most 10
  std::vector<NameCount> services;
  std::vector<NameCount> sinks;
  std::vector<CommunityLink> links;  // at most 5
};

struct CommunitiesAnswer {
  std::string method;  // "leiden", "label_propagation"; "none" for an unknown method name
  uint64_t seed = 0;
  double resolution = 1.0;  // as used: thousandths / 1000
  double modularity = 0.0;
  uint64_t total = 0;
  uint64_t nodes = 0;
  uint64_t isolated = 0;
  std::vector<CommunitySummary> communities;
  std::optional<answers::Absence> absence;
};

// Prints the absence line (when nothing is listed), the scope lines of a label or qname
// scope, and the "[communities]" summary line to stderr.
CommunitiesAnswer communities(const answers::AnswerGraph& a, const code_domain::RepoLabels& repo_labels,
                              const CommunityRequest& req);

// "method={} seed={} resolution={} min_size={}" and " scope={}" when a scope is given.
std::string query_text(const CommunityRequest& req);
// The resolution in thousandths: round half away from zero, clamped to 1..4294967295; 1000
// for a value that is not finite or not above 0.
uint32_t resolution_milli(double resolution);

// The label of a community from its top members' qnames, in member order.
std::string community_label(std::span<const std::string> qnames);

// Compact JSON of the answer, keys in the answer's order.
std::string answer_json(const CommunitiesAnswer& a);

}  // namespace vesk::engine::communities
