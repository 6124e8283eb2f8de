// The shared resolver machinery: evidence tallies, cross-repository pairing, key indexes.
#include "framework.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {

// Gives resolvers their common steps: look up nodes by kind and qname, group them by key, pair
// members across repositories and tally the evidence rule used for each edge. Evidence is built in
// one place, so its emitter always reads "resolver:" and the resolver's name. EvidenceRules serves
// edges in two ways: cell() counts a use as it hands out a cell, while evidence() counts nothing
// and is matched by a later add(). Reporting comes last, once the counts are final.
code_domain::Evidence resolver_evidence(std::string_view name, std::string_view rule) {
  code_domain::Evidence e;
  e.emitter = fmt::format("resolver:{}", name);
  e.rule = std::string(rule);
  e.basis = code_domain::EvidenceBasis::none;
  return e;
}

// Words start at zero uses, which fixes their place in the report before any is used.
EvidenceRules::EvidenceRules(std::string_view n, std::span<const std::string_view> words)
    : name(n) {
  for (std::string_view w : words) entries.push_back({std::string(w), std::nullopt, 0});
}

// An unknown word is appended, which may move the entries, so the returned reference holds only
// until the next call that adds one.
RuleEntry& EvidenceRules::entry(std::string_view rule) {
  for (RuleEntry& e : entries)
    if (e.rule == rule) return e;
  entries.push_back({std::string(rule), std::nullopt, 0});
  return entries.back();
}

Cell EvidenceRules::cell(std::string_view rule) {
  RuleEntry& e = entry(rule);
  ++e.uses;
  if (!e.cell) e.cell = code_domain::to_cell(resolver_evidence(name, e.rule));
  return *e.cell;
}

void EvidenceRules::add(std::string_view rule, uint64_t n) { entry(rule).uses += n; }

code_domain::Evidence EvidenceRules::evidence(std::string_view rule) const {
  return resolver_evidence(name, rule);
}

void EvidenceRules::report() const {
  // With any use at all, every word is printed, those at zero included.
  bool any = std::any_of(entries.begin(), entries.end(), [](const RuleEntry& e) { return e.uses; });
  if (!any) return;
  std::string joined;
  for (const RuleEntry& e : entries) {
    if (!joined.empty()) joined.push_back(' ');
    joined += fmt::format("{}={}", e.rule, e.uses);
  }
  fmt::print(stderr, "[evidence-rules] resolver={} {}\n", name, joined);
}

size_t pair_across_repos(std::span<const GroupMember> members, EdgeCategory category,
                         std::optional<Confidence> confidence,
                         const std::optional<code_domain::Evidence>& evidence,
                         std::vector<Edge>& out) {
  std::optional<Cell> cell;
  // Serialised once here and then copied onto each edge.
  if (evidence) cell = code_domain::to_cell(*evidence);
  // A node listed twice (a repository graph holding its row twice) is one end: one edge per
  // pair of nodes and category.
  std::vector<bool> again(members.size(), false);
  {
    std::unordered_set<NodeId> seen;
    // insert reports false for an id already seen, so the first listing stays usable and later
    // ones are marked.
    for (size_t i = 0; i < members.size(); ++i) again[i] = !seen.insert(members[i].id).second;
  }
  size_t made = 0;
  for (size_t i = 0; i < members.size(); ++i)
    for (size_t j = i + 1; j < members.size(); ++j) {
      // Members A, A, B with B in another repository make one edge, from the first A to B.
      if (members[i].repo == members[j].repo || again[i] || again[j]) continue;
      Edge e{members[i].id, members[j].id, category,
             confidence.value_or(weaker(members[i].confidence, members[j].confidence)), {}};
      if (cell) e.cells.push_back(*cell);
      out.push_back(std::move(e));
      ++made;
    }
  return made;
}

std::optional<NodeKind> kind_of(const RepoGraph& r, NodeId id) {
  auto it = r.nav.kinds.find(id);
  if (it == r.nav.kinds.end()) return std::nullopt;
  return it->second;
}

// The pointer leads into the repository's own map, so it must not outlive that entry.
const std::string* qname_of(const RepoGraph& r, NodeId id) {
  auto it = r.nav.qnames.find(id);
  return it == r.nav.qnames.end() ? nullptr : &it->second;
}

const std::string* name_of(const RepoGraph& r, NodeId id) {
  auto it = r.nav.names.find(id);
  return it == r.nav.names.end() ? nullptr : &it->second;
}

KeyIndex index_by_key(std::span<const RepoGraph> repos, NodeKind kind, std::string_view prefix,
                      const KindIndex* given) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = current_kind_index(repos, given, own_kinds);
  KeyIndex index;
  for (size_t ri = 0; ri < repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, kind)) {
      const RepoGraph& r = repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q || !q->starts_with(prefix)) continue;
      std::string_view rest = std::string_view(*q).substr(prefix.size());
      // The prefix comes off before the host suffix, and nodes that differ only in that suffix
      // share a key. Each list runs in repository order, and a node listed twice is entered twice.
      index[std::string(code_domain::split_host_suffix(rest).base)].emplace_back(n.id,
                                                                                  n.confidence);
    }
  return index;
}

size_t pair_groups(std::unordered_map<std::string, std::vector<GroupMember>>& groups,
                   EdgeCategory category, std::vector<Edge>& out) {
  // Only groups that span repositories matter; sorting their keys keeps runs repeatable
  // without ordering the (usually far larger) set of single-repository names.
  std::vector<const std::string*> keys;
  for (auto& [k, members] : groups) {
    if (members.size() < 2) continue;
    // Comparing with the first member is enough: if none differs from it, all lie in one
    // repository.
    bool spans = std::any_of(members.begin(), members.end(),
                             [&](const GroupMember& m) { return m.repo != members[0].repo; });
    if (spans) keys.push_back(&k);
  }
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
  size_t made = 0;
  // The key is known to exist, so this lookup inserts nothing.
  for (const std::string* k : keys)
    made += pair_across_repos(groups[*k], category, std::nullopt, std::nullopt, out);
  return made;
}

bool standard_grpc_name(std::string_view name) {
  // The name must end at the prefix or go on with a dot: "grpc.health.v1.Health" matches and
  // "grpc.health.v1beta" does not. That is also why "v1alpha" needs its own entry beside "v1".
  for (std::string_view p : {"grpc.health.v1", "grpc.reflection.v1", "grpc.reflection.v1alpha"})
    if (name.starts_with(p) && (name.size() == p.size() || name[p.size()] == '.')) return true;
  return false;
}

// The result has at least one piece, as an empty string gives a single empty view. The views are
// good only while the text behind s lives.
std::vector<std::string_view> split_keep(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    if (j == std::string_view::npos) {
      out.push_back(s.substr(i));
      return out;
    }
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
}

std::vector<std::string_view> split_nonempty(std::string_view s, char sep) {
  auto out = split_keep(s, sep);
  std::erase_if(out, [](std::string_view p) { return p.empty(); });
  return out;
}


std::string debug_list(std::span<const std::string> names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out.push_back('"');
    // Read as unsigned because bytes from 0x80 up would be negative in a signed char and pass for
    // control characters. As it is, UTF-8 text goes through unchanged.
    for (unsigned char c : names[i]) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
          else out.push_back(static_cast<char>(c));
      }
    }
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

}  // namespace vesk::graph::resolvers
