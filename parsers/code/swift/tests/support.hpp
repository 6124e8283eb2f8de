// Test helpers: parse a Swift snippet, then ask the shared FileParse queries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/swift/parse_file.hpp"

namespace swtest {

using namespace fpq;
using V = std::vector<std::string>;

inline FileParse parse(std::string_view src, std::string_view path = "Sources/App/Main.swift",
                       std::string_view module = "Sources::App::Main") {
  auto r = parsers::code::swift::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

// "caller qualifier" of every call site, in order.
inline V call_lines(const FileParse& fp) {
  V out;
  for (const graph::CallSite& c : fp.calls)
    out.push_back(qname_of(fp, c.from) + " " + qualifier_text(c.qualifier));
  return out;
}

// The kinds of the cells of one node, as their payload texts' first words (CODE text's first
// word, POSITION's start line), to check merged cell order.
inline V cell_heads(const graph::Node& n) {
  V out;
  for (const graph::Cell& c : n.cells) {
    std::string head = std::string(graph::cell_type_name(c.kind)) + ":";
    std::string_view t = c.payload.data.view();
    head += std::string(t.substr(0, t.find_first_of(" {\n")));
    out.push_back(head);
  }
  return out;
}

}  // namespace swtest
