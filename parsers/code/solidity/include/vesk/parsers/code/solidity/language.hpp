// The Solidity row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/solidity/parse_file.hpp"

// Describes Solidity to the language registry as one compile-time constant, which ties the
// dispatch name and the "sol" file extension to the grammar and to parse_file.
extern "C" const TSLanguage* tree_sitter_solidity(void);

namespace vesk::parsers::code::solidity {

inline constexpr std::string_view kDispatchNames[] = {"solidity"};
inline constexpr std::string_view kExtensions[] = {"sol"};
// The grammar entry holds the function's address, not its result, so the row can be constexpr.
inline constexpr LanguageDef LANGUAGE{.name = "solidity",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_solidity,
                                      .parse = &parse_file,
                                      .parse_go = nullptr};

}  // namespace vesk::parsers::code::solidity
