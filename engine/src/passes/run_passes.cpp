// The pass runner: stable sort by phase, one timed call per row, two summary lines.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "log.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/engine/passes.hpp"

namespace vesk::engine::passes {

PassRunReport run_passes(graph::Graph& g, const PassContext& given) {
  std::vector<const PassSpec*> rows;
  for (const auto& row : pass_table()) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PassSpec* a, const PassSpec* b) { return a->phase < b->phase; });
  PassRunReport report;
  // One by-kind index for every row: the rows add edges and cells, never nodes, so it stays
  // true; it is built again should a row ever change a repository's node count.
  PassContext ctx = given;
  graph::resolvers::KindIndex kinds;
  bool have_kinds = false;
  for (const PassSpec* row : rows) {
    auto start = Clock::now();
    if (!have_kinds || !graph::resolvers::kind_index_current(kinds, g.repos)) {
      kinds = graph::resolvers::build_kind_index(g.repos, &parallel::run_indexed);
      have_kinds = true;
      ctx.kinds = &kinds;
    }
    row->run(g, ctx);
    auto took = Clock::now() - start;
    report.timings.emplace_back(row->name, took);
    auto phase = static_cast<size_t>(row->phase);
    report.phase_totals[phase] += took;
    report.phase_counts[phase] += 1;
  }
  log_line(fmt::format("[passes] domain={} resolve={} post={} finalize={}", "code",
                       report.phase_counts[0], report.phase_counts[1], report.phase_counts[2]));
  size_t intra = 0, with_cells = 0;
  for (const auto& r : g.repos) intra += r.edges.size();
  graph::for_each_edge(g, [&](const graph::Edge& e) { with_cells += e.cells.empty() ? 0 : 1; });
  log_line(fmt::format("[edge-cells] intra={} cross={} with_cells={}", intra, g.cross_edges.size(),
                       with_cells));
  return report;
}

bool is_adr_doc_path(std::string_view path) {
  std::string p(path);
  for (auto& c : p) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (p.size() < 3 || p.compare(p.size() - 3, 3, ".md") != 0) return false;
  std::vector<std::string_view> segs;
  std::string_view rest(p);
  for (size_t at; (at = rest.find('/')) != std::string_view::npos; rest.remove_prefix(at + 1))
    segs.push_back(rest.substr(0, at));
  // segs now holds the directory segments only.
  for (size_t i = 0; i < segs.size(); ++i) {
    auto s = segs[i];
    if (s == "adr" || s == "adrs" || s == "decisions") return i < 3;
    if (s == "doc" || s == "docs" || s == "architecture") continue;
    return false;
  }
  return false;
}

}  // namespace vesk::engine::passes
