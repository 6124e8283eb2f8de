// The PHP row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/php/parse_file.hpp"

// Ties the grammar's C entry point and the parse function to the name and extension listed for
// PHP, as one compile-time row of views and pointers; the body walk also calls that entry point to
// build its node-kind table.
extern "C" const TSLanguage* tree_sitter_php(void);

namespace vesk::parsers::code::php {

inline constexpr std::string_view kDispatchNames[] = {"php"};
inline constexpr std::string_view kExtensions[] = {"php"};
inline constexpr LanguageDef LANGUAGE{.name = "php",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_php,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::php
