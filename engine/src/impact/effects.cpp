// The effects answer: the argument checks and the seeds (configuration keys stand for the
// nodes that read them), the sink walk, one row per reached sink, the filters, the counts,
// the summary lines and the absence of an empty answer.
#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "effects_walk.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/patterns.hpp"
#include "vesk/engine/serves.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::effects {
namespace {

using answers::AnswerGraph;
using graph::EdgeCategory;
using graph::NodeKind;

// Answers which effect sinks a set of named nodes can reach. Names are checked and resolved to
// seeds, with a configuration key replaced by the nodes that read it; the sink walk gives hits
// with their paths, and each hit becomes a row with mode, receivers and service crossings. Class,
// write and scope filters then run in that order, and the row counts taken between them decide
// which absence explains an empty answer. The JSON writer at the end only prints what was
// computed.
std::string class_list() {
  std::vector<std::string> names;
  for (const auto& s : code_domain::EFFECT_SINKS) names.emplace_back(s.name);
  return text::join(names, ", ");
}

// Every class except db counts as a write whatever its mode. A db row needs a write mode, so one
// with no known mode is treated as not writing.
bool writes(const EffectRow& r) { return r.cls != "db" || r.mode == "write" || r.mode == "read_write"; }

// The seed state of one call.
struct Seeds {
  std::vector<std::string> names;
  // The config list is a subset of the resolved one: those keys are kept for messages but do not
  // become seeds.
  std::vector<NodeId> resolved, config;
  std::vector<std::string> unresolved, suggestions;
  std::unordered_map<NodeId, NodeId> reader_of;  // reader -> the configuration key it stands for
  // The final start points as qname and id, sorted and free of repeated ids.
  std::vector<std::pair<std::string, NodeId>> seeds;
};

// An empty list, or one of blanks only, is an error instead of meaning no filter. Blanks beside a
// real name are skipped, and the first unknown name fails the whole call.
vesk::Result<std::vector<std::string>> class_filter(const std::vector<std::string>& given) {
  if (std::all_of(given.begin(), given.end(), [](const std::string& c) { return text::trim(c).empty(); }))
    return vesk::fail("effects: the class filter is empty; valid: " + class_list());
  std::vector<std::string> out;
  for (const auto& c : given) {
    std::string_view t = text::trim(c);
    if (t.empty()) continue;
    auto row = std::find_if(code_domain::EFFECT_SINKS.begin(), code_domain::EFFECT_SINKS.end(),
                            [&](const auto& s) { return text::iequals(s.name, t); });
    if (row == code_domain::EFFECT_SINKS.end())
      return vesk::fail(fmt::format("unknown effect class `{}`; valid: {}", t, class_list()));
    // The table's spelling is stored, not the caller's, since rows are later compared with it
    // exactly. Repeats collapse to one.
    if (std::find(out.begin(), out.end(), row->name) == out.end()) out.emplace_back(row->name);
  }
  return out;
}

Seeds resolve_seeds(const AnswerGraph& a, std::vector<std::string> names) {
  const graph::GraphView& v = a.view;
  Seeds s;
  s.names = std::move(names);
  find::FindOptions fo;
  fo.top_k = 3;
  for (const auto& n : s.names) {
    auto found = find::search(a, n, fo);
    // Only the top row is considered, and only if it matched exactly; a looser match is offered as
    // a suggestion and never walked from.
    if (!found.rows.empty() && (found.rows[0].match == find::MatchTier::exact_qname ||
                                found.rows[0].match == find::MatchTier::exact_name)) {
      s.resolved.push_back(found.rows[0].node.id);
      continue;
    }
    // Tested before the name is added below, so suggestions come from the first unresolved name
    // alone.
    if (s.unresolved.empty())
      for (const auto& r : found.rows) s.suggestions.push_back(r.node.qname);
    s.unresolved.push_back(n);
  }
  std::vector<NodeId> readers;
  for (NodeId id : s.resolved) {
    auto row = graph::row_of(v, id);
    if (!row || kind_at(a, *row) != NodeKind::CONFIG_KEY) continue;
    s.config.push_back(id);
    // Copied out so that readers can be put in edge order, which decides the winner when a reader
    // has several keys.
    std::vector<graph::ViewEdge> in(graph::in_edges(v, *row, EdgeCategory::READS_CONFIG).begin(),
                                    graph::in_edges(v, *row, EdgeCategory::READS_CONFIG).end());
    std::sort(in.begin(), in.end(), [](const auto& p, const auto& q) { return p.edge < q.edge; });
    // The first insertion wins: a node that reads two named keys becomes one reader and is
    // credited to the key handled first.
    for (const auto& e : in)
      if (s.reader_of.emplace(v.ids[e.neighbour], id).second) readers.push_back(v.ids[e.neighbour]);
  }
  // The taken set is shared by both loops below, so a node that is named twice, or both named and
  // a reader, is seeded once.
  std::unordered_set<NodeId> config(s.config.begin(), s.config.end()), taken;
  for (NodeId id : s.resolved)
    if (!config.contains(id) && taken.insert(id).second) s.seeds.emplace_back(answers::node_label(a, id).qname, id);
  for (NodeId id : readers)
    if (taken.insert(id).second) s.seeds.emplace_back(answers::node_label(a, id).qname, id);
  std::sort(s.seeds.begin(), s.seeds.end());
  // A node named directly is not reported as reached through a key it also reads.
  for (NodeId id : s.resolved) s.reader_of.erase(id);
  return s;
}

// The first edge with these ends and category.
const graph::Edge* first_edge(const AnswerGraph& a, NodeId from, NodeId to, EdgeCategory c) {
  auto f = graph::row_of(a.view, from);
  auto t = graph::row_of(a.view, to);
  if (!f || !t) return nullptr;
  // The lowest edge number wins among parallel edges, so the evidence site does not depend on the
  // order of the range.
  std::optional<uint32_t> best;
  for (const auto& e : graph::out_edges(a.view, *f, c))
    if (e.neighbour == *t && (!best || e.edge < *best)) best = e.edge;
  return best ? a.view.edges[*best] : nullptr;
}

// Combines one access at a time: read then read stays `read`, read then write becomes
// `read_write`, and that value no longer changes. An edge with no mode cell, or an unrecognised
// mode, leaves the value as it was.
std::optional<std::string> fold_mode(std::optional<std::string> mode, const graph::Edge& e) {
  const graph::Cell* c = graph::find_cell(e.cells, graph::CellType::ACCESS_MODE);
  if (!c || c->payload.kind == graph::PayloadKind::Bytes) return mode;
  std::string_view m = c->payload.data.view();
  if (m != "read" && m != "write" && m != "read_write") return mode;
  if (!mode || *mode == m) return std::string(m);
  return std::string("read_write");
}

// The cells of every copy of a node id, repository by repository.
std::vector<const graph::Cell*> cells_of_id(const AnswerGraph& a, NodeId id) {
  std::vector<const graph::Cell*> out;
  const graph::GraphView& v = a.view;
  auto first = graph::row_of(v, id);
  if (!first) return out;
  // A false entry means that some id occurs in more than one row, and then all graph rows are
  // scanned. Otherwise the loop visits just the first row.
  const bool copies = std::find(a.index.first_row.begin(), a.index.first_row.end(), false) != a.index.first_row.end();
  for (uint32_t r = copies ? 0 : *first; r < v.graph_rows && (copies || r == *first); ++r)
    if (v.ids[r] == id)
      for (const auto& c : graph::cells_of(v, r)) out.push_back(&c);
  return out;
}

// Works in two passes: the first gathers what belongs to a sink itself, once per target, and the
// second makes a row per hit with its path and seed.
std::vector<EffectRow> build_rows(const AnswerGraph& a, const code_domain::RepoLabels& labels, const Seeds& s,
                                  const SinkWalk& w) {
  const graph::GraphView& v = a.view;
  patterns::LabelCache names;
  const code_domain::ServiceKeying keying = code_domain::service_keying(a.graph);
  struct Target {
    std::optional<std::string> mode;
    std::vector<std::pair<NodeId, EdgeCategory>> receivers;
    std::vector<std::string> hosts;
  };
  std::unordered_map<NodeId, Target> targets;
  for (const auto& h : w.hits) {
    auto [it, fresh] = targets.try_emplace(h.target);
    if (!fresh) continue;
    Target& t = it->second;
    // Dereferenced without a test, so each hit of the walk must name a node of this view.
    const uint32_t row = *graph::row_of(v, h.target);
    // The mode folds every entering access from a node the walk expanded, not only the witness's.
    for (const auto& e : graph::in_edges(v, row))
      if (w.expanded.contains(v.ids[e.neighbour]) && sink_class_at(a, row, e.category) == h.class_index)
        t.mode = fold_mode(std::move(t.mode), *v.edges[e.edge]);
    // Receivers are what the sink passes the flow on to, in edge order.
    std::vector<graph::ViewEdge> out;
    for (const auto& e : graph::out_edges(v, row))
      if (is_flow(e.category)) out.push_back(e);
    std::sort(out.begin(), out.end(), [](const auto& p, const auto& q) { return p.edge < q.edge; });
    for (const auto& e : out) {
      std::pair<NodeId, EdgeCategory> r{v.ids[e.neighbour], e.category};
      // The pair is the unit: one node reached under two categories is kept twice, while a
      // repeated edge of the same category is dropped.
      if (std::find(t.receivers.begin(), t.receivers.end(), r) == t.receivers.end()) t.receivers.push_back(r);
    }
    if (kind_at(a, row) == NodeKind::ENDPOINT)
      if (auto hosts = serves::external_hosts(cells_of_id(a, h.target))) t.hosts = std::move(*hosts);
  }
  // A gRPC service node is where a client meets its server, in neither service: one gRPC
  // hop crosses one boundary.
  auto service = [&](NodeId id) -> std::optional<std::string> {
    // A node gives no label when it is not in the view, has no kind, is a meeting point, or lacks
    // a valid repository, file or service name.
    auto row = graph::row_of(v, id);
    if (!row || kind_at(a, *row) == NodeKind{} || trace::is_meeting_point(v, *row) ||
        v.repo[*row] >= a.graph.repos.size())
      return std::nullopt;
    auto file = answers::file_of(a, id);
    if (!file) return std::nullopt;
    std::string label = code_domain::service_label(*file, a.graph.repos[v.repo[*row]].repo, keying, labels);
    if (label.empty()) return std::nullopt;
    return label;
  };

  std::vector<EffectRow> rows;
  for (const auto& h : w.hits) {
    const Target& t = targets.at(h.target);
    EffectRow r;
    r.class_index = h.class_index;
    r.cls = code_domain::EFFECT_SINKS[h.class_index].name;
    r.node = answers::node_label(a, h.target);
    r.mode = t.mode;
    r.depth = h.depth;
    r.seed = patterns::node_label_cached(names, a, h.seed);
    // Set when the seed came in as the reader of a key, so the row can name the key the caller
    // asked about.
    if (auto it = s.reader_of.find(h.seed); it != s.reader_of.end())
      r.via_config = patterns::node_label_cached(names, a, it->second);
    // One label for the start of each hop; the sink at the far end is not labelled, and nodes
    // without a service are skipped, so they add no crossing.
    std::vector<std::string> crossed;
    for (const auto& [from, to, cat] : h.path) {
      EffectHop hop{patterns::node_label_cached(names, a, from), patterns::node_label_cached(names, a, to),
                    std::string(graph::category_name(cat)), std::nullopt, std::nullopt};
      if (const graph::Edge* e = first_edge(a, from, to, cat))
        if (auto site = answers::evidence_site(a, *e)) {
          hop.site_file = site->file;
          hop.site_line = site->line;
        }
      r.path.push_back(std::move(hop));
      if (auto label = service(from)) crossed.push_back(std::move(*label));
    }
    // Counts changes between neighbours, not distinct services: api, api, billing, api gives 2.
    // Zero or one label gives 0.
    for (size_t i = 1; i < crossed.size(); ++i) r.services_crossed += crossed[i] != crossed[i - 1];
    r.downstream = collect_rows(a, t.receivers);
    r.external_hosts = t.hosts;
    rows.push_back(std::move(r));
  }
  // Class order follows the sink table, then nearer sinks come first. Being stable, the sort keeps
  // the walk's order for rows that agree on all three.
  std::stable_sort(rows.begin(), rows.end(), [](const EffectRow& x, const EffectRow& y) {
    if (x.class_index != y.class_index) return x.class_index < y.class_index;
    if (x.depth != y.depth) return x.depth < y.depth;
    return x.node.qname < y.node.qname;
  });
  return rows;
}

}  // namespace

std::vector<DownstreamRow> collect_rows(const AnswerGraph& a,
                                        std::span<const std::pair<NodeId, graph::EdgeCategory>> receivers) {
  std::vector<DownstreamRow> out;
  for (const auto& [id, cat] : receivers) out.push_back({answers::node_label(a, id), std::string(graph::category_name(cat))});
  return out;
}

// Compares exactly, so the classes must already have the table's spelling, as the filter check
// returns them.
void retain_classes(std::vector<EffectRow>& rows, std::span<const std::string> classes) {
  std::erase_if(rows, [&](const EffectRow& r) { return std::find(classes.begin(), classes.end(), r.cls) == classes.end(); });
}

// Despite its name this keeps rows of the other classes too; it removes only db rows that are not
// known to write.
void retain_db(std::vector<EffectRow>& rows) {
  std::erase_if(rows, [](const EffectRow& r) { return !writes(r); });
}

void retain_in_scope(const answers::AnswerGraph& a, std::vector<EffectRow>& rows, std::string_view path) {
  answers::retain_in_scope(a, rows, path, [](const EffectRow& r) { return r.node.id; });
}

// Sinks may share a category, so repeats are dropped while the table order is kept.
std::vector<std::string> sink_entry_categories() {
  std::vector<std::string> out;
  for (const auto& s : code_domain::EFFECT_SINKS)
    for (EdgeCategory c : s.categories)
      if (std::string n(graph::category_name(c)); std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

// Gives the first seed file when all seeds that have a file agree on the language. Seeds without a
// file are skipped; a first file of no known language, or one disagreement, gives nothing.
std::optional<std::string> common_language_file(const AnswerGraph& a, std::span<const NodeId> seeds) {
  std::optional<std::string> first;
  std::optional<std::string_view> lang;
  for (NodeId id : seeds) {
    auto f = answers::node_label(a, id).file;
    if (!f) continue;
    auto l = code_domain::code_language_of_path(*f);
    if (!first) {
      if (!l) return std::nullopt;
      first = std::move(f);
      lang = l;
    } else if (l != lang) {
      return std::nullopt;
    }
  }
  return first;
}

vesk::Result<EffectsAnswer> effects(const AnswerGraph& a, const code_domain::RepoLabels& labels,
                                    std::span<const std::string> qnames, const EffectsOptions& o) {
  // Names are trimmed, blanks dropped and repeats removed before the limit is checked, so naming a
  // node twice uses one place.
  std::vector<std::string> names;
  for (const auto& q : qnames) {
    std::string t(text::trim(q));
    if (!t.empty() && std::find(names.begin(), names.end(), t) == names.end()) names.push_back(std::move(t));
  }
  if (names.empty()) return vesk::fail("effects: no seed qname given");
  if (names.size() > MAX_SEEDS)
    return vesk::fail(fmt::format("effects: {} seed names, more than the {} one answer takes; name fewer", names.size(),
                                  MAX_SEEDS));
  // Stays unset when no filter was given, which the code below treats differently from a list.
  std::optional<std::vector<std::string>> classes;
  if (o.classes) {
    auto c = class_filter(*o.classes);
    if (!c) return std::unexpected(c.error());
    classes = std::move(*c);
  }
  // Joined now because the names are moved away on the next line.
  const std::string query = text::join(names, ", ");
  Seeds s = resolve_seeds(a, std::move(names));
  std::vector<NodeId> seed_ids;
  for (const auto& [q, id] : s.seeds) seed_ids.push_back(id);
  const SinkWalk w = sink_walk(a, seed_ids, o.depth, o.cross_service);
  std::vector<EffectRow> rows = build_rows(a, labels, s, w);
  // Kept to tell a walk that reached nothing from one whose rows were all filtered out.
  const size_t before_filters = rows.size();
  if (classes) retain_classes(rows, *classes);
  if (o.writes_only) retain_db(rows);
  // Taken after the class and write filters, so a nonzero value with no rows left means the scope
  // removed them.
  const size_t before_scope = rows.size();
  if (o.scope) retain_in_scope(a, rows, answers::resolve_scope(a.graph, *o.scope));

  EffectsAnswer out;
  // Starts every class at zero, so the answer lists classes with no rows as well.
  for (const auto& sink : code_domain::EFFECT_SINKS) out.counts[std::string(sink.name)] = 0;
  for (const auto& r : rows) {
    ++out.counts[r.cls];
    out.writes += writes(r);
  }
  // The four classes the log line prints by name; the rest are logged together as other. With 10
  // rows and 7 named, other is 3.
  const uint64_t named = out.counts["db"] + out.counts["queue_produce"] + out.counts["http_call"] + out.counts["event_emit"];
  std::fprintf(stderr,
               "[effects] seeds=%zu reached=%llu effects=%zu (db=%llu queue_produce=%llu http_call=%llu event_emit=%llu "
               "other=%llu) writes=%llu config_seeds=%zu\n",
               s.seeds.size(), (unsigned long long)w.reached, rows.size(), (unsigned long long)out.counts["db"],
               (unsigned long long)out.counts["queue_produce"], (unsigned long long)out.counts["http_call"],
               (unsigned long long)out.counts["event_emit"],
               (unsigned long long)(rows.size() > named ? rows.size() - named : 0), (unsigned long long)out.writes,
               s.config.size());
  {
    // Sinks are counted per row, while hosts are counted once however many rows share them.
    size_t sinks = 0;
    std::set<std::string> hosts;
    for (const auto& r : rows)
      if (!r.external_hosts.empty()) {
        ++sinks;
        hosts.insert(r.external_hosts.begin(), r.external_hosts.end());
      }
    if (sinks) std::fprintf(stderr, "[effects-external] sinks=%zu hosts=%zu\n", sinks, hosts.size());
  }
  // The tests run from the earliest stage that can empty the answer: no name resolved, no seed
  // left, removed by scope, removed by filters, nothing reached. Each branch relies on the earlier
  // ones having failed, so their order matters.
  if (rows.empty()) {
    if (s.resolved.empty()) {
      out.absence = answers::absence_unknown_symbol(a, "effects", s.unresolved.empty() ? query : s.unresolved[0],
                                                    sink_entry_categories(), s.suggestions);
    } else if (s.seeds.empty()) {
      // Something resolved but no seed came of it, so the resolved names were all configuration
      // keys without readers, and the note lists them.
      std::vector<std::string> keys;
      for (NodeId id : s.config) keys.push_back(answers::node_label(a, id).qname);
      out.absence = answers::absence_logged(
          a, "effects", query, "no_edges",
          fmt::format("no node reads {} in this graph (no READS_CONFIG edge into it)", text::join(keys, ", ")),
          {"READS_CONFIG"}, std::nullopt);
    } else if (before_scope != 0 && o.scope) {
      out.absence = answers::absence_no_match(a, "effects", query, before_scope, *o.scope);
    } else if (before_filters != 0) {
      // Describes the active filters; this branch needs at least one to be set. Three effects lost
      // to a db filter read "3 effects reached, none of class db".
      std::string what = !classes             ? std::string("that writes")
                         : !o.writes_only     ? fmt::format("of class {}", text::join(*classes, ", "))
                                              : fmt::format("of class {} that writes", text::join(*classes, ", "));
      out.absence = answers::absence_logged(
          a, "effects", query, "no_match",
          fmt::format("{} {} reached, none {}", before_filters, before_filters == 1 ? "effect" : "effects", what), {},
          std::nullopt);
    } else {
      std::vector<std::string> qs;
      for (const auto& [q, id] : s.seeds) qs.push_back(q);
      // A file is passed on only when the seeds share a language, since one file cannot stand for
      // a mix.
      auto file = common_language_file(a, seed_ids);
      out.absence = answers::absence_logged(
          a, "effects", query, "no_edges",
          fmt::format("no effect sink is reachable from {} within {} {}", text::join(qs, ", "), o.depth,
                      o.depth == 1 ? "hop" : "hops"),
          sink_entry_categories(), file ? std::optional<std::string_view>(*file) : std::nullopt);
      // A call left unbound on the way (`r.db.InsertOne(..)` through a field) may be the effect.
      answers::note_unbound_calls_made(a, w.expanded, *out.absence);
    }
  }
  // The seeds, rows and unresolved names are handed over last, because the counts, log lines and
  // absence above still read them.
  for (const auto& [q, id] : s.seeds) out.seeds.push_back(q);
  out.effects = std::move(rows);
  out.unresolved = std::move(s.unresolved);
  return out;
}

// Lists are opened even when empty, so a reader finds the effects, downstream and path arrays in
// place. Rows are printed in the order they were sorted.
std::string effects_json(const EffectsAnswer& r) {
  json::Writer w;
  w.begin_object();
  json::strings_field(w, "seeds", r.seeds);
  w.key("effects").begin_array();
  for (const auto& e : r.effects) {
    w.begin_object().field("class", e.cls).field("qname", e.node.qname).field("name", e.node.name);
    w.field("kind", e.node.kind);
    json::optional_field(w, "file", e.node.file);
    json::optional_field(w, "line", e.node.line);
    json::optional_field(w, "mode", e.mode);
    w.field("depth", e.depth).field("seed", e.seed);
    json::optional_field(w, "via_config", e.via_config);
    w.field("services_crossed", e.services_crossed);
    w.key("downstream").begin_array();
    for (const auto& d : e.downstream) {
      w.begin_object().field("qname", d.node.qname).field("kind", d.node.kind).field("category", d.category);
      json::optional_field(w, "file", d.node.file);
      json::optional_field(w, "line", d.node.line);
      w.end_object();
    }
    w.end_array().key("path").begin_array();
    for (const auto& h : e.path) {
      w.begin_object().field("from_qname", h.from_qname).field("to_qname", h.to_qname).field("category", h.category);
      json::optional_field(w, "site_file", h.site_file);
      json::optional_field(w, "site_line", h.site_line);
      w.end_object();
    }
    w.end_array().field("tier", "derived");
    json::strings_field(w, "external_hosts", e.external_hosts);
    w.end_object();
  }
  w.end_array().key("counts").begin_object();
  for (const auto& [k, n] : r.counts) w.field(k, n);
  w.end_object().field("writes", r.writes);
  json::strings_field(w, "unresolved", r.unresolved);
  w.key("absence");
  // The absence is already JSON text and goes in raw; with effects to show, the key is still
  // written, as null.
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::effects
