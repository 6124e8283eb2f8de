// What the timeline answers share: the window as messages name it and a rev as answers show it.
#pragma once

#include <string>

#include "vesk/engine/timeline.hpp"

namespace vesk::engine::timeline {

// "the timeline's 4 revs (abc1234..def5678)", "the timeline (no revs)".
std::string window_text(const store::timeline::Timeline& t);
// The rev at `index` (below the number of revs).
RevInfo rev_info(const store::timeline::Timeline& t, uint32_t index);

}  // namespace vesk::engine::timeline
