// TESTS edges from names and calls: test modules paired with the modules they are named
// after, then test functions with the functions of those modules they call.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "log.hpp"
#include "passes/evidence_read.hpp"
#include "passes/pass_bodies.hpp"
#include "passes/test_rules.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/script_files.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::passes::body {
namespace {

using graph::NodeId;

struct ModuleRecord {
  std::string key;
  std::optional<std::string> extension;
  NodeId node = 0;
  size_t repo_index = 0;
  bool stem_stripped = false;
};

std::string_view last_segment(std::string_view key) {
  size_t cut = key.rfind("::");
  return cut == std::string_view::npos ? key : key.substr(cut + 2);
}

std::vector<std::string_view> parent_segments(std::string_view key) {
  std::vector<std::string_view> out;
  while (true) {
    size_t cut = key.find("::");
    if (cut == std::string_view::npos) break;
    out.push_back(key.substr(0, cut));
    key.remove_prefix(cut + 2);
  }
  return out;  // the last piece is dropped
}

std::span<const std::string_view> extension_preference(const std::optional<std::string>& ext) {
  static constexpr std::string_view kTs[] = {"ts", "tsx", "js", "jsx", "vue"};
  static constexpr std::string_view kJs[] = {"js", "ts", "jsx", "tsx", "vue"};
  static constexpr std::string_view kClj[] = {"clj", "cljc"};
  static constexpr std::string_view kCljs[] = {"cljs", "cljc"};
  static constexpr std::string_view kJava[] = {"java", "kt"};
  static constexpr std::string_view kKotlin[] = {"kt", "java"};
  if (!ext) return {};
  if (*ext == "ts" || *ext == "tsx" || *ext == "mts" || *ext == "cts") return kTs;
  if (*ext == "js" || *ext == "jsx" || *ext == "mjs" || *ext == "cjs" || *ext == "vue") return kJs;
  if (*ext == "clj") return kClj;
  if (*ext == "cljs") return kCljs;
  if (*ext == "java") return kJava;
  if (*ext == "kt") return kKotlin;
  return {};
}

graph::Edge tests_edge(NodeId from, NodeId to, graph::Confidence c, std::string_view rule,
                       std::optional<std::string> file, std::optional<uint32_t> line) {
  graph::Edge e{from, to, graph::EdgeCategory::TESTS, c, {}};
  code_domain::Evidence ev;
  ev.emitter = "pass:tests";
  ev.rule = std::string(rule);
  if (line) {
    ev.file = std::move(file);
    ev.line = line;
    ev.basis = code_domain::EvidenceBasis::site;
  }
  e.cells.push_back(code_domain::to_cell(ev));
  return e;
}

// The record of the module at position `at` of repository `ri`; none without a qname.
std::optional<ModuleRecord> module_record(const graph::RepoGraph& r, size_t ri, uint32_t at) {
  const graph::Node& n = r.nodes[at];
  const std::string* q = graph::qname_of(r.nav, n.id);
  if (!q) return std::nullopt;
  ModuleRecord rec;
  rec.node = n.id;
  rec.repo_index = ri;
  rec.key = *q;
  if (const std::string* name = graph::name_of(r.nav, n.id))
    if (auto stem = graph::strip_stem_suffix(*q, *name)) rec.key = *stem, rec.stem_stripped = true;
  if (auto file = file_of_node(n.cells)) {
    std::string_view f = *file;
    if (size_t s = f.rfind('/'); s != std::string_view::npos) f.remove_prefix(s + 1);
    if (size_t d = f.rfind('.'); d != std::string_view::npos)
      rec.extension = std::string(f.substr(d + 1));
  }
  return rec;
}

// The language family of a file extension, or none: "ts", "js" and "vue" are one, and so
// are "java" and "kt", whose files build one graph and test each other's code.
std::optional<std::string_view> family_of(const std::optional<std::string>& ext) {
  if (!ext) return std::nullopt;
  auto name = parsers::code::language_for_path(fmt::format("f.{}", *ext));
  if (!name) return std::nullopt;
  auto lang = graph::language_from_name(*name);
  if (!lang) return name;
  return graph::language_name(graph::language_row(*lang).family);
}

// A module a test module is named after, and whether the test's name is snake case.
struct ModuleTarget {
  NodeId node = 0;
  bool snake = false;
};

// The modules records[at] tests by name: its subject's best-placed namesakes, at most three.
// (importing module, imported module) of every import between two repositories' modules, or
// to a member of a module: what lets a test pair with a module of another repository.
using ImportPairs = std::set<std::pair<NodeId, NodeId>>;

std::vector<ModuleTarget> module_targets(
    const std::vector<ModuleRecord>& records,
    const std::unordered_map<std::string, std::vector<size_t>>& by_last, size_t at,
    const ImportPairs& imports) {
  const ModuleRecord& t = records[at];
  std::vector<ModuleTarget> out;
  std::string_view last = last_segment(t.key);
  std::string_view subject = strip_test_affix(last);
  bool affixed = subject.size() != last.size();
  if (!is_test_module(t.key) && !affixed) return out;
  if (subject.empty() || subject == last) return out;
  auto hit = by_last.find(std::string(subject));
  if (hit == by_last.end()) return out;
  bool is_snake = strip_snake_test_affix(last).size() != last.size();
  std::vector<const ModuleRecord*> cands;
  const auto tf = family_of(t.extension);
  for (size_t pos : hit->second) {
    const ModuleRecord& c = records[pos];
    if (c.node == t.node) continue;
    if (c.stem_stripped && c.repo_index != t.repo_index) continue;
    // A Python test never tests a TypeScript module of the same name.
    if (auto cf = family_of(c.extension); tf && cf && *tf != *cf) continue;
    cands.push_back(&c);
  }
  // A test pairs by name inside its own repository; another repository's namesake only when
  // the test imports it, since each member of a build keeps its own modules of that name.
  const bool own = std::any_of(cands.begin(), cands.end(),
                               [&](const ModuleRecord* c) { return c->repo_index == t.repo_index; });
  std::erase_if(cands, [&](const ModuleRecord* c) {
    return c->repo_index != t.repo_index && (own || !imports.contains({t.node, c->node}));
  });
  // A namesake in a module form (a fixture's or an example's .mjs) never takes the pair of a
  // test outside those forms from a module in the usual ones.
  auto module_form = [](const ModuleRecord* c) {
    return c->extension && code_domain::is_module_form_extension(*c->extension);
  };
  if (!module_form(&t) && !std::all_of(cands.begin(), cands.end(), module_form)) std::erase_if(cands, module_form);
  auto tp = parent_segments(t.key);
  std::vector<size_t> scores;
  size_t best = 0;
  for (const ModuleRecord* c : cands) {
    auto cp = parent_segments(c->key);
    size_t s = 0;
    while (s < tp.size() && s < cp.size() && tp[s] == cp[s]) ++s;
    scores.push_back(s);
    best = std::max(best, s);
  }
  std::vector<const ModuleRecord*> kept;
  for (size_t i = 0; i < cands.size(); ++i)
    if (scores[i] == best) kept.push_back(cands[i]);
  auto prefs = extension_preference(t.extension);
  auto rank = [&](const ModuleRecord* c) -> std::optional<size_t> {
    if (!c->extension) return std::nullopt;
    for (size_t i = 0; i < prefs.size(); ++i)
      if (prefs[i] == *c->extension) return i;
    return std::nullopt;
  };
  // Past the cap, a module in one of the dialect's usual forms comes before one in another
  // (`hono.mts` beside `src/hono.ts`): reading more forms never pushes a namesake out.
  if (!prefs.empty()) std::stable_partition(kept.begin(), kept.end(), [&](const ModuleRecord* c) { return !c->extension || rank(c).has_value(); });
  for (const ModuleRecord* c : kept) {
    if (out.size() == 3) break;
    bool target = true;
    if (c->stem_stripped) {
      std::optional<size_t> smallest;
      const ModuleRecord* first_best = nullptr;
      for (const ModuleRecord* m : kept) {
        if (!m->stem_stripped || m->key != c->key) continue;
        auto rk = rank(m);
        if (rk && (!smallest || *rk < *smallest)) smallest = rk, first_best = m;
      }
      target = !smallest || first_best == c;
    }
    if (target) out.push_back({c->node, is_snake});
  }
  return out;
}

struct Site {
  std::optional<std::string> file;
  uint32_t line = 0;
  // No file sorts before any file; then bytewise, then by line.
  bool operator<(const Site& o) const {
    if (file.has_value() != o.file.has_value()) return !file.has_value();
    if (file && *file != *o.file) return *file < *o.file;
    return line < o.line;
  }
};

}  // namespace

void emit_tests_edges(graph::Graph& g, const PassContext& ctx) {
  std::optional<graph::resolvers::KindIndex> own_kinds;
  const graph::resolvers::KindIndex& kinds =
      graph::resolvers::current_kind_index(g.repos, ctx.kinds, own_kinds);
  // Step 1: module records and the last-segment index. Each record reads its own node only,
  // so chunks of modules run on the pool; the index is filled in record order.
  std::vector<ModuleRecord> records;
  std::unordered_map<std::string, std::vector<size_t>> by_last;
  constexpr size_t kModuleChunk = 512;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const graph::RepoGraph& r = g.repos[ri];
    auto modules = graph::resolvers::nodes_of_kind(kinds, ri, graph::NodeKind::MODULE);
    std::vector<std::optional<ModuleRecord>> made(modules.size());
    parallel::run_indexed((modules.size() + kModuleChunk - 1) / kModuleChunk, [&](size_t part) {
      size_t stop = std::min(modules.size(), (part + 1) * kModuleChunk);
      for (size_t k = part * kModuleChunk; k < stop; ++k)
        made[k] = module_record(r, ri, modules[k]);
    });
    for (auto& rec : made) {
      if (!rec) continue;
      by_last[std::string(last_segment(rec->key))].push_back(records.size());
      records.push_back(std::move(*rec));
    }
  }
  // The imports between repositories (cross edges: a repository's own imports stay inside
  // it), of a module or of a member, whose module is found in the repository holding it.
  ImportPairs imports;
  if (g.repos.size() > 1)
    for (const graph::Edge& e : g.cross_edges) {
      if (e.category != graph::EdgeCategory::IMPORTS) continue;
      imports.emplace(e.from, e.to);
      for (const graph::RepoGraph& r : g.repos)
        if (auto p = graph::parent_of(r.nav, e.to)) {
          imports.emplace(e.from, *p);
          break;
        }
    }
  // Step 2: module-level edges. Each test module's targets read the records only: they are
  // chosen on the pool and published in record order.
  std::vector<std::vector<ModuleTarget>> targets(records.size());
  parallel::run_indexed((records.size() + kModuleChunk - 1) / kModuleChunk, [&](size_t part) {
    size_t stop = std::min(records.size(), (part + 1) * kModuleChunk);
    for (size_t k = part * kModuleChunk; k < stop; ++k)
      targets[k] = module_targets(records, by_last, k, imports);
  });
  std::vector<graph::Edge> module_edges;
  std::set<std::pair<NodeId, NodeId>> module_pairs;
  uint64_t snake = 0, camel = 0;
  for (size_t k = 0; k < records.size(); ++k)
    for (const ModuleTarget& c : targets[k]) {
      const ModuleRecord& t = records[k];
      module_edges.push_back(tests_edge(t.node, c.node, graph::Confidence::Strong, "name_match",
                                        std::nullopt, std::nullopt));
      module_pairs.emplace(t.node, c.node);
      (c.snake ? snake : camel) += 1;
    }
  if (snake + camel > 0)
    log_line(fmt::format("[tests] module TESTS edges: {} (snake={} camel={})", snake + camel, snake, camel));

  // Step 3: function-level edges.
  std::vector<graph::Edge> fn_edges;
  if (!module_pairs.empty()) {
    std::unordered_map<NodeId, std::vector<NodeId>> tested_by;
    for (const auto& [t, m] : module_pairs) tested_by[t].push_back(m);
    std::vector<const graph::Edge*> calls;
    std::set<std::pair<NodeId, NodeId>> existing;
    graph::for_each_edge(g, [&](const graph::Edge& e) {
      if (e.category == graph::EdgeCategory::TESTS) existing.emplace(e.from, e.to);
      if (e.category != graph::EdgeCategory::CALLS || e.from == e.to) return;
      calls.push_back(&e);
    });
    constexpr size_t kCallChunk = 4096;
    const size_t call_parts = (calls.size() + kCallChunk - 1) / kCallChunk;
    // The ids some call names, sorted: their ends are gathered in chunks on the pool.
    std::vector<NodeId> call_nodes(calls.size() * 2);
    parallel::run_indexed(call_parts, [&](size_t part) {
      size_t stop = std::min(calls.size(), (part + 1) * kCallChunk);
      for (size_t k = part * kCallChunk; k < stop; ++k)
        call_nodes[2 * k] = calls[k]->from, call_nodes[2 * k + 1] = calls[k]->to;
    });
    parallel::sort_on_pool(call_nodes, std::less<NodeId>());
    call_nodes.erase(std::unique(call_nodes.begin(), call_nodes.end()), call_nodes.end());
    auto named_by_call = [&](NodeId id) {
      return std::binary_search(call_nodes.begin(), call_nodes.end(), id);
    };
    // (id, module) in repository and position order; the first entry of an id is its module.
    std::vector<std::pair<NodeId, NodeId>> fn_module;
    for (size_t ri = 0; ri < g.repos.size(); ++ri) {
      const graph::RepoGraph& r = g.repos[ri];
      // The functions and methods some call names, in position order.
      std::vector<uint32_t> todo;
      for (graph::NodeKind kind : {graph::NodeKind::FUNCTION, graph::NodeKind::METHOD}) {
        auto of_kind = graph::resolvers::nodes_of_kind(kinds, ri, kind);
        std::vector<uint8_t> named(of_kind.size());
        parallel::run_indexed((of_kind.size() + kCallChunk - 1) / kCallChunk, [&](size_t part) {
          size_t stop = std::min(of_kind.size(), (part + 1) * kCallChunk);
          for (size_t k = part * kCallChunk; k < stop; ++k) named[k] = named_by_call(r.nodes[of_kind[k]].id);
        });
        for (size_t k = 0; k < of_kind.size(); ++k)
          if (named[k]) todo.push_back(of_kind[k]);
      }
      if (todo.empty()) continue;
      std::sort(todo.begin(), todo.end());
      // Only a node without a home module reads the file map; it is built before the chunks.
      std::unordered_map<std::string, std::optional<NodeId>> file_modules;
      bool homeless = std::any_of(todo.begin(), todo.end(), [&](uint32_t at) {
        return !r.home_modules.contains(r.nodes[at].id);
      });
      if (homeless) {
        // The modules' files are read on the pool, then entered in position order.
        auto modules = graph::resolvers::nodes_of_kind(kinds, ri, graph::NodeKind::MODULE);
        std::vector<std::optional<std::string>> files(modules.size());
        parallel::run_indexed((modules.size() + kModuleChunk - 1) / kModuleChunk, [&](size_t part) {
          size_t stop = std::min(modules.size(), (part + 1) * kModuleChunk);
          for (size_t k = part * kModuleChunk; k < stop; ++k)
            files[k] = file_of_node(r.nodes[modules[k]].cells);
        });
        for (size_t k = 0; k < modules.size(); ++k) {
          if (!files[k]) continue;
          NodeId m = r.nodes[modules[k]].id;
          auto [it, fresh] = file_modules.try_emplace(std::move(*files[k]), m);
          if (!fresh && it->second != m) it->second.reset();
        }
      }
      // Each node's module reads the repository and the file map only, so chunks run on the
      // pool; the first instance of an id that finds one wins, taken in position order.
      std::vector<std::optional<NodeId>> found(todo.size());
      constexpr size_t kChunk = 1024;
      parallel::run_indexed((todo.size() + kChunk - 1) / kChunk, [&](size_t part) {
        size_t stop = std::min(todo.size(), (part + 1) * kChunk);
        for (size_t k = part * kChunk; k < stop; ++k) {
          const graph::Node& n = r.nodes[todo[k]];
          std::optional<NodeId> module;
          if (auto h = r.home_modules.find(n.id); h != r.home_modules.end()) module = h->second;
          if (!module)
            if (auto file = file_of_node(n.cells))
              if (auto it = file_modules.find(*file); it != file_modules.end()) module = it->second;
          if (!module) {
            NodeId cur = n.id;
            for (int i = 0; i < 32; ++i) {
              if (graph::kind_of(r.nav, cur) == graph::NodeKind::MODULE) {
                module = cur;
                break;
              }
              auto p = graph::parent_of(r.nav, cur);
              if (!p) break;
              cur = *p;
            }
          }
          found[k] = module;
        }
      });
      for (size_t k = 0; k < todo.size(); ++k)
        if (found[k]) fn_module.emplace_back(r.nodes[todo[k]].id, *found[k]);
    }
    // Sorted by id, each id's entries in their order: the first of a run is the one kept.
    {
      std::vector<std::pair<NodeId, uint32_t>> order(fn_module.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = {fn_module[k].first, uint32_t(k)};
      parallel::sort_on_pool(order, std::less<std::pair<NodeId, uint32_t>>());
      std::vector<std::pair<NodeId, NodeId>> kept;
      kept.reserve(order.size());
      for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || order[k].first != order[k - 1].first) kept.push_back(fn_module[order[k].second]);
      fn_module = std::move(kept);
    }
    auto module_of = [&](NodeId n) -> std::optional<NodeId> {
      auto it = std::lower_bound(fn_module.begin(), fn_module.end(), n,
                                 [](const std::pair<NodeId, NodeId>& e, NodeId id) { return e.first < id; });
      if (it == fn_module.end() || it->first != n) return std::nullopt;
      return it->second;
    };
    // Each call's modules and whether it joins two functions of one tested module are read in
    // chunks on the pool; the helper set is filled in call order.
    std::vector<std::optional<NodeId>> from_module(calls.size()), to_module(calls.size());
    std::vector<uint8_t> inside_tested(calls.size());
    parallel::run_indexed(call_parts, [&](size_t part) {
      size_t stop = std::min(calls.size(), (part + 1) * kCallChunk);
      for (size_t k = part * kCallChunk; k < stop; ++k) {
        auto a = module_of(calls[k]->from), b = module_of(calls[k]->to);
        from_module[k] = a, to_module[k] = b;
        inside_tested[k] = a && b && *a == *b && tested_by.contains(*a);
      }
    });
    std::unordered_set<NodeId> helpers;
    for (size_t k = 0; k < calls.size(); ++k)
      if (inside_tested[k]) helpers.insert(calls[k]->to);
    // What each call from a test into its tested module is (a helper's, already joined, or a
    // pair with its site) reads the sets above only: chunks on the pool, taken in call order.
    enum class Verdict : uint8_t { None, Helper, Joined, Pair };
    std::vector<Verdict> verdict(calls.size(), Verdict::None);
    std::vector<std::optional<Site>> sites(calls.size());
    parallel::run_indexed(call_parts, [&](size_t part) {
      size_t stop = std::min(calls.size(), (part + 1) * kCallChunk);
      for (size_t k = part * kCallChunk; k < stop; ++k) {
        const graph::Edge* e = calls[k];
        const auto& a = from_module[k];
        const auto& b = to_module[k];
        if (!a || !b) continue;
        auto tb = tested_by.find(*a);
        if (tb == tested_by.end() ||
            std::find(tb->second.begin(), tb->second.end(), *b) == tb->second.end())
          continue;
        if (helpers.contains(e->from)) {
          verdict[k] = Verdict::Helper;
          continue;
        }
        if (existing.contains({e->from, e->to})) {
          verdict[k] = Verdict::Joined;
          continue;
        }
        verdict[k] = Verdict::Pair;
        if (auto ev = read_edge_evidence(e->cells); ev && ev->line) sites[k] = Site{ev->file, *ev->line};
      }
    });
    std::unordered_set<NodeId> skipped_helpers;
    std::set<std::pair<NodeId, NodeId>> joined;
    std::map<std::pair<NodeId, NodeId>, std::optional<Site>> pairs;
    for (size_t k = 0; k < calls.size(); ++k) {
      const graph::Edge* e = calls[k];
      switch (verdict[k]) {
        case Verdict::None: break;
        case Verdict::Helper: skipped_helpers.insert(e->from); break;
        case Verdict::Joined: joined.emplace(e->from, e->to); break;
        case Verdict::Pair: {
          auto& entry = pairs[{e->from, e->to}];
          if (sites[k] && (!entry || *sites[k] < *entry)) entry = std::move(sites[k]);
          break;
        }
      }
    }
    std::set<NodeId> test_fns;
    for (const auto& [pair, site] : pairs) {
      test_fns.insert(pair.first);
      fn_edges.push_back(tests_edge(pair.first, pair.second, graph::Confidence::Medium,
                                    "calls_into_tested_module",
                                    site ? site->file : std::nullopt,
                                    site ? std::optional<uint32_t>(site->line) : std::nullopt));
    }
    if (pairs.size() + joined.size() > 0)
      log_line(fmt::format(
          "[tests] fn TESTS edges: {} (test fns={}, helpers skipped={}, module pairs={}, already joined={})",
          pairs.size(), test_fns.size(), skipped_helpers.size(), module_pairs.size(), joined.size()));
  }
  // Step 4: publication.
  g.cross_edges.insert(g.cross_edges.end(), std::make_move_iterator(module_edges.begin()),
                       std::make_move_iterator(module_edges.end()));
  g.cross_edges.insert(g.cross_edges.end(), std::make_move_iterator(fn_edges.begin()),
                       std::make_move_iterator(fn_edges.end()));
}

}  // namespace vesk::engine::passes::body
