// Test helpers: parse a snippet and ask the FileParse small questions by qname.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"

namespace pytest {

using namespace vesk;
using graph::FileParse;
using graph::NodeId;
using graph::NodeKind;

// parse and id_of must use the same repo id, because it goes into node_id. With different values
// the lookups by qname would miss nodes that are there.
inline constexpr graph::RepoId kRepo = 7;

// Takes the module before the path, while parse_file takes the path first. Both are string views,
// so swapped arguments would compile without complaint.
inline FileParse parse(std::string_view src, std::string_view module = "pkg::mod",
                       std::string_view path = "pkg/mod.py") {
  auto r = parsers::code::python::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  // A failed parse is already recorded as a test failure; returning an empty FileParse lets the
  // caller go on without touching a missing value.
  if (!r) return {};
  return std::move(*r);
}

// Computes the id from its parts without looking at a parse, so it also gives the id of something
// the snippet never declared.
inline NodeId id_of(NodeKind k, std::string_view qname) {
  return graph::node_id(kRepo, k, qname);
}

// An id with no registered qname becomes a question mark and its number, such as ?42, so an edge
// to an unregistered target still prints and stays distinct from others.
inline std::string qname_of(const FileParse& fp, NodeId id) {
  auto it = fp.nav.qnames.find(id);
  if (it != fp.nav.qnames.end()) return it->second;
  std::string unknown = "?";
  unknown += std::to_string(id);
  return unknown;
}

inline std::string kind_name(const FileParse& fp, NodeId id) {
  auto it = fp.nav.kinds.find(id);
  return it == fp.nav.kinds.end() ? "?" : std::string(graph::node_kind_name(it->second));
}

// The qnames of the registered nodes of a kind, in node order (duplicates kept).
inline std::vector<std::string> qnames(const FileParse& fp, NodeKind k) {
  std::vector<std::string> out;
  for (const graph::Node& n : fp.nodes) {
    auto it = fp.nav.kinds.find(n.id);
    // A node without an entry in nav.kinds is left out, even if its id was made with kind k.
    if (it != fp.nav.kinds.end() && it->second == k) out.push_back(qname_of(fp, n.id));
  }
  return out;
}

// Returns the first node with the computed id, or null. The pointer points into fp.nodes, so keep
// the FileParse in a variable for as long as the node is used.
inline const graph::Node* node(const FileParse& fp, NodeKind k, std::string_view qname) {
  NodeId id = id_of(k, qname);
  for (const graph::Node& n : fp.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

// nth counts from zero among the cells of kind t only. A null node gives a marker text, so a
// failed lookup shows up in the comparison instead of crashing.
inline std::string cell_text(const graph::Node* n, graph::CellType t, size_t nth = 0) {
  if (n == nullptr) return "<no node>";
  for (const graph::Cell& c : n->cells) {
    // The kind test comes first, so nth drops only on a matching cell. With nth 1, the first match
    // lowers it to 0 and the second is returned.
    if (c.kind == t && nth-- == 0) return c.payload.data;
  }
  return "<no cell>";
}

// "CATEGORY from -> to" for every edge, by qname.
inline std::vector<std::string> edges(const FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::Edge& e : fp.edges) {
    out.push_back(std::string(graph::category_name(e.category)) + " " + qname_of(fp, e.from) +
                  " -> " + qname_of(fp, e.to));
  }
  return out;
}

// Matches a whole element, not a part of one, so s must be the full text as edges, refs or calls
// builds it.
inline bool has(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}
inline size_t count(const std::vector<std::string>& v, std::string_view s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

// std::visit needs V to accept each alternative of the variant, so an alternative that V can't
// take fails to compile instead of printing nothing.
inline std::string qualifier_text(const graph::CallQualifier& q) {
  struct V {
    std::string operator()(const graph::QBare& b) { return "Bare(" + b.name + ")"; }
    std::string operator()(const graph::QSelfMethod& b) { return "Self(" + b.name + ")"; }
    std::string operator()(const graph::QSuperMethod& b) { return "Super(" + b.name + ")"; }
    std::string operator()(const graph::QAttribute& b) {
      return "Attr(" + b.base + "." + b.name + ")";
    }
    std::string operator()(const graph::QComplexReceiver& b) {
      return "Complex(" + b.receiver + "." + b.name + ")";
    }
  };
  return std::visit(V{}, q);
}

// "CATEGORY from -> Bare(name) @line" for every unresolved reference.
inline std::vector<std::string> refs(const FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::UnresolvedRef& r : fp.unresolved) {
    out.push_back(std::string(graph::category_name(r.category)) + " " + qname_of(fp, r.from) +
                  " -> " + qualifier_text(r.qualifier) + " @" + std::to_string(r.line));
  }
  return out;
}

// "from: Qualifier @line" for every call site.
inline std::vector<std::string> calls(const FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::CallSite& c : fp.calls) {
    out.push_back(qname_of(fp, c.from) + ": " + qualifier_text(c.qualifier) + " @" +
                  std::to_string(c.line));
  }
  return out;
}

// Ends each element with a newline, the last one too, so an empty list gives an empty string and
// expected texts must end in a newline.
inline std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

}  // namespace pytest
