// cli: invocations of programs to the commands declared under the program's name (bin) or
// under the first subcommand token of each argument list (sub, weak).
#include <algorithm>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/code_domain/payload_cells.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"

namespace vesk::graph::resolvers {
namespace {

// The commands are indexed by the qname text after "cli:". Each invocation node is then matched
// twice: by the program name in its own qname, and by the first subcommand token of each argument
// list its cells hold. Both matches share one set of node pairs, so a pair already made by program
// name keeps that edge. Edges gather in a local vector and reach the graph only after sorting.
constexpr size_t kMaxArgvLists = 8;

// Flags, paths and capitalised words fail here: "db:migrate" and "build" pass, while "--force",
// "./run" and "Build" do not. The empty test must stay ahead of the read of s[0].
bool is_subcommand_token(std::string_view s) {
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (s.empty() || !lower_or_digit(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) {
    return lower_or_digit(c) || c == '-' || c == ':' || c == '_';
  });
}

}  // namespace

std::vector<std::vector<std::string>> invocation_argvs(std::span<const Cell> cells) {
  std::vector<std::vector<std::string>> out;
  for (const Cell& c : cells)
    for (auto& list : code_domain::argv_from_cell(c)) {
      // Tested before the push, so a ninth list ends the walk over all cells, not just the current
      // one.
      if (out.size() == kMaxArgvLists) return out;
      out.push_back(std::move(list));
    }
  return out;
}

void run_cli(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  KeyIndex commands = index_by_key(g.repos, NodeKind::CLI_COMMAND, "cli:", &kinds);
  uint64_t n_commands = 0, invocations = 0, bin = 0, sub = 0;
  for (const auto& [k, list] : commands) n_commands += list.size();
  std::set<std::pair<NodeId, NodeId>> pairs;
  std::vector<Edge> edges;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::CLI_INVOCATION)) {
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      // The prefix is 11 characters long, so "cli_invoke:git" looks up "git".
      if (!q || q->size() < 11 || !q->starts_with("cli_invoke:")) continue;
      ++invocations;
      if (auto it = commands.find(q->substr(11)); it != commands.end())
        for (const auto& [cmd, conf] : it->second)
          if (pairs.insert({n.id, cmd}).second) {
            edges.push_back(Edge{n.id, cmd, EdgeCategory::CLI_INVOKES, weaker(n.confidence, conf), {}});
            ++bin;
          }
      for (const auto& list : invocation_argvs(n.cells)) {
        // Leading flags are passed over: {"--verbose", "build", "x"} yields "build". If that token
        // names no command, the later ones are not tried.
        auto tok = std::find_if(list.begin(), list.end(), [](const std::string& a) { return is_subcommand_token(a); });
        if (tok == list.end()) continue;
        auto it = commands.find(*tok);
        if (it == commands.end()) continue;
        for (const auto& [cmd, conf] : it->second)
          if (pairs.insert({n.id, cmd}).second) {
            edges.push_back(Edge{n.id, cmd, EdgeCategory::CLI_INVOKES, Confidence::Weak, {}});
            ++sub;
          }
      }
    }
  }
  // The pair set leaves no two edges with the same ends, so this unstable sort still has one
  // possible result.
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return std::tie(a.from, a.to) < std::tie(b.from, b.to); });
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));
  if (n_commands || invocations)
    fmt::print(stderr, "[cli] commands={} invocations={} paired={} (bin={} sub={})\n", n_commands,
               invocations, bin + sub, bin, sub);
}

}  // namespace vesk::graph::resolvers
