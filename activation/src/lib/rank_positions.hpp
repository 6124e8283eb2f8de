// What the blast walk shares with the activation inside this library: the ranking of a
// universe given by index position, which skips looking ids up one by one and carries each
// kept row's position out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vesk/activation/activation.hpp"

namespace vesk::activation {

// True when no two positions of the index share an id, so a position stands for its id
// (worked out once per index and kept in the scratch).
bool ids_unique(const algo::AdjacencyIndex& ix, ActivationScratch& s);

// The same rows, iterations, dropped counts and plan line as rank(spec, ix, seeds, ids of
// `universe`) for an index whose ids are unique, a universe of distinct positions and a
// spec without signal or synth steps. at[i] is the position of rows[i].
ActivationResult rank_positions(const ActivationSpec& spec, const algo::AdjacencyIndex& ix,
                                std::span<const uint64_t> seeds, std::span<const uint32_t> universe,
                                ActivationScratch& s, std::vector<uint32_t>& at);

}  // namespace vesk::activation
