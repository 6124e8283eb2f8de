// The Scala row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/scala/parse_file.hpp"

// Ties the Scala names and file extensions to the grammar function and parse_file in one
// compile-time constant; the grammar has C linkage, and only its address is taken here, so
// building the row runs no parser code.
extern "C" const TSLanguage* tree_sitter_scala(void);

namespace vesk::parsers::code::scala {

inline constexpr std::string_view kDispatchNames[] = {"scala"};
inline constexpr std::string_view kExtensions[] = {"scala", "sc"};
inline constexpr LanguageDef LANGUAGE{.name = "scala",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_scala,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::scala
