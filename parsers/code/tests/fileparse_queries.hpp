// Queries over a FileParse that the parser tests of several languages share: node qnames
// by kind, edges and references as short texts, call qualifiers, cells. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "parse_dump.hpp"

namespace fpq {

using namespace vesk;
using graph::FileParse;
using graph::NodeId;
using graph::NodeKind;

using parsetest::id_of;
using parsetest::kRepo;
using parsetest::qname_of;
using parsetest::qnames;

// The file's report lines, each ended by a newline.
inline std::string report_text(const FileParse& fp) {
  std::string out;
  for (const auto& l : fp.report.lines) out += l + "\n";
  return out;
}

// Call qualifiers in this header's own short form ("bare:name", "attr:base.name").
inline std::string qualifier_text(const graph::CallQualifier& q) {
  struct V {
    std::string operator()(const graph::QBare& b) const { return "bare:" + b.name; }
    std::string operator()(const graph::QSelfMethod& b) const { return "self:" + b.name; }
    std::string operator()(const graph::QSuperMethod& b) const { return "super:" + b.name; }
    std::string operator()(const graph::QAttribute& b) const { return "attr:" + b.base + "." + b.name; }
    std::string operator()(const graph::QComplexReceiver& b) const {
      return "complex:" + b.receiver + "." + b.name;
    }
  };
  return std::visit(V{}, q);
}

// "CATEGORY from -> to" for every edge, in order.
inline std::vector<std::string> edges(const FileParse& fp, graph::EdgeCategory c) {
  std::vector<std::string> out;
  for (const graph::Edge& e : fp.edges)
    if (e.category == c) out.push_back(qname_of(fp, e.from) + " -> " + qname_of(fp, e.to));
  return out;
}

// "CATEGORY qualifier" of each unresolved reference of one category, in order.
inline std::vector<std::string> refs(const FileParse& fp, graph::EdgeCategory c) {
  std::vector<std::string> out;
  for (const graph::UnresolvedRef& r : fp.unresolved)
    if (r.category == c) out.push_back(qname_of(fp, r.from) + " " + qualifier_text(r.qualifier));
  return out;
}

inline std::vector<std::string> calls(const FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::CallSite& c : fp.calls) out.push_back(qualifier_text(c.qualifier));
  return out;
}

// "KIND qname" of every node, in node order.
inline std::vector<std::string> node_lines(const FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::Node& n : fp.nodes)
    out.push_back(parsetest::kind_name(fp, n.id) + " " + qname_of(fp, n.id));
  return out;
}

inline const graph::Node* find_node(const FileParse& fp, NodeKind k, std::string_view qname) {
  NodeId id = id_of(k, qname);
  for (const graph::Node& n : fp.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

inline std::string cell_text(const graph::Node& n, graph::CellType t) {
  for (const graph::Cell& c : n.cells)
    if (c.kind == t) return c.payload.data;
  return "<none>";
}

// The names among `kinds` (named or anonymous) and `fields` that the grammar does not have:
// a parser that compares kind names reads nothing, silently, once a grammar renames one.
inline std::vector<std::string> missing_vocabulary(const TSLanguage* lang,
                                                   const std::vector<std::string_view>& kinds,
                                                   const std::vector<std::string_view>& fields) {
  std::vector<std::string> out;
  for (std::string_view k : kinds) {
    auto len = static_cast<uint32_t>(k.size());
    if (ts_language_symbol_for_name(lang, k.data(), len, true) == 0 &&
        ts_language_symbol_for_name(lang, k.data(), len, false) == 0)
      out.emplace_back(k);
  }
  for (std::string_view f : fields)
    if (ts_language_field_id_for_name(lang, f.data(), static_cast<uint32_t>(f.size())) == 0)
      out.push_back("field " + std::string(f));
  return out;
}

}  // namespace fpq
