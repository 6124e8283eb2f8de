// Test helpers: parse a Go snippet; the questions over its FileParse are shared.
#pragma once

#include "../../tests/parse_dump.hpp"
#include "vesk/parsers/code/go/parse_file.hpp"

namespace gotest {

using namespace parsetest;

inline FileParse parse(std::string_view src, std::string_view module = "app::svc::svc",
                       std::string_view path = "app/svc/svc.go",
                       const parsers::code::GoModules& mods = {}) {
  auto r = parsers::code::go::parse_file(src, path, module, mods, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

}  // namespace gotest
