// The conformance run: handler selection and exclusions, populations, judgement, the rows of
// each population with located evidence, the totals and the summary lines.
#include <algorithm>
#include <map>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log.hpp"
#include "patterns/state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/nav.hpp"

namespace vesk::engine::patterns {
namespace {

using graph::CellType;
using graph::PayloadKind;

// Builds the whole report by grouping handlers into populations, judging each one and turning the
// judgements into rows. run first sorts and filters the collected pairs, then walks the survivors
// into members keyed by service and, on request, package. Judging finishes for every population
// before any row is built, because a single pass over the graph's edges then resolves the hops of
// all exceptions together. RowInputs carries that result, the label cache and the role totals from
// row to row. The two vectors here must stay the same length and order, since judge indexes both
// with one number.
struct Population {
  std::vector<HandlerMember> members;
  std::vector<std::string_view> qnames;  // per member: its handler's qname
};
using PopulationKey = std::pair<std::string, std::optional<std::string>>;

struct KeyHash {
  size_t operator()(const EdgeKey& k) const noexcept {
    const auto [a, b, c] = k;
    uint64_t h = a * 0x9E3779B97F4A7C15ull;
    h ^= b + 0x7F4A7C15ull + (h << 6) + (h >> 2);
    h ^= c + (h << 6) + (h >> 2);
    return h;
  }
};

// Needles are tried in turn over all cells, so test_fixture wins over the others whatever the cell
// order. The search is on raw text and matches only this compact spelling. The closing quote in
// each needle keeps "generated" from matching "generated_proto".
std::optional<std::string_view> origin_exclusion(std::span<const graph::Cell> cells) {
  for (std::string_view needle : {R"("provenance":"test_fixture")", R"("provenance":"generated")",
                                  R"("provenance":"generated_proto")"})
    for (const graph::Cell& c : cells)
      if (c.kind == CellType::ORIGIN && c.payload.kind != PayloadKind::Bytes &&
          c.payload.data.view().find(needle) != std::string_view::npos)
        return needle.substr(14, needle.size() - 15);
  return std::nullopt;
}

// Gives an empty name for a row outside the table instead of indexing qname with it, so run can
// sort pairs before it has filtered them.
std::string_view table_qname(const graph::GraphView& v, uint32_t row) {
  return in_table(v, row) ? v.qname[row] : std::string_view{};
}

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// One instance serves every row of a run. hop_edges must be filled before the first divergence row
// is built, while labels and node_sources grow as rows are made. The node_sources values are
// views, so the text behind them has to outlive the final totals.
struct RowInputs {
  const answers::AnswerGraph& a;
  LabelCache labels;
  std::unordered_map<EdgeKey, uint32_t, KeyHash> hop_edges;  // key -> first edge ordinal
  const TouchedSets* touched = nullptr;
  std::unordered_map<graph::NodeId, std::string_view> node_sources;  // run-wide, for the totals
};

std::pair<std::optional<std::string>, std::optional<std::string>> route_of_row(const graph::GraphView& v,
                                                                               graph::NodeId route) {
  auto row = graph::row_of(v, route);
  if (!row || !in_table(v, *row)) return {};
  return route_of(v.qname[*row], graph::cells_of(v, *row));
}

// Needs a judged population, because it dereferences j.convention. Its caller passes only members
// from j.exceptions, which judge fills in that case alone.
DivergenceRow divergence_row(RowInputs& in, const PopulationKey& key, const HandlerMember& m, const Judgement& j,
                             uint64_t size) {
  const graph::GraphView& v = in.a.view;
  DivergenceRow d;
  d.service = key.first;
  answers::LocatedNode h = answers::node_label(in.a, m.handler);
  d.handler = std::move(h.qname), d.file = std::move(h.file), d.line = h.line;
  std::tie(d.route_method, d.route_path) = route_of_row(v, m.route);
  d.signature = m.signature;
  d.convention = *j.convention;
  d.matching = j.matching, d.population = size;
  for (const PathHop& hop : m.hops) {
    PathHopRow r{node_label_cached(in.labels, in.a, hop.from), node_label_cached(in.labels, in.a, hop.to),
                 std::string(graph::category_name(static_cast<graph::EdgeCategory>(hop.category))), hop.backward,
                 std::nullopt, std::nullopt};
    // A hop with no stored edge has no entry here, and one whose edge yields no evidence site
    // fails the inner test. Either way the hop stays in the path with its site left empty.
    if (auto it = in.hop_edges.find(stored_key(hop)); it != in.hop_edges.end())
      if (auto site = answers::evidence_site(in.a, *v.edges[it->second])) r.site_file = site->file, r.site_line = site->line;
    d.path.push_back(std::move(r));
  }
  d.role_sources.push_back({d.handler, "handler", "edge"});
  for (const RoleWord& w : m.roles)
    d.role_sources.push_back({node_label_cached(in.labels, in.a, w.node), std::string(w.word), std::string(w.source)});
  return d;
}

PopulationRow population_row(RowInputs& in, const PopulationKey& key, const Population& p, const Judgement& j,
                             std::vector<DivergenceRow>& listed) {
  PopulationRow r;
  r.service = key.first, r.package = key.second;
  r.size = p.members.size(), r.sighted = j.sighted;
  r.status = j.status, r.convention = j.convention, r.matching = j.matching;
  if (j.status == "judged") r.verdict = std::to_string(j.matching) + "/" + std::to_string(j.sighted);
  r.signatures = j.signatures;
  // Each node counts once per population, under the first role word met, however many members pass
  // through it. The pointers refer into p.members, which is not changed here.
  std::unordered_map<graph::NodeId, const RoleWord*> role_nodes;
  for (const HandlerMember& m : p.members)
    for (const RoleWord& w : m.roles) role_nodes.try_emplace(w.node, &w);
  for (const auto& [node, w] : role_nodes) {
    ++r.role_sources[std::string(w->word)][std::string(w->source)];
    // The first population to report a node fixes its source for the run-wide totals, since
    // try_emplace never overwrites.
    in.node_sources.try_emplace(node, w->source);
  }
  for (size_t i : j.exceptions) {
    DivergenceRow d = divergence_row(in, key, p.members[i], j, r.size);
    // The row keeps every exception, but listed receives only the touched ones. The copy has to
    // come before the move below.
    if (is_touched(in.touched, p.members[i])) listed.push_back(d);
    r.exceptions.push_back(std::move(d));
  }
  for (size_t i : j.blind) {
    const HandlerMember& m = p.members[i];
    // Untouched blind handlers are dropped, so in a delta run r.blind can be shorter than size
    // minus sighted.
    if (!is_touched(in.touched, m)) continue;
    answers::LocatedNode h = answers::node_label(in.a, m.handler);
    BlindHandlerRow b{std::move(h.qname), std::move(h.file), h.line, std::nullopt, std::nullopt};
    std::tie(b.route_method, b.route_path) = route_of_row(in.a.view, m.route);
    r.blind.push_back(std::move(b));
  }
  return r;
}

}  // namespace

// "src/api/x.py" gives "src/api". Both "x.py" and "/x.py" give ".", so the key is never an empty
// string for them.
std::string package_of(std::string_view file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return ".";
  return std::string(file.substr(0, slash));
}

std::pair<std::optional<std::string>, std::optional<std::string>> route_of(std::string_view qname,
                                                                           std::span<const graph::Cell> cells) {
  std::pair<std::optional<std::string>, std::optional<std::string>> out;
  if (auto path = graph::nav::route_path_of_name(qname)) out.second = std::string(*path);
  const std::string_view base = code_domain::split_host_suffix(qname).base;
  // A name such as "GET /users" supplies the method itself and the cells are not read. The prefix
  // must be all capitals A to Z and a slash must follow the space; anything else falls through to
  // the cells.
  if (const size_t sp = base.find(' '); sp != std::string_view::npos && sp > 0 && sp + 1 < base.size() &&
                                        base[sp + 1] == '/' &&
                                        std::ranges::all_of(base.substr(0, sp), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
    out.first = std::string(base.substr(0, sp));
    return out;
  }
  std::vector<std::string> methods;
  for (const graph::Cell& c : cells) {
    if (c.kind != CellType::ROUTE_METHOD) continue;
    std::string value;
    if (c.payload.kind == PayloadKind::Text) {
      value = std::string(trim(c.payload.data.view()));
    } else if (c.payload.kind == PayloadKind::Json) {
      // With exceptions turned off, malformed JSON comes back as a discarded value, which is not
      // an object and is skipped by the next test.
      const auto doc = nlohmann::json::parse(c.payload.data.view(), nullptr, false);
      if (!doc.is_object()) continue;
      auto it = doc.find("method");
      if (it == doc.end() || !it->is_string()) continue;
      value = it->get<std::string>();
    } else {
      continue;
    }
    for (char& ch : value)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // Duplicates are tested after upper-casing, and first-seen order is kept: text cells "get",
    // "POST" and "GET" give "GET,POST".
    if (!value.empty() && std::ranges::find(methods, value) == methods.end()) methods.push_back(std::move(value));
  }
  if (!methods.empty()) {
    std::string joined = methods[0];
    for (size_t i = 1; i < methods.size(); ++i) joined += ',', joined += methods[i];
    out.first = std::move(joined);
  }
  return out;
}

PatternsReport run(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels, const PatternsOptions& o,
                   const TouchedSets* touched) {
  const graph::GraphView& v = a.view;
  PatternsReport report;
  report.delta_mode = touched != nullptr;

  RoleContext roles;
  std::vector<HandlerPair> pairs = collect_handlers(v, roles);
  // Fixes the member order, and with it the report order, independently of how the pairs were
  // collected. The id settles equal names.
  std::ranges::sort(pairs, [&](const HandlerPair& x, const HandlerPair& y) {
    const std::string_view qx = table_qname(v, x.handler), qy = table_qname(v, y.handler);
    if (qx != qy) return qx < qy;
    return v.ids[x.handler] < v.ids[y.handler];
  });
  const WalkGraph walk = build_walk_graph(v);
  const code_domain::ServiceKeying keying = code_domain::service_keying(a.graph);
  std::optional<std::string> scope;
  if (o.scope) scope = answers::resolve_scope(a.graph, *o.scope);

  std::map<PopulationKey, Population> populations;
  WalkScratch scratch;
  for (const HandlerPair& pair : pairs) {
    const uint32_t h = pair.handler;
    // This test must come first, as the later steps index the table with h. Each pair ends up
    // either under exactly one exclusion reason, the first that applies, or as one member of one
    // population.
    if (!in_table(v, h)) {
      ++report.excluded["unplaced"];
      continue;
    }
    if (auto reason = origin_exclusion(graph::cells_of(v, h))) {
      ++report.excluded[std::string(*reason)];
      continue;
    }
    std::optional<answers::NodeLocation> at = answers::locate(a, v.ids[h]);
    if (!at || at->file.empty()) {
      ++report.excluded["unplaced"];
      continue;
    }
    if (scope && !answers::path_in_scope(at->file, *scope)) {
      ++report.excluded["out_of_scope"];
      continue;
    }
    const graph::RepoId repo = v.repo[h] < a.graph.repos.size() ? a.graph.repos[v.repo[h]].repo : 0;
    PopulationKey key{code_domain::service_label(at->file, repo, keying, labels), std::nullopt};
    if (o.by_package) key.second = package_of(at->file);
    Population& p = populations[std::move(key)];
    p.members.push_back(walk_handler(walk, roles, scratch, o.max_depth, pair));
    p.qnames.push_back(v.qname[h]);
  }

  // Matched to populations by position alone, so the map must not change between this loop and the
  // one that builds the rows.
  std::vector<Judgement> judgements;
  judgements.reserve(populations.size());
  RowInputs in{a, {}, {}, touched, {}};
  for (const auto& [key, p] : populations) {
    judgements.push_back(judge(p.members, p.qnames, o.min_support, o.min_share));
    // Only exception hops are registered, with kNone marking those whose edge has not been found
    // yet.
    for (size_t i : judgements.back().exceptions)
      for (const PathHop& hop : p.members[i].hops) in.hop_edges.try_emplace(stored_key(hop), graph::kNone);
  }
  // One pass over the edges finds the stored edge behind every exception hop.
  if (!in.hop_edges.empty())
    for (uint32_t e = 0; e < graph::edge_count(v); ++e) {
      const graph::Edge& edge = *v.edges[e];
      auto it = in.hop_edges.find({edge.from, edge.to, static_cast<uint32_t>(edge.category)});
      // The first edge with a given key wins; later parallel edges leave it alone.
      if (it != in.hop_edges.end() && it->second == graph::kNone) it->second = e;
    }
  // Removing unresolved keys matters because divergence_row uses any ordinal it finds directly as
  // an index into v.edges.
  std::erase_if(in.hop_edges, [](const auto& kv) { return kv.second == graph::kNone; });

  size_t at = 0;
  uint64_t exceptions = 0;
  for (const auto& [key, p] : populations) {
    const Judgement& j = judgements[at++];
    PopulationRow row = population_row(in, key, p, j, report.divergences);
    report.handlers += row.size;
    report.judged += row.status == "judged";
    report.skipped_small += row.status == "too_small";
    report.blind += row.blind.size();
    exceptions += row.exceptions.size();
    report.populations.push_back(std::move(row));
  }
  // A node shared by two populations is counted in both of their rows but only once here. Any
  // source other than edge or kind falls under name.
  for (const auto& [node, source] : in.node_sources)
    ++(source == "edge" ? report.role_edge : source == "kind" ? report.role_kind : report.role_name);

  log_line(fmt::format("[patterns] populations={} judged={} handlers={} divergences={} skipped_small={} role_sources "
                       "edge={} kind={} name={} blind={} group_by={}",
                       report.populations.size(), report.judged, report.handlers, report.divergences.size(),
                       report.skipped_small, report.role_edge, report.role_kind, report.role_name, report.blind,
                       o.by_package ? "package" : "service"));
  // The two counts differ when some exceptions were not touched: exceptions covers them all,
  // divergences just the listed ones.
  if (touched)
    log_line(fmt::format("[patterns] delta touched_nodes={} added_edges={} exceptions={} divergences={}",
                         touched->nodes.size(), touched->added_edges.size(), exceptions, report.divergences.size()));
  return report;
}

// The null set makes this a full run: delta_mode is false and every exception is also listed as a
// divergence.
PatternsReport patterns(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                        const PatternsOptions& o) {
  return run(a, labels, o, nullptr);
}

}  // namespace vesk::engine::patterns
