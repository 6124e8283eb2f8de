// The keys of one gap row, written into an open JSON object; shared by the gap report and the
// rows overlay propose hands back.
#pragma once

#include "vesk/engine/gaps.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::gaps {

void write_row_fields(json::Writer& w, const GapRow& g);

}  // namespace vesk::engine::gaps
