// Empty slots for pass bodies not built yet: decision records and contract links. Each is
// replaced by its own file when its body lands.
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes::body {

#define VESK_PENDING(name) \
  void name(graph::Graph&, const PassContext&) {}
VESK_PENDING(fill_adr_decisions)
VESK_PENDING(link_contract_routes)
#undef VESK_PENDING

}  // namespace vesk::engine::passes::body
