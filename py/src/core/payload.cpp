// The once-computed live set of a PyGraph payload.
#include "core/payload.hpp"

#include "core/live_set.hpp"

namespace vesk::py {

void freeze(Payload& p) { p.view = graph::build_view(p.graph); }

const LiveSet& ensure_live_set(Payload& p) {
  if (!p.live_set) p.live_set = live_set(p.view);
  return *p.live_set;
}

}  // namespace vesk::py
