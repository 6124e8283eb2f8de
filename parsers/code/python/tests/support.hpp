// Test helpers: parse a Python snippet; the questions over its FileParse are shared.
#pragma once

#include "../../tests/parse_dump.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"

namespace pytest {

using namespace parsetest;

inline FileParse parse(std::string_view src, std::string_view module = "pkg::mod",
                       std::string_view path = "pkg/mod.py") {
  auto r = parsers::code::python::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

}  // namespace pytest
