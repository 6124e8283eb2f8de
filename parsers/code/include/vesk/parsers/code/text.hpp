// Text rules the parsers share: UTF-8 validity and Unicode white-space trimming.
#pragma once

#include <string_view>
#include <vector>

namespace vesk::parsers::code {

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Trims Unicode White_Space characters (ASCII and the multi-byte ones such as U+00A0,
// U+2003, U+3000) from both ends. Invalid bytes are kept as they are.
std::string_view trim_ws(std::string_view s);

// trim_ws at the start only.
std::string_view trim_ws_start(std::string_view s);

// The longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// The words of `s` split at runs of Unicode White_Space.
std::vector<std::string_view> split_ws(std::string_view s);

}  // namespace vesk::parsers::code
