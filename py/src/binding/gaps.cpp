// PyGraph.gaps: the held graph's repository roots, the options and the JSON bridge; an engine
// error text is raised as ValueError unchanged.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/gaps.hpp"

namespace vesk::py {
namespace {

using enum Conv;

constexpr Param kGaps[] = {{"top_k", OptU64, "None"}, {"category", OptText, "None"}};
constexpr Sig kGapsSig{"gaps", kGaps, true};

PyObject* gaps(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kGapsSig, args, n, kw, v)) return nullptr;
  engine::gaps::GapOptions o;
  if (v[0].given) o.top_k = u64_or(v[0], 0);
  o.category = opt_text(v[1]);
  o.surface = "py";
  auto& p = borrow.payload();
  const engine::gaps::RepoRoots roots(p.repo_roots.begin(), p.repo_roots.end());
  // An unknown category is refused before anything is computed or printed.
  if (o.category)
    if (auto bad = engine::gaps::category_error(*o.category)) return raise_message(PyExc_ValueError, *bad);
  const auto& live = ensure_answer_live_set(p, true);
  auto out = engine::gaps::report(answer_graph(p), roots, o, &live);
  if (!out) return raise_message(PyExc_ValueError, out.error());
  return to_object(engine::gaps::gaps_json(*out));
}

}  // namespace

std::span<const Callable> gap_callables() {
  static const Callable rows[] = {
      {kGapsSig, fast_slot<gaps>(), METH_FASTCALL | METH_KEYWORDS,
       "Where the graph is blind: unpaired calls and routes, unfolded topics, unreached symbols, unlinked co-changes, "
       "suspected edges and overlay or sidecar entries that bind nothing, as rows with stable ids."},
  };
  return rows;
}

}  // namespace vesk::py
