// The change-impact methods of PyGraph over the held graph: tests_for, tests_for_diff,
// diff_impact, effects and implementors. Each converts and checks its arguments, runs one engine answer over the
// payload's cached index and projection, completes the absence with the real count of files
// that never parsed and returns the answer's JSON as Python objects. Beside them the module
// functions against a git revision (graph_delta, tests_for_rev, diff_impact_vs_rev, review_vs_rev), which
// check every argument before any git or build work and raise every engine failure as
// ValueError.
#include <cstdio>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/diff_impact.hpp"
#include "vesk/engine/effects.hpp"
#include "vesk/engine/implementors.hpp"
#include "vesk/engine/review.hpp"
#include "vesk/engine/tests_for.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::py {
namespace {

namespace tests_for = engine::tests_for;

// Rows 1 to 5 must keep the order depth, scope, module_level, limit, signals, because
// tests_for_options reads them by offset. kTestsForDiff follows the same order after its own first
// row.
constexpr Param kTestsFor[] = {{"qnames", Conv::Texts},           {"depth", Conv::U64, "6"},
                               {"scope", Conv::OptText, "None"},  {"module_level", Conv::Bool, "True"},
                               {"limit", Conv::OptU64, "None"},   {"signals", Conv::Bool, "True"}};
constexpr Param kTestsForDiff[] = {{"diff_text", Conv::Text},         {"depth", Conv::U64, "6"},
                                   {"scope", Conv::OptText, "None"},  {"module_level", Conv::Bool, "True"},
                                   {"limit", Conv::OptU64, "None"},   {"signals", Conv::Bool, "True"}};
// Rows 1 to 5, direction to scope, are read by offset in blast_options; a row inserted among them
// would shift every later option.
constexpr Param kDiffImpact[] = {{"diff_text", Conv::Text},          {"direction", Conv::Text, "\"both\""},
                                 {"depth", Conv::U64, "4"},          {"top_k", Conv::OptU64, "None"},
                                 {"live_only", Conv::Bool, "False"}, {"scope", Conv::OptText, "None"}};
constexpr Param kImplementors[] = {{"qname", Conv::Text}, {"direction", Conv::Text, "\"down\""},
                                   {"transitive", Conv::Bool, "True"}};
constexpr Sig kImplementorsSig{"implementors", kImplementors, true};
// effects_method reads these by fixed index, 0 to 5, without a shared helper.
constexpr Param kEffects[] = {{"qnames", Conv::Texts},           {"depth", Conv::U64, "8"},
                              {"classes", Conv::OptTexts, "None"}, {"writes_only", Conv::Bool, "False"},
                              {"cross_service", Conv::Bool, "False"}, {"scope", Conv::OptText, "None"}};
constexpr Sig kEffectsSig{"effects", kEffects, true};
constexpr Sig kTestsForSig{"tests_for", kTestsFor, true};
constexpr Sig kTestsForDiffSig{"tests_for_diff", kTestsForDiff, true};
constexpr Sig kDiffImpactSig{"diff_impact", kDiffImpact, true};
constexpr Param kGraphDelta[] = {{"repo_path", Conv::Path}, {"base", Conv::Text, "\"HEAD\""}};
constexpr Sig kGraphDeltaSig{"graph_delta", kGraphDelta};
// The same five options as kTestsFor, but base pushes them one place on, so they start at index 2.
constexpr Param kTestsForRev[] = {{"repo_path", Conv::Path},          {"base", Conv::Text, "\"HEAD\""},
                                  {"depth", Conv::U64, "6"},          {"scope", Conv::OptText, "None"},
                                  {"module_level", Conv::Bool, "True"}, {"limit", Conv::OptU64, "None"},
                                  {"signals", Conv::Bool, "True"}};
constexpr Sig kTestsForRevSig{"tests_for_rev", kTestsForRev};
// Here too base moves the shared run on: direction is at index 2 and scope at index 6, against 1
// and 5 in kDiffImpact.
constexpr Param kDiffImpactRev[] = {{"repo_path", Conv::Path},          {"base", Conv::Text, "\"HEAD\""},
                                    {"direction", Conv::Text, "\"both\""}, {"depth", Conv::U64, "4"},
                                    {"top_k", Conv::OptU64, "None"},    {"live_only", Conv::Bool, "False"},
                                    {"scope", Conv::OptText, "None"}};
constexpr Sig kDiffImpactRevSig{"diff_impact_vs_rev", kDiffImpactRev};
// format and markdown_rows sit at 2 and 3, ahead of the engine options at 4 to 6; review_vs_rev_fn
// relies on these places.
constexpr Param kReviewRev[] = {{"repo_path", Conv::Path},          {"base", Conv::Text, "\"HEAD\""},
                                {"format", Conv::Text, "\"dict\""}, {"markdown_rows", Conv::U64, "20"},
                                {"depth", Conv::U64, "4"},          {"max_tests", Conv::U64, "50"},
                                {"max_impact", Conv::U64, "50"}};
constexpr Sig kReviewRevSig{"review_vs_rev", kReviewRev};

// depth, scope, module_level, limit and signals, from parameter `at` on: the same for every
// tests-for entry.
tests_for::TestsForOptions tests_for_options(const Values& v, size_t at = 1) {
  // With at = 1 depth is v[1] and signals is v[5]; with at = 2 they are v[2] and v[6]. A table
  // used with this helper needs five rows from at on, in this order.
  tests_for::TestsForOptions o;
  // The fallbacks here repeat the defaults the three tests-for tables declare as text, so a new
  // default has to be changed in each table and here.
  o.depth = u64_or(v[at], 6);
  o.scope = opt_text(v[at + 1]);
  o.module_level = bool_or(v[at + 2], true);
  // Set only when given, so an omitted limit stays as TestsForOptions initialises it and is not
  // turned into 0.
  if (v[at + 3].given) o.limit = v[at + 3].u;
  o.signals = bool_or(v[at + 4], true);
  return o;
}

// direction, depth, top_k, live_only and scope, from parameter `at` on: the same for both
// diff-impact entries. The direction is checked first, before any work.
Result<engine::answers::BlastOptions> blast_options(const Values& v, size_t at) {
  // An omitted direction reads as "both", as the tables declare. A text that parse_direction
  // refuses ends here with its error, and no options are built.
  auto dir = parse_direction(text_or(v[at], "both"));
  if (!dir) return std::unexpected(dir.error());
  engine::answers::BlastOptions o;
  o.direction = *dir;
  o.depth = u64_or(v[at + 1], 4);
  // An omitted top_k is left untouched, so it is not mistaken for an explicit 0.
  if (v[at + 2].given) o.top_k = v[at + 2].u;
  o.live_only = bool_or(v[at + 3], false);
  o.scope = opt_text(v[at + 4]);
  return o;
}

// Shared end of the two tests-for methods on a held graph. The result is taken by value because
// the unread files are noted in the answer itself before it is rendered.
PyObject* tests_for_answer(const Payload& p, Result<tests_for::TestsForAnswer> r) {
  // The whole error goes to raise_error, unlike the revision functions, which pass just the
  // message on as ValueError.
  if (!r) return raise_error(r.error());
  // The real count: an empty answer may come from files that never parsed.
  tests_for::note_unread(*r, p.parse_errors);
  return to_object(tests_for::tests_for_json(*r));
}

PyObject* tests_for_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  // Arguments are converted before the graph is borrowed, so a call that would fail on both
  // reports its arguments. effects_method and implementors_method do these steps the other way
  // round.
  if (!convert_args(kTestsForSig, args, n, kw, v)) return nullptr;
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  return tests_for_answer(p, tests_for::tests_for(answer_graph(p), v[0].texts, tests_for_options(v)));
}

PyObject* tests_for_diff_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kTestsForDiffSig, args, n, kw, v)) return nullptr;
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  // Same path as tests_for_method, except that v[0] is one text, the diff or file list, where the
  // other takes a list of names.
  return tests_for_answer(p, tests_for::tests_for_diff(answer_graph(p), v[0].text, tests_for_options(v)));
}

PyObject* diff_impact_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kDiffImpactSig, args, n, kw, v)) return nullptr;
  // The options are settled before the borrow, so a wrong direction is refused without touching
  // the graph or computing its live set.
  auto o = blast_options(v, 1);
  if (!o) return raise_error(o.error());
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Payload& p = b.payload();
  const auto& live = ensure_answer_live_set(p, true);
  auto r = engine::diff_impact::diff_impact(answer_graph(p), live, v[0].text, *o);
  // The engine fills absence only in some answers; the number of files that failed to parse is
  // added just then, since it comes from the payload. r is a plain answer here, not a Result, so
  // there is no error to test.
  if (r.impact.absence) r.impact.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::diff_impact::diff_impact_json(r));
}

PyObject* effects_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kEffectsSig, args, n, kw, v)) return nullptr;
  engine::effects::EffectsOptions o;
  o.depth = u64_or(v[1], 8);
  // Without classes the option keeps its initial value instead of becoming an empty list.
  if (v[2].given) o.classes = v[2].texts;
  o.writes_only = bool_or(v[3], false);
  o.cross_service = bool_or(v[4], false);
  o.scope = opt_text(v[5]);
  Payload& p = b.payload();
  // The repository labels come from the payload and are passed beside the graph. This answer can
  // fail, so it is tested before its absence is read.
  auto r = engine::effects::effects(answer_graph(p), p.repo_labels, v[0].texts, o);
  if (!r) return raise_error(r.error());
  if (r->absence) r->absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::effects::effects_json(*r));
}

// "down" or "up", trimmed and ASCII case folded; the refusal quotes the trimmed text.
Result<engine::implementors::HeritageDirection> check_implementors(const Values& v) {
  // An omitted direction means down, matching the "down" that kImplementors declares.
  if (!v[1].given) return engine::implementors::HeritageDirection::Down;
  // For example "  UP " is trimmed to "UP" and matches up, while " sideways " is refused with
  // 'sideways' in the message. The view points into v, which outlives it here.
  const std::string_view t = text::trim_ascii(v[1].text);
  if (text::iequals(t, "down")) return engine::implementors::HeritageDirection::Down;
  if (text::iequals(t, "up")) return engine::implementors::HeritageDirection::Up;
  return fail("unknown direction '" + std::string(t) + "'; valid: down, up");
}

PyObject* implementors_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow b;
  if (!borrow_graph(self, false, b)) return nullptr;
  Values v;
  if (!convert_args(kImplementorsSig, args, n, kw, v)) return nullptr;
  // Checked ahead of the live set, so a wrong direction costs no graph work beyond the borrow.
  auto dir = check_implementors(v);
  if (!dir) return raise_error(dir.error());
  Payload& p = b.payload();
  const auto& live = ensure_answer_live_set(p);
  auto r = engine::implementors::implementors(answer_graph(p), live, v[0].text, *dir, bool_or(v[2], true));
  // As in diff_impact_method, the count is written only into an absence the engine has already
  // set.
  if (r.absence) r.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::implementors::implementors_json(r));
}

PyObject* graph_delta_fn(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kGraphDeltaSig, args, n, kw, v)) return nullptr;
  auto d = engine::delta::graph_delta_vs_rev(v[0].text, text_or(v[1], "HEAD"));
  if (!d) return raise_message(PyExc_ValueError, d.error());
  // The text is rendered and the rows are counted before release_builds, so neither step reads the
  // delta after its builds are gone.
  std::string json = engine::delta::graph_delta_json(*d);
  // Node and edge rows are added for the log line: 3 node rows and 5 edge rows give rows=8.
  const size_t rows = d->nodes.size() + d->edges.size();
  engine::delta::release_builds(*d);  // both builds go before the rows reach Python
  // The surface name is printed by length and pointer, as a string view need not end in a null
  // character; the precision argument must be an int, hence the cast.
  std::fprintf(stderr, "[delta] surface=%.*s rows=%zu\n", int(kSurface.size()), kSurface.data(), rows);
  // to_object takes a Result, so the finished text is wrapped in one; the move avoids copying a
  // large JSON string.
  return to_object(Result<std::string>(std::move(json)));
}

PyObject* tests_for_rev_fn(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kTestsForRevSig, args, n, kw, v)) return nullptr;
  // The options start at index 2 because base holds index 1. No held graph is involved, so there
  // is no payload here from which to add an unparsed count.
  auto r = tests_for::tests_for_rev(v[0].text, text_or(v[1], "HEAD"), tests_for_options(v, 2));
  if (!r) return raise_message(PyExc_ValueError, r.error().message);
  return to_object(tests_for::tests_for_json(*r));
}

PyObject* diff_impact_vs_rev_fn(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kDiffImpactRevSig, args, n, kw, v)) return nullptr;
  // Runs before the engine call, so a wrong direction is refused before the revision is looked at.
  auto o = blast_options(v, 2);
  if (!o) return raise_error(o.error());
  auto r = engine::diff_impact::diff_impact_vs_rev(v[0].text, text_or(v[1], "HEAD"), *o);
  if (!r) return raise_message(PyExc_ValueError, r.error());
  return to_object(engine::diff_impact::diff_impact_json(*r));
}

Status check_review(const Values& v) {
  // The match is exact, with no trimming or case folding, unlike the direction of implementors:
  // "Markdown" is refused. An omitted format passes and later becomes "dict".
  if (!v[2].given || v[2].text == "dict" || v[2].text == "markdown") return {};
  return fail("unknown format `" + v[2].text + "`: expected one of dict, markdown");
}

PyObject* review_vs_rev_fn(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kReviewRevSig, args, n, kw, v)) return nullptr;
  if (auto st = check_review(v); !st) return raise_error(st.error());
  const std::string format = text_or(v[2], "dict");
  engine::review::ReviewOptions o;
  // v[3], markdown_rows, is left out on purpose of these options: it shapes only the rendering
  // below, not the review.
  o.depth = u64_or(v[4], 4);
  o.max_tests = u64_or(v[5], 50);
  o.max_impact = u64_or(v[6], 50);
  auto r = engine::review::review_vs_rev(v[0].text, text_or(v[1], "HEAD"), o);
  if (!r) return raise_message(PyExc_ValueError, r.error());
  std::fprintf(stderr, "[review] surface=py format=%s\n", format.c_str());
  // check_review has let through just two values, so whatever is not "markdown" is "dict" from
  // here on.
  if (format == "markdown") {
    const std::string text = engine::review::render_markdown(*r, u64_or(v[3], 20));
    // Assigning an error destroys the review held in r. The rendered text is a separate string by
    // then, and the empty error is not read.
    r = std::unexpected(std::string());  // the answer goes before the text reaches Python
    return new_str(text);
  }
  std::string json = engine::review::review_json(*r);
  // The same release for the dict form: the JSON is already complete, so the review need not stay
  // in memory while Python objects are built from it.
  r = std::unexpected(std::string());
  return to_object(Result<std::string>(std::move(json)));
}


}  // namespace

// The four revision functions carry signatures without the trailing true and ignore self; the five
// others are methods on a graph. A new entry needs its row here as well as its Sig.
std::span<const Callable> impact_callables() {
  static const Callable rows[] = {
      {kGraphDeltaSig, fast_slot<graph_delta_fn>(), kFast,
       "What the working tree's change against a git revision did to the repository's graph: nodes "
       "added, removed, modified and moved, edges added, removed and reconfidenced."},
      {kTestsForRevSig, fast_slot<tests_for_rev_fn>(), kFast,
       "The test cases to run for the working tree's change against a git revision."},
      {kDiffImpactRevSig, fast_slot<diff_impact_vs_rev_fn>(), kFast,
       "The nodes the working tree's change against a git revision changes and one blast radius over them."},
      {kReviewRevSig, fast_slot<review_vs_rev_fn>(), kFast,
       "One review of the working tree's change against a git revision: changed nodes, impact, tests, "
       "edge changes by tier and the declared rules on both sides, with a blocking verdict; as a dict or "
       "as a markdown report."},
      {kTestsForSig, fast_slot<tests_for_method>(), kFast,
       "The test cases to run for the named nodes, one witness path each, likeliest to fail first."},
      {kTestsForDiffSig, fast_slot<tests_for_diff_method>(), kFast,
       "The test cases to run for a unified diff or a changed-file list."},
      {kDiffImpactSig, fast_slot<diff_impact_method>(), kFast,
       "The nodes a diff or changed-file list changes and one blast radius over them."},
      {kEffectsSig, fast_slot<effects_method>(), kFast,
       "The side effects downstream of the named nodes, each with its witness path."},
      {kImplementorsSig, fast_slot<implementors_method>(), kFast,
       "Who implements, extends or overrides a type or method (down), or what it does (up)."},
  };
  return rows;
}

}  // namespace vesk::py
