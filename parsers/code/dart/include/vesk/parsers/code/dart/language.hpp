// The Dart row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/dart/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

extern "C" const TSLanguage* tree_sitter_dart(void);

namespace vesk::parsers::code::dart {

inline constexpr std::string_view kDispatchNames[] = {"dart"};
inline constexpr std::string_view kExtensions[] = {"dart"};
inline constexpr LanguageDef LANGUAGE{.name = "dart",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_dart,
                                      .parse = &parse_file,
                                      .parse_go = nullptr,
                                      .repo_summary = nullptr,
                                      // Generated tables (`const data = <int>[0, 1, ...]`)
                                      // peak at about 420 bytes per source byte.
                                      .parse_memory_per_byte = 440};

}  // namespace vesk::parsers::code::dart
