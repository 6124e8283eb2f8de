// The Python row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"

extern "C" const TSLanguage* tree_sitter_python(void);
// The grammar with its scanner state kept inside the runtime's buffer (src/grammar.c):
// what the parser uses.
extern "C" const TSLanguage* vesk_python_language(void);

namespace vesk::parsers::code::python {

inline constexpr std::string_view kDispatchNames[] = {"python"};
inline constexpr std::string_view kExtensions[] = {"py"};
inline constexpr LanguageDef LANGUAGE{.name = "python",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &vesk_python_language,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::python
