// Machinery every resolver shares: the per-run tally of evidence rule words (one cached
// EVIDENCE cell per word), pairing of group members across repositories, the qname-key
// index, and small node lookups through a repository's CodeNav. Everything here belongs to
// one resolver run on the pass thread; nothing is shared between runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::resolvers {

constexpr Confidence stronger(Confidence a, Confidence b) { return a < b ? a : b; }

// {emitter "resolver:{name}", rule, basis none}.
code_domain::Evidence resolver_evidence(std::string_view name, std::string_view rule);

struct RuleEntry {
  std::string rule;
  std::optional<Cell> cell;  // built on the first cell() request for the word
  uint64_t uses = 0;
};

// The tally of one resolver run: pre-registered words first, later words in first use.
struct EvidenceRules {
  std::string name;  // "http"
  std::vector<RuleEntry> entries;

  EvidenceRules(std::string_view name, std::span<const std::string_view> words);
  // A copy of the word's EVIDENCE cell, serialised once per run; counts one use.
  Cell cell(std::string_view rule);
  void add(std::string_view rule, uint64_t n);
  code_domain::Evidence evidence(std::string_view rule) const;
  // "[evidence-rules] resolver={} {}" when any count is non-zero.
  void report() const;

 private:
  RuleEntry& entry(std::string_view rule);
};

struct GroupMember {
  NodeId id = 0;
  RepoId repo = 0;
  Confidence confidence = Confidence::Strong;
};

// Every pair i < j of members in different repositories, i to j, in i-then-j order.
// Without a fixed confidence an edge takes the weaker of its two members'.
size_t pair_across_repos(std::span<const GroupMember> members, EdgeCategory category,
                         std::optional<Confidence> confidence,
                         const std::optional<code_domain::Evidence>& evidence,
                         std::vector<Edge>& out);

using KeyIndex = std::unordered_map<std::string, std::vector<std::pair<NodeId, Confidence>>>;
// Nodes of `kind` whose qname begins with `prefix`, keyed by the rest less its host suffix.
// With `kinds` current for `repos`, only the nodes of `kind` are visited.
KeyIndex index_by_key(std::span<const RepoGraph> repos, NodeKind kind, std::string_view prefix,
                      const KindIndex* kinds = nullptr);

// CodeNav lookups: absent when the repository holds no entry.
std::optional<NodeKind> kind_of(const RepoGraph& r, NodeId id);
const std::string* qname_of(const RepoGraph& r, NodeId id);
const std::string* name_of(const RepoGraph& r, NodeId id);

// Pairs the members of every group that spans two repositories (cron, config, package, iac).
// Groups are visited in ascending key order so the appended order is stable.
size_t pair_groups(std::unordered_map<std::string, std::vector<GroupMember>>& groups,
                   EdgeCategory category, std::vector<Edge>& out);

// Whether a proto name (a package, or a name qualified by one) lies in a standard package that
// nearly every gRPC server serves and vendors (health checking, reflection): it names no server
// and no schema the services share.
bool standard_grpc_name(std::string_view name);

// "a//b/" split at `sep`, empty pieces kept ("a", "", "b", ""); views into `s`.
std::vector<std::string_view> split_keep(std::string_view s, char sep);
// The same with empty pieces dropped.
std::vector<std::string_view> split_nonempty(std::string_view s, char sep);

// Full Unicode case mappings (root locale); the ASCII mapping when ICU fails.
using code_domain::unicode_lower;
using code_domain::unicode_upper;

// ["a", "b"]: quotes and backslashes escaped, control characters as backslash escapes.
std::string debug_list(std::span<const std::string> names);

}  // namespace vesk::graph::resolvers
