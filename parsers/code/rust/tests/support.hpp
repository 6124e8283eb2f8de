// Test helpers: parse a Rust snippet; the questions over its FileParse are shared.
#pragma once

#include "../../tests/parse_dump.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/rust/parse_file.hpp"

namespace rusttest {

using namespace parsetest;

// Parses a snippet and renders parts of the resulting FileParse as plain strings that a test can
// compare whole. A failed parse is reported through EXPECT_TRUE, which does not stop the test: the
// caller then gets an empty FileParse. Node rows and import texts keep the order of the record,
// while locals are sorted.
inline FileParse parse(std::string_view src, std::string_view module = "src::api",
                       std::string_view path = "src/api.rs") {
  auto r = parsers::code::rust::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

// "KIND qname" of every node, in node order.
inline std::vector<std::string> rows(const FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::Node& n : fp.nodes) out.push_back(kind_name(fp, n.id) + " " + qname_of(fp, n.id));
  return out;
}

// "name: type" of a function's recorded locals, sorted.
inline std::vector<std::string> locals(const FileParse& fp, NodeKind k, std::string_view fn) {
  std::vector<std::string> out;
  // A function without recorded locals and an unknown name both give an empty list, so a test
  // cannot tell them apart here.
  auto it = fp.nav.local_types.find(id_of(k, fn));
  if (it == fp.nav.local_types.end()) return out;
  for (const auto& [name, type] : it->second) out.push_back(name + ": " + type);
  std::sort(out.begin(), out.end());
  return out;
}

// Symbol `Foo` of module `a::b`, renamed `Bar`, reads "S(a::b Foo as Bar)".
inline std::string import_text(const graph::ImportStmt& s) {
  if (const auto* m = std::get_if<graph::ImportModule>(&s.target))
    return "M(" + m->path + (m->alias ? " as " + *m->alias : "") + ")";
  const auto& y = std::get<graph::ImportSymbol>(s.target);
  return "S(" + y.module + " " + y.name + (y.alias ? " as " + *y.alias : "") + ")";
}

inline std::string imports(const FileParse& fp) {
  std::string out;
  for (const auto& s : fp.imports) out += (out.empty() ? "" : "; ") + import_text(s);
  return out;
}

}  // namespace rusttest
