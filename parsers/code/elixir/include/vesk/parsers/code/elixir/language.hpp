// The Elixir row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/elixir/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

extern "C" const TSLanguage* tree_sitter_elixir(void);

namespace vesk::parsers::code::elixir {

inline constexpr std::string_view kDispatchNames[] = {"elixir"};
inline constexpr std::string_view kExtensions[] = {"ex", "exs"};
inline constexpr LanguageDef LANGUAGE{.name = "elixir",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_elixir,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::elixir
