// Per-language graph builds: the frame every language shares (census of unstamped edges,
// receiver counter, build evidence, heritage and evidence-line counts) around the language's
// sequence. The sequences' core and binders belong to the graph library.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "build/lang_build.hpp"
#include "vesk/engine/receiver_count.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/imports.hpp"

namespace vesk::engine::build {
namespace {

thread_local uint64_t t_recv_counter = 0;

bool has_evidence(const graph::Edge& e) {
  return graph::find_cell(e.cells, graph::CellType::EVIDENCE) != nullptr;
}


// The binders of call binding; entries stay null until that library is linked, and every
// sequence keeps their places so they slot in unchanged.
constexpr graph::CallBindHooks kCallBinders{};

// Includes written with angle brackets ("<vector>"), counted before assembly consumes the files.
uint64_t angle_includes(const std::vector<graph::FileParse>& files) {
  uint64_t n = 0;
  for (const auto& f : files)
    for (const auto& stmt : f.imports)
      if (const auto* m = std::get_if<graph::ImportModule>(&stmt.target))
        n += !m->path.empty() && m->path.front() == '<';
  return n;
}

enum class StemStep : uint8_t { WithIndex, None };

// The core, the module index, import binding and the call binders, in the order every
// non-generic sequence runs them. Import binding of each language (alias-aware for
// TypeScript, file imports for Swift and the default, includes for C/C++) goes between the
// index and the same-stem line once it is linked; until then imports stay unbound.
graph::RepoGraph bound_sequence(LangGraphItem& item, StemStep stem) {
  auto built = graph::build_repo_graph(item.repo, std::move(item.files));
  graph::RepoGraph& g = built.graph;
  if (stem == StemStep::WithIndex) {
    graph::StemIndex index = graph::build_module_index(g);
    graph::log_same_stem_picks(index);
  }
  graph::CallBindStats stats;
  if (kCallBinders.bind_calls) kCallBinders.bind_calls(g, built.calls, stats);
  if (kCallBinders.post_bind_pass) kCallBinders.post_bind_pass(g, built.unresolved, stats);
  if (kCallBinders.method_level_implements) kCallBinders.method_level_implements(g);
  graph::log_call_evidence_counts(stats);
  // What no binder took stays for the later passes.
  g.calls = std::move(built.calls);
  g.unresolved = std::move(built.unresolved);
  return std::move(g);
}

// The language's own sequence. Go and Rust have dedicated builders of their own that are not
// linked yet; they take the default sequence meanwhile, which still yields structure.
graph::RepoGraph run_sequence(LangGraphItem& item) {
  using graph::Language;
  switch (graph::language_from_name(item.language).value_or(Language::TYPESCRIPT)) {
    case Language::PHP:
    case Language::JAVA:
    case Language::PYTHON:
    case Language::KOTLIN:
    case Language::CSHARP:
    case Language::ELIXIR:
    case Language::SCALA:
    case Language::CLOJURE:
      return graph::build_generic(item.repo, std::move(item.files), kCallBinders);
    case Language::RUBY:
      return graph::build_ruby(item.repo, std::move(item.files), kCallBinders);
    case Language::C_CPP: {
      // No module index and no same-stem line for C/C++: its includes keep their extensions.
      uint64_t angle = angle_includes(item.files);
      graph::RepoGraph g = bound_sequence(item, StemStep::None);
      // Include roots and the include binder come with the grafts; until then none is bound.
      size_t roots = item.include_roots ? item.include_roots->size() : 0;
      log_line(fmt::format("[c-includes] search roots={} (compile_commands={} cmake={} "
                           "conventional={}) angle={} bound_via_roots={} repo={}",
                           roots, 0, 0, 0, angle, 0, item.root_text));
      return g;
    }
    default:
      // Document groups ("yaml", "json", ...) take the default sequence too.
      return bound_sequence(item, StemStep::WithIndex);
  }
}

LangGraphOutcome build_framed(LangGraphItem&& item) {
  EdgeCensus census = census_unstamped_edges(item.files);
  recv_counter_reset();
  graph::RepoGraph g = run_sequence(item);
  LangGraphOutcome out;
  out.language = item.language;
  out.receiver_calls = recv_counter_take();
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

void recv_counter_reset() { t_recv_counter = 0; }
void recv_counter_bump() { ++t_recv_counter; }
uint64_t recv_counter_take() { return std::exchange(t_recv_counter, 0); }

size_t EdgeKeyHash::operator()(const EdgeKey& k) const {
  return std::hash<uint64_t>{}(k.from * 31 + k.to * 7 + graph::id(k.category));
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

EvidenceLineCounts evidence_line_counts(const graph::RepoGraph& g) {
  using graph::NodeKind;
  static const graph::NodeKind kChannelKinds[] = {
      graph::NodeKind::ENDPOINT,       graph::NodeKind::GRPC_CLIENT,
      graph::NodeKind::QUEUE_CONSUMER, graph::NodeKind::QUEUE_PRODUCER,
      graph::NodeKind::GRAPHQL_OPERATION, graph::NodeKind::WS_CLIENT,
      graph::NodeKind::EVENT_EMITTER,  graph::NodeKind::CLI_INVOCATION,
      graph::NodeKind::RPC_CALL};
  EvidenceLineCounts c;
  for (const auto& e : g.edges) {
    auto ev = code_domain::evidence_of(e.cells);
    bool site = ev && ev->basis == code_domain::EvidenceBasis::site;
    if (e.category == graph::EdgeCategory::IMPORTS) {
      c.imports += 1;
      c.imports_site += site;
    } else if (e.category == graph::EdgeCategory::CALLS) {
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

HeritageCounts heritage_counts(std::string_view lang, const graph::RepoGraph& g) {
  HeritageCounts h{std::string(lang), 0, 0};
  auto inherits = graph::EdgeCategory::INHERITS_FROM;
  auto implements = graph::EdgeCategory::IMPLEMENTS;
  if (!g.nav.kinds.empty())
    for (const auto& e : g.edges) {
      if (e.category != inherits && e.category != implements) continue;
      if (!g.nav.kinds.contains(e.to)) continue;
      auto from = g.nav.kinds.find(e.from);
      if (from == g.nav.kinds.end() || from->second != graph::NodeKind::METHOD)
        ++h.refs_bound;
    }
  for (const auto& u : g.unresolved)
    if (u.category == inherits || u.category == implements) ++h.unresolved;
  return h;
}

LangGraphOutcome build_lang_graph(LangGraphItem&& item) { return build_framed(std::move(item)); }

}  // namespace vesk::engine::build
