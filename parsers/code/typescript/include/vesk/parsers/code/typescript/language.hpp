// The TypeScript parser's registry row. The grammar named here is the TypeScript dialect;
// parse_file itself picks the TSX dialect of the same package for .tsx/.jsx/.js/.mjs/.cjs
// files.
#pragma once

#include <string_view>

#include "vesk/code_domain/script_files.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

extern "C" const TSLanguage* tree_sitter_typescript(void);

namespace vesk::parsers::code::typescript {

inline constexpr std::string_view kDispatchNames[] = {"typescript", "js"};
inline constexpr LanguageDef LANGUAGE{.name = "typescript",
                                      .dispatch = kDispatchNames,
                                      .extensions = code_domain::kScriptExtensions,
                                      .grammar = &tree_sitter_typescript,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::typescript
