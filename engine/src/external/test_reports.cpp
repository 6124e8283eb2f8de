// The test snapshot's failing cases as FAIL entries: each case mapped to its test node by file
// and line, by qualified name or by bare name (signals resolved once per repository in one
// batch), and the nodes its trace passes through as implicated entries; then its lcov rows
// as COVERAGE cells.
#include "external/test_reports.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "log.hpp"
#include "overlay_loop/held_answers.hpp"
#include "sidecar/cells.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/engine/signal.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::external::test_reports {
namespace {

using code_domain::TestCaseRecord;
using graph::NodeId;
using graph::NodeKind;
using Json = nlohmann::json;

// The first limit caps the FAIL entries kept on one node, the second the trace frames accepted for
// one case.
constexpr size_t kMaxEntries = 20;
constexpr size_t kMaxImplicated = 5;
// Used to drop a file extension from the end of a classname: "tests/a.test.ts" splits into tests,
// a, test and ts, and ts is removed. The comparison is case-sensitive.
constexpr std::string_view kExtensions[] = {"py",  "go",  "rs",  "java", "kt",  "kts", "scala", "groovy",
                                            "ts",  "tsx", "js",  "jsx",  "mjs", "cjs", "mts", "cts", "rb",    "php",
                                            "cs",  "swift", "dart", "ex", "exs", "sol", "c",    "cc",
                                            "cpp", "cxx", "h",   "hpp",  "clj", "cljs", "vue"};

// Compact; a byte sequence that is no UTF-8 becomes U+FFFD rather than an exception.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Callers must first check with non_negative_integer, since a negative value would wrap in the
// cast. Larger values stop at the limit: 5000000000 becomes 4294967295.
uint32_t saturated(const Json& v) {
  if (v.is_number_unsigned()) return uint32_t(std::min<uint64_t>(v.get<uint64_t>(), UINT32_MAX));
  return uint32_t(std::min<int64_t>(v.get<int64_t>(), UINT32_MAX));
}

bool non_negative_integer(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

// Parsing runs without exceptions, so a damaged payload gives a discarded document and the cell
// simply does not count as a fixture.
bool is_fixture(const graph::Cell& c) {
  if (c.kind != graph::CellType::ORIGIN || c.payload.kind != graph::PayloadKind::Json) return false;
  const Json doc = Json::parse(c.payload.data.view(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto p = doc.find("provenance");
  return p != doc.end() && p->is_string() && p->get_ref<const std::string&>() == "test_fixture";
}

bool has_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const int32_t cp = text::next_char(s, i);
    if (cp >= 0 && text::is_white_space(uint32_t(cp))) return true;
  }
  return false;
}

std::string_view after_last(std::string_view s, std::string_view sep) {
  const size_t at = s.rfind(sep);
  return at == std::string_view::npos ? s : s.substr(at + sep.size());
}

// True only if something precedes the tail and the separator sits right before it: "src/a.py" ends
// at segment "a.py", "src/ba.py" does not. Equal texts give false, so callers that accept equality
// test it themselves.
bool ends_at_segment(std::string_view whole, std::string_view tail, std::string_view sep) {
  return whole.size() > tail.size() + sep.size() - 1 && whole.ends_with(tail) &&
         whole.substr(0, whole.size() - tail.size()).ends_with(sep);
}

std::string_view strip_dot_slashes(std::string_view p) {
  while (p.starts_with("./")) p.remove_prefix(2);
  return p;
}

// Failures are grouped and shown under this label, so the same test in different runs must yield
// the same text: classname "pkg.T" and name "test_x" give "pkg.T::test_x".
std::string test_label(const TestCaseRecord& c) {
  return c.classname ? *c.classname + "::" + c.name : c.name;
}

// The numbers are positions in the SignalTable and, after the batch, in the list of resolved
// nodes. Identical signals share one number, so many cases can point at the same answer.
struct CaseSignals {
  std::optional<size_t> file_line, trace;
  std::vector<std::pair<std::string, size_t>> candidates;  // longest first
};

// The non-empty pieces between separators; `next` gives the next separator at or after i and
// its length.
template <class Next>
std::vector<std::string> non_empty_pieces(std::string_view s, Next next) {
  std::vector<std::string> out;
  // The bound includes s.size() because a separator may end the text. The last round then sees an
  // empty piece, finds no separator and leaves the loop. "a..b" gives a and b.
  for (size_t i = 0; i <= s.size();) {
    const auto [j, len] = next(s, i);
    const std::string_view piece = s.substr(i, (j == std::string_view::npos ? s.size() : j) - i);
    if (!piece.empty()) out.emplace_back(piece);
    if (j == std::string_view::npos) break;
    i = j + len;
  }
  return out;
}

// Turns a case into lookups without resolving them yet. Classname "tests.test_x.TestA" with name
// "test_b[1]" gives the candidates "tests::test_x::TestA::test_b", "test_x::TestA::test_b",
// "TestA::test_b" and "test_b", tried in that order.
CaseSignals case_signals(SignalTable& t, const TestCaseRecord& c) {
  CaseSignals s;
  if (c.file && c.line) s.file_line = intern_signal(t, fmt::format("File \"{}\", line {}", *c.file, *c.line), "stacktrace");
  std::vector<std::string> pieces = non_empty_pieces(c.classname ? std::string_view(*c.classname) : std::string_view(),
                                                     [](std::string_view s, size_t i) {
                                                       const size_t j = s.find_first_of(".:/\\", i);
                                                       return std::pair{j, size_t(1)};
                                                     });
  // An extension is dropped only if another piece remains, so a classname that is just "go"
  // survives.
  if (pieces.size() > 1 && std::ranges::find(kExtensions, pieces.back()) != std::end(kExtensions)) pieces.pop_back();
  std::vector<std::string> name_pieces =
      non_empty_pieces(c.name, [](std::string_view s, size_t i) { return std::pair{s.find("::", i), size_t(2)}; });
  if (!name_pieces.empty()) {
    for (size_t i = 0; i + 1 < name_pieces.size(); ++i) pieces.push_back(std::move(name_pieces[i]));
    pieces.emplace_back(strip_call_suffix(name_pieces.back()));
    // A descriptive title such as "adds two numbers" cannot be a qualified name, so white space in
    // any piece leaves the case without candidates. It can still be mapped by file and line or by
    // its bare name.
    if (std::ranges::none_of(pieces, [](const std::string& p) { return has_white_space(p); }))
      for (std::string& q : suffix_qnames(pieces)) {
        // The text is copied into the table before it is moved into the candidate, so these two
        // statements must keep their order.
        const size_t sig = intern_signal(t, q, "test");
        s.candidates.emplace_back(std::move(q), sig);
      }
  }
  if (c.trace && !text::trim_start(*c.trace).empty())
    s.trace = intern_signal(t, *c.trace, "stacktrace");
  return s;
}

// Per (node, label): the newest case, its runs and (for tests) the strategy that mapped it.
struct Failure {
  // Points into the snapshot's cases, which have to stay alive until the entries are built. The
  // runs are a set, so failing twice in one run counts once.
  const TestCaseRecord* latest = nullptr;
  std::set<uint32_t> runs;
  std::string_view via;
};

void record(Failure& f, const TestCaseRecord& c, std::string_view via) {
  if (!f.latest) {
    f.latest = &c;
    // Only a strictly newer run replaces the case, so within one run the first recorded stays.
    // Since JUnit cases come first in a run, they take precedence here.
    f.via = via;
  } else if (c.seq > f.latest->seq) {
    f.latest = &c;
    f.via = via;
  }
  f.runs.insert(c.seq);
}

struct Coverage {
  uint64_t files = 0, matched = 0, unmatched = 0;
  std::map<NodeId, std::string> payloads;
};

std::optional<std::string> matched_file(const std::set<std::string, std::less<>>& files, const code_domain::snapshots::LcovFileRecord& row) {
  // With a repository-relative path, an exact match wins, and otherwise a single file ending in
  // it. "a.py" against "x/a.py" and "y/a.py" is ambiguous and matches nothing. The raw path below
  // is not tried as a fallback.
  if (row.rel) {
    const std::string_view rest = strip_dot_slashes(*row.rel);
    if (rest.empty()) return std::nullopt;
    if (files.contains(rest)) return std::string(rest);
    std::optional<std::string> found;
    for (const std::string& f : files)
      if (ends_at_segment(f, rest, "/")) {
        if (found) return std::nullopt;
        found = f;
      }
    return found;
  }
  std::string path = row.sf;
  std::ranges::replace(path, '\\', '/');
  // The longest graph file that ends the path after a slash: the one after the first such slash.
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string_view tail = std::string_view(path).substr(at + 1);
    if (!tail.empty() && files.contains(tail)) return std::string(tail);
  }
  return std::nullopt;
}

Coverage compute_coverage(const code_domain::snapshots::TestSnapshot& s, const FactsTable& facts,
                          const std::optional<std::pair<std::string, bool>>& run) {
  Coverage out;
  out.files = s.lcov.size();
  // The files come from node positions, which are collected only for modules, classes, functions
  // and methods. A file without such a node cannot be matched.
  std::set<std::string, std::less<>> files;
  for (const auto& [_, f] : facts)
    for (const PositionSpan& p : f.positions) files.insert(p.file);
  std::map<std::string, std::map<uint32_t, uint32_t>, std::less<>> per_file;
  for (const auto& row : s.lcov) {
    auto file = matched_file(files, row);
    if (!file) {
      ++out.unmatched;
      continue;
    }
    ++out.matched;
    auto& lines = per_file[*file];
    for (const auto& [line, hits] : row.lines) {
      uint32_t& n = lines[line];
      // Rows for the same file add up line by line. Comparing with the remaining room before
      // adding makes the sum stop at the maximum instead of wrapping back to a small count.
      n = hits > UINT32_MAX - n ? UINT32_MAX : n + hits;
    }
  }
  if (per_file.empty()) return out;
  std::vector<NodeId> ids;
  for (const auto& [id, f] : facts)
    if (!f.positions.empty()) ids.push_back(id);
  std::ranges::sort(ids);
  for (NodeId id : ids) {
    const NodeFacts& f = facts.at(id);
    // A node may have several positions that overlap or repeat; each line of a file counts once
    // for the node.
    std::set<std::pair<std::string_view, uint32_t>> seen;
    uint64_t lines = 0, hit = 0;
    for (const PositionSpan& p : f.positions) {
      auto cov = per_file.find(p.file);
      if (cov == per_file.end()) continue;
      auto take = [&](uint32_t line, uint32_t hits) {
        if (!seen.emplace(cov->first, line).second) return;
        ++lines;
        hit += hits != 0;
      };
      // A module takes every line reported for its file, whatever its own span says.
      if (f.kind == NodeKind::MODULE) {
        for (const auto& [line, hits] : cov->second) take(line, hits);
        continue;
      }
      if (!p.spanned || p.end_line < p.start_line) continue;
      const uint32_t lo = p.start_line == UINT32_MAX ? UINT32_MAX : p.start_line + 1;
      const uint32_t hi = p.end_line == UINT32_MAX ? UINT32_MAX : p.end_line + 1;
      for (auto it = cov->second.lower_bound(lo); it != cov->second.end() && it->first <= hi; ++it) take(it->first, it->second);
    }
    // A node without any reported line gets no cell, which keeps "not measured" apart from
    // "measured, nothing hit".
    if (!lines) continue;
    Json o = Json::object();
    o["hit"] = hit;
    o["lines"] = lines;
    if (run) {
      if (run->second) o["redacted"] = true;
      o["run"] = run->first;
    }
    o["source"] = "lcov";
    out.payloads[id] = dump(o);
  }
  return out;
}

// Replaces the payload of the node's first cell of the type, or appends one.
void put_cell(graph::Node& n, graph::CellType type, std::string payload) {
  for (graph::Cell& c : n.cells)
    if (c.kind == type) {
      c = graph::json_cell(type, std::move(payload));
      return;
    }
  n.cells.push_back(graph::json_cell(type, std::move(payload)));
}

}  // namespace

// Tries the form that can be read in place first and falls back to JSON. An unreadable cell or one
// without a file name gives nullopt.
std::optional<PositionSpan> position_of_cell(const graph::Cell& c) {
  if (c.kind != graph::CellType::POSITION || c.payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  if (auto v = graph::position_in_place(c)) {
    if (v->file.empty()) return std::nullopt;
    return PositionSpan{std::string(v->file), true, v->start_row, v->end_row};
  }
  const Json doc = Json::parse(c.payload.data.view(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto f = doc.find("file");
  if (f == doc.end() || !f->is_string() || f->get_ref<const std::string&>().empty()) return std::nullopt;
  PositionSpan p;
  p.file = f->get<std::string>();
  auto s = doc.find("start_line"), e = doc.find("end_line");
  // A missing, negative or fractional line does not discard the position: the file is still usable
  // for matching, but spanned stays false and line coverage skips it.
  const bool start_ok = s != doc.end() && non_negative_integer(*s), end_ok = e != doc.end() && non_negative_integer(*e);
  if (start_ok) p.start_line = saturated(*s);
  if (end_ok) p.end_line = saturated(*e);
  p.spanned = start_ok && end_ok;
  return p;
}

// Reports and the graph may root their paths differently, so either may be a tail of the other at
// a slash. "/work/repo/tests/a.py" and "a.py" both match "tests/a.py". An empty path, or a node
// without a file, matches nothing.
bool node_file_matches(const FactsTable& facts, NodeId id, std::string_view path) {
  auto it = facts.find(id);
  if (it == facts.end() || !it->second.file) return false;
  std::string p(text::trim_end(text::trim_start(path)));
  std::ranges::replace(p, '\\', '/');
  const std::string_view prepared = strip_dot_slashes(p);
  if (prepared.empty()) return false;
  const std::string& f = *it->second.file;
  return prepared == f || ends_at_segment(f, prepared, "/") || ends_at_segment(prepared, f, "/");
}

// Returns the existing number for a known text and kind, otherwise appends. Entries are never
// removed or moved, so a number stays valid. The list gets a copy of the key before the key is
// moved into the index.
size_t intern_signal(SignalTable& t, std::string text, std::string_view kind) {
  auto key = std::pair{std::move(text), std::string(kind)};
  if (auto it = t.index.find(key); it != t.index.end()) return it->second;
  const size_t at = t.signals.size();
  t.signals.push_back(key);
  t.index.emplace(std::move(key), at);
  return at;
}

// Cuts parameters and subtests: "test_add[1-2]" becomes "test_add" and "test_sum/case_1" becomes
// "test_sum". Text that starts with one of these characters is kept whole, since nothing would be
// left.
std::string_view strip_call_suffix(std::string_view text) {
  const size_t at = text.find_first_of("(/[");
  return at == std::string_view::npos || at == 0 ? text : text.substr(0, at);
}

// The pieces a, b, c give "a::b::c", "b::c" and "c". The longest comes first, and callers rely on
// this to try the most specific name before the looser ones.
std::vector<std::string> suffix_qnames(std::span<const std::string> pieces) {
  std::vector<std::string> out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string q;
    for (size_t j = i; j < pieces.size(); ++j) q += (j > i ? "::" : "") + pieces[j];
    out.push_back(std::move(q));
  }
  return out;
}

// Expects the cases of a single run, because the key holds only classname and name; cases from
// different runs would be merged. A missing classname equals an empty one.
std::vector<const TestCaseRecord*> dedupe_run_cases(std::span<const TestCaseRecord* const> cases, uint64_t& repeated) {
  std::map<std::pair<std::string_view, std::string_view>, size_t> chosen;  // key -> index into `kept`
  std::vector<const TestCaseRecord*> kept;
  for (const TestCaseRecord* c : cases) {
    const auto key = std::pair<std::string_view, std::string_view>(c->classname ? *c->classname : std::string_view(), c->name);
    auto [it, fresh] = chosen.try_emplace(key, kept.size());
    if (fresh) {
      kept.push_back(c);
      continue;
    }
    ++repeated;
    // A JUnit record takes over the slot of an equal case from another source; otherwise the first
    // one stays. Either way one record is counted as repeated.
    if (kept[it->second]->source != "junit" && c->source == "junit") kept[it->second] = c;
  }
  std::ranges::stable_partition(kept, [](const TestCaseRecord* c) { return c->source == "junit"; });
  return kept;
}

Json fail_entry_object(const TestCaseRecord& latest, std::string_view label, std::string_view id, uint64_t fails,
                       const RunLabels& runs, uint64_t window, uint32_t latest_seq) {
  // Source and report are redacted here, and the flag is set if either changed, if the case was
  // already marked, or if the label of its run was redacted. The field is left out when nothing
  // applies.
  const code_domain::Redacted source = code_domain::redact(latest.source), report = code_domain::redact(latest.report);
  bool redacted = latest.redacted || source.count || report.count;
  Json o = Json::object();
  o["fails"] = fails;
  o["id"] = std::string(id);
  o["last_failed_seq"] = latest.seq;
  o["latest_seq"] = latest_seq;
  if (latest.message) o["message"] = *latest.message;
  o["report"] = report.text;
  if (auto r = runs.find(latest.seq); r != runs.end()) {
    o["run"] = r->second.first;
    redacted |= r->second.second;
  }
  if (redacted) o["redacted"] = true;
  o["source"] = source.text;
  o["status"] = text::ascii_lowered(latest.status);
  o["test"] = std::string(label);
  o["window"] = window;
  return o;
}

// Returns true only if at least one FAIL or COVERAGE cell was written; a missing snapshot, or one
// that matches nothing, gives false.
bool ingest_test_snapshot(graph::Graph& g, const RepoSetup& setup) {
  auto snapshot = code_domain::snapshots::read_test_snapshot(setup.root);
  if (!snapshot) return false;
  const auto& meta = snapshot->meta;
  RunLabels labels;
  for (const auto& r : meta.runs)
    if (r.run) {
      code_domain::Redacted red = code_domain::redact(*r.run);
      labels[r.seq] = {std::move(red.text), red.count != 0};
    }
  const uint64_t window = meta.runs.size();
  // Taken from the last run in the list, so this relies on the runs being listed in ascending
  // order.
  const uint32_t latest_seq = meta.runs.empty() ? 0 : meta.runs.back().seq;
  std::optional<std::pair<std::string, bool>> meta_run;
  if (meta.run) {
    code_domain::Redacted red = code_domain::redact(*meta.run);
    meta_run = std::pair{std::move(red.text), red.count != 0};
  }

  // Node facts and the two name indexes, first occurrence of an id deciding.
  FactsTable facts;
  std::unordered_map<std::string_view, std::vector<NodeId>> by_last, by_short;
  for (const graph::RepoGraph& r : g.repos) {
    if (r.repo != setup.repo) continue;
    for (const graph::Node& n : r.nodes) {
      auto [it, fresh] = facts.try_emplace(n.id);
      if (!fresh) continue;
      NodeFacts& f = it->second;
      if (auto k = r.nav.kinds.find(n.id); k != r.nav.kinds.end()) f.kind = k->second;
      if (auto q = r.nav.qnames.find(n.id); q != r.nav.qnames.end()) f.qname = q->second;
      const bool positioned = f.kind == NodeKind::MODULE || f.kind == NodeKind::CLASS || f.kind == NodeKind::FUNCTION ||
                              f.kind == NodeKind::METHOD;
      bool first_position = true;
      for (const graph::Cell& c : n.cells) {
        if (c.kind == graph::CellType::POSITION) {
          auto p = position_of_cell(c);
          // Only the first POSITION cell may set the file. If it cannot be read, the file stays
          // unset even when a later cell is fine, although that later cell can still contribute to
          // coverage.
          if (first_position && p) f.file = p->file;
          first_position = false;
          if (positioned && p) f.positions.push_back(std::move(*p));
        } else if (!f.fixture && is_fixture(c)) {
          f.fixture = true;
        }
      }
      // Indexed by the last segment, so a candidate needs to be compared with just the nodes that
      // share its final name. The keys are views, and the names behind them must stay in place
      // until matching is done.
      if (!f.qname.empty()) by_last[after_last(f.qname, "::")].push_back(n.id);
      if (f.kind == NodeKind::FUNCTION || f.kind == NodeKind::METHOD)
        if (auto s = r.nav.names.find(n.id); s != r.nav.names.end()) by_short[s->second].push_back(n.id);
    }
  }
  // Sorted ids make the lists given to pick_node independent of the order of nodes in the graph.
  for (auto* ix : {&by_last, &by_short})
    for (auto& [_, ids] : *ix) std::ranges::sort(ids);

  // Cases by run, repeats dropped, JUnit first within a run.
  uint64_t repeated = 0;
  std::vector<const TestCaseRecord*> order;
  {
    // An ordered map, so runs are processed by ascending sequence number, and each goes through
    // the removal of repeats on its own.
    std::map<uint32_t, std::vector<const TestCaseRecord*>> runs;
    for (const TestCaseRecord& c : snapshot->cases) runs[c.seq].push_back(&c);
    for (auto& [_, cases] : runs)
      for (const TestCaseRecord* c : dedupe_run_cases(cases, repeated)) order.push_back(c);
  }
  SignalTable table;
  std::vector<CaseSignals> signals;
  signals.reserve(order.size());
  // Entry i of signals belongs to entry i of order; the mapping loop below walks both with one
  // index.
  for (const TestCaseRecord* c : order) signals.push_back(case_signals(table, *c));

  std::optional<overlay_loop::HeldAnswers> held;
  std::vector<std::vector<NodeId>> resolved;
  // Without signals neither the answer nor the batch is built. Later uses of held come after
  // first_of has returned a node, which needs a non-empty resolved list, so held is set by then.
  if (!table.signals.empty()) {
    held.emplace(g);
    resolved = graph::signal::resolve_batch(held->answer(), table.signals);
  }
  auto first_of = [&](std::optional<size_t> sig) -> std::optional<NodeId> {
    if (!sig || *sig >= resolved.size() || resolved[*sig].empty()) return std::nullopt;
    return resolved[*sig].front();
  };
  auto any_qname = [&](NodeId id) -> std::optional<std::string_view> {
    for (const graph::RepoGraph& r : g.repos)
      if (auto q = r.nav.qnames.find(id); q != r.nav.qnames.end()) return std::string_view(q->second);
    return std::nullopt;
  };

  std::map<std::pair<NodeId, std::string>, Failure> tests;
  std::map<std::tuple<NodeId, std::string, uint64_t>, Failure> implicated;
  std::set<std::string> unmapped;
  std::map<std::tuple<uint32_t, NodeId, std::string_view>, std::string_view> guard;
  for (size_t i = 0; i < order.size(); ++i) {
    const TestCaseRecord& c = *order[i];
    const CaseSignals& s = signals[i];
    const std::string label = test_label(c);
    std::optional<NodeId> test;
    std::string_view via;
    // The resolver may name a class, a node of another repository or one in a similar file, so the
    // hit must be a function or method of this repository in the reported file. This signal exists
    // only when the case has a file, hence the plain dereference.
    if (auto n = first_of(s.file_line)) {
      auto f = facts.find(*n);
      if (f != facts.end() && (f->second.kind == NodeKind::FUNCTION || f->second.kind == NodeKind::METHOD) &&
          node_file_matches(facts, *n, *c.file))
        test = *n, via = "file_line";
    }
    for (size_t k = 0; !test && k < s.candidates.size(); ++k) {
      const auto& [cand, sig] = s.candidates[k];
      auto n = first_of(sig);
      if (!n) continue;
      auto q = any_qname(*n);
      // A resolved node alone is not enough: its qualified name must equal the candidate or end
      // with it after "::". The node is used just as proof that the candidate resolves; the choice
      // is made from the list below.
      if (!q || !(*q == cand || ends_at_segment(*q, cand, "::"))) continue;
      auto listed = by_last.find(after_last(cand, "::"));
      if (listed == by_last.end()) continue;
      std::vector<NodeId> kept;
      for (NodeId id : listed->second)
        if (facts.at(id).qname == cand) kept.push_back(id);
      if (kept.empty())
        for (NodeId id : listed->second)
          if (ends_at_segment(facts.at(id).qname, cand, "::")) kept.push_back(id);
      if (kept.empty()) continue;
      // Nodes named exactly like the candidate have already beaten those that merely end with it.
      // The file narrows what remains, but if no node lies in that file the list is kept as it
      // was. If pick_node then chooses none, the next shorter candidate is tried.
      if (kept.size() > 1 && c.file) {
        std::vector<NodeId> narrowed;
        for (NodeId id : kept)
          if (node_file_matches(facts, id, *c.file)) narrowed.push_back(id);
        if (!narrowed.empty()) kept = std::move(narrowed);
      }
      if (auto picked = graph::signal::pick_node(held->answer(), kept)) test = *picked, via = "qname";
    }
    if (!test) {
      auto listed = by_short.find(strip_call_suffix(after_last(c.name, "::")));
      // A bare name is weak evidence, so it counts only when one function or method in the
      // repository has it. With two nodes called "test_add" the case remains unmapped.
      if (listed != by_short.end() && listed->second.size() == 1) test = listed->second.front(), via = "name";
    }
    if (test) {
      // Two reports of one run may give the same test under different classnames, which the
      // earlier removal of repeats cannot see. The first source is kept, JUnit before others, and
      // the later case is dropped along with its trace. Cases from the same source pass, as
      // parameter sets may share a node.
      auto [g_it, fresh] = guard.try_emplace({c.seq, *test, std::string_view(c.name)}, std::string_view(c.source));
      if (!fresh && g_it->second != c.source) {
        ++repeated;
        continue;
      }
      record(tests[{*test, label}], c, via);
    } else {
      unmapped.insert(label);
    }
    // The trace is used even if the test itself was not mapped; the checks that depend on the test
    // are then skipped.
    if (!s.trace || *s.trace >= resolved.size()) continue;
    const NodeFacts* test_facts = test ? &facts.at(*test) : nullptr;
    size_t accepted = 0;
    const auto& frames = resolved[*s.trace];
    // The position counts skipped frames as well, while the limit counts only accepted ones. If
    // the trace resolves to the test, a helper in its file and then f, only f is recorded, at
    // position 2, with the entry id ending in "#2".
    for (uint64_t pos = 0; pos < frames.size() && accepted < kMaxImplicated; ++pos) {
      const NodeId n = frames[pos];
      auto f = facts.find(n);
      if (f == facts.end() || (test && n == *test) || f->second.fixture) continue;
      if (test_facts && test_facts->file && f->second.file && *test_facts->file == *f->second.file) continue;
      record(implicated[{n, label, pos}], c, {});
      ++accepted;
    }
  }

  uint64_t by_file_line = 0, by_qname = 0, by_name = 0;
  std::set<std::string_view> test_labels;
  std::map<NodeId, std::vector<Json>> entries;
  for (const auto& [key, f] : tests) {
    (f.via == "file_line" ? by_file_line : f.via == "qname" ? by_qname : by_name) += 1;
    test_labels.insert(key.second);
    Json e = fail_entry_object(*f.latest, key.second, key.second, f.runs.size(), labels, window, latest_seq);
    e["role"] = "test";
    e["via"] = std::string(f.via);
    entries[key.first].push_back(std::move(e));
  }
  for (const auto& [key, f] : implicated) {
    const auto& [node, label, frame] = key;
    Json e = fail_entry_object(*f.latest, label, fmt::format("{}#{}", label, frame), f.runs.size(), labels, window,
                               latest_seq);
    e["frame"] = frame;
    e["role"] = "implicated";
    entries[node].push_back(std::move(e));
  }
  // A label counts as unmapped only if no run mapped it; a test found in one run and missed in
  // another is not reported here.
  const uint64_t unmapped_count = uint64_t(std::ranges::count_if(unmapped, [&](const std::string& l) { return !test_labels.contains(l); }));

  Coverage coverage = compute_coverage(*snapshot, facts, meta_run);

  uint64_t fail_cells = 0, dropped = 0;
  {
    std::unordered_set<NodeId> visited;
    for (graph::RepoGraph& r : g.repos) {
      if (r.repo != setup.repo) continue;
      for (graph::Node& n : r.nodes) {
        auto it = entries.find(n.id);
        // An id can occur on several nodes. Only the first gets the cell, in line with the facts,
        // which also come from the first occurrence.
        if (it == entries.end() || !visited.insert(n.id).second) continue;
        const graph::Cell* existing = graph::find_cell(n.cells, graph::CellType::FAIL);
        auto merged = sidecar::upsert_entries(existing ? &existing->payload : nullptr, it->second);
        // If the new entries cannot be merged with the existing cell, that cell is left untouched
        // and the new entries are counted as dropped.
        if (!merged) {
          dropped += it->second.size();
          continue;
        }
        // The front of the merged list is kept: 23 entries leave 20 in the cell and add 3 to
        // dropped.
        if (merged->size() > kMaxEntries) {
          dropped += merged->size() - kMaxEntries;
          merged->resize(kMaxEntries);
        }
        put_cell(n, graph::CellType::FAIL, dump(Json(std::move(*merged))));
        ++fail_cells;
      }
    }
  }
  // Counts pairs of node and label, not single failures, so a test that failed in five runs adds
  // one.
  const uint64_t mapped = by_file_line + by_qname + by_name;
  log_line(fmt::format("[tests] fail-cells repo={} cases={} mapped={} (file_line={} qname={} name={}) unmapped={} "
                       "implicated={} fail_cells={} dropped={}",
                       setup.source, mapped + unmapped_count, mapped, by_file_line, by_qname, by_name, unmapped_count,
                       implicated.size(), fail_cells, dropped));
  if (repeated) log_line(fmt::format("[tests] fail-cells deduplicated {} repeated case(s) repo={}", repeated, setup.source));

  uint64_t coverage_nodes = 0;
  {
    std::unordered_set<NodeId> visited;
    for (graph::RepoGraph& r : g.repos) {
      if (r.repo != setup.repo) continue;
      for (graph::Node& n : r.nodes) {
        auto it = coverage.payloads.find(n.id);
        if (it == coverage.payloads.end() || !visited.insert(n.id).second) continue;
        // An existing COVERAGE cell is replaced, not merged, so the numbers come from this
        // snapshot alone. Nodes without a payload keep whatever cell they had.
        put_cell(n, graph::CellType::COVERAGE, it->second);
        ++coverage_nodes;
      }
    }
  }
  log_line(fmt::format("[tests] lcov repo={} files={} matched={} unmatched={} coverage_nodes={}", setup.source,
                       coverage.files, coverage.matched, coverage.unmatched, coverage_nodes));
  return fail_cells + coverage_nodes > 0;
}

}  // namespace vesk::engine::external::test_reports
