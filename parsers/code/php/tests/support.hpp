// Test helpers: parse a PHP snippet, then ask the shared FileParse queries.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/php/parse_file.hpp"

namespace phptest {

using namespace fpq;

inline FileParse parse(std::string_view src, std::string_view module = "app::Http::Api",
                       std::string_view path = "app/Http/Api.php") {
  auto r = parsers::code::php::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

}  // namespace phptest
