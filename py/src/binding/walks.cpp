// The walk methods of PyGraph: neighbours, bfs, predecessors, reachable_by, shortest_path
// and activate. They take and return raw node ids and numeric category ids, and build their
// Python lists directly. All of them walk the payload's projection, built on first use.
#include <limits>
#include <optional>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "vesk/activation/activation.hpp"
#include "vesk/activation/reach.hpp"
#include "vesk/engine/pack.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::py {
namespace {

using activation::Direction;
using activation::algo::CategoryFilter;
using enum Conv;

// The category list as a filter: None keeps every category; each id is checked in order.
Result<CategoryFilter> category_ids(const Value& v) {
  if (!v.given) return CategoryFilter::every();
  // The test runs on the 64-bit values, before they are narrowed to 32 bits below. Afterwards it
  // would be too late: 4294967297 would have turned into 1 and passed as a valid category. The
  // first bad id in the list is the one reported.
  for (uint64_t c : v.ids)
    if (c < 1 || c > graph::kEdgeCategoryCount)
      return fail("unknown edge category id " + std::to_string(c) +
                  "; valid ids are those category_names() lists");
  std::vector<uint32_t> ids(v.ids.begin(), v.ids.end());
  return CategoryFilter::from_slice(ids);
}


// Arguments converted, graph borrowed and the direction (when the method has one) and
// categories checked, in that order.
struct Walk {
  // Held for the life of the Walk, which each method keeps on its stack until its Python list is
  // built. The index reference taken from the payload is therefore used only while the borrow
  // lasts. Since a GraphBorrow cannot be copied, start fills a Walk the caller owns.
  GraphBorrow borrow;
  Values v;
  // Direction and filter keep these initial values when start is told that the method has no such
  // parameter.
  Direction dir = Direction::Forward;
  CategoryFilter filter;
};

// Common entry of the walk methods. dir_at and cats_at are positions in the method's Param row,
// not flags, and nullopt skips that check: neighbours passes 1 and 2, shortest_path 2 and 3.
// Moving a parameter in a row means changing these numbers as well. On false a Python error is set
// and the caller just returns nullptr.
bool start(const Sig& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw, Walk& w,
           std::optional<size_t> dir_at, std::optional<size_t> cats_at, const char* dir_default = "out") {
  if (!borrow_graph(self, false, w.borrow)) return false;
  if (!convert_args(sig, args, n, kw, w.v)) return false;
  if (dir_at) {
    // dir_default has to agree with the default text in the Param row, which is why shortest_path
    // passes "both" while the others rely on "out".
    auto d = parse_walk_direction(w.v[*dir_at].given ? w.v[*dir_at].text : dir_default);
    // The comma expression sets the Python error first and then yields false as the return value.
    if (!d) return raise_error(d.error()), false;
    w.dir = *d;
  }
  if (cats_at) {
    auto f = category_ids(w.v[*cats_at]);
    if (!f) return raise_error(f.error()), false;
    w.filter = std::move(*f);
  }
  return true;
}

// Takes over one reference to each item, on failure as well as on success. Callers can therefore
// pass freshly made objects without testing them: a null among them releases the rest and gives
// nullptr.
PyObject* tuple_of(std::initializer_list<PyObject*> items) {
  for (PyObject* o : items)
    if (!o) {
      // XDECREF, since at least one item is null here; past this loop all are known to be non-null
      // and plain DECREF is enough.
      for (PyObject* x : items) Py_XDECREF(x);
      return nullptr;
    }
  PyObject* t = PyTuple_New(Py_ssize_t(items.size()));
  if (!t) {
    for (PyObject* x : items) Py_DECREF(x);
    return nullptr;
  }
  Py_ssize_t i = 0;
  for (PyObject* o : items) PyTuple_SetItem(t, i++, o);  // steals o
  return t;
}

PyObject* id_list(const std::vector<uint64_t>& ids) {
  return list_of(ids.size(), [&](size_t i) { return new_u64(ids[i]); });
}

// The defaults in these rows are text, and the method bodies repeat them as fallbacks: depth 3 for
// bfs and predecessors, 6 for reachable_by, 12 for shortest_path. Change both places together.
// top_k shows None here, for which activate uses 50.
constexpr Param kNeighbours[] = {{"node_id", U64}, {"direction", Text, "\"out\""},
                                 {"categories", OptIds, "None"}};
constexpr Param kBfs[] = {{"node_id", U64}, {"direction", Text, "\"out\""},
                          {"categories", OptIds, "None"}, {"depth", U64, "3"}};
constexpr Param kPredecessors[] = {{"node_id", U64}, {"categories", OptIds, "None"},
                                   {"depth", U64, "3"}};
constexpr Param kReachableBy[] = {{"sink_id", U64}, {"source_ids", Ids},
                                  {"categories", OptIds, "None"}, {"depth", U64, "6"}};
constexpr Param kShortestPath[] = {{"from_id", U64},
                                   {"to_id", U64},
                                   {"direction", Text, "\"both\""},
                                   {"categories", OptIds, "None"},
                                   {"depth", U64, "12"}};
constexpr Param kActivate[] = {{"seed_ids", Ids}, {"top_k", OptU64, "None"},
                               {"profile", OptText, "None"}};
constexpr Sig kNeighboursSig{"neighbours", kNeighbours, true};
constexpr Sig kBfsSig{"bfs", kBfs, true};
constexpr Sig kPredecessorsSig{"predecessors", kPredecessors, true};
constexpr Sig kReachableBySig{"reachable_by", kReachableBy, true};
constexpr Sig kShortestPathSig{"shortest_path", kShortestPath, true};
constexpr Sig kActivateSig{"activate", kActivate, true};

PyObject* neighbours(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Walk w;
  if (!start(kNeighboursSig, self, args, n, kw, w, 1, 2)) return nullptr;
  const auto& ix = ensure_projection(w.borrow.payload());
  auto rows = activation::algo::neighbours(ix, w.v[0].u, w.dir, w.filter);
  // The list is made straight from the engine's rows, in their order, with the side spelled as the
  // same words the direction argument uses.
  return list_of(rows.size(), [&](size_t i) {
    return tuple_of({new_u64(rows[i].other), new_u64(rows[i].category),
                     new_str(rows[i].side == activation::algo::Side::Out ? "out" : "in")});
  });
}

PyObject* bfs(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Walk w;
  if (!start(kBfsSig, self, args, n, kw, w, 1, 2)) return nullptr;
  const auto& ix = ensure_projection(w.borrow.payload());
  // walk_bfs takes a range of seeds; this method has a single one, so it is wrapped in an array of
  // one element.
  const uint64_t seed[] = {w.v[0].u};
  auto hits = activation::algo::walk_bfs(ix, seed, w.dir, w.filter, u64_or(w.v[3], 3));
  return list_of(hits.size(), [&](size_t i) {
    return tuple_of({new_u64(hits[i].id), new_u64(hits[i].depth), new_u64(hits[i].category),
                     new_u64(hits[i].parent)});
  });
}

PyObject* predecessors(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Walk w;
  // There is no direction parameter, so the categories sit at position 1 and w.dir is not read.
  if (!start(kPredecessorsSig, self, args, n, kw, w, std::nullopt, 1)) return nullptr;
  const auto& ix = ensure_projection(w.borrow.payload());
  return id_list(activation::algo::predecessors(ix, w.v[0].u, w.filter, u64_or(w.v[2], 3)));
}

PyObject* reachable_by(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Walk w;
  if (!start(kReachableBySig, self, args, n, kw, w, std::nullopt, 2)) return nullptr;
  // No source: nothing to find, so the projection is not built for it.
  static const activation::algo::AdjacencyIndex kEmpty;
  // start has already checked the categories, so a bad id is reported even when the source list is
  // empty.
  const auto& ix = w.v[1].ids.empty() ? kEmpty : ensure_projection(w.borrow.payload());
  return id_list(activation::algo::walk_reachable_by(ix, w.v[0].u, w.v[1].ids, w.filter, u64_or(w.v[3], 6)));
}

PyObject* shortest_path(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Walk w;
  if (!start(kShortestPathSig, self, args, n, kw, w, 2, 3, "both")) return nullptr;
  static const activation::algo::AdjacencyIndex kEmpty;
  // With equal ends the answer comes from the empty index, so no projection is built and the id is
  // not looked up in the graph.
  const auto& ix = w.v[0].u == w.v[1].u ? kEmpty : ensure_projection(w.borrow.payload());
  auto path = activation::algo::shortest_path(ix, w.v[0].u, w.v[1].u, w.dir, w.filter, u64_or(w.v[4], 12));
  // Not reached is None, which a caller can tell from a list of steps.
  if (!path) return new_none();
  return list_of(path->size(), [&](size_t i) {
    const auto& step = (*path)[i];
    // The category is optional: a step that was not entered over an edge carries None in its
    // place.
    return tuple_of({new_u64(step.id), step.category ? new_u64(*step.category) : new_none()});
  });
}

PyObject* activate(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Walk w;
  if (!start(kActivateSig, self, args, n, kw, w, std::nullopt, std::nullopt)) return nullptr;
  // The code domain's base weights with the named preset over them; an unknown name (or
  // "default") keeps the base weights.
  const std::optional<std::string> profile = opt_text(w.v[2]);
  activation::ActivationParams params = engine::pack::activation_params(profile);
  // Set after the preset is applied, so the argument, or 50 without one, replaces any top_k the
  // preset brought.
  params.top_k = u64_or(w.v[1], 50);
  auto& payload = w.borrow.payload();
  const auto& ix = ensure_projection(payload);
  // The held graph's scratch, as the answers use it: no whole-graph buffers per call.
  if (!payload.answers.scratch) payload.answers.scratch = std::make_shared<activation::ActivationScratch>();
  // The engine gets a plain pointer; the payload keeps ownership of the scratch, and later calls
  // on the same graph reuse it.
  auto result = activation::activate(ix, w.v[0].ids, params, payload.answers.scratch.get());
  return list_of(result.rows.size(), [&](size_t i) {
    return tuple_of({new_u64(result.rows[i].id), PyFloat_FromDouble(result.rows[i].score)});
  });
}


}  // namespace

// One static table, filled on the first call; the span points into it and stays valid afterwards.
std::span<const Callable> walk_callables() {
  static const Callable rows[] = {
      {kNeighboursSig, fast_slot<neighbours>(), kFast,
       "One-hop neighbours as (other id, category id, \"out\" or \"in\"), in edge order."},
      {kBfsSig, fast_slot<bfs>(), kFast, "Breadth-first rows (id, depth, category id, parent id)."},
      {kPredecessorsSig, fast_slot<predecessors>(), kFast, "Ids reached walking edges backwards."},
      {kReachableBySig, fast_slot<reachable_by>(), kFast, "The given sources that reach the sink."},
      {kShortestPathSig, fast_slot<shortest_path>(), kFast,
       "The path [(id, entering category id or None), ...], or None when not reached."},
      {kActivateSig, fast_slot<activate>(), kFast,
       "Spreading activation from the seeds: (id, score) pairs, best first."},
  };
  return rows;
}

}  // namespace vesk::py
