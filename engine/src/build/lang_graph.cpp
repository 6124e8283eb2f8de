// Per-language graph builds: the frame every language shares (census of unstamped edges,
// receiver counter, build evidence, heritage and evidence-line counts) around the language's
// sequence. The sequences' core and binders belong to the graph library; until it is linked
// every language runs the stand-in core, which assembles the files without binding.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "build/lang_build.hpp"
#include "standin/standin.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"
#ifdef VESK_HAVE_GRAPH_CORE
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/imports.hpp"
#endif

namespace vesk::engine::build {
namespace {

thread_local uint64_t t_recv_counter = 0;

struct EdgeKey {
  graph::NodeId from, to;
  uint32_t category;
  bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const {
    return std::hash<uint64_t>{}(k.from * 31 + k.to * 7 + k.category);
  }
};
using EdgeCensus = std::unordered_map<EdgeKey, uint64_t, EdgeKeyHash>;

bool has_evidence(const graph::Edge& e) {
  return graph::find_cell(e.cells, graph::CellType::EVIDENCE) != nullptr;
}

EdgeCensus census_unstamped_edges(const std::vector<graph::FileParse>& files) {
  EdgeCensus c;
  for (const auto& f : files)
    for (const auto& e : f.edges)
      if (!has_evidence(e)) c[{e.from, e.to, e.category}] += 1;
  return c;
}

void stamp_build_evidence(std::vector<graph::Edge>& edges, EdgeCensus census) {
  code_domain::Evidence ev;
  ev.emitter = "graph:build";
  graph::Cell cell = code_domain::to_cell(ev);
  for (auto& e : edges) {
    if (has_evidence(e)) continue;
    if (!census.empty()) {
      auto it = census.find({e.from, e.to, e.category});
      if (it != census.end() && it->second > 0) {
        it->second -= 1;
        continue;
      }
    }
    e.cells.push_back(cell);
  }
}

HeritageCounts heritage_counts(std::string_view lang, const graph::RepoGraph& g) {
  HeritageCounts h{std::string(lang), 0, 0};
  auto inherits = graph::id(graph::EdgeCategory::INHERITS_FROM);
  auto implements = graph::id(graph::EdgeCategory::IMPLEMENTS);
  if (!g.nav.kinds.empty())
    for (const auto& e : g.edges) {
      if (e.category != inherits && e.category != implements) continue;
      if (!g.nav.kinds.contains(e.to)) continue;
      auto from = g.nav.kinds.find(e.from);
      if (from == g.nav.kinds.end() || from->second != graph::id(graph::NodeKind::METHOD))
        ++h.refs_bound;
    }
  for (const auto& u : g.unresolved)
    if (u.category == inherits || u.category == implements) ++h.unresolved;
  return h;
}

struct EvidenceLineCounts {
  uint64_t calls = 0, calls_site = 0, imports = 0, imports_site = 0, refs = 0, refs_site = 0;
};

EvidenceLineCounts evidence_line_counts(const graph::RepoGraph& g) {
  using graph::NodeKind;
  static const uint32_t kChannelKinds[] = {
      graph::id(NodeKind::ENDPOINT),       graph::id(NodeKind::GRPC_CLIENT),
      graph::id(NodeKind::QUEUE_CONSUMER), graph::id(NodeKind::QUEUE_PRODUCER),
      graph::id(NodeKind::GRAPHQL_OPERATION), graph::id(NodeKind::WS_CLIENT),
      graph::id(NodeKind::EVENT_EMITTER),  graph::id(NodeKind::CLI_INVOCATION),
      graph::id(NodeKind::RPC_CALL)};
  EvidenceLineCounts c;
  for (const auto& e : g.edges) {
    auto ev = code_domain::evidence_of(e.cells);
    bool site = ev && ev->basis == code_domain::EvidenceBasis::site;
    if (e.category == graph::id(graph::EdgeCategory::IMPORTS)) {
      c.imports += 1;
      c.imports_site += site;
    } else if (e.category == graph::id(graph::EdgeCategory::CALLS)) {
      auto k = g.nav.kinds.find(e.to);
      if (k != g.nav.kinds.end() &&
          std::find(std::begin(kChannelKinds), std::end(kChannelKinds), k->second) !=
              std::end(kChannelKinds))
        continue;
      c.calls += 1;
      c.calls_site += site;
    } else if (ev) {
      bool counted = ev->emitter == "graph:nav" || ev->emitter == "graph:refs" ||
                     (ev->emitter == "graph:go_packages" &&
                      (ev->rule == "embed_package" || ev->rule == "embed_import")) ||
                     (ev->emitter == "graph:rust_paths" && ev->rule == "enum_variant");
      if (counted) {
        c.refs += 1;
        c.refs_site += site;
      }
    }
  }
  return c;
}

bool is_generic_language(std::string_view l) {
  return l == "php" || l == "java" || l == "python" || l == "kotlin" || l == "csharp" ||
         l == "elixir" || l == "scala" || l == "clojure";
}

// The language's own sequence of core and binders. Languages whose dedicated builders
// (Go packages, Rust paths, Swift and C/C++ scopes, TypeScript import binding) are not linked
// yet take the core with its module index, which still yields structure.
graph::RepoGraph run_sequence(LangGraphItem& item) {
#ifdef VESK_HAVE_GRAPH_CORE
  if (is_generic_language(item.language))
    return graph::build_generic(item.repo, std::move(item.files));
  if (item.language == "ruby") return graph::build_ruby(item.repo, std::move(item.files));
  auto built = graph::build_repo_graph(item.repo, std::move(item.files));
  graph::StemIndex index = graph::build_module_index(built.graph);
  graph::log_same_stem_picks(index);
  built.graph.calls = std::move(built.calls);
  built.graph.unresolved = std::move(built.unresolved);
  return std::move(built.graph);
#else
  return standin::build_repo_graph(item.repo, std::move(item.files));
#endif
}

LangGraphOutcome build_framed(LangGraphItem&& item) {
  EdgeCensus census = census_unstamped_edges(item.files);
  t_recv_counter = 0;
  graph::RepoGraph g = run_sequence(item);
  LangGraphOutcome out;
  out.language = item.language;
  out.receiver_calls = std::exchange(t_recv_counter, 0);
  stamp_build_evidence(g.edges, std::move(census));
  out.heritage = heritage_counts(item.language, g);
  auto c = evidence_line_counts(g);
  if (c.calls + c.imports + c.refs)
    log_line(fmt::format("[evidence-lines] lang={} calls={} site={} imports={} site={} refs={} site={}",
                         item.language, c.calls, c.calls_site, c.imports, c.imports_site, c.refs,
                         c.refs_site));
  out.graph = std::move(g);
  return out;
}

}  // namespace

LangGraphOutcome build_ts_graph(LangGraphItem&& item) { return build_framed(std::move(item)); }
LangGraphOutcome build_lang_graph(LangGraphItem&& item) { return build_framed(std::move(item)); }

}  // namespace vesk::engine::build
