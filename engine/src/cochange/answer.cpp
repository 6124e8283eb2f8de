// The co-change answer: query files normalised, the kept rules ordered, each row's static
// link to the query files, the "[cochange-suggest]" line and the absence.
#include <algorithm>
#include <fmt/format.h>

#include "log.hpp"
#include "vesk/engine/cochange.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::cochange {
namespace {

constexpr std::string_view kUnlinkedNote = "no static link joins them (a blind spot, or coupling outside code)";

// Takes the name from the first repository that knows the node. A rule without a module, or a
// module without a name, gives an empty string, and its row is still shown.
std::string module_qname(const graph::Graph& g, const CochangeRule& r) {
  if (!r.module) return "";
  for (const graph::RepoGraph& repo : g.repos)
    if (auto it = repo.nav.qnames.find(*r.module); it != repo.nav.qnames.end()) return it->second;
  return "";
}

// Borrows the rule from QueryMapping::rules, so that map must not change while these are in use.
// The name is looked up once here because both the sort and the row need it.
struct Ranked {
  const CochangeRule* rule;
  std::string qname;
};

// Higher confidence first, then higher support, so 800 permille from 4 commits goes before 750
// from 40. File and name settle ties and keep the output the same from run to run.
bool row_order(const Ranked& x, const Ranked& y) {
  if (x.rule->confidence_permille != y.rule->confidence_permille)
    return x.rule->confidence_permille > y.rule->confidence_permille;
  if (x.rule->support != y.rule->support) return x.rule->support > y.rule->support;
  if (x.rule->file != y.rule->file) return x.rule->file < y.rule->file;
  return x.qname < y.qname;
}

// A direct link to one query file settles the answer at once, while a bridged one is only
// remembered, since a later file may still have a direct link.
std::string_view link_of(const QueryMapping& m, const CochangeRule& r, std::span<const std::string> files) {
  if (!m.links) return "none";
  bool bridged = false;
  for (const std::string& q : files) {
    const LinkKind k = bridged_link_pairs(*m.links, r.repo, r.file, q);
    if (k == LinkKind::direct) return "direct";
    bridged |= k == LinkKind::bridged;
  }
  return bridged ? "bridged" : "none";
}

std::string absence_note(std::span<const std::string> files, const QueryMapping& m, const CochangeOptions& o,
                         const RuleScan& scan, std::optional<std::string_view> rev) {
  // With no query files the thresholds explain nothing, so the note says why the query was empty:
  // `rev` is set when the files were to come from a change against a revision.
  if (files.empty())
    return rev ? fmt::format("the working tree has no change against {}", *rev) : "no query file was given";
  std::string note = fmt::format(
      "no co-change rule from the {} query {} ({} a MODULE; {} multi-file {} over {} {}) passes min_support={} "
      "min_confidence_permille={}",
      files.size(), files.size() == 1 ? "file" : "files", m.mapped, scan.antecedent_sets,
      scan.antecedent_sets == 1 ? "antecedent" : "antecedents", scan.commits_scanned,
      scan.commits_scanned == 1 ? "commit" : "commits", o.min_support, o.min_confidence_permille);
  if (o.unlinked_only) note += " unlinked_only";
  if (o.top == 0) note += " top=0";
  return note;
}

}  // namespace

// Trims each text, strips every leading "./" and drops what becomes empty, so " ././a.cpp " and
// "a.cpp" end up as one entry. Sorting first is what lets std::unique remove all repeats.
std::vector<std::string> normalize_paths(std::span<const std::string> texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    std::string_view s = text::trim(t);
    while (s.starts_with("./")) s.remove_prefix(2);
    if (!s.empty()) out.emplace_back(s);
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

CochangeAnswer cochange_rows(const answers::AnswerGraph& a, std::span<const std::string> files, QueryMapping& m,
                             const CochangeOptions& o, const RuleScan& scan, std::optional<std::string_view> rev) {
  // The pairwise step may already have built the index or been handed one. It is still missing
  // when every rule came from the snapshots, and with no rules at all it is not needed.
  if (!m.rules.empty() && !m.links) m.links = std::make_shared<const LinkIndex>(direct_link_pairs(a.view));
  std::vector<Ranked> ranked;
  ranked.reserve(m.rules.size());
  for (const auto& [key, rule] : m.rules) ranked.push_back({&rule, module_qname(a.graph, rule)});
  std::ranges::stable_sort(ranked, row_order);

  CochangeAnswer out;
  uint64_t unlinked = 0;
  for (const Ranked& r : ranked) {
    // Tested before a row is added, so `top` of 0 gives no rows, and no link is worked out for
    // rules beyond the cut.
    if (out.rows.size() >= o.top) break;
    const std::string_view link = link_of(m, *r.rule, files);
    // Linked rules are skipped before they count against `top`, so the list fills up with unlinked
    // ones from further down.
    if (o.unlinked_only && link != "none") continue;
    CochangeRow row;
    row.file = r.rule->file;
    row.module_qname = r.qname;
    row.antecedent = r.rule->antecedent;
    row.support = r.rule->support;
    row.antecedent_commits = r.rule->antecedent_commits;
    row.confidence_permille = r.rule->confidence_permille;
    row.link = link;
    // Pairwise rules carry exactly one antecedent file and mined ones at least two, so the size
    // tells the source.
    row.source = r.rule->antecedent.size() >= 2 ? "multi" : "pairwise";
    if (link == "none") row.note = std::string(kUnlinkedNote), ++unlinked;
    out.rows.push_back(std::move(row));
  }
  log_line(fmt::format("[cochange-suggest] query_files={} unmapped={} candidates={} rows={} unlinked={} "
                       "source=multi antecedents={} commits_scanned={}",
                       files.size(), m.unmapped.size(), m.candidates, out.rows.size(), unlinked,
                       scan.antecedent_sets, scan.commits_scanned));
  if (out.rows.empty()) {
    const std::string query = rev ? fmt::format("rev {}", *rev) : fmt::format("{}", fmt::join(files, ", "));
    // History counts as absent only if the graph has no CO_CHANGES edge and no snapshot was read.
    // If either exists, the query simply matched nothing and the note gives the thresholds.
    const bool no_history = !m.has_cochange_edges && scan.snapshots == 0;
    out.absence = answers::absence_fact(
        a, query, no_history ? "no_history" : "no_match",
        no_history ? "no CO_CHANGES edge in this graph: it was built without a git-history snapshot (run `vesk "
                     "history sync <repo>`, then rebuild)"
                   : absence_note(files, m, o, scan, rev),
        {"CO_CHANGES"}, std::nullopt);
    answers::log_absence(*out.absence, "cochange");
  }
  out.query_files.assign(files.begin(), files.end());
  out.unmapped = m.unmapped;
  return out;
}

// The order matters: map_query_files creates the mapping with its pairwise rules, cochange_rules
// adds mined rules to the same map, and cochange_rows then ranks the result. `held` may be null;
// otherwise it passes a link index in and takes back the one used, so that a later call can skip
// building it. Such an index has to belong to the same graph.
CochangeAnswer cochange(const answers::AnswerGraph& a, const std::map<graph::RepoId, std::string>& roots,
                        std::span<const std::string> files, const CochangeOptions& o,
                        std::shared_ptr<const LinkIndex>* held) {
  const std::vector<std::string> query = normalize_paths(files);
  QueryMapping m = map_query_files(a.view, query, o.min_confidence_permille, o.min_support,
                                   held ? *held : nullptr);
  const RuleScan scan = cochange_rules(a.view, roots, query, o.min_confidence_permille, o.min_support, m);
  CochangeAnswer out = cochange_rows(a, query, m, o, scan, std::nullopt);
  if (held && m.links) *held = m.links;
  return out;
}

}  // namespace vesk::engine::cochange
