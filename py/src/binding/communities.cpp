// PyGraph.communities: the one check this layer makes (the resolution), the request, the
// engine's answer with the graph's parse-error count in its absence, and the JSON bridge.
#include <cmath>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/communities.hpp"

namespace vesk::py {
namespace {

using enum Conv;

constexpr Param kCommunities[] = {{"scope", OptText, "None"}, {"seed", U64, "42"},
                                  {"resolution", F64, "1.0"}, {"top", U64, "30"},
                                  {"members", U64, "10"},     {"method", OptText, "None"}};
constexpr Sig kCommunitiesSig{"communities", kCommunities, true};

PyObject* communities(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  Values v;
  if (!convert_args(kCommunitiesSig, args, n, kw, v)) return nullptr;
  engine::communities::CommunityRequest req;
  req.scope = opt_text(v[0]);
  req.seed = u64_or(v[1], 42);
  req.resolution = f64_or(v[2], 1.0);
  req.top = u64_or(v[3], 30);
  req.members = u64_or(v[4], 10);
  req.method = opt_text(v[5]);
  // Any positive finite double passes, subnormals included; the engine rounds to thousandths.
  if (!(std::isfinite(req.resolution) && req.resolution > 0.0))
    return raise_error(fail("resolution must be a finite number > 0, got " + number_text(req.resolution)).error());
  auto& p = borrow.payload();
  engine::communities::CommunitiesAnswer a = engine::communities::communities(community_graph(p), p.repo_labels, req);
  if (a.absence) a.absence->unparsed_files = p.parse_errors.size();
  return to_object(engine::communities::answer_json(a));
}

}  // namespace

std::span<const Callable> community_callables() {
  static const Callable rows[] = {
      {kCommunitiesSig, fast_slot<communities>(), METH_FASTCALL | METH_KEYWORDS,
       "Communities of the graph (or a scope) by seeded Leiden or label propagation, summarised."},
  };
  return rows;
}

}  // namespace vesk::py
