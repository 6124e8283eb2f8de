// Full Unicode case mapping in the root locale, shared by every comparison that folds case
// beyond ASCII (ORM table names, resolver keys, find's name index), so that all agree.
#pragma once

#include <string>
#include <string_view>

namespace vesk::code_domain {

// The input folded with ICU's full mapping (a final sigma lowers in context); ASCII-only
// input, and any ICU failure, fold ASCII letters only. Thread-safe.
std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

}  // namespace vesk::code_domain
