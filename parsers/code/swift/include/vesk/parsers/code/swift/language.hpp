// The Swift row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/swift/parse_file.hpp"

// Ties the name and file extension "swift" to the tree-sitter grammar function and to parse_file
// in one compile-time row.
extern "C" const TSLanguage* tree_sitter_swift(void);

namespace vesk::parsers::code::swift {

inline constexpr std::string_view kDispatchNames[] = {"swift"};
// Held without the leading dot.
inline constexpr std::string_view kExtensions[] = {"swift"};
// Grammar and parser are stored as function addresses, so building this constant runs neither;
// parse_go is explicitly null.
inline constexpr LanguageDef LANGUAGE{.name = "swift",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_swift,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::swift
