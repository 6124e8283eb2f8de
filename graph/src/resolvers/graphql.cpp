// graphql: client operations to the resolvers of the same normalised field key.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/resolver_host.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {
namespace {

constexpr std::array<std::string_view, 9> kGenericCalls = {
    "request", "usequery", "usemutation", "uselazyquery", "client.query",
    "client.mutate", "usesubscription", "graphql-request", "client.subscribe"};
// Entries are lowercase because graphql_name_key tests them against lowered text: once on the
// whole name, and again on what is left after the suffix and underscores are gone.
constexpr std::array<std::string_view, 12> kTypeWords = {
    "type", "query", "mutation", "resolver", "graphene", "objecttype", "strawberry",
    "subscription", "resolvefield", "strawberry.type", "strawberry.mutation", "graphene.objecttype"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

std::string_view trim_underscores(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> graphql_name_key(std::string_view raw) {
  // The whole name is tested before anything is cut: "useLazyQuery" would otherwise lose "use" and
  // then "query" and come out as the key "lazy".
  if (one_of(kGenericCalls, unicode_lower(raw))) return std::nullopt;
  // "use" is cut only before an uppercase letter, so this has to run while the case is still
  // there: "useGetUserQuery" goes on as "GetUserQuery", while "username" stays whole.
  if (raw.starts_with("use") && raw.size() > 3) {
    size_t i = 3;
    int32_t cp = text::next_char(raw, i);
    if (cp >= 0 && ((cp >= 'A' && cp <= 'Z') || (cp >= 0x80 && u_isUUppercase(cp)))) raw.remove_prefix(3);
  }
  std::string s = unicode_lower(raw);
  if (s.empty() || one_of(kTypeWords, s)) return std::nullopt;
  auto ident_start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto ident = [&](char c) { return ident_start(c) || (c >= '0' && c <= '9'); };
  if (!ident_start(s[0]) || !std::all_of(s.begin() + 1, s.end(), ident)) return std::nullopt;
  // At most one suffix is cut, and only if two or more characters besides outer underscores
  // remain: "getuserquery" becomes "getuser", but "aquery" stays as it is.
  for (std::string_view suffix : {"query", "mutation", "subscription"})
    if (s.ends_with(suffix)) {
      std::string_view rest = std::string_view(s).substr(0, s.size() - suffix.size());
      if (trim_underscores(rest).size() >= 2) {
        s = std::string(rest);
        break;
      }
    }
  std::string_view t = trim_underscores(s);
  // Trimming can uncover a bare type word: "_query" passes the first test, keeps its suffix
  // because nothing would remain, and is rejected here as "query".
  if (t.size() < 2 || one_of(kTypeWords, t)) return std::nullopt;
  return std::string(t);
}

void run_graphql(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  KeyIndex raw = index_by_key(g.repos, NodeKind::GRAPHQL_RESOLVER, "graphql_resolver:", &kinds);
  // Sorting the names makes the order of candidates merged under one key follow the names and not
  // the map's iteration.
  std::vector<const std::string*> names;
  for (const auto& [k, _] : raw) names.push_back(&k);
  std::sort(names.begin(), names.end(), [](auto* a, auto* b) { return *a < *b; });
  uint64_t pairs = 0, type_level = 0, unkeyable = 0, no_match = 0;
  KeyIndex index;
  for (const std::string* name : names) {
    const auto& list = raw[*name];
    auto key = graphql_name_key(*name);
    if (!key) {
      // Counts the resolvers under the name, not the name itself.
      type_level += list.size();
      continue;
    }
    // Several resolver names can fold into one key: "GetUser" and "getUserQuery" both land in
    // "getuser".
    auto& dst = index[*key];
    dst.insert(dst.end(), list.begin(), list.end());
  }
  auto hosts = host::HostIndex::build(g.repos, NodeKind::GRAPHQL_OPERATION, NodeKind::GRAPHQL_RESOLVER,
                                      &kinds);
  constexpr std::string_view kWords[] = {"host"};
  EvidenceRules rules("graphql", kWords);
  std::set<NodeId> narrowed;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::GRAPHQL_OPERATION)) {
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      std::string_view base = code_domain::split_host_suffix(*q).base;
      if (!base.starts_with("graphql_op:")) continue;
      // Operations go through the same key function as the resolvers, which is what lets the two
      // meet; 11 is the length of "graphql_op:".
      auto key = graphql_name_key(base.substr(11));
      if (!key) {
        ++unkeyable;
        continue;
      }
      auto it = index.find(*key);
      if (it == index.end()) {
        ++no_match;
        continue;
      }
      // A copy, because narrowing works on the list in place and the index entry serves later
      // operations with the same key.
      auto cands = it->second;
      bool narrow = hosts.narrow(n.id, cands);
      if (narrow) narrowed.insert(n.id);
      for (const auto& [res, conf] : cands) {
        Edge e{n.id, res, EdgeCategory::GRAPHQL_CALLS, weaker(n.confidence, conf), {}};
        if (narrow) e.cells.push_back(rules.cell("host"));
        g.cross_edges.push_back(std::move(e));
        ++pairs;
      }
    }
  }
  rules.report();
  // Pairs are edges, type-level counts resolvers, and the other two drops count operations.
  if (pairs + unkeyable + type_level + no_match)
    fmt::print(stderr, "[graphql-resolve] {} pairs; dropped: type-level={}, unkeyable={}, no-match={}; narrowed-by-host={}\n",
               pairs, type_level, unkeyable, no_match, narrowed.size());
}

}  // namespace vesk::graph::resolvers
