// Constant folding of client endpoint templates at graft time: an ENDPOINT hit whose URL
// template holds "${NAME}" placeholders gets the repository constants' values folded in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/engine/steps/rpc_needles.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::engine::build {

struct EndpointFoldCounts {
  uint64_t folded = 0;    // hits whose path the fold rewrote
  uint64_t captured = 0;  // of those, hits that gained a host from a folded base
};

// Rewrites the ENDPOINT_HIT cells of every record in place: "path" becomes the folded path,
// the old one goes to "folded_from", a folded absolute base gives "host". Nothing else moves.
EndpointFoldCounts fold_endpoint_templates(rpc_needles::LanguageGroups& groups,
                                           const parsers::code::extractors::services::ConstTable& t);
// "[endpoint-fold] folded {} endpoint paths, captured {} hosts repo={}", or none.
std::optional<std::string> endpoint_fold_line(const EndpointFoldCounts& c, std::string_view repo);

}  // namespace vesk::engine::build
