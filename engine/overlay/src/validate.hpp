// The frame shared by the section validators: one warning per dropped entry, located by the
// start of the entry's range.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/overlay/overlay.hpp"

namespace vesk::engine::overlay {

struct Validation {
  const OverlayFile& file;
  std::vector<std::string> warnings;
  std::vector<IgnoredRule> ignored_rules;  // rule stanzas dropped, with their warnings

  void at_line(uint64_t offset, std::string_view text);
  void no_line(std::string_view text);
  // "[[edge]] <reason> (stanza dropped)" on the stanza's line.
  void drop_stanza(std::string_view section, const ByteRange& range, std::string_view reason);
};

// Keeps the entries of `items` for which `reason` gives nothing; warns for the others.
template <class T, class Rule>
void filter_stanzas(std::vector<Spanned<T>>& items, std::string_view section, Validation& v,
                    Rule reason) {
  std::vector<Spanned<T>> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    if (auto why = reason(item.value)) {
      v.drop_stanza(section, item.range, *why);
    } else {
      kept.push_back(std::move(item));
    }
  }
  items = std::move(kept);
}

void validate_build_stanzas(VeskConfig& config, Validation& v);
void validate_rule_stanzas(VeskConfig& config, Validation& v);
// True when a normal form has a segment ".." (split at "/" and "\").
bool has_parent_segment(std::string_view normal_form);

}  // namespace vesk::engine::overlay
