// The Java row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/java/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

// Ties the Java grammar and parse_file to the name and file extension "java" in one compile-time
// constant, which stores the grammar function's address without calling it.
extern "C" const TSLanguage* tree_sitter_java(void);

namespace vesk::parsers::code::java {

inline constexpr std::string_view kDispatchNames[] = {"java"};
// Written without the leading dot.
inline constexpr std::string_view kExtensions[] = {"java"};
// Exactly one parse entry is set here; parse_go stays null.
inline constexpr LanguageDef LANGUAGE{.name = "java",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_java,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::java
