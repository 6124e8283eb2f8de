// Test code recognised by naming conventions alone: test file paths, test module qnames,
// test affixes of module and class names, and the file a node comes from. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/graph/records.hpp"

namespace vesk::engine::passes {

bool is_test_path(std::string_view path);
bool is_test_module(std::string_view qname);
// "test_parser" -> "parser", "cart.spec" -> "cart"; else the whole name.
std::string_view strip_snake_test_affix(std::string_view name);
// The snake affixes, then "TestCase"/"Tests"/"Test"/"Specs"/"Spec" after an upper-case
// first character, then a "Test" prefix before an upper-case character.
std::string_view strip_test_affix(std::string_view name);
// The "file" of the first JSON POSITION cell that names one, verbatim (no unescaping).
std::optional<std::string> file_of_node(std::span<const graph::Cell> cells);

}  // namespace vesk::engine::passes
