// The Python row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"

extern "C" const TSLanguage* tree_sitter_python(void);

namespace vesk::parsers::code::python {

inline constexpr std::string_view kDispatchNames[] = {"python"};
inline constexpr std::string_view kExtensions[] = {"py"};
inline constexpr LanguageDef LANGUAGE{.name = "python",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_python,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::python
