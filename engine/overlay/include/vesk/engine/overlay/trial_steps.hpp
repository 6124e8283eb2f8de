// Two steps of the overlay loop that sit with the overlay format: the clean-load gate of a
// parsed candidate, and the leave-one-out texts and builds of an overlay trial. They are
// written over the loop's own records through small callables, so the loop keeps its types.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::engine::overlay {

// Which stanza of a merge: section and 1-based ordinal identify it; `constant` only names a
// [constants] entry for display.
struct StanzaKey {
  std::string section;                  // "wrapper", "constants", "entrypoints", ...
  uint32_t ordinal = 0;                 // 1-based within the section, in candidate order
  std::optional<std::string> constant;  // the constant's name for a [constants] entry
  bool operator==(const StanzaKey&) const = default;
};

// "constants.API_BASE" for a named constant, else "wrapper#1".
std::string display_stanza(const StanzaKey& key);

// The gate's failure text: every error joined with "; ", when the candidate has no document
// or has errors; nothing when it may pass.
std::optional<std::string> candidate_gate_failure(bool has_document,
                                                  std::span<const std::string> errors);

// The merged text without `wanted`: the first stanza whose key matches (section, ordinal) is
// handed to `without` (stanza -> expected<text, failure>), whose result passes unchanged.
// KeyOf: stanza -> const StanzaKey&.
template <class Stanza, class KeyOf, class Without>
std::expected<std::string, std::string> leave_one_out_text(std::span<const Stanza> merged,
                                                           const StanzaKey& wanted, KeyOf key_of,
                                                           Without without) {
  for (const Stanza& s : merged) {
    const StanzaKey& k = key_of(s);
    if (k.section == wanted.section && k.ordinal == wanted.ordinal) return without(s);
  }
  return std::unexpected("stanza " + display_stanza(wanted) + " is not in this merge");
}

// One build per stanza of `run`, in order and one at a time: `text_of` (stanza ->
// expected<text, failure>) gives its leave-one-out text, `build` (text -> expected<position,
// failure>) builds it or reuses an identical earlier build. The first failure ends the step:
// no later stanza is texted or built, and builds already made stay with the caller.
template <class Stanza, class TextOf, class Build>
std::expected<std::vector<std::pair<Stanza, size_t>>, std::string> leave_one_out_builds(
    std::span<const Stanza> run, TextOf text_of, Build build) {
  std::vector<std::pair<Stanza, size_t>> pairs;
  for (const Stanza& s : run) {
    std::expected<std::string, std::string> text = text_of(s);
    if (!text) return std::unexpected(std::move(text.error()));
    std::expected<size_t, std::string> position = build(*text);
    if (!position) return std::unexpected(std::move(position.error()));
    pairs.emplace_back(s, *position);
  }
  return pairs;
}

}  // namespace vesk::engine::overlay
