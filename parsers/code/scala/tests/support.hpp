// Test helpers: parse a Scala snippet, then ask the shared FileParse queries.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/scala/parse_file.hpp"

namespace stest {

using namespace fpq;

inline FileParse parse(std::string_view src, std::string_view module = "app::models::Users",
                       std::string_view path = "app/models/Users.scala") {
  auto r = parsers::code::scala::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

}  // namespace stest
