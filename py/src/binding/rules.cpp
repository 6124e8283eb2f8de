// PyGraph.check: the graph's declared rules evaluated by the engine, the report through the
// JSON bridge.
#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/payload.hpp"
#include "vesk/engine/check.hpp"

namespace vesk::py {
namespace {

PyObject* check(PyObject* self) {
  GraphBorrow borrow;
  if (!borrow_graph(self, false, borrow)) return nullptr;
  auto& p = borrow.payload();
  return to_object(engine::check::check_json(engine::check::check_graph(community_graph(p))));
}

}  // namespace

std::span<const Callable> rule_callables() {
  static const Callable rows[] = {
      {Sig{"check", {}, true}, noargs_slot<check>(), METH_NOARGS,
       "The declared architecture rules (forbidden edges and cycles, components, layers, allows) against the graph."},
  };
  return rows;
}

}  // namespace vesk::py
