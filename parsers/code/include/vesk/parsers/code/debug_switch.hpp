// The diagnostic switches the parsers read from the environment. Each is read once per
// process, on first use (thread-safe); later changes of the variable are not seen.
#pragma once

namespace vesk::parsers::code {

// VESK_QNAME_DEBUG set to a non-empty value other than "0": the parsers print how they
// scoped the qnames of a file's top-level types.
bool qname_debug_enabled();

// Whether environment variable `var` is on: set to valid UTF-8 text that is neither empty
// nor "0". Reads the environment at each call; callers keep the answer in a static.
bool env_switch_on(const char* var);

}  // namespace vesk::parsers::code

namespace vesk::parsers::code::dart {

// VESK_DART_DEBUG set to a non-empty value other than "0": the Dart parser prints its
// type-receiver, top-level and member counts.
bool debug_enabled();

}  // namespace vesk::parsers::code::dart
