// What one rule check lends its evaluators: the lookup, the located file of every node, the
// paths of the project nodes, and the per-call caches of scope sets and qnames.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "vesk/engine/check.hpp"

namespace vesk::engine::check {

struct CheckContext {
  const answers::AnswerGraph* a = nullptr;
  // Every node id once (first repository graph first), with its located file.
  std::vector<std::pair<graph::NodeId, std::optional<std::string>>> files;
  std::unordered_map<graph::NodeId, std::string> project_paths;  // PROJECT node -> its root path
  std::unordered_map<std::string, std::unordered_set<graph::NodeId>> scopes;
  std::unordered_map<graph::NodeId, std::string> qnames;
};

CheckContext make_context(const answers::AnswerGraph& a);
// The check over `context`, made here on first need: another evaluation over the same graph
// may share its tables.
CheckReport check_in(const answers::AnswerGraph& a, std::span<const DeclaredRule> rules,
                     std::optional<CheckContext>& context);

// Not evaluated (an invariant), failed with a message, or evaluated with its violations.
struct NotEvaluated {};
using Outcome = std::variant<NotEvaluated, std::string, std::vector<Violation>>;
Outcome evaluate_rules(CheckContext& c, const DeclaredRule& rule);

// Every edge a forbid_edge rule forbids, uncapped: once per (evidence file, from, to,
// category, evidence line), in evidence order. The refusal when a scope matches no node.
std::expected<std::vector<ViolationEvidence>, std::string> forbidden_rows(CheckContext& c,
                                                                          const parsers::code::RuleForbidEdge& f,
                                                                          std::vector<uint32_t> cats);

// The graph a no_cycle rule looks for cycles in: the module import graph when it names no
// category or only IMPORTS, else its categories' edges; within its scope when it has one.
struct CycleProjection {
  // The first edge of each hop: its evidence is read only when the hop lies on a cycle.
  struct Hop {
    const graph::Edge* edge = nullptr;  // a stored edge, or none for a module import hop
    size_t import = 0;                  // the module import hop otherwise
  };
  std::map<std::tuple<graph::NodeId, uint32_t, graph::NodeId>, Hop> hops;
  std::optional<ModuleImportGraph> imports;
  activation::algo::AdjacencyIndex ix;  // vertices in first-seen order
};
std::expected<CycleProjection, std::string> project_cycles(CheckContext& c, const parsers::code::RuleNoCycle& nc,
                                                           const std::vector<uint32_t>& cats);

// The located nodes under a scope, made once per scope text and kept in the context.
std::expected<const std::unordered_set<graph::NodeId>*, std::string> scope_nodes(CheckContext& c,
                                                                                const std::string& scope,
                                                                                std::string_view label);
ViolationEvidence evidence_row(CheckContext& c, graph::NodeId from, uint32_t category, graph::NodeId to,
                               const std::optional<code_domain::Evidence>& ev, std::string tier,
                               std::optional<std::string> note);
const std::string& qname_of(CheckContext& c, graph::NodeId id);
int tier_rank(std::string_view tier);

// The reflexion model: declarations read, allows judged, the model built.
struct ReflexionState {
  std::vector<ComponentRec> components;  // by name
  std::vector<std::pair<std::string, std::string>> errors;  // held back until after the rule errors
  std::map<std::string, uint32_t> claims;  // normalised path -> component
  struct Placement {
    std::string layer;
    uint32_t rank = 0;
    bool strict = false;
  };
  std::map<uint32_t, Placement> placed;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<std::string, std::optional<std::string>>>> allows;
  std::vector<uint32_t> categories;  // checked categories, first mention
};
ReflexionState read_declarations(std::span<const DeclaredRule* const> decls);
// None when accepted; the message otherwise.
std::optional<std::string> judge_allow(ReflexionState& s, const DeclaredRule& allow);
// The model, with its divergences appended to `violations`.
ReflexionModel build_model(CheckContext& c, const ReflexionState& s, std::vector<Violation>& violations);

}  // namespace vesk::engine::check
