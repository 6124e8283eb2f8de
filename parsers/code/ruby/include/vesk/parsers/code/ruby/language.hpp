// The Ruby row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/ruby/parse_file.hpp"

// Declared with C linkage to match the grammar's C symbol; the row below stores this function's
// address, so building the row calls nothing.
extern "C" const TSLanguage* tree_sitter_ruby(void);

namespace vesk::parsers::code::ruby {

inline constexpr std::string_view kDispatchNames[] = {"ruby"};
inline constexpr std::string_view kExtensions[] = {"rb"};
// Ruby fills `parse` and leaves `parse_go` null, since `parse_file` has no parameter for Go
// modules.
inline constexpr LanguageDef LANGUAGE{.name = "ruby",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_ruby,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::ruby
