// The cycles answer: loops of nodes across services (through a queue or event hop, or plain
// calls), services that publish to each other with no node-level loop in the graph, and
// module import cycles, each with a shortest located witness. A call reads the graph and its
// frozen view only, runs on the calling thread and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::cycles {

struct CyclesOptions {
  std::vector<std::string> kinds{"event", "import"};  // "event", "import"; "all" stands for both
  std::optional<std::string> scope;                   // a path, project label or project qname
  uint64_t max_members = 50;                          // 0 lists every member
};

struct CycleHop {
  std::string from_qname, to_qname;  // service ids for a possible loop
  std::string category;              // an edge category name
  std::optional<std::string> channel;
  std::optional<std::string> file;
  std::optional<uint64_t> line;  // 1-based
  bool operator==(const CycleHop&) const = default;
};

struct CycleRow {
  std::string kind;  // "event_loop", "call_loop", "possible_loop", "import_cycle"
  std::string tier;
  std::vector<std::string> services, mechanisms, channels;
  uint64_t size = 0;                  // every member, never capped
  std::vector<std::string> members;   // qnames, or service ids for a possible loop
  std::vector<CycleHop> witness;
  std::optional<std::string> note;
  std::vector<graph::NodeId> member_ids;  // read by the scope filter only; not serialised
  bool operator==(const CycleRow&) const = default;
};

CyclesOptions default_options();
// "all" -> ["event", "import"], "event", "import"; anything else the refusal's message.
std::variant<std::vector<std::string>, std::string> parse_kind(std::string_view kind);

// Prints the "[cycles]" line (and the "[scope]" line with a scope) to standard error.
std::vector<CycleRow> cycles(const answers::AnswerGraph& a, const code_domain::RepoLabels& repo_labels,
                             const CyclesOptions& o);

// Drops, in place, the rows with a member located outside the scope path.
void keep_in_scope(std::vector<CycleRow>& rows, const answers::AnswerGraph& a, std::string_view scope);
// Kind rank, larger size first, then the member lists.
bool cycle_row_less(const CycleRow& x, const CycleRow& y);

// A JSON list of the rows, keys in the row's order.
std::string cycles_json(const std::vector<CycleRow>& rows);

}  // namespace vesk::engine::cycles
