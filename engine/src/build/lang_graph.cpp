// Per-language graph builds: the frame every language shares (census of unstamped edges,
// build evidence, heritage and evidence-line counts, the sequence's lines and binder counts)
// around the language's sequence. The sequences are the graph library's table
// (vesk/graph/build/lang_graphs.hpp).
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "build/lang_build.hpp"
#include "extract/stamp.hpp"
#include "passes/evidence_read.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/engine/import_paths.hpp"

namespace vesk::engine::build {
namespace {

bool has_evidence(const graph::Edge& e) {
  return graph::find_cell(e.cells, graph::CellType::EVIDENCE) != nullptr;
}

void run_on_pool(size_t n, const std::function<void(size_t)>& job) { parallel::run_indexed(n, job); }

void bind_calls(graph::RepoGraph& g, std::vector<graph::CallSite>& calls,
                graph::CallBindStats& stats, std::vector<std::string>& lines) {
  graph::calls::bind_calls(g, calls, stats, lines, nullptr, run_on_pool);
}
void bind_calls_with_hook(graph::RepoGraph& g, std::vector<graph::CallSite>& calls,
                          graph::CallBindStats& stats, std::vector<std::string>& lines,
                          const graph::CallBindHook& hook) {
  graph::calls::bind_calls(g, calls, stats, lines, &hook, run_on_pool);
}
void post_bind_pass(graph::RepoGraph& g, std::vector<graph::UnresolvedRef>& refs,
                    graph::CallBindStats& stats, std::vector<std::string>& lines) {
  graph::calls::post_bind_pass(g, refs, stats, lines, run_on_pool);
}
void method_level_implements(graph::RepoGraph& g, std::vector<std::string>& lines) {
  graph::calls::method_level_implements(g, lines);
}
void inherited_calls(graph::RepoGraph& g, std::vector<graph::CallSite>& calls,
                     std::vector<std::string>& lines, std::string_view tag) {
  graph::calls::InheritStats stats;
  graph::calls::inherited_method_calls(g, calls, stats);
  graph::calls::abstract_override_implements(g, stats);
  if (auto line = graph::calls::inherit_report(tag, stats)) lines.push_back(std::move(*line));
}

// The binders of call binding, in the places every sequence keeps for them, and the pool.
constexpr graph::CallBindHooks kCallBinders{bind_calls,           bind_calls_with_hook,
                                            post_bind_pass,       method_level_implements,
                                            inherited_calls,      run_on_pool,
                                            return_block_pages};

// The TypeScript resolver's context: the tsconfig aliases and the module names of the group.
struct TsResolveContext {
  const std::vector<TsAliasGroup>* groups = nullptr;
  std::unordered_set<std::string> modules;
};

// A specifier naming a folder reaches its index file ("./client" is "client/index.ts"),
// tried after the file itself as the module resolution of the language does.
std::optional<std::string> resolve_ts_import(const void* state, std::string_view importer,
                                             std::string_view text) {
  const auto& ctx = *static_cast<const TsResolveContext*>(state);
  auto name = parallel::resolve_relative_import(
      importer, text, ctx.groups ? std::span<const TsAliasGroup>(*ctx.groups) : std::span<const TsAliasGroup>{});
  if (!name || ctx.modules.empty() || ctx.modules.contains(*name)) return name;
  for (std::string_view index : {"index", "index.d"}) {
    std::string folder = fmt::format("{}::{}", *name, index);
    if (ctx.modules.contains(folder)) return folder;
  }
  return name;
}
std::optional<std::string> resolve_path_import(const void*, std::string_view importer,
                                               std::string_view text) {
  return parallel::resolve_file_import(importer, text);
}

// The C/C++ include resolver's context: the search roots, the module names of the group's
// files and how many includes were answered through a root.
struct IncludeResolveContext {
  std::span<const std::string> roots;
  std::unordered_set<std::string> modules;
  uint64_t bound_via_roots = 0;
};

// How many leading folders a root ("a/b/include") shares with an includer's module name
// ("a::b::src::x.cc").
size_t root_shares(std::string_view root, std::string_view includer) {
  size_t shared = 0;
  while (!root.empty() && !includer.empty()) {
    const size_t r = root.find('/'), i = includer.find("::");
    if (root.substr(0, r) != includer.substr(0, i)) break;
    ++shared;
    if (r == std::string_view::npos || i == std::string_view::npos) break;
    root.remove_prefix(r + 1), includer.remove_prefix(i + 2);
  }
  return shared;
}

// The root joined with the include text, as a module name, when the repository has that
// module; ".." climbing above the repository gives nothing for that root. Of several roots
// that have it (a tree held twice), the one sharing the most leading folders with the
// includer, the first of those in root order.
std::optional<std::string> include_under_roots(IncludeResolveContext& ctx, std::string_view includer,
                                               std::string_view text) {
  if (text.empty() || text.front() == '/' || text.front() == '\\') return std::nullopt;
  std::optional<std::string> best;
  size_t best_shared = 0;
  for (const auto& root : ctx.roots) {
    const size_t shared = root_shares(root, includer);
    if (best && shared <= best_shared) continue;
    auto joined = c_includes::join_normalized(root, text);
    if (!joined || joined->empty()) continue;
    std::string name;
    for (char c : *joined)
      if (c == '/')
        name += "::";
      else
        name += c;
    if (ctx.modules.contains(name)) best = std::move(name), best_shared = shared;
  }
  if (best) ++ctx.bound_via_roots;
  return best;
}

// `<x.h>` through the search roots only; `"x.h"` beside the includer first, then through the
// roots, else the relative name even when no module has it.
std::optional<std::string> resolve_c_include(const void* state, std::string_view importer,
                                             std::string_view text) {
  auto& ctx = *static_cast<IncludeResolveContext*>(const_cast<void*>(state));
  text = vesk::text::trim(text);
  if (text.starts_with("<")) {
    std::string_view inner = text.substr(1);
    if (inner.ends_with(">")) inner.remove_suffix(1);
    return include_under_roots(ctx, importer, inner);
  }
  std::string_view bare = text;
  while (!bare.empty() && bare.front() == '"') bare.remove_prefix(1);
  while (!bare.empty() && bare.back() == '"') bare.remove_suffix(1);
  auto relative = parallel::resolve_relative_include(importer, bare);
  if (relative && ctx.modules.contains(*relative)) return relative;
  if (auto via_root = include_under_roots(ctx, importer, bare)) return via_root;
  return relative;
}

// The front-end family resolves specifiers with the tsconfig aliases, C and C++ includes go
// through the include search roots; every other build that binds through a resolver reads its
// import texts as relative file paths.
graph::ImportResolver import_resolver(const LangGraphItem& item, IncludeResolveContext& includes,
                                     TsResolveContext& ts) {
  if (item.language == "typescript") return {&ts, resolve_ts_import};
  if (item.language == "c_cpp") return {&includes, resolve_c_include};
  return {nullptr, resolve_path_import};
}

// The language's own sequence from the graph library's table; document groups and languages
// without a row take its default sequence.
// The qnames of the group's MODULE nodes and the number of its includes written in angle
// brackets. Each file's tables are read on their own, in chunks of files on the pool.
struct GroupModules {
  std::unordered_set<std::string> names;
  uint64_t angle = 0;
};
GroupModules group_modules(const std::vector<graph::FileParse>& files) {
  constexpr size_t kChunk = 64;
  std::vector<std::vector<const std::string*>> found((files.size() + kChunk - 1) / kChunk);
  std::vector<uint64_t> angles(found.size(), 0);
  parallel::run_indexed(found.size(), [&](size_t part) {
    for (size_t i = part * kChunk; i < std::min(files.size(), (part + 1) * kChunk); ++i) {
      const graph::FileParse& f = files[i];
      for (const auto& [id, kind] : f.nav.kinds)
        if (kind == graph::NodeKind::MODULE)
          if (const std::string* q = graph::qname_of(f.nav, id)) found[part].push_back(q);
      for (const auto& stmt : f.imports)
        if (const auto* m = std::get_if<graph::ImportModule>(&stmt.target))
          angles[part] += !m->path.empty() && m->path.front() == '<';
    }
  });
  GroupModules out;
  size_t n = 0;
  for (const auto& part : found) n += part.size();
  out.names.reserve(n);
  for (size_t part = 0; part < found.size(); ++part) {
    for (const std::string* q : found[part]) out.names.insert(*q);
    out.angle += angles[part];
  }
  return out;
}

graph::RepoGraph run_sequence(LangGraphItem& item, graph::BuildNotes& notes) {
  IncludeResolveContext includes;
  TsResolveContext ts{item.ts_aliases, {}};
  if (item.language == "typescript") ts.modules = group_modules(item.files).names;
  uint64_t angle = 0;
  const bool c_cpp = item.language == "c_cpp";
  if (c_cpp) {
    if (item.include_roots) includes.roots = item.include_roots->roots;
    GroupModules modules = group_modules(item.files);
    includes.modules = std::move(modules.names);
    angle = modules.angle;
  }
  graph::LangGraphInput in{item.repo, std::move(item.files), kCallBinders, item.root_text,
                           import_resolver(item, includes, ts)};
  if (item.language == "python" && item.python_roots) in.import_roots = *item.python_roots;
  if (item.language == "go" && item.go_module_dirs) in.import_roots = *item.go_module_dirs;
  if (c_cpp && item.include_roots) in.c_build_folders = item.include_roots->build_folders;
  if (item.language == "python") {
    // Only the path's text: nothing is read.
    std::error_code ec;
    auto dir = std::filesystem::absolute(std::filesystem::path(item.root_text), ec).lexically_normal();
    if (!ec && !dir.has_filename()) dir = dir.parent_path();
    if (!ec) in.root_folder = dir.filename().string();
  }
  if (item.language == "rust" && item.crates)
    for (const CargoCrate& c : *item.crates)
      in.crates.push_back(graph::CargoCrate{c.name, c.dir_module, c.bins, c.lib});
  auto g = graph::build_language_graph(graph::language_from_name(item.language), std::move(in), notes);
  if (c_cpp) {
    const c_includes::IncludeRoots none;
    const auto& r = item.include_roots ? *item.include_roots : none;
    notes.lines.push_back(fmt::format(
        "[c-includes] search roots={} (compile_commands={} cmake={} conventional={}) angle={} "
        "bound_via_roots={} repo={}",
        r.roots.size(), r.compile_commands, r.cmake, r.conventional, angle, includes.bound_via_roots,
        item.root_text));
  }
  return g;
}

LangGraphOutcome build_framed(LangGraphItem&& item) {
  EdgeCensus census = census_unstamped_edges(item.files);
  graph::BuildNotes notes;
  graph::RepoGraph g = run_sequence(item, notes);
  LangGraphOutcome out;
  out.language = item.language;
  // Calls bound through the declared type of their receiver: the binders' receiver_type count.
  out.receiver_calls = notes.stats.counts[5];
  stamp_build_evidence(g.edges, std::move(census));
  out.heritage = heritage_counts(item.language, g);
  auto c = evidence_line_counts(g);
  if (c.calls + c.imports + c.refs)
    notes.lines.push_back(fmt::format("[evidence-lines] lang={} calls={} site={} imports={} site={} refs={} site={}",
                         item.language, c.calls, c.calls_site, c.imports, c.imports_site, c.refs,
                         c.refs_site));
  out.graph = std::move(g);
  out.lines = std::move(notes.lines);
  out.losses = std::move(notes.losses);
  return out;
}

}  // namespace

size_t EdgeKeyHash::operator()(const EdgeKey& k) const {
  return std::hash<uint64_t>{}(k.from * 31 + k.to * 7 + graph::id(k.category));
}

namespace {
// The references the evidence-line figures count: what the reference binders stamp.
bool counted_ref(std::string_view emitter, std::optional<std::string_view> rule) {
  return emitter == "graph:nav" || emitter == "graph:refs" ||
         (emitter == "graph:go_packages" && (rule == "embed_package" || rule == "embed_import")) ||
         (emitter == "graph:rust_paths" && rule == "enum_variant");
}

// The same marks: the same kind and the very same bytes in memory, or records of one head
// (the marks read no line).
bool same_text(const graph::Cell& a, const graph::Cell& b) {
  auto ra = a.payload.data.evidence_record(), rb = b.payload.data.evidence_record();
  if (ra || rb) return ra && rb && ra->head == rb->head && a.payload.kind == b.payload.kind;
  std::string_view x = a.payload.data.view(), y = b.payload.data.view();
  return a.payload.kind == b.payload.kind && x.data() == y.data() && x.size() == y.size();
}

// `cell` is the first EVIDENCE cell of `cells`.
EvidenceMarks marks_of(const graph::Cell& cell, std::span<const graph::Cell> cells) {
  // Nearly every cell is in the writer's plain form: read as views into the cell, with no
  // copy and no write-back; any other form takes the full reader.
  if (auto t = passes::read_plain_evidence(cell))
    return {t->basis == code_domain::EvidenceBasis::site, counted_ref(t->emitter, t->rule)};
  auto ev = passes::read_edge_evidence(cells);
  if (!ev) return {};
  return {ev->basis == code_domain::EvidenceBasis::site, counted_ref(ev->emitter, ev->rule)};
}

}  // namespace

EvidenceMarks evidence_marks(std::span<const graph::Cell> cells) {
  const graph::Cell* cell = graph::find_cell(cells, graph::CellType::EVIDENCE);
  return cell ? marks_of(*cell, cells) : EvidenceMarks{};
}

EdgeCensus census_unstamped_edges(const std::vector<graph::FileParse>& files) {
  EdgeCensus c;
  for (const auto& f : files)
    for (const auto& e : f.edges)
      if (!has_evidence(e)) c[{e.from, e.to, e.category}] += 1;
  return c;
}

void stamp_build_evidence(std::vector<graph::Edge>& edges, EdgeCensus census) {
  graph::Cell cell = extract::shared_evidence_cell("graph:build");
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
  // Every edge is read on its own, so chunks of edges run on the pool and their counts are
  // summed in chunk order.
  constexpr size_t kChunk = 4096;
  std::vector<EvidenceLineCounts> parts((g.edges.size() + kChunk - 1) / kChunk);
  parallel::run_indexed(parts.size(), [&](size_t part) {
    EvidenceLineCounts& c = parts[part];
    // Stamped edges share their cell's text (one per file or stamper), so a run of edges
    // often holds the same bytes: the marks depend on nothing else, and are read once.
    const graph::Cell* last = nullptr;
    EvidenceMarks last_marks;
    size_t end = std::min(g.edges.size(), (part + 1) * kChunk);
    for (size_t k = part * kChunk; k < end; ++k) {
      const graph::Edge& e = g.edges[k];
      if (e.category == graph::EdgeCategory::CALLS) {
        auto kind = g.nav.kinds.find(e.to);
        if (kind != g.nav.kinds.end() &&
            std::find(std::begin(kChannelKinds), std::end(kChannelKinds), kind->second) !=
                std::end(kChannelKinds))
          continue;
      }
      EvidenceMarks m;
      if (const graph::Cell* cell = graph::find_cell(e.cells, graph::CellType::EVIDENCE)) {
        if (!last || !same_text(*cell, *last)) last_marks = marks_of(*cell, e.cells);
        last = cell;
        m = last_marks;
      }
      if (e.category == graph::EdgeCategory::IMPORTS) {
        c.imports += 1;
        c.imports_site += m.site;
      } else if (e.category == graph::EdgeCategory::CALLS) {
        c.calls += 1;
        c.calls_site += m.site;
      } else if (m.counted_ref) {
        c.refs += 1;
        c.refs_site += m.site;
      }
    }
  });
  EvidenceLineCounts c;
  for (const EvidenceLineCounts& p : parts) {
    c.calls += p.calls, c.calls_site += p.calls_site, c.imports += p.imports;
    c.imports_site += p.imports_site, c.refs += p.refs, c.refs_site += p.refs_site;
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
