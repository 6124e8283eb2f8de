// The loaded overlay a RepoSetup holds: the overlay loader's record when it is linked.
#pragma once

#include "vesk/engine/overlay/overlay.hpp"

namespace vesk::engine {

struct LoadedOverlay {
  overlay::OverlayFile file;
};

}  // namespace vesk::engine
