// The generic and Ruby per-language sequences: assembly, name indexes, import resolution,
// then call binding through the caller's hook table.
#include <fmt/format.h>

#include <cstdio>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/name_indexes.hpp"

namespace vesk::graph {
namespace {

RepoGraph bind_and_finish(RepoBuild&& b, const CallBindHooks& hooks, BuildNotes& notes) {
  CallBindStats& stats = notes.stats;
  if (hooks.bind_calls) hooks.bind_calls(b.graph, b.calls, stats);
  if (hooks.post_bind_pass) hooks.post_bind_pass(b.graph, b.unresolved, stats);
  if (hooks.method_level_implements) hooks.method_level_implements(b.graph);
  if (auto line = call_evidence_line(stats)) notes.lines.push_back(std::move(*line));
  return std::move(b.graph);
}

RepoBuild assemble(RepoId repo, std::vector<FileParse>&& files, BuildNotes& notes) {
  RepoBuild b = build_repo_graph(repo, std::move(files));
  for (auto& l : b.lines) notes.lines.push_back(std::move(l));
  b.lines.clear();
  return b;
}

}  // namespace

RepoGraph build_generic(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                        BuildNotes& notes) {
  RepoBuild b = assemble(repo, std::move(files), notes);
  build_name_indexes(b.graph);
  StemIndex index = build_module_index(b.graph);
  resolve_imports(b.graph, b.imports, index);
  if (auto line = same_stem_line(index)) notes.lines.push_back(std::move(*line));
  return bind_and_finish(std::move(b), hooks, notes);
}

RepoGraph build_ruby(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                     BuildNotes& notes) {
  RepoBuild b = assemble(repo, std::move(files), notes);
  build_name_indexes(b.graph);
  resolve_ruby_imports(b.graph, b.imports);
  return bind_and_finish(std::move(b), hooks, notes);
}

std::optional<std::string> call_evidence_line(const CallBindStats& stats) {
  const auto& c = stats.counts;
  uint64_t calls = c[20];
  for (size_t i = 0; i < 10; ++i) calls += c[i];
  if (calls == 0) return std::nullopt;
  return fmt::format(
      "[evidence-graph] calls import_binding={} module_symbol={} package_symbol={} "
      "attribute={} self_method={} receiver_type={} extra_hook={} refs global_unique={} "
      "enum_member={}",
      c[0], c[1], c[2], c[3], c[4], c[5], c[20], c[16], c[17]);
}

}  // namespace vesk::graph
