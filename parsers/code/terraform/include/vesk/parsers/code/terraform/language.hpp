// The Terraform (HCL) row of the language registry.
#pragma once

#include <string_view>

#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/terraform/parse_file.hpp"

// Binds the HCL grammar, linked in as a C function, to the parse and masking functions in one
// compile-time record.
extern "C" const TSLanguage* tree_sitter_hcl(void);

namespace vesk::parsers::code::terraform {

inline constexpr std::string_view kDispatchNames[] = {"terraform"};
// Written without the leading dot.
inline constexpr std::string_view kExtensions[] = {"tf", "hcl"};
// mask_source picks out the same secret defaults as parse_file but keeps their line breaks, so
// rows in masked text still match the POSITION cells.
inline constexpr LanguageDef LANGUAGE{.name = "terraform",
                                      .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = &tree_sitter_hcl,
                                      .parse = &parse_file,
                                      .parse_go = nullptr,
                                      .mask_source = &mask_source};

}  // namespace vesk::parsers::code::terraform
