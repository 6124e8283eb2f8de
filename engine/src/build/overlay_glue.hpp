// The loaded overlay a RepoSetup holds: the overlay loader's record when it is linked.
#pragma once

#ifdef VESK_HAVE_OVERLAY
#include "vesk/engine/overlay/overlay.hpp"
#endif

namespace vesk::engine {

#ifdef VESK_HAVE_OVERLAY
struct LoadedOverlay {
  overlay::OverlayFile file;
};
#else
// Without the overlay loader no overlay is ever loaded.
struct LoadedOverlay {};
#endif

}  // namespace vesk::engine
