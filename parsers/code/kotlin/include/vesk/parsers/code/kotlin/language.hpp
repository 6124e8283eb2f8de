// The Kotlin row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/kotlin/kotlin.hpp"
#include "vesk/parsers/code/language.hpp"

// Binds the Kotlin grammar, parser and summary function into one compile-time constant that holds
// their addresses and calls none of them.
extern "C" const TSLanguage* tree_sitter_kotlin(void);

namespace vesk::parsers::code::kotlin {

inline constexpr std::string_view kDispatchNames[] = {"kotlin"};
// Written without the leading dot.
inline constexpr std::string_view kExtensions[] = {"kt"};
// Designated initializers must keep the order in which LanguageDef declares its fields. Default
// arguments are lost through a function pointer, so callers of parse and repo_summary pass scratch
// and run explicitly, null included.
inline constexpr LanguageDef LANGUAGE{.name = "kotlin",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_kotlin,
                                      .parse = &parse_file,
                                      .parse_go = nullptr,
                                      .repo_summary = &repo_summary_lines};

}  // namespace vesk::parsers::code::kotlin
