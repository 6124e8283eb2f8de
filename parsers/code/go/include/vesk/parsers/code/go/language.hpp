// The Go row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/go/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

extern "C" const TSLanguage* tree_sitter_go(void);

namespace vesk::parsers::code::go {

inline constexpr std::string_view kDispatchNames[] = {"go"};
inline constexpr std::string_view kExtensions[] = {"go"};
// The parser sits in parse_go, since parse_file also takes the repository's Go module list. The
// parse slot is null for this row, so a caller has to choose the slot before calling.
inline constexpr LanguageDef LANGUAGE{.name = "go",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_go,
                                      .parse = nullptr,
                                      .parse_go = &parse_file};

}  // namespace vesk::parsers::code::go
