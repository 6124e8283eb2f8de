// The once-computed live set of a PyGraph payload.
#include "core/payload.hpp"

#include "core/live_set.hpp"

namespace vesk::py {

const LiveSet& ensure_live_set(Payload& p) {
  if (!p.live_set) p.live_set = live_set(p.graph);
  return *p.live_set;
}

}  // namespace vesk::py
