// The tests-for answers: by names and from a diff, both through one assembly that checks
// the limit and the seed cap, walks, reads the signals, builds, scopes, ranks and cuts the
// rows, prints the summary lines and explains an empty answer.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "passes/test_rules.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/engine/tests_for.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::tests_for {
namespace {

using answers::AnswerGraph;

// The mechanisms every tests-for absence names, in this order.
std::vector<std::string> mechanisms() { return {"TESTS", "CALLS", "HTTP_CALLS"}; }

// Lower case, unlike the tiers of the implementors answer; tier_rank() matches these exact words.
std::string_view tier_word(uint8_t t) { return t == 0 ? "fact" : t == 1 ? "derived" : "heuristic"; }

// The result also indexes the three tier counters in answer_for_seeds(), so it has to stay within
// 0 to 2.
int tier_rank(std::string_view t) { return t == "fact" ? 0 : t == "derived" ? 1 : 2; }

bool has(const TestRow& r, std::string_view signal) {
  return std::find(r.signals.begin(), r.signals.end(), signal) != r.signals.end();
}

// A present value first, then the larger.
template <class T>
int present_larger_first(const std::optional<T>& x, const std::optional<T>& y) {
  // A negative result puts x first. A count of 0 still beats a missing one, and 3 beats 1.
  if (x.has_value() != y.has_value()) return x ? -1 : 1;
  if (!x || *x == *y) return 0;
  return *x > *y ? -1 : 1;
}

int flag_first(bool x, bool y) { return x == y ? 0 : x ? -1 : 1; }

int bytes_compare(std::string_view x, std::string_view y) { return x < y ? -1 : x == y ? 0 : 1; }

// Has the same parameters as no_signal_absence(), because answer_for_seeds() takes either one as
// its callback for an answer without seeds. It names the first unresolved name, the one the
// suggestions belong to, and falls back to the whole query.
answers::Absence unknown_symbol_absence(const AnswerGraph& a, std::string_view query,
                                        std::span<const std::string> unresolved,
                                        std::span<const std::string> suggestions) {
  return answers::absence_unknown_symbol(a, "tests_for", unresolved.empty() ? query : std::string_view(unresolved[0]),
                                         mechanisms(), suggestions);
}

answers::Absence no_signal_absence(const AnswerGraph& a, std::string_view query, std::span<const std::string>,
                                   std::span<const std::string>) {
  return answers::absence_logged(a, "tests_for", query, "no_signal_match",
                                 "no added line of the diff sits in a node of this graph", mechanisms(),
                                 std::nullopt);
}

}  // namespace

// A null signals pointer means they were not asked for: the signal list stays empty and the counts
// stay unset, which compare_rows() treats as ties. The rows follow the order of hits and are
// ranked later.
std::vector<TestRow> build_rows(const AnswerGraph& a, const Hits& hits, const SignalIndex* signals) {
  std::vector<TestRow> out;
  out.reserve(hits.size());
  for (const auto& [test, hit] : hits) {
    TestRow r;
    r.node = answers::node_label(a, test);
    r.tier = tier_word(hit.best.tier);
    r.reason = hit.best.reason;
    r.depth = hit.best.depth;
    r.covers.assign(hit.covers.begin(), hit.covers.end());
    for (const Hop& h : hit.best.path)
      r.path.emplace_back(answers::node_label(a, h.node).qname, std::string(graph::category_name(h.category)));
    if (signals) {
      RowSignals s = failure_signals(a, *signals, test, hit.seed_ids);
      r.signals.assign(s.signals.begin(), s.signals.end());
      r.cochange_permille = s.cochange_permille;
      // The pair holds the failures first and the window second. A test without an entry keeps
      // both unset, which is not the same as 0 failures: it ranks behind any test that has a
      // count.
      if (auto it = signals->fail_counts.find(test); it != signals->fail_counts.end()) {
        r.fails = it->second.first;
        r.window = it->second.second;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

void retain_in_scope(const answers::AnswerGraph& a, std::vector<TestRow>& rows, std::string_view path) {
  answers::retain_in_scope(a, rows, path, [](const TestRow& r) { return r.node.id; });
}

// Negative means x ranks first; each key is looked at only when all earlier ones tie. A heuristic
// test that failed in the last run therefore comes before a fact test that did not. Without
// signals the first three keys tie and the tier decides.
int compare_rows(const TestRow& x, const TestRow& y) {
  if (int c = flag_first(has(x, "failed_last_run"), has(y, "failed_last_run"))) return c;
  if (int c = present_larger_first(x.fails, y.fails)) return c;
  if (int c = flag_first(has(x, "seed_on_failing_trace"), has(y, "seed_on_failing_trace"))) return c;
  if (int c = tier_rank(x.tier) - tier_rank(y.tier)) return c < 0 ? -1 : 1;
  if (int c = present_larger_first(x.cochange_permille, y.cochange_permille)) return c;
  if (x.depth != y.depth) return x.depth < y.depth ? -1 : 1;
  // Settled before the paths are compared, so that neither side is read without a value.
  if (x.node.file.has_value() != y.node.file.has_value()) return x.node.file ? -1 : 1;
  if (x.node.file)
    if (int c = bytes_compare(*x.node.file, *y.node.file)) return c;
  // Rows that still tie here compare equal, and the stable sort in answer_for_seeds() leaves them
  // as they were.
  return bytes_compare(x.node.qname, y.node.qname);
}

// Duplicates are dropped first, so the cap counts distinct seeds. Up to MAX_SEEDS they come back
// in their given order without any test index being built; only a larger set pays for the ranking.
SeedCut cut_seeds(const AnswerGraph& a, std::span<const NodeId> seeds, const std::unordered_set<NodeId>& added,
                  uint64_t depth, std::string_view query) {
  SeedCut out;
  {
    std::unordered_set<NodeId> seen;
    for (NodeId id : seeds)
      if (seen.insert(id).second) out.kept.push_back(id);
  }
  if (out.kept.size() <= MAX_SEEDS) return out;
  // Edited code is what a reviewer asked about and what the tests already cover; new code
  // comes after it, and among each a seed that no test reaches can only be listed untested.
  const std::vector<bool> reached = reached_by_tests(a, build_test_index(a), depth);
  // Lower is kept first: 0 is edited and reached by a test, 1 edited and unreached, 2 new and
  // reached, 3 new and unreached. A seed without a row counts as unreached.
  const auto rank = [&](NodeId id) {
    const auto row = graph::row_of(a.view, id);
    const bool reaches = row && *row < reached.size() && reached[*row];
    return (added.contains(id) ? 2 : 0) + (reaches ? 0 : 1);
  };
  // Pairing the rank with the position makes the earlier seed win among equals. With ranks 1, 0,
  // 3, 0 and room for two, the sorted pairs start (0, 1), (0, 3), so the seeds at positions 1 and
  // 3 stay.
  std::vector<std::pair<int, size_t>> order;
  order.reserve(out.kept.size());
  for (size_t i = 0; i < out.kept.size(); ++i) order.emplace_back(rank(out.kept[i]), i);
  std::stable_sort(order.begin(), order.end());
  std::vector<size_t> chosen;
  for (size_t i = 0; i < MAX_SEEDS; ++i) chosen.push_back(order[i].second);
  // Back to the given order: the rank decides which seeds stay, not how they are listed.
  std::sort(chosen.begin(), chosen.end());
  std::vector<NodeId> kept;
  kept.reserve(MAX_SEEDS);
  for (size_t i : chosen) kept.push_back(out.kept[i]);
  // This and the log line need the full count, so both come before out.kept is replaced.
  out.left_out = out.kept.size() - MAX_SEEDS;
  std::fprintf(stderr, "[tests-for] %.*s: walked from the first %zu of %zu seeds, %llu left out\n", int(query.size()),
               query.data(), MAX_SEEDS, out.kept.size(), (unsigned long long)out.left_out);
  out.kept = std::move(kept);
  return out;
}

// Fails only for a limit of 0 or too many distinct seeds. Having no seeds is not a failure: the
// answer then carries the absence made by the empty callback. The order of the steps matters:
// scope, rank, then cut, so that the limit keeps the best rows within the scope.
vesk::Result<TestsForAnswer> answer_for_seeds(const AnswerGraph& a, std::span<const NodeId> seed_ids,
                                               std::string_view query, std::vector<std::string> unresolved,
                                               const TestsForOptions& o, EmptyAbsence empty,
                                               std::span<const std::string> suggestions) {
  // A limit of 0 would empty the rows further down and make found tests look like an absence.
  if (o.limit && *o.limit == 0) return vesk::fail("tests_for: a limit of 0 keeps no test; give 1 or more");
  std::vector<TestSeed> seeds;
  {
    std::unordered_set<NodeId> seen;
    for (NodeId id : seed_ids) {
      if (!seen.insert(id).second) continue;
      // The cap counts distinct seeds; labels are only looked up for an answer that runs.
      if (seen.size() > MAX_SEEDS) continue;
      seeds.push_back({id, {}});
    }
    // The loop above goes on counting past the cap without storing, so the message can give the
    // real total.
    if (seen.size() > MAX_SEEDS)
      return vesk::fail(fmt::format("tests_for: {} seeds, more than the {} one answer walks from; narrow the change",
                                    seen.size(), MAX_SEEDS));
  }
  for (auto& s : seeds) s.qname = answers::node_label(a, s.id).qname;
  // Seeds are put in qname order, with the id settling equal names, so the walk and the listed
  // seeds do not depend on the order in which the caller gave them.
  std::sort(seeds.begin(), seeds.end(),
            [](const TestSeed& x, const TestSeed& y) { return x.qname != y.qname ? x.qname < y.qname : x.id < y.id; });

  const TestIndex ix = build_test_index(a);
  Collected got = collect_hits(a, ix, seeds, o.depth, o.module_level);
  std::optional<SignalIndex> signals;
  if (o.signals) {
    signals = build_signal_index(a);
    // Takes the collected hits, so it has to run before build_rows() turns them into rows.
    cochange_tests(a, *signals, ix, seeds, got.hits);
  }
  std::vector<TestRow> rows = build_rows(a, got.hits, signals ? &*signals : nullptr);
  // Kept to tell two empty answers apart: nothing was found at all, or the scope removed
  // everything that was.
  const size_t before_scope = rows.size();
  if (o.scope) retain_in_scope(a, rows, answers::resolve_scope(a.graph, *o.scope));
  std::stable_sort(rows.begin(), rows.end(), [](const TestRow& x, const TestRow& y) { return compare_rows(x, y) < 0; });

  TestsForAnswer out;
  // With 12 rows and a limit of 5, omitted is 7. The file list and the counts below are taken
  // after this cut and cover only the 5 rows kept.
  if (o.limit && *o.limit < rows.size()) {
    out.omitted = rows.size() - *o.limit;
    rows.resize(*o.limit);
  }
  {
    // The set removes repeats and gives the files in sorted order.
    std::set<std::string> files;
    for (const auto& r : rows)
      if (r.node.file) files.insert(*r.node.file);
    out.test_files.assign(files.begin(), files.end());
  }
  size_t tiers[3] = {0, 0, 0};
  for (const auto& r : rows) ++tiers[tier_rank(r.tier)];
  std::fprintf(stderr, "[tests-for] seeds=%zu tests=%zu fact=%zu derived=%zu heuristic=%zu untested=%zu files=%zu\n",
               seeds.size(), rows.size(), tiers[0], tiers[1], tiers[2], got.untested.size(), out.test_files.size());
  if (signals) {
    size_t failed = 0, trace = 0, cochange = 0, cochange_only = 0;
    for (const auto& r : rows) {
      failed += has(r, "failed_last_run");
      trace += has(r, "seed_on_failing_trace");
      cochange += has(r, "cochange");
      cochange_only += r.reason == "cochange";
    }
    std::fprintf(stderr,
                 "[tests-for] signals failed_last_run=%zu on_failing_trace=%zu cochange=%zu cochange_only=%zu "
                 "omitted=%llu\n",
                 failed, trace, cochange, cochange_only, (unsigned long long)out.omitted);
  }

  for (const auto& s : seeds) out.seeds.push_back(s.qname);
  if (rows.empty()) {
    // The limit is at least 1 here and cannot empty the rows, so three causes remain: no seeds, a
    // scope that dropped every row, or no test reaching the seeds.
    if (seeds.empty()) {
      out.absence = empty(a, query, unresolved, suggestions);
    } else if (before_scope != 0 && o.scope) {
      out.absence = answers::absence_no_match(a, "tests_for", query, before_scope, *o.scope);
    } else {
      std::vector<std::string> quoted;
      std::optional<std::string> file;
      for (const auto& s : seeds) {
        quoted.push_back(answers::code_span(s.qname));
        // The absence can name one file only: that of the first seed, in qname order, that has
        // one.
        if (!file) file = answers::node_label(a, s.id).file;
      }
      // The note must claim no more than was tried, so it says when module-level pairing was not
      // asked for instead of reporting that none was found.
      std::string_view suffix = !o.module_level      ? ", and the module-level pairing was not asked for"
                                : seeds.size() == 1 ? ", and no test module is paired with its module"
                                                    : ", and no test module is paired with their modules";
      std::string note = fmt::format(
          "no test case reaches {} over TESTS / CALLS / HTTP_CALLS (and the other test-reach edges) within {} {}{}",
          text::join(quoted, ", "), o.depth, o.depth == 1 ? "hop" : "hops", suffix);
      // note_unread() looks for this exact reason word before it weakens the absence.
      out.absence = answers::absence_logged(a, "tests_for", query, "no_edges", note, mechanisms(),
                                            file ? std::optional<std::string_view>(*file) : std::nullopt);
      // A call left unbound may reach a seed, or any caller the walk went up from.
      std::vector<graph::NodeId> ids = got.walked;
      for (const auto& s : seeds) ids.push_back(s.id);
      answers::note_unsure_calls(a, ids, *out.absence);
    }
  }
  out.tests = std::move(rows);
  out.untested = std::move(got.untested);
  // Moved only now, because the empty callback above still reads it.
  out.unresolved = std::move(unresolved);
  return out;
}

// Works on a finished answer and changes only one that has an absence. The count of unparsed files
// is set for every reason, but the note and tier change only for "no_edges", where an unread test
// file could hold the missing link.
void note_unread(TestsForAnswer& t, std::span<const std::string> parse_errors) {
  if (!t.absence) return;
  t.absence->unparsed_files = parse_errors.size();
  if (t.absence->reason != "no_edges") return;
  std::vector<std::string_view> tests;
  for (const std::string& e : parse_errors) {
    // The path is the text before the first ": ", so "tests/a.cpp: bad token" gives "tests/a.cpp";
    // an entry without that separator is taken whole. A file with several errors is counted once.
    const std::string_view path = std::string_view(e).substr(0, e.find(": "));
    if (passes::is_test_path(path) && std::find(tests.begin(), tests.end(), path) == tests.end()) tests.push_back(path);
  }
  if (tests.empty()) return;
  // With test files unread, the absence is no longer a plain fact about the code.
  t.absence->tier = "DERIVED";
  t.absence->note += fmt::format("; {} test {} code the build could not read (see parse_errors), so a test there "
                                 "may reach {} unseen",
                                 tests.size(), tests.size() == 1 ? "file holds" : "files hold",
                                 t.seeds.size() == 1 ? "it" : "them");
}

// Names that do not resolve do not stop the answer: the others are walked, and the failed ones are
// returned in unresolved.
vesk::Result<TestsForAnswer> tests_for(const AnswerGraph& a, std::span<const std::string> qnames,
                                       const TestsForOptions& o) {
  // Also true for an empty list, so no names and only blank names fail alike.
  if (std::all_of(qnames.begin(), qnames.end(), [](const std::string& q) { return text::trim(q).empty(); }))
    return vesk::fail("tests_for: no seed qname given");
  std::vector<NodeId> ids;
  std::vector<std::string> unresolved, suggestions;
  find::FindOptions fo;
  fo.top_k = 3;
  for (const auto& q : qnames) {
    std::string_view name = text::trim(q);
    if (name.empty()) continue;
    auto found = find::search(a, name, fo);
    // Only an exact qname or name match is a seed, and only the node find ranks first.
    if (!found.rows.empty() && (found.rows[0].match == find::MatchTier::exact_qname ||
                                found.rows[0].match == find::MatchTier::exact_name)) {
      ids.push_back(found.rows[0].node.id);
      continue;
    }
    // Checked before this name is added, so the suggestions come from the first unresolved name
    // alone, the one unknown_symbol_absence() reports.
    if (unresolved.empty())
      for (const auto& r : found.rows) suggestions.push_back(r.node.qname);
    unresolved.emplace_back(name);
  }
  return answer_for_seeds(a, ids, text::join(qnames, ", "), std::move(unresolved), o, unknown_symbol_absence, suggestions);
}

// Returns paths, not lines: one for each "+++ " header. /dev/null is skipped because it stands for
// the missing new side of a deleted file.
std::vector<std::string> diff_lines(std::string_view text) {
  std::vector<std::string> out;
  text::for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("+++ ")) return;
    if (std::string p = diff_impact::header_path(line.substr(4), "b/"); p != "/dev/null") out.push_back(std::move(p));
  });
  return out;
}

// Unlike tests_for(), a large input is cut to the cap before the walk, so it does not fail for
// having too many seeds; the number dropped is reported in the answer.
vesk::Result<TestsForAnswer> tests_for_diff(const AnswerGraph& a, std::string_view diff_text,
                                            const TestsForOptions& o) {
  std::vector<NodeId> ids = graph::signal::resolve_signal(a, diff_text, "diff");
  std::vector<std::string> paths = diff_lines(diff_text);
  // The paths only label the query, as in "diff: src/a.cpp, src/b.cpp"; the seeds come from the
  // diff text itself.
  std::string query = paths.empty() ? std::string("diff") : "diff: " + text::join(paths, ", ");
  // A diff does not tell new code from edited code: its seeds are ranked by test reach alone.
  const SeedCut cut = cut_seeds(a, ids, {}, o.depth, query);
  auto out = answer_for_seeds(a, cut.kept, query, {}, o, no_signal_absence);
  if (out) out->seeds_left_out = cut.left_out;
  return out;
}

std::string tests_for_json(const TestsForAnswer& t) {
  json::Writer w;
  w.begin_object();
  json::strings_field(w, "seeds", t.seeds);
  w.key("tests").begin_array();
  for (const auto& r : t.tests) {
    w.begin_object().field("qname", r.node.qname).field("name", r.node.name).field("kind", r.node.kind);
    json::optional_field(w, "file", r.node.file);
    json::optional_field(w, "line", r.node.line);
    w.field("tier", r.tier).field("reason", r.reason).field("depth", r.depth);
    json::strings_field(w, "covers", r.covers);
    w.key("path").begin_array();
    // Each hop is a two-element array, the node's qname and then the edge category.
    for (const auto& [q, c] : r.path) w.begin_array().value(q).value(c).end_array();
    w.end_array();
    json::strings_field(w, "signals", r.signals);
    json::optional_field(w, "cochange_permille", r.cochange_permille);
    json::optional_field(w, "fails", r.fails);
    json::optional_field(w, "window", r.window);
    w.end_object();
  }
  w.end_array();
  w.field("omitted", t.omitted);
  json::strings_field(w, "test_files", t.test_files);
  json::strings_field(w, "untested", t.untested);
  json::strings_field(w, "unresolved", t.unresolved);
  w.key("absence");
  t.absence ? w.raw(answers::absence_json(*t.absence)) : w.null();
  // Written only when seeds were dropped, whereas absence is present in every answer, as null if
  // there is none.
  if (t.seeds_left_out) w.field("seeds_left_out", t.seeds_left_out);
  delta::unread_field(w, t.unread);
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::tests_for
