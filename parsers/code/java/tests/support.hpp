// Test helpers: parse a Java snippet, then ask the shared FileParse queries.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/java/parse_file.hpp"

namespace jtest {

using namespace fpq;

inline FileParse parse(std::string_view src, std::string_view module = "src::app::Foo",
                       std::string_view path = "src/app/Foo.java") {
  auto r = parsers::code::java::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

}  // namespace jtest
