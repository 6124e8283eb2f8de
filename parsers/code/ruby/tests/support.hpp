// Test helpers: parse a Ruby snippet, then ask the shared FileParse queries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/ruby/parse_file.hpp"

namespace rbtest {

using namespace fpq;
using V = std::vector<std::string>;

inline FileParse parse(std::string_view src, std::string_view path = "app/models/user.rb",
                       std::string_view module = "app::models::user") {
  auto r = parsers::code::ruby::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

inline NodeKind node_kind(const FileParse& fp, const graph::Node& n) {
  return fp.nav.kinds.at(n.id);
}

// "ROUTE qname -> base.name" for every HANDLED_BY reference, "ROUTE qname" for routes
// without one, in node order.
inline V routes(const FileParse& fp) {
  V out;
  for (const graph::Node& n : fp.nodes) {
    if (node_kind(fp, n) != NodeKind::ROUTE) continue;
    std::string line = fp.nav.qnames.at(n.id);
    for (const graph::UnresolvedRef& r : fp.unresolved)
      if (r.from == n.id && r.category == graph::EdgeCategory::HANDLED_BY)
        line += " -> " + qualifier_text(r.qualifier).substr(5);
    out.push_back(line);
  }
  return out;
}

}  // namespace rbtest
