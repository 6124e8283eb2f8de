// The Rust row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/rust/parse_file.hpp"

// Binds the Rust grammar and parse_file into one compile-time LanguageDef row, matched by the
// dispatch name "rust" and by the extension "rs", written without its dot. parse_go is null, so
// parse is the row's one entry point.
extern "C" const TSLanguage* tree_sitter_rust(void);

namespace vesk::parsers::code::rust {

inline constexpr std::string_view kDispatchNames[] = {"rust"};
inline constexpr std::string_view kExtensions[] = {"rs"};
inline constexpr LanguageDef LANGUAGE{.name = "rust",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_rust,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::rust
