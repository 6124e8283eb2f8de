// Test helpers: parse a Solidity snippet, then ask the shared FileParse queries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/solidity/parse_file.hpp"

namespace soltest {

using namespace fpq;
using V = std::vector<std::string>;

inline FileParse parse(std::string_view src, std::string_view module = "contracts::token",
                       std::string_view path = "contracts/token.sol") {
  auto r = parsers::code::solidity::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

// Call sites as "qualifier@line" from one caller qname, in order.
inline V calls_from(const FileParse& fp, std::string_view caller) {
  V out;
  for (const graph::CallSite& c : fp.calls)
    if (qname_of(fp, c.from) == caller)
      out.push_back(qualifier_text(c.qualifier) + "@" + std::to_string(c.line));
  return out;
}

inline std::string cell_of(const FileParse& fp, NodeKind k, std::string_view qname,
                           graph::CellType t) {
  const graph::Node* n = find_node(fp, k, qname);
  return n ? cell_text(*n, t) : "<no node>";
}

}  // namespace soltest
