// Wrapper call sites turned into facts of the calling file's record: client endpoints with
// CALLS edges (first pass, before endpoint folding), queue channel nodes with their function
// edges and data entities with ACCESSES_DATA edges (second pass, after the constant
// rescans). Each minted node says where it came from (ORIGIN) and each edge why (EVIDENCE).
// A file's facts are built aside and committed at once, so a failure leaves its record as it was.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "build/wrappers/wrappers.hpp"
#include "parallel/routing.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/shared_helpers.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::engine::build::grafts {
namespace {

namespace ex = parsers::code::extractors;
namespace ms = ex::marker_swap;
using graph::NodeKind;

// Caps how many sites a queue node's CODE cell lists. Sites past the cap are still counted as
// minted and still get their function edges.
constexpr size_t kSiteLimit = 16;

// The result already carries its quotes, so the format strings that use it leave the placeholder
// bare.
std::string json_string(std::string_view s) { return fmt::format("\"{}\"", ex::json_escape(s)); }

// A site whose outcome is none of the three usable kinds belongs to neither pass. The split
// between passes goes by the wrapper's kind and not by the outcome, and mint_http then takes
// SiteHttp with std::get, so a usable site of an http wrapper has to hold that alternative.
bool in_pass(const WrapperTable& t, const WrapperSite& s, WrapperPass pass) {
  bool usable = std::holds_alternative<SiteHttp>(s.outcome) || std::holds_alternative<SiteTopic>(s.outcome) ||
                std::holds_alternative<SiteEntity>(s.outcome);
  bool http = t.wrappers[s.wrapper].kind == WrapperKind::http;
  return usable && (pass == WrapperPass::first ? http : !http);
}

struct Minted {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
};

// What one file's pass adds, and the counters it moves; committed only when it finished.
struct FileWork {
  // The table and the record are only read while a file's facts are built; apply_wrappers writes
  // to them after the work has finished.
  const WrapperTable& t;
  const graph::FileParse& record;
  std::string_view path;
  graph::NodeId module;
  graph::RepoId repo;
  ms::SpanTable spans;
  Minted out;
  // These start as copies of the table's running totals and replace them on success, so a failed
  // file leaves no half-counted numbers behind.
  WrapperCounters declared, inferred;

  // Returns a reference into this work's own copies, never into the table's blocks.
  WrapperCounters& block(size_t w) { return is_declared(t.wrappers[w]) ? declared : inferred; }
  // A call outside every function span is attributed to the module node, so each site has a source
  // for its edge.
  graph::NodeId caller(uint32_t line) const { return ms::enclosing_span(spans, line).value_or(module); }
};

// Turns each new http site into a client call through add_http_endpoint, then adds the evidence,
// template and origin that the helper is not given. It works from the record's existing endpoints,
// so a call already recorded there is not minted again.
void mint_http(FileWork& w, const std::vector<const WrapperSite*>& sites) {
  // These pointers refer into record.nodes and stay valid because the record does not change until
  // the commit.
  std::vector<const graph::Node*> endpoints;
  std::unordered_set<graph::NodeId> seen;
  for (const auto& n : w.record.nodes) {
    auto k = w.record.nav.kinds.find(n.id);
    if (k != w.record.nav.kinds.end() && k->second == NodeKind::ENDPOINT) {
      endpoints.push_back(&n);
      // Endpoints already in the record are marked as seen before the helper runs, since it takes
      // this set to tell known ids from new ones.
      seen.insert(n.id);
    }
  }
  SiteKeys keys = endpoint_site_keys(endpoints);
  for (const WrapperSite* s : sites) {
    const auto& http = std::get<SiteHttp>(s->outcome);
    const CompiledWrapper& cw = w.t.wrappers[s->wrapper];
    WrapperCounters& c = w.block(s->wrapper);
    graph::NodeId id = code_domain::endpoint_id(w.repo, http.method, http.path);
    if (!keys.insert({id, uint64_t(s->line) + 1}).second) {
      ++c.duplicate;
      continue;
    }
    code_domain::HttpEndpointCall call{http.method, http.path, std::string(w.path), uint64_t(s->line) + 1,
                                       s->column, wrapper_confidence(cw)};
    // Comparing sizes afterwards tells whether the helper appended a node or only linked to one
    // that was already known.
    size_t before = w.out.nodes.size();
    code_domain::add_http_endpoint(w.repo, call, {http.raw, std::nullopt}, w.caller(s->line), w.out.nodes,
                                   w.out.edges, w.out.nav, seen);
    // Relies on the helper having appended this call's edge last; evidence would land on another
    // edge if the order changed.
    code_domain::set_evidence(w.out.edges.back(), wrapper_evidence(cw, w.path, s->line));
    if (w.out.nodes.size() > before) {
      graph::Node& node = w.out.nodes.back();
      if (http.template_text)
        for (auto& cell : node.cells)
          if (cell.kind == graph::CellType::ENDPOINT_HIT && cell.payload.data.ends_with('}')) {
            // Splices one more member into the finished JSON object: the closing brace is removed,
            // the template is added and the object is closed again, so {"a":1} becomes
            // {"a":1,"template":"..."}. The leading comma needs an object that already has a
            // member.
            std::string hit = cell.payload.data.take();
            hit.pop_back();
            hit += fmt::format(",\"template\":{}}}", json_string(*http.template_text));
            cell.payload.data = std::move(hit);
            break;
          }
      // Only a newly minted node gets the origin cell; an endpoint that existed before keeps the
      // account of where it came from.
      node.cells.push_back(wrapper_origin_cell(cw));
    }
    ++c.minted;
    ++c.http;
    // Counted on top of http, so receiver calls are a subset of that number and not a separate
    // kind.
    if (s->receiver) ++c.receiver;
  }
}

// Collects every site of one new queue node before the node is written, because its CODE cell
// lists them together.
struct PendingQueue {
  graph::NodeId id = 0;
  NodeKind kind = NodeKind::QUEUE_PRODUCER;
  std::string topic;
  // The first wrapper to reach the node decides its confidence, broker and origin, even when later
  // sites come from another wrapper.
  size_t wrapper = 0;
  // Holds at least one line once the site loop is done, which the later calls to front() depend
  // on.
  std::vector<uint32_t> lines;
};

// Works in two steps: the site loop drops duplicates, gathers lines per node and prepares function
// edges, then the second loop writes each new node with its module edge. A node already in the
// record gets no new cells, only a missing function edge.
void mint_queues(FileWork& w, const std::vector<const WrapperSite*>& sites) {
  std::unordered_set<graph::NodeId> present;
  for (const auto& n : w.record.nodes) present.insert(n.id);
  // Holds the record's edges and then the new ones too, so the same from, to and category never
  // appears twice, however many sites lead to it.
  std::set<ex::EdgeKey> triples;
  for (const auto& e : w.record.edges) triples.insert({e.from, e.to, e.category});
  // Queue keys take the line as it is stored, without the added one that endpoint keys have.
  // Mixing the two conventions would let duplicates through.
  SiteKeys keys = queue_site_keys(w.record);
  std::vector<PendingQueue> pending;
  std::unordered_map<graph::NodeId, size_t> pending_at;
  std::vector<graph::Edge> fn_edges;
  for (const WrapperSite* s : sites) {
    // The second pass hands the same list to mint_queues and mint_entities, and each one skips the
    // other's outcomes.
    const auto* topic = std::get_if<SiteTopic>(&s->outcome);
    if (!topic) continue;
    const CompiledWrapper& cw = w.t.wrappers[s->wrapper];
    WrapperCounters& c = w.block(s->wrapper);
    bool producer = cw.kind == WrapperKind::queue_producer;
    NodeKind kind = producer ? NodeKind::QUEUE_PRODUCER : NodeKind::QUEUE_CONSUMER;
    // The prefix separates the two directions, so producing to and consuming from "orders" gives
    // two ids: queue_producer:orders and queue_consumer:orders.
    std::string qname = fmt::format("{}{}", producer ? "queue_producer:" : "queue_consumer:", topic->topic);
    graph::NodeId id = graph::node_id("code", w.repo, kind, qname);
    if (!keys.insert({id, s->line}).second) {
      ++c.duplicate;
      continue;
    }
    if (!present.contains(id)) {
      auto [at, fresh] = pending_at.try_emplace(id, pending.size());
      if (fresh) pending.push_back({id, kind, topic->topic, s->wrapper, {}});
      pending[at->second].lines.push_back(s->line);
    }
    // A site outside any function adds no function edge; a new node is still tied to the file by
    // its CONTAINS edge.
    if (auto fn = ms::enclosing_span(w.spans, s->line))
      if (auto edge = ex::enclosing_fn_edge(kind, id, *fn))
        if (triples.insert({edge->from, edge->to, edge->category}).second) {
          // The first site to yield this edge supplies its evidence; later sites in the same
          // function are stopped by the triple check.
          code_domain::set_evidence(*edge, wrapper_evidence(cw, w.path, s->line));
          fn_edges.push_back(std::move(*edge));
        }
    ++c.minted;
    // The conditional yields a reference to one of the two counters, so the increment changes the
    // block itself.
    ++(producer ? c.queue_producer : c.queue_consumer);
  }
  // Escaped once here because site_entries_json inserts the path as given.
  std::string escaped = ex::json_escape(w.path);
  for (auto& p : pending) {
    const CompiledWrapper& cw = w.t.wrappers[p.wrapper];
    const auto& broker = decl_of(cw).broker;
    // With 20 lines only the first 16 appear, in the order the sites were met.
    std::string entries = fmt::format("{}", fmt::join(site_entries_json(escaped, p.lines, kSiteLimit), ","));
    // A declared broker is kept as written in framework and lower-cased in family, so "MyBus"
    // gives family "mybus". Without a broker the framework is the fixed word "wrapper" and there
    // is no family member.
    std::string sites_cell =
        broker ? fmt::format("{{\"framework\":\"{}\",\"family\":\"{}\",\"sites\":[{}]}}", ex::json_escape(*broker),
                             ex::json_escape(text::ascii_lowered(*broker)), entries)
               : fmt::format("{{\"framework\":\"wrapper\",\"sites\":[{}]}}", entries);
    // Has to be spelled exactly as in the site loop, since the node's id was computed from that
    // string.
    std::string qname = fmt::format("{}{}", p.kind == NodeKind::QUEUE_PRODUCER ? "queue_producer:" : "queue_consumer:",
                                    p.topic);
    graph::Node node{p.id, w.repo, wrapper_confidence(cw), {}};
    node.cells.push_back(ms::location_json(w.path, p.lines.front()));
    node.cells.push_back(graph::json_cell(graph::CellType::CODE, std::move(sites_cell)));
    node.cells.push_back(wrapper_origin_cell(cw));
    graph::define(w.out.nav, p.id, p.topic, qname, p.kind, w.module);
    w.out.nodes.push_back(std::move(node));
    // The module edge is added only with a new node and has Medium confidence whatever the
    // wrapper's own confidence is.
    if (triples.insert({w.module, p.id, graph::EdgeCategory::CONTAINS}).second) {
      graph::Edge contains{w.module, p.id, graph::EdgeCategory::CONTAINS, graph::Confidence::Medium, {}};
      code_domain::set_evidence(contains, wrapper_evidence(cw, w.path, p.lines.front()));
      w.out.edges.push_back(std::move(contains));
    }
  }
  // Function edges follow the CONTAINS edges, which keeps the edge order fixed for the same input.
  for (auto& e : fn_edges) w.out.edges.push_back(std::move(e));
}

// Links the calling function, or the module, to each data entity and creates the entity node on
// first use. It has to run after mint_queues because it also reads the nodes that step put in the
// output.
void mint_entities(FileWork& w, const std::vector<const WrapperSite*>& sites) {
  std::unordered_set<graph::NodeId> present;
  for (const auto& n : w.record.nodes) present.insert(n.id);
  for (const auto& n : w.out.nodes) present.insert(n.id);
  // The key has no line, unlike the other two kinds: two uses of one entity in the same function
  // make one edge, and the second counts as a duplicate.
  std::set<std::pair<graph::NodeId, graph::NodeId>> keys;
  for (const auto& e : w.record.edges)
    if (e.category == graph::EdgeCategory::ACCESSES_DATA) keys.insert({e.from, e.to});
  for (const WrapperSite* s : sites) {
    const auto* entity = std::get_if<SiteEntity>(&s->outcome);
    if (!entity) continue;
    const CompiledWrapper& cw = w.t.wrappers[s->wrapper];
    WrapperCounters& c = w.block(s->wrapper);
    auto flavor = overlay::flavor_name(decl_of(cw));
    // The flavor is part of the entity's id, so without one no node can be named and the site is
    // counted as invalid.
    if (!flavor) {
      ++c.skipped_invalid;
      continue;
    }
    // A flavor "x" and an entity "users" give data_entity:x:users, so the same name under two
    // flavors stays two nodes.
    std::string qname = fmt::format("data_entity:{}:{}", *flavor, entity->name);
    graph::NodeId id = graph::node_id("code", w.repo, NodeKind::DATA_ENTITY, qname);
    graph::NodeId accessor = w.caller(s->line);
    if (!keys.insert({accessor, id}).second) {
      ++c.duplicate;
      continue;
    }
    // Inserting while testing means a second function that uses the entity adds an edge but no
    // second node.
    if (present.insert(id).second) {
      graph::Node node{id, w.repo, wrapper_confidence(cw), {}};
      node.cells.push_back(ms::location_json(w.path, s->line));
      node.cells.push_back(wrapper_origin_cell(cw));
      graph::define(w.out.nav, id, entity->name, qname, NodeKind::DATA_ENTITY, w.module);
      w.out.nodes.push_back(std::move(node));
    }
    // The edge's confidence comes from the wrapper at this site, which may differ from the one
    // that first created the node.
    graph::Edge edge{accessor, id, graph::EdgeCategory::ACCESSES_DATA, wrapper_confidence(cw), {}};
    code_domain::set_evidence(edge, wrapper_evidence(cw, w.path, s->line));
    w.out.edges.push_back(std::move(edge));
    ++c.minted;
    ++c.data_entity;
  }
}

}  // namespace

// Only an overlay stanza with an origin other than HUMAN is rated Weak; human stanzas and inferred
// wrappers are both Medium.
graph::Confidence wrapper_confidence(const CompiledWrapper& w) {
  if (const auto* h = std::get_if<WrapperHeader>(&w.source))
    return h->stanza->origin == overlay::Origin::HUMAN ? graph::Confidence::Medium : graph::Confidence::Weak;
  return graph::Confidence::Medium;
}

// Names the rule behind an edge: an overlay stanza by its ordinal, such as wrapper#3, and an
// inferred wrapper by the call it stands for. The line is stored as passed, with no shift to
// one-based.
code_domain::Evidence wrapper_evidence(const CompiledWrapper& w, std::string_view path, uint32_t line) {
  code_domain::Evidence ev;
  if (const auto* h = std::get_if<WrapperHeader>(&w.source)) {
    ev.emitter = "overlay:wrapper";
    ev.rule = fmt::format("wrapper#{}", h->ordinal);
  } else {
    ev.emitter = "pass:inferred_wrapper";
    ev.rule = fmt::format("inferred:{}", decl_of(w).call);
  }
  ev.file = std::string(path);
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  return ev;
}

// The overlay form is built from fixed words and a number and needs no escaping. The inferred form
// contains a call name and a path, so both go through json_string.
graph::Cell wrapper_origin_cell(const CompiledWrapper& w) {
  if (const auto* h = std::get_if<WrapperHeader>(&w.source)) {
    const char* provenance = h->stanza->origin == overlay::Origin::HUMAN ? "overlay:human" : "overlay:llm";
    return graph::json_cell(graph::CellType::ORIGIN,
                            fmt::format("{{\"provenance\":\"{}\",\"rule\":\"wrapper#{}\"}}", provenance, h->ordinal));
  }
  // std::get throws if the source holds neither a header nor an inferred wrapper, so a new kind of
  // source needs its own branch here.
  const auto& inf = std::get<InferredWrapper>(w.source);
  // The definition line is shown one-based: def_line 41 in a file a/b appears as "a/b:42".
  return graph::json_cell(
      graph::CellType::ORIGIN,
      fmt::format("{{\"provenance\":\"inferred:wrapper\",\"rule\":{},\"def\":{}}}",
                  json_string(fmt::format("inferred:{}", inf.decl.call)),
                  json_string(fmt::format("{}:{}", inf.def_path, uint64_t(inf.def_line) + 1))));
}

// Runs one pass over the table's files: it finds each file's record, builds the facts in a guarded
// call and commits them only on success. Files are handled one after another, which the counter
// handling relies on.
void apply_wrappers(WrapperTable& t, WrapperPass pass, LanguageGroups& groups,
                    const std::vector<WalkedFile>& files, graph::RepoId repo,
                    CollidingFiles& colliding, std::vector<std::string>& errors) {
  // Records by (language, MODULE id), built once per pass; the first record keeps a key.
  std::map<std::string, std::unordered_map<graph::NodeId, size_t>, std::less<>> by_module;
  for (const auto& fs : t.files) {
    if (by_module.contains(fs.language)) continue;
    // The entry is created even if the language has no group, so the later lookup finds an empty
    // index.
    auto& index = by_module[fs.language];
    // Stores positions, keyed by the id of each record's first node, which is expected to be the
    // MODULE node. Minted nodes are appended at the end, so that first node stays in place.
    if (auto g = groups.find(fs.language); g != groups.end())
      for (size_t i = 0; i < g->second.size(); ++i)
        if (!g->second[i].nodes.empty()) index.try_emplace(g->second[i].nodes.front().id, i);
  }
  for (const auto& fs : t.files) {
    std::vector<const WrapperSite*> selected;
    for (const auto& s : fs.sites)
      if (in_pass(t, s, pass)) selected.push_back(&s);
    if (selected.empty() || fs.file >= files.size()) continue;
    const WalkedFile& f = files[fs.file];
    // This id must come out equal to the first node's id in the file's record, or the lookup below
    // fails.
    graph::NodeId module = parallel::file_module_id(repo, colliding(), f.path);
    auto group = groups.find(fs.language);
    const auto& index = by_module[fs.language];
    auto at = index.find(module);
    if (group == groups.end() || at == index.end()) {
      // With no record there is nowhere to put the facts, so each selected site counts as invalid,
      // directly in the table because no FileWork exists yet.
      for (const WrapperSite* s : selected) ++block_of(t, s->wrapper).skipped_invalid;
      continue;
    }
    graph::FileParse& record = group->second[at->second];
    auto done = parallel::par_item([&] {
      // The values are matched to FileWork's members by position, so reordering those members
      // requires the same change here. The empty braces are the output being built.
      FileWork w{t, record, f.path, module, repo, ms::function_spans(record.nodes, record.nav), {}, t.declared, t.inferred};
      if (pass == WrapperPass::first) {
        mint_http(w, selected);
      } else {
        mint_queues(w, selected);
        mint_entities(w, selected);
      }
      return std::make_tuple(std::move(w.out), w.declared, w.inferred);
    });
    // Nothing has been written to the record or the counters at this point, so the file can be
    // skipped and the loop goes on with the next one.
    if (done.panicked()) {
      errors.push_back(fmt::format("{}: PANIC (overlay wrappers)", f.path));
      continue;
    }
    auto& [out, declared, inferred] = *done.value;
    // Plain assignment is right because the copies began at the current totals: 5 before and 2
    // minted here gives 7. Running files side by side would lose counts.
    t.declared = declared;
    t.inferred = inferred;
    graph::merge_from(record.nav, std::move(out.nav));
    for (auto& e : out.edges) record.edges.push_back(std::move(e));
    append_minted_nodes(record, std::move(out.nodes), fs.language);
  }
}

// The overlay line appears whenever the table has an overlay, even if every count is zero, while
// the inferred line appears only when inference found or skipped something.
std::vector<std::string> report_wrappers(const WrapperTable& t, std::string_view repo_label) {
  std::vector<std::string> lines;
  if (t.overlay) {
    const auto& c = t.declared;
    lines.push_back(fmt::format(
        "[overlay] wrappers repo={} stanzas={} sites={} minted={} duplicate={} skipped_nonliteral={} "
        "skipped_comment={} skipped_invalid={} (http={} queue_producer={} queue_consumer={} data_entity={} "
        "receiver={})",
        repo_label, c.stanzas, c.sites, c.minted, c.duplicate, c.skipped_nonliteral, c.skipped_comment,
        c.skipped_invalid, c.http, c.queue_producer, c.queue_consumer, c.data_entity, c.receiver));
  }
  const auto& i = t.inference;
  // shadowed_by_overlay is printed but does not take part in this test.
  if (i.wrappers + i.skipped_ambiguous + i.skipped_unparsed != 0) {
    const auto& c = t.inferred;
    lines.push_back(fmt::format(
        "[wrappers] inferred repo={} wrappers={} (direct={} forwarding={}) sites={} minted={} duplicate={} "
        "skipped_nonliteral={} skipped_comment={} skipped_invalid={} shadowed_by_overlay={} "
        "skipped_ambiguous={} skipped_unparsed={}",
        repo_label, i.wrappers, i.direct, i.forwarding, c.sites, c.minted, c.duplicate, c.skipped_nonliteral,
        c.skipped_comment, c.skipped_invalid, i.shadowed_by_overlay, i.skipped_ambiguous, i.skipped_unparsed));
  }
  return lines;
}

}  // namespace vesk::engine::build::grafts
