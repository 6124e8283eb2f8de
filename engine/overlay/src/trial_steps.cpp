// Display and gate helpers of the overlay loop's trial steps.
#include "vesk/engine/overlay/trial_steps.hpp"

namespace vesk::engine::overlay {

// Builds the display label of a stanza and the joined error text of a refused candidate; the two
// functions share no state.
std::string display_stanza(const StanzaKey& key) {
  // A constant is labelled by name; other keys read like edge#2.
  if (key.section == "constants" && key.constant) return "constants." + *key.constant;
  return key.section + "#" + std::to_string(key.ordinal);
}

std::optional<std::string> candidate_gate_failure(bool has_document,
                                                  std::span<const std::string> errors) {
  // Without a document the result holds a string even when there are no errors, so callers must
  // test the optional, not the text.
  if (has_document && errors.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < errors.size(); ++i) out += (i ? "; " : "") + errors[i];
  return out;
}

}  // namespace vesk::engine::overlay
