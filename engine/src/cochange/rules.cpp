// Co-change rules: query files mapped to MODULE nodes, pairwise rules from the CO_CHANGES
// edges and the query modules' churn, multi-file rules mined from the history snapshots, and
// the best rule per suggested file.
#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "external/external.hpp"
#include "git_rev/git_text.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/engine/external.hpp"

namespace vesk::engine::cochange {
namespace {

namespace fs = std::filesystem;
using graph::NodeKind;

// A commit touching more files than this is a sweep (a rename of a folder, a reformat) and
// says nothing about which files belong together.
constexpr size_t kMaxCommitFiles = 30;

// Rounds down, so 2 of 3 commits gives 666, and caps at 1000 in case the support exceeds the
// antecedent count. Zero commits give 0 instead of a division by zero.
uint32_t confidence(uint64_t support, uint64_t antecedent_commits) {
  if (antecedent_commits == 0) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(support * 1000 / antecedent_commits, 1000));
}

bool passes(uint32_t support, uint32_t conf, uint32_t min_confidence_permille, uint32_t min_support) {
  return support >= min_support && conf >= min_confidence_permille;
}

// Empty for a row outside the graph's own rows, a null node or a node without a span. A caller
// that gets a file may therefore dereference `v.nodes[row]`.
std::optional<std::string> file_of_row(const graph::GraphView& v, uint32_t row) {
  if (row >= v.graph_rows || !v.nodes[row]) return std::nullopt;
  auto span = external::node_span(*v.nodes[row]);
  if (!span) return std::nullopt;
  return std::move(span->file);
}

// The root joined with the path names a regular file (a link is not followed), and the path
// cannot leave the root.
bool file_under_root(const fs::path& root, std::string_view path) {
  // The text is checked before the join because joining an absolute path would replace the root.
  if (!git_rev::detail::safe_tree_path(path)) return false;
  std::error_code ec;
  // With the error code passed in, a missing or unreadable path does not throw; its type is simply
  // not `regular`.
  return fs::symlink_status(root / fs::path(std::string(path)), ec).type() == fs::file_type::regular;
}

ModuleByFile module_by_file(const graph::GraphView& v) {
  ModuleByFile out;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    if (v.kind[row] != NodeKind::MODULE) continue;
    auto file = file_of_row(v, row);
    if (!file) continue;
    auto [it, fresh] = out.try_emplace({v.nodes[row]->repo, std::move(*file)}, v.ids[row]);
    // Several MODULE nodes can share a file; the smallest id wins, whatever the row order, as in
    // map_query_files.
    if (!fresh) it->second = std::min(it->second, v.ids[row]);
  }
  return out;
}

// The antecedent sets of n query files, as positions: none for one file, all of them for two
// or nine and more, and for three to eight also each leave-one-out set.
std::vector<std::vector<size_t>> antecedent_sets(size_t n) {
  std::vector<std::vector<size_t>> out;
  if (n < 2) return out;
  std::vector<size_t> all(n);
  for (size_t i = 0; i < n; ++i) all[i] = i;
  out.push_back(all);
  // Three files give four sets: {0,1,2}, {1,2}, {0,2} and {0,1}. With two files, leaving one out
  // would leave a single file, which the pairwise rules cover. The upper bound caps the work at
  // nine passes over the commits.
  if (n >= 3 && n <= 8)
    for (size_t skip = 0; skip < n; ++skip) {
      std::vector<size_t> s;
      for (size_t i = 0; i < n; ++i)
        if (i != skip) s.push_back(i);
      out.push_back(std::move(s));
    }
  return out;
}

// At equal confidence and support the rule with more antecedent files wins. The last comparison is
// strict, so an equal rule leaves the held one in place.
bool better(const CochangeRule& x, const CochangeRule& held) {
  if (x.confidence_permille != held.confidence_permille) return x.confidence_permille > held.confidence_permille;
  if (x.support != held.support) return x.support > held.support;
  if (x.antecedent.size() != held.antecedent.size()) return x.antecedent.size() > held.antecedent.size();
  return x.antecedent < held.antecedent;
}

}  // namespace

// One rule stays per repository and file, whether pairwise or mined, so a mined rule at 900
// permille replaces a pairwise one at 700. The key is copied out before the rule is moved.
void keep_best_rule(BestRules& rules, CochangeRule rule) {
  auto key = std::pair{rule.repo, rule.file};
  auto it = rules.find(key);
  if (it == rules.end()) rules.emplace(std::move(key), std::move(rule));
  else if (better(rule, it->second)) it->second = std::move(rule);
}

QueryMapping map_query_files(const graph::GraphView& v, std::span<const std::string> files,
                             uint32_t min_confidence_permille, uint32_t min_support,
                             std::shared_ptr<const LinkIndex> links) {
  QueryMapping m;
  m.links = std::move(links);
  const std::set<std::string_view> query(files.begin(), files.end());
  // A1, A2: the smallest MODULE id per (repository, query file).
  std::map<std::pair<graph::RepoId, std::string>, uint32_t> kept;
  for (uint32_t row = 0; row < v.graph_rows && !query.empty(); ++row) {
    if (v.kind[row] != NodeKind::MODULE) continue;
    auto file = file_of_row(v, row);
    if (!file || !query.contains(*file)) continue;
    auto [it, fresh] = kept.try_emplace({v.nodes[row]->repo, std::move(*file)}, row);
    // `kept` stores rows, not ids, so the ids have to be looked up for the comparison.
    if (!fresh && v.ids[row] < v.ids[it->second]) it->second = row;
  }
  std::set<std::string_view> mapped;
  std::unordered_map<graph::NodeId, size_t> module_of;
  for (const auto& [key, row] : kept) {
    QueryModule q{v.ids[row], std::nullopt, key.second, key.first};
    // A module without churn data keeps `commits` unset. It still counts as mapped but can yield
    // no pairwise rule, as there is nothing to divide by.
    if (auto attn = external::module_attn(graph::cells_of(v, row))) q.commits = attn->commits;
    // Holds positions rather than pointers, because `modules` is still growing and may move its
    // elements.
    module_of.try_emplace(q.node, m.modules.size());
    m.modules.push_back(std::move(q));
  }
  // Runs only after `modules` is complete, since the views point into its strings. A file mapped
  // in two repositories counts once.
  for (const QueryModule& q : m.modules) mapped.insert(q.file);
  m.mapped = mapped.size();
  for (const std::string& f : files)
    if (!mapped.contains(f)) m.unmapped.push_back(f);

  // B: pairwise rules, each CO_CHANGES edge read both ways.
  for (uint32_t e = 0; e < graph::edge_count(v); ++e) {
    const graph::Edge& edge = *v.edges[e];
    if (edge.category != graph::EdgeCategory::CO_CHANGES) continue;
    m.has_cochange_edges = true;
    // The support is the same both ways but the confidence is not: with 6 shared commits, a module
    // with 8 commits gives 750 and one with 20 gives 300. An edge between two query modules
    // suggests nothing and is skipped.
    for (auto [x, y] : {std::pair{edge.from, edge.to}, std::pair{edge.to, edge.from}}) {
      auto qx = module_of.find(x);
      if (qx == module_of.end() || module_of.contains(y)) continue;
      const QueryModule& q = m.modules[qx->second];
      if (!m.links) m.links = std::make_shared<const LinkIndex>(direct_link_pairs(v));
      auto row_y = graph::row_of(v, y);
      if (!row_y || *row_y >= v.graph_rows || v.nodes[*row_y]->repo != q.repo) continue;
      const auto y_files = row_files(*m.links, *row_y);
      if (y_files.empty()) continue;
      const std::string& file = m.links->files[y_files[0]];
      // Only one module per query file is in `module_of`, so another module of the same file gets
      // this far and has to be stopped by its path.
      if (query.contains(file)) continue;
      // Counted before the thresholds, so the log shows how many pairs were considered, not how
      // many passed.
      ++m.candidates;
      auto pair = external::pair_attn(edge.cells);
      if (!pair || !q.commits || *q.commits == 0) continue;
      const uint32_t conf = confidence(pair->cochanges, *q.commits);
      if (!passes(pair->cochanges, conf, min_confidence_permille, min_support)) continue;
      keep_best_rule(m.rules, {y, file, {q.file}, q.repo, pair->cochanges, *q.commits, conf});
    }
  }
  return m;
}

// Must run after map_query_files, whose mapping it extends. A root without a snapshot is passed
// over and not counted in `scan.snapshots`.
RuleScan cochange_rules(const graph::GraphView& v, const std::map<graph::RepoId, std::string>& roots,
                        std::span<const std::string> files, uint32_t min_confidence_permille,
                        uint32_t min_support, QueryMapping& m) {
  RuleScan scan;
  for (const auto& [repo, root_text] : roots) {
    const fs::path root(root_text);
    auto snapshot = code_domain::snapshots::read_history_snapshot(root);
    if (!snapshot) continue;
    ++scan.snapshots;
    const std::vector<std::set<std::string>> sets = external::commit_file_sets(*snapshot);
    std::set<std::string_view> known;
    for (const auto& s : sets) known.insert(s.begin(), s.end());
    std::vector<std::string_view> query;
    for (const std::string& f : files)
      if (known.contains(f) || file_under_root(root, f)) query.push_back(f);
    if (query.empty()) continue;
    std::vector<const std::set<std::string>*> scanned;
    // Commits above the limit are left out of both the support and the antecedent count, so they
    // do not lower the confidence either.
    for (const auto& s : sets)
      if (s.size() <= kMaxCommitFiles) scanned.push_back(&s);
    scan.commits_scanned += scanned.size();
    const std::set<std::string_view> query_set(query.begin(), query.end());
    const auto sets_of = antecedent_sets(query.size());
    scan.antecedent_sets += sets_of.size();
    for (const std::vector<size_t>& positions : sets_of) {
      std::vector<std::string> antecedent;
      for (size_t i : positions) antecedent.emplace_back(query[i]);
      uint64_t commits = 0;
      std::map<std::string_view, uint64_t> support;
      for (const std::set<std::string>* c : scanned) {
        if (!std::ranges::all_of(antecedent, [&](const std::string& f) { return c->contains(f); })) continue;
        ++commits;
        for (const std::string& f : *c)
          if (!query_set.contains(f)) ++support[f];
      }
      m.candidates += support.size();
      const bool saturated = commits > UINT32_MAX;
      const uint32_t a = saturated ? UINT32_MAX : static_cast<uint32_t>(commits);
      // No file can have more support than the antecedent has commits, so below `min_support` the
      // whole set can be skipped.
      if (a == 0 || (!saturated && a < min_support)) continue;
      for (const auto& [file, count] : support) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
        const uint32_t conf = confidence(n, a);
        // The disk is asked last, only for files that pass the thresholds. It drops files that the
        // history knows but the working tree no longer has.
        if (!passes(n, conf, min_confidence_permille, min_support) || !file_under_root(root, file)) continue;
        // Built when the first rule passes and then reused for all sets and roots, since it needs
        // a walk over all rows. A file without a MODULE node still gives a rule, with `module`
        // unset.
        if (!m.module_by_file) m.module_by_file = module_by_file(v);
        CochangeRule rule{std::nullopt, std::string(file), antecedent, repo, n, a, conf};
        if (auto it = m.module_by_file->find(std::pair{repo, rule.file}); it != m.module_by_file->end())
          rule.module = it->second;
        keep_best_rule(m.rules, std::move(rule));
      }
    }
  }
  return scan;
}

}  // namespace vesk::engine::cochange
