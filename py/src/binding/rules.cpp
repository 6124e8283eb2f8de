// PyGraph.check and PyGraph.patterns: the graph's declared rules evaluated by the engine, the
// handler conformance with the checks this layer makes, the reports through the JSON bridge.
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

PyObject* run_patterns(const Sig& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(sig, args, n, kw, v)) return nullptr;
  engine::patterns::PatternsOptions o;
  o.min_support = u64_or(v[0], 5);
  o.min_share = u64_or(v[1], 75);
  o.scope = opt_text(v[2]);
  const std::string group_by = text_or(v[3], "service");
  if (o.min_share > 100)
    return raise_error(fail("min_share is a percentage (0-100), got " + std::to_string(o.min_share)).error());
  if (group_by != "service" && group_by != "package")
    return raise_error(fail("group_by is \"service\" or \"package\", got " + json::quote(group_by)).error());
  o.by_package = group_by == "package";
  auto& p = borrow.payload();
  std::string report = engine::patterns::patterns_json(engine::patterns::patterns(community_graph(p), p.repo_labels, o));
  std::fputs("[patterns] surface=vesk_py mode=graph\n", stderr);
  return to_object(report);
}

PyObject* patterns(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  return run_patterns(kPatternsSig, self, args, n, kw);
}

PyObject* patterns_experimental(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  if (PyErr_WarnEx(PyExc_DeprecationWarning, "patterns_experimental is deprecated: use patterns (removed in 0.5.2)",
                   1) < 0)
    return nullptr;
  return run_patterns(kPatternsOldSig, self, args, n, kw);
}

}  // namespace

std::span<const Callable> rule_callables() {
  static const Callable rows[] = {
      {Sig{"check", {}, true}, noargs_slot<check>(), METH_NOARGS,
       "The declared architecture rules (forbidden edges and cycles, components, layers, allows) against the graph."},
      {kPatternsSig, fast_slot<patterns>(), METH_FASTCALL | METH_KEYWORDS,
       "Whether each service's route handlers follow one role chain to their first effect, and the ones that stray."},
      {kPatternsOldSig, fast_slot<patterns_experimental>(), METH_FASTCALL | METH_KEYWORDS,
       "Deprecated name of patterns."},
  };
  return rows;
}

}  // namespace vesk::py
