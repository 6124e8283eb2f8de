// The stem index: modules of one folder that share a file stem (ui/button.ts, ui/button.js)
// and the pick among them by an explicit extension or by the importing file's language.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <span>
#include <utility>

#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/name_indexes.hpp"

namespace vesk::graph {
namespace {

constexpr std::array<std::string_view, 5> kTsPrefs = {"ts", "tsx", "js", "jsx", "vue"};
constexpr std::array<std::string_view, 5> kJsPrefs = {"js", "ts", "jsx", "tsx", "vue"};
constexpr std::array<std::string_view, 2> kCljPrefs = {"clj", "cljc"};
constexpr std::array<std::string_view, 2> kCljsPrefs = {"cljs", "cljc"};

// A .cljc importer has no list on purpose: it is shared by both dialects.
std::span<const std::string_view> preferences(std::string_view importer_ext) {
  for (std::string_view ts : {"ts", "tsx", "mts", "cts"})
    if (importer_ext == ts) return kTsPrefs;
  for (std::string_view js : {"js", "jsx", "mjs", "cjs", "vue"})
    if (importer_ext == js) return kJsPrefs;
  if (importer_ext == "clj") return kCljPrefs;
  if (importer_ext == "cljs") return kCljsPrefs;
  return {};
}

std::unordered_map<NodeId, std::string> module_extensions(const RepoGraph& g) {
  std::unordered_map<NodeId, std::string> out;
  const auto kModule = NodeKind::MODULE;
  for (const Node& n : g.nodes) {
    auto k = g.nav.kinds.find(n.id);
    if (k == g.nav.kinds.end() || k->second != kModule || out.contains(n.id)) continue;
    auto pos = node_position(n.cells);
    if (!pos) continue;
    std::string_view file = pos->file;
    size_t slash = file.find_last_of("/\\");
    std::string_view seg = slash == std::string_view::npos ? file : file.substr(slash + 1);
    size_t dot = seg.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= seg.size()) continue;
    out.emplace(n.id, std::string(seg.substr(dot + 1)));
  }
  return out;
}

}  // namespace

StemIndex build_module_index(const RepoGraph& g, RunIndexed run) {
  // The modules' stems are read in chunks of the node list (on the pool with `run`) and
  // listed in node order.
  struct Stem {
    std::string key, ext;
    NodeId module = 0;
  };
  constexpr size_t kChunk = 4096;
  const size_t parts = (g.nodes.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<Stem>> found(parts);
  auto read_part = [&](size_t part) {
    size_t end = std::min(g.nodes.size(), (part + 1) * kChunk);
    for (size_t i = part * kChunk; i < end; ++i) {
      const Node& n = g.nodes[i];
      auto k = g.nav.kinds.find(n.id);
      if (k == g.nav.kinds.end() || k->second != NodeKind::MODULE) continue;
      auto q = g.nav.qnames.find(n.id);
      auto nm = g.nav.names.find(n.id);
      if (q == g.nav.qnames.end() || nm == g.nav.names.end()) continue;
      auto key = strip_stem_suffix(q->second, nm->second);
      if (!key) continue;
      std::string_view qn = q->second;
      size_t cut = qn.rfind("::");
      std::string_view last = cut == std::string_view::npos ? qn : qn.substr(cut + 2);
      found[part].push_back({std::move(*key), std::string(last.substr(last.rfind('.') + 1)), n.id});
    }
  };
  if (run && parts > 1) {
    run(parts, read_part);
  } else {
    for (size_t i = 0; i < parts; ++i) read_part(i);
  }
  StemIndex index;
  for (auto& stems : found)
    for (Stem& st : stems) {
      auto& list = index.stems[st.key];
      bool present = std::any_of(list.begin(), list.end(),
                                 [&](const StemVariant& v) { return v.module == st.module; });
      if (!present) list.push_back({std::move(st.ext), st.module});
    }
  std::erase_if(index.stems, [](const auto& kv) { return kv.second.size() < 2; });
  return index;
}

namespace {

// The pick itself over an index that no longer changes; `exts` is the importer extension
// table, filled before the first pick that needs it.
StemPick pick_variant(const StemIndex& index, StemCounts& counts,
                      const std::unordered_map<NodeId, std::string>& exts, std::string_view key,
                      std::optional<std::string_view> explicit_ext, NodeId importer) {
  auto it = index.stems.find(std::string(key));
  if (it == index.stems.end()) return {};
  const auto& variants = it->second;
  if (explicit_ext) {
    for (const auto& v : variants) {
      if (v.ext == *explicit_ext) {
        ++counts.explicit_picks;
        return {PickKind::Picked, v.module};
      }
    }
  }
  auto own = exts.find(importer);
  if (own == exts.end()) return {PickKind::Unresolved, 0};
  for (std::string_view pref : preferences(own->second)) {
    for (const auto& v : variants) {
      if (v.ext == pref) {
        ++counts.importer_picks;
        return {PickKind::Picked, v.module};
      }
    }
  }
  return {PickKind::Unresolved, 0};
}

void add_counts(StemIndex& index, const StemCounts& counts) {
  index.explicit_picks += counts.explicit_picks;
  index.importer_picks += counts.importer_picks;
}

}  // namespace

void prepare_stem_picks(StemIndex& index, const RepoGraph& g) {
  if (!index.stems.empty() && !index.importer_extensions)
    index.importer_extensions = module_extensions(g);
}

StemPick pick_stem_variant(StemIndex& index, const RepoGraph& g, std::string_view key,
                           std::optional<std::string_view> explicit_ext, NodeId importer) {
  if (!index.stems.contains(std::string(key))) return {};
  prepare_stem_picks(index, g);
  StemCounts counts;
  StemPick pick = pick_variant(index, counts, *index.importer_extensions, key, explicit_ext, importer);
  add_counts(index, counts);
  return pick;
}

StemPick find_module(const StemIndex& index, StemCounts& counts, const RepoGraph&,
                     std::string_view path, NodeId importer) {
  if (index.stems.empty()) return {};
  const auto& exts = *index.importer_extensions;
  StemPick direct = pick_variant(index, counts, exts, path, std::nullopt, importer);
  if (direct.kind != PickKind::None) return direct;
  if (path.empty()) return {};
  std::string suffix = "::";
  suffix += path;
  const std::string* only = nullptr;
  for (const auto& [key, variants] : index.stems) {
    if (!key.ends_with(suffix)) continue;
    if (only) return {PickKind::Unresolved, 0};
    only = &key;
  }
  if (!only) return {};
  return pick_variant(index, counts, exts, *only, std::nullopt, importer);
}

StemPick find_module(StemIndex& index, const RepoGraph& g, std::string_view path, NodeId importer) {
  if (index.stems.empty()) return {};
  prepare_stem_picks(index, g);
  StemCounts counts;
  StemPick pick = find_module(std::as_const(index), counts, g, path, importer);
  add_counts(index, counts);
  return pick;
}

std::optional<std::pair<NodeId, std::string>> resolve_same_stem(
    const RepoGraph& g, StemIndex& index, std::string_view key,
    std::optional<std::string_view> explicit_ext, NodeId importer, std::string_view rule) {
  if (auto it = g.modules_by_qname.find(std::string(key)); it != g.modules_by_qname.end())
    return std::pair{it->second, std::string(rule)};
  StemPick p = pick_stem_variant(index, g, key, explicit_ext, importer);
  if (p.kind == PickKind::Picked) return std::pair{p.module, std::string("same_stem")};
  if (p.kind == PickKind::Unresolved) ++index.unresolved;
  return std::nullopt;
}

std::optional<std::string> file_extension(std::string_view path) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t b = path.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return std::nullopt;
  path = path.substr(b, path.find_last_not_of(kSpace) - b + 1);
  size_t slash = path.find_last_of("/\\");
  std::string_view seg = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = seg.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= seg.size()) return std::nullopt;
  return std::string(seg.substr(dot + 1));
}

std::optional<std::string> same_stem_line(const StemIndex& index) {
  if (index.explicit_picks + index.importer_picks + index.unresolved == 0) return std::nullopt;
  std::set<std::string> exts;
  for (const auto& [key, variants] : index.stems)
    for (const auto& v : variants) exts.insert(v.ext);
  std::string joined;
  for (const auto& e : exts) {
    if (!joined.empty()) joined += ',';
    joined += e;
  }
  return fmt::format(
      "[imports] same-stem picks: explicit={} importer={} unresolved={} (stems={} exts={})",
      index.explicit_picks, index.importer_picks, index.unresolved, index.stems.size(), joined);
}

}  // namespace vesk::graph
