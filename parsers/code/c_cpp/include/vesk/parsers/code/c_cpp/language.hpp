// The C/C++ row of the language registry. The dispatcher's ABI gate sees the C++ grammar;
// the entry checks both grammars itself.
#pragma once

#include <string_view>

#include "vesk/parsers/code/c_cpp/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

extern "C" const TSLanguage* tree_sitter_c(void);
extern "C" const TSLanguage* tree_sitter_cpp(void);

namespace vesk::parsers::code::c_cpp {

inline constexpr std::string_view kDispatchNames[] = {"c_cpp"};
inline constexpr std::string_view kExtensions[] = {"c",   "h",   "cc",  "hh",  "cpp", "cxx",
                                                   "hpp", "hxx", "inl", "ipp", "tpp"};
inline constexpr LanguageDef LANGUAGE{.name = "c_cpp",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_cpp,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::c_cpp
