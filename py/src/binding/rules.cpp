// PyGraph.check and PyGraph.patterns: the graph's declared rules evaluated by the engine, the
// handler conformance with the checks this layer makes, the reports through the JSON bridge.
// Beside them the module function patterns_vs_rev (and its older name), which checks every
// argument before any git or build work and raises the delta's failure as ValueError.
#include <cstdio>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/check.hpp"
#include "vesk/engine/patterns.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::py {
namespace {

PyObject* check(PyObject* self) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  auto& p = borrow.payload();
  return to_object(engine::check::check_json(engine::check::check_graph(community_graph(p))));
}

using enum Conv;

constexpr Param kPatterns[] = {{"min_support", U64, "5"}, {"min_share", U64, "75"},
                               {"scope", OptText, "None"}, {"group_by", Text, "\"service\""}};
constexpr Sig kPatternsSig{"patterns", kPatterns, true};
constexpr Sig kPatternsOldSig{"patterns_experimental", kPatterns, true};
constexpr Param kPatternsRev[] = {{"repo_path", Path},         {"base", Text, "\"HEAD\""},
                                  {"min_support", U64, "5"},   {"min_share", U64, "75"},
                                  {"scope", OptText, "None"},  {"group_by", Text, "\"service\""}};
constexpr Sig kPatternsRevSig{"patterns_vs_rev", kPatternsRev};
constexpr Sig kPatternsRevOldSig{"patterns_vs_rev_experimental", kPatternsRev};

constexpr const char* kPatternsOldWarning = "patterns_experimental is deprecated: use patterns (removed in 0.5.2)";
constexpr const char* kPatternsRevOldWarning =
    "patterns_vs_rev_experimental is deprecated: use patterns_vs_rev (removed in 0.5.2)";

// min_support, min_share, scope and group_by from parameter `at` on, min_share checked before
// group_by: the same for the method and the revision form.
Result<engine::patterns::PatternsOptions> patterns_options(const Values& v, size_t at) {
  engine::patterns::PatternsOptions o;
  o.min_support = u64_or(v[at], 5);
  o.min_share = u64_or(v[at + 1], 75);
  o.scope = opt_text(v[at + 2]);
  const std::string group_by = text_or(v[at + 3], "service");
  if (o.min_share > 100) return fail("min_share is a percentage (0-100), got " + std::to_string(o.min_share));
  if (group_by != "service" && group_by != "package")
    return fail("group_by is \"service\" or \"package\", got " + json::quote(group_by));
  o.by_package = group_by == "package";
  return o;
}

// The arguments converted, then the deprecation warning of an older name (which may raise),
// then the checks: nothing of this touches the graph or the repository.
bool patterns_arguments(const Sig& sig, const char* warning, PyObject* const* args, Py_ssize_t n, PyObject* kw,
                        Values& v, engine::patterns::PatternsOptions& o) {
  if (!convert_args(sig, args, n, kw, v)) return false;
  if (warning && PyErr_WarnEx(PyExc_DeprecationWarning, warning, 1) < 0) return false;
  auto checked = patterns_options(v, sig.method ? 0 : 2);
  if (!checked) {
    raise_error(checked.error());
    return false;
  }
  o = std::move(*checked);
  return true;
}

PyObject* run_patterns(const Sig& sig, const char* warning, PyObject* self, PyObject* const* args, Py_ssize_t n,
                       PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  engine::patterns::PatternsOptions o;
  if (!patterns_arguments(sig, warning, args, n, kw, v, o)) return nullptr;
  auto& p = borrow.payload();
  std::string report = engine::patterns::patterns_json(engine::patterns::patterns(community_graph(p), p.repo_labels, o));
  std::fprintf(stderr, "[patterns] surface=%.*s mode=graph\n", int(kSurface.size()), kSurface.data());
  return to_object(report);
}

PyObject* patterns(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  return run_patterns(kPatternsSig, nullptr, self, args, n, kw);
}

PyObject* patterns_experimental(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  return run_patterns(kPatternsOldSig, kPatternsOldWarning, self, args, n, kw);
}

PyObject* run_patterns_vs_rev(const Sig& sig, const char* warning, PyObject* const* args, Py_ssize_t n,
                              PyObject* kw) {
  Values v;
  engine::patterns::PatternsOptions o;
  if (!patterns_arguments(sig, warning, args, n, kw, v, o)) return nullptr;
  auto r = engine::patterns::patterns_vs_rev(v[0].text, text_or(v[1], "HEAD"), o);
  // Written whatever the outcome: the delta's failure is this mode's answer too.
  std::fprintf(stderr, "[patterns] surface=%.*s mode=delta\n", int(kSurface.size()), kSurface.data());
  if (!r) return raise_message(PyExc_ValueError, r.error());
  return to_object(engine::patterns::patterns_json(*r));
}

PyObject* patterns_vs_rev(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  return run_patterns_vs_rev(kPatternsRevSig, nullptr, args, n, kw);
}

PyObject* patterns_vs_rev_experimental(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  return run_patterns_vs_rev(kPatternsRevOldSig, kPatternsRevOldWarning, args, n, kw);
}


}  // namespace

std::span<const Callable> rule_callables() {
  static const Callable rows[] = {
      {Sig{"check", {}, true}, noargs_slot<check>(), METH_NOARGS,
       "The declared architecture rules (forbidden edges and cycles, components, layers, allows) against the graph."},
      {kPatternsSig, fast_slot<patterns>(), kFast,
       "Whether each service's route handlers follow one role chain to their first effect, and the ones that stray."},
      {kPatternsOldSig, fast_slot<patterns_experimental>(), kFast, "Deprecated name of patterns."},
      {kPatternsRevSig, fast_slot<patterns_vs_rev>(), kFast,
       "Handler pattern conformance over the working tree, listing only the strays and blind handlers that the "
       "change against a git revision touched."},
      {kPatternsRevOldSig, fast_slot<patterns_vs_rev_experimental>(), kFast, "Deprecated name of patterns_vs_rev."},
  };
  return rows;
}

}  // namespace vesk::py
