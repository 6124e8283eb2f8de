// Empty slot for the decision-record pass until its body lands.
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes::body {

#define VESK_PENDING(name) \
  void name(graph::Graph&, const PassContext&) {}
VESK_PENDING(fill_adr_decisions)
#undef VESK_PENDING

}  // namespace vesk::engine::passes::body
