// The extensions of the files the TypeScript/JavaScript parser reads: TypeScript, TSX,
// JavaScript, JSX and their module forms. The one list behind the language table, the
// parser's registry row, service keying and every rule asking whether a file is script.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace vesk::code_domain {

inline constexpr std::string_view kScriptExtensions[] = {"ts",  "tsx", "js",  "jsx",
                                                         "mjs", "cjs", "mts", "cts"};

// Whether an extension (without its dot, as written) is one of kScriptExtensions.
inline bool is_script_extension(std::string_view ext) {
  return std::find(std::begin(kScriptExtensions), std::end(kScriptExtensions), ext) !=
         std::end(kScriptExtensions);
}

// The module forms among them (.mjs, .cjs, .mts, .cts): scripts, examples and configs more
// often than the library a page or a test names.
inline bool is_module_form_extension(std::string_view ext) {
  return ext == "mjs" || ext == "cjs" || ext == "mts" || ext == "cts";
}

}  // namespace vesk::code_domain
