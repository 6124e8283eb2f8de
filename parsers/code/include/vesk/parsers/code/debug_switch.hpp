// The diagnostic switches the parsers read from the environment. Each is read once per
// process, on first use (thread-safe); later changes of the variable are not seen.
#pragma once

namespace vesk::parsers::code {

// Whether the environment variable is set to a non-empty value other than "0" that is valid
// UTF-8. Reads the environment on every call: callers keep the answer in a static.
bool env_switch_on(const char* variable);

// VESK_QNAME_DEBUG set to a non-empty value other than "0": the parsers print how they
// scoped the qnames of a file's top-level types.
bool qname_debug_enabled();

}  // namespace vesk::parsers::code
