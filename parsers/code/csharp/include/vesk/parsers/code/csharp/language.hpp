// The C# row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/csharp/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

// Declared by hand with C linkage, so that the name matches the unmangled symbol of the generated
// grammar.
extern "C" const TSLanguage* tree_sitter_c_sharp(void);

namespace vesk::parsers::code::csharp {

// Named arrays at namespace scope, so that the constant below can refer to them for the whole run.
inline constexpr std::string_view kDispatchNames[] = {"csharp"};
// Written without the leading dot.
inline constexpr std::string_view kExtensions[] = {"cs"};
// Files go through `parse`; the `parse_go` entry stays null.
inline constexpr LanguageDef LANGUAGE{.name = "csharp",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_c_sharp,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::csharp
