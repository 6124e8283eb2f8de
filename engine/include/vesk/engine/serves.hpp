// Who serves a channel, as far as other answers use it: the hosts a client endpoint calls
// when the build shows its server lies outside. Pure over its input; never fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::engine::serves {

// The cells of every copy of one client endpoint. None unless an ORIGIN cell says provenance
// "external"; then the sorted distinct "host" texts of the ENDPOINT_HIT cells marked
// "external": true (possibly none). Byte payloads and text that is no JSON are skipped.
std::optional<std::vector<std::string>> external_hosts(std::span<const graph::Cell* const> cells);

}  // namespace vesk::engine::serves
