// Route attributes (#[Route('/path', methods: [...])]) on controller methods and classes:
// ROUTE nodes handled by the declaration that carries them.
#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

// The quoted texts of the list that directly follows "methods:"; none when something other
// than "[" follows it (a constant, a single string, another argument).
std::vector<std::string> route_methods(std::string_view attr) {
  std::vector<std::string> out;
  size_t at = attr.find("methods:");
  if (at == std::string_view::npos) return out;
  // Eight is the length of "methods:", so the rest starts right after the colon, and blanks before
  // the bracket are trimmed away.
  std::string_view rest = attr.substr(at + 8);
  std::string_view trimmed = trim_ws(rest);
  if (!trimmed.starts_with('[')) return out;
  size_t close = trimmed.find(']', 1);
  if (close == std::string_view::npos) return out;
  std::string_view list = trimmed.substr(1, close - 1);
  for (size_t i = 0; i < list.size(); ++i) {
    char q = list[i];
    // A quote in the last position has nothing after it to close it, so it opens no text.
    if ((q != '\'' && q != '"') || i + 1 == list.size()) continue;
    size_t end = list.find(q, i + 1);
    if (end == std::string_view::npos) continue;
    out.push_back(ascii_upper(list.substr(i + 1, end - i - 1)));
    // Jumping to the closing quote keeps it from being read as the next opening one: ['get',
    // "POST"] gives GET and POST.
    i = end;
  }
  return out;
}

void add_route(std::string_view method, std::string_view path, NodeId handler,
               PhpParseState& st) {
  // The verb is part of the node's name, so one path with two verbs makes two ROUTE nodes.
  std::string qname = std::string(method) + " " + std::string(path);
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::ROUTE, qname, qname, std::nullopt,
                       {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(method))});
  add_edge(st.out, id, handler, graph::EdgeCategory::HANDLED_BY);
}

}  // namespace

// The first positional argument wins when it is a plain string, even after a named path; otherwise
// the first readable "path:" argument is returned. A positional argument that is no plain string
// still uses up the slot: (self::BASE, '/b') gives nothing. An empty string is a valid result and
// differs from no result.
std::optional<std::string> route_attribute_path(TSNode attribute, std::string_view src) {
  TSNode args = field(attribute, "parameters");
  bool first_positional = true;
  std::optional<std::string> named;
  for (TSNode a : named_children(args)) {
    if (kind(a) != "argument") continue;
    TSNode label = field(a, "name");
    TSNode value = argument_value(a);
    if (!present(value)) continue;
    if (!present(label)) {
      if (!first_positional) continue;
      first_positional = false;
      if (auto s = plain_string_literal(value, src)) return s;
    } else if (text(label, src) == "path" && !named) {
      named = plain_string_literal(value, src);
    }
  }
  return named;
}

// Returns the number of Route attributes with a readable path, not of nodes: one attribute with
// GET and POST adds two nodes and counts as 1. The class visitor sums these counts to decide
// whether the class's own route stands alone, so an attribute without a readable path must not be
// counted.
uint64_t attribute_routes(TSNode decl, NodeId handler, std::string_view prefix,
                          PhpParseState& st) {
  uint64_t count = 0;
  for (const AttributeName& a : attribute_names(decl, st.src)) {
    if (a.short_name != "Route") continue;
    auto path = route_attribute_path(a.node, st.src);
    if (!path) continue;
    // An empty path means the prefix itself, so it is normalized without a join.
    std::string full = path->empty()
                           ? code_domain::normalize_route_path(prefix)
                           : code_domain::normalize_route_path(
                                 code_domain::join_route_path(prefix, *path));
    std::vector<std::string> methods = route_methods(text(a.node, st.src));
    // Without a readable verb list the route is kept under the verb ANY rather than dropped.
    if (methods.empty()) {
      add_route("ANY", full, handler, st);
    } else {
      for (const std::string& m : methods) add_route(m, full, handler, st);
    }
    ++count;
  }
  return count;
}

}  // namespace vesk::parsers::code::php
