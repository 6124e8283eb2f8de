// Shared by the whole-build fixture tests of the language passes: a build's every node and
// edge with its evidence as sorted lines, then the pass's own lines from standard error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"

namespace vesk::test_support {

// Which standard-error lines of a build the dump keeps.
using KeepLine = bool (*)(std::string_view line);

inline std::string fixture_qname(const graph::RepoGraph& r, graph::NodeId id) {
  auto it = r.nav.qnames.find(id);
  return it == r.nav.qnames.end() ? "?" : it->second;
}

// Sorted node and edge lines (kind or category, qnames, evidence), then the kept lines of
// the build in their printed order, the repository directory written as "<case>".
inline std::string fixture_dump(const engine::BuildOutput& out, std::string_view err,
                                std::string_view dir, KeepLine keep) {
  std::vector<std::string> lines;
  for (const auto& r : out.graph.repos) {
    for (const auto& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      std::string kind = k == r.nav.kinds.end() ? "?" : std::string(graph::node_kind_name(k->second));
      lines.push_back("node " + kind + " " + fixture_qname(r, n.id));
    }
    for (const auto& e : r.edges) {
      const graph::Cell* ev = graph::find_cell(e.cells, graph::CellType::EVIDENCE);
      lines.push_back("edge " + std::string(graph::category_name(e.category)) + " " +
                      fixture_qname(r, e.from) + " -> " + fixture_qname(r, e.to) +
                      (ev ? " " + ev->payload.data : ""));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  std::istringstream in{std::string(err)};
  for (std::string l; std::getline(in, l);)
    if (keep(l)) {
      if (size_t at = l.find(dir); at != std::string::npos) l.replace(at, dir.size(), "<case>");
      s += l + "\n";
    }
  return s;
}

// The dump of one build of `dir` (full or incremental), or "error: ..." when it failed.
inline std::string fixture_build(const std::string& dir, bool incremental, KeepLine keep) {
  testing::internal::CaptureStderr();
  auto r = engine::generate(dir, incremental, false);
  std::string err = testing::internal::GetCapturedStderr();
  if (!r) return "error: " + r.error().message;
  return fixture_dump(*r, err, dir, keep);
}

// The dump without the lines `drop` names (per-file parser lines a build from the parse
// cache does not print).
inline std::string without_lines(const std::string& dump, KeepLine drop) {
  std::istringstream in{dump};
  std::string out;
  for (std::string l; std::getline(in, l);)
    if (!drop(l)) out += l + "\n";
  return out;
}

}  // namespace vesk::test_support
