// Use declarations into flat import records, one per imported name, each with the path as
// written (white space removed). The use tree is walked with an explicit stack and one shared
// prefix text, so lists nested as deep as the input cost neither stack nor quadratic copies.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "rust.hpp"

namespace vesk::parsers::code::rust {
namespace {

// Drops white space anywhere in the node's text by code point, then leading "::" pairs, so "::std
// :: fmt" becomes "std::fmt". Bytes that decode to no code point give a negative c and are kept
// unchanged.
std::string compact_path_text(TSNode n, std::string_view src) {
  std::string_view t = rs_text(n, src);
  std::string out;
  out.reserve(t.size());
  int32_t i = 0;
  const int32_t len = static_cast<int32_t>(t.size());
  while (i < len) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), i, len, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    out.append(t.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  // lead can reach out.size() but not pass it, so compare does not throw; there it sees an empty
  // piece and the loop ends.
  size_t lead = 0;
  while (out.compare(lead, 2, "::") == 0) lead += 2;
  out.erase(0, lead);
  return out;
}

// An empty side adds no "::", so neither a list without a path nor a lone "*" leaves a stray
// separator.
std::string join_use_path(std::string_view prefix, std::string_view text) {
  if (prefix.empty()) return std::string(text);
  if (text.empty()) return std::string(prefix);
  std::string out(prefix);
  out += "::";
  out += text;
  return out;
}

// Splits at the last "::". "std::io::self" becomes the module "std::io", "std::io::Read" the
// symbol "Read" of "std::io", and a path of one segment a module. An empty path leaves no record.
void push_use_import(std::string_view path, std::optional<std::string> alias, uint32_t row,
                     std::string_view scope_qname, RustParseState& st) {
  if (path.empty()) return;
  size_t sep = path.rfind("::");
  graph::ImportTarget target;
  if (sep == std::string_view::npos) {
    target = graph::ImportModule{std::string(path), std::move(alias)};
  } else if (path.substr(sep + 2) == "self") {
    target = graph::ImportModule{std::string(path.substr(0, sep)), std::move(alias)};
  } else {
    target = graph::ImportSymbol{std::string(path.substr(0, sep)), std::string(path.substr(sep + 2)),
                                 std::move(alias), 0};
  }
  st.out.imports.push_back(graph::ImportStmt{std::string(scope_qname), std::move(target), row});
}

}  // namespace

void record_use_tree(TSNode tree, std::string_view src, std::string_view prefix,
                     std::string_view scope_qname, RustParseState& st) {
  std::string path(prefix);  // the prefix of the node on top of the stack, extended in place
  std::vector<std::pair<TSNode, size_t>> stack{{tree, path.size()}};
  while (!stack.empty()) {
    auto [n, len] = stack.back();
    stack.pop_back();
    // Lengths on the stack never decrease towards the top, so this only cuts off what an earlier
    // sibling appended and the shared prefix stays valid.
    path.resize(len);
    std::string_view k = kind(n);
    if (k == "identifier" || k == "scoped_identifier" || k == "self" || k == "crate" ||
        k == "super") {
      push_use_import(join_use_path(path, compact_path_text(n, src)), std::nullopt, rs_row(n),
                      scope_qname, st);
    } else if (k == "use_as_clause") {
      TSNode p = rs_field(n, RsField::path), alias = rs_field(n, RsField::alias);
      if (ts_node_is_null(p) || ts_node_is_null(alias)) continue;
      push_use_import(join_use_path(path, compact_path_text(p, src)),
                      std::string(rs_text(alias, src)), rs_row(n), scope_qname, st);
    } else if (k == "use_wildcard") {
      // "e::*" is cut to "e"; the lone "*" of "a::{*}" is cut to nothing, and the prefix "a" alone
      // becomes the module.
      std::string t = compact_path_text(n, src);
      while (!t.empty() && t.back() == '*') t.pop_back();
      while (t.ends_with("::")) t.resize(t.size() - 2);
      std::string module = join_use_path(path, t);
      if (module.empty()) continue;
      st.out.imports.push_back(graph::ImportStmt{
          std::string(scope_qname), graph::ImportSymbol{std::move(module), "*", std::nullopt, 0},
          rs_row(n)});
    } else if (k == "scoped_use_list") {
      TSNode p = rs_field(n, RsField::path);
      std::string t = ts_node_is_null(p) ? std::string() : compact_path_text(p, src);
      if (!t.empty()) {
        if (!path.empty()) path += "::";
        path += t;
      }
      TSNode list = rs_field(n, RsField::list);
      if (!ts_node_is_null(list)) stack.emplace_back(list, path.size());
    } else if (k == "use_list") {
      std::vector<TSNode> members = named_children(n);
      // Pushed last to first so that the first member is popped first and the records keep source
      // order. In "a::{b::{c, d}, e::*}" the path grows to "a::b" for c and d, then shrinks to "a"
      // before e.
      for (size_t i = members.size(); i-- > 0;) stack.emplace_back(members[i], path.size());
    }
  }
}

}  // namespace vesk::parsers::code::rust
