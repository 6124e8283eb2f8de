// The Clojure row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/clojure/parse_file.hpp"
#include "vesk/parsers/code/language.hpp"

// Ties the name clojure and the extensions clj, cljs and cljc to a grammar function and to
// parse_file in one compile-time LANGUAGE value. It stores the addresses of both functions without
// calling them, so building the value parses nothing.
extern "C" const TSLanguage* tree_sitter_clojure_orchard(void);

namespace vesk::parsers::code::clojure {

inline constexpr std::string_view kDispatchNames[] = {"clojure"};
inline constexpr std::string_view kExtensions[] = {"clj", "cljs", "cljc"};
inline constexpr LanguageDef LANGUAGE{.name = "clojure",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_clojure_orchard,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::clojure
