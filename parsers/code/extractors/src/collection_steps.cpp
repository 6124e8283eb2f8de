// The collection steps shared by the framework extractors.
#include "vesk/parsers/code/extractors/collection_steps.hpp"

#include <algorithm>

#include "vesk/graph/text.hpp"
#include "vesk/code_domain/payload_cells.hpp"

namespace vesk::parsers::code::extractors {
namespace {

// Small text and graph helpers, grouped by the framework that uses them. They find a route method
// among cells, locate the arguments of a "new" call, check whether a gRPC method is implemented,
// split quoted lists and strip patterns from route parameters. They keep no state between calls
// and report a miss as an empty optional or false. In the graphql group, first_new_call_args
// relies on call_args_after_generics to step over type arguments.
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}
bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

namespace openapi_annot {

std::optional<std::string> first_route_method(std::span<const graph::Cell> leading,
                                              std::span<const graph::Node> nodes,
                                              graph::NodeId target,
                                              std::span<const graph::Cell> trailing) {
  auto scan = [](std::span<const graph::Cell> cells) -> std::optional<std::string> {
    for (const auto& c : cells)
      if (c.kind == graph::CellType::ROUTE_METHOD)
        if (auto m = code_domain::route_method_of_cell(c)) return m;
    return std::nullopt;
  };
  // The order sets the priority: leading cells win over the target node's own cells, and trailing
  // cells are the last resort.
  if (auto m = scan(leading)) return m;
  for (const auto& n : nodes)
    if (n.id == target)
      if (auto m = scan(n.cells)) return m;
  return scan(trailing);
}

}  // namespace openapi_annot

namespace graphql {

// Returns the index just after the opening parenthesis, relative to s. For "<A, B<C>>(x" the depth
// goes 1, 2, 1, 0, the parenthesis is at 9 and the result is 10.
std::optional<size_t> call_args_after_generics(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  if (i < s.size() && s[i] == '<') {
    size_t depth = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      // These characters end the attempt, so a less-than sign in an ordinary expression cannot
      // pull in a parenthesis from a later statement.
      if (c == '(' || c == ')' || c == ';' || c == '{' || c == '}') return std::nullopt;
      if (c == '<') ++depth;
      else if (c == '>' && --depth == 0) { ++i; break; }
    }
    if (depth != 0) return std::nullopt;
  }
  while (i < s.size() && (blank(s[i]) || s[i] == '\n' || s[i] == '\r')) ++i;
  if (i >= s.size() || s[i] != '(') return std::nullopt;
  return i + 1;
}

std::optional<size_t> first_new_call_args(std::string_view src, std::string_view name,
                                          std::span<const size_t> occurrences) {
  for (size_t at : occurrences) {
    if (at > src.size()) continue;
    // Rejects the tail of a longer name. It also forces a blank after "new", since in "newFoo" the
    // character before Foo is a letter.
    if (at > 0 && ident_char(src[at - 1])) continue;
    size_t ls = src.rfind('\n', at == 0 ? 0 : at - 1);
    ls = (at == 0 || ls == std::string_view::npos) ? 0 : ls + 1;
    std::string_view head = src.substr(ls, at - ls);
    size_t first = head.find_first_not_of(" \t\r\n");
    // A line whose first visible character is * or / is taken for a comment line.
    if (first != std::string_view::npos && (head[first] == '*' || head[first] == '/')) continue;
    size_t k = at;
    while (k > 0 && blank(src[k - 1])) --k;
    // "new" must stand on the same line, because only spaces and tabs were skipped, and must be a
    // whole word, so "renew Foo(" does not match.
    if (k < 3 || src.substr(k - 3, 3) != "new" || (k > 3 && ident_char(src[k - 4]))) continue;
    size_t after = at + name.size();
    if (after > src.size()) continue;
    // For "new Foo<T>(x)" with Foo at 4, after is 7 and the helper returns 4, giving 11, the index
    // of x. A longer name such as FooBar fails here, as no parenthesis follows Foo.
    if (auto p = call_args_after_generics(src.substr(after))) return after + *p;
  }
  return std::nullopt;
}

// Each match is a half-open start and end pair. A dollar sign counts as part of a word, so Query
// in "Query$" is rejected.
std::vector<size_t> whole_word_starts(std::string_view src,
                                      std::span<const std::pair<size_t, size_t>> matches) {
  std::vector<size_t> out;
  for (auto [start, end] : matches) {
    if (start > src.size() || end > src.size()) continue;
    if (start > 0 && ident_char(src[start - 1])) continue;
    if (end < src.size() && ident_char(src[end])) continue;
    out.push_back(start);
  }
  return out;
}

}  // namespace graphql

namespace grpc {

bool implements_known_method(std::span<const graph::Node> nodes, const graph::CodeNav& nav,
                             const std::unordered_set<graph::NodeId>& classes,
                             const std::set<std::string>& methods) {
  for (const auto& n : nodes) {
    auto k = graph::kind_of(nav, n.id);
    if (k != graph::NodeKind::FUNCTION && k != graph::NodeKind::METHOD) continue;
    // An empty class set switches the parent check off; it does not mean that nothing matches.
    if (!classes.empty()) {
      auto p = graph::parent_of(nav, n.id);
      if (!p || !classes.contains(*p)) continue;
    }
    const std::string* name = graph::name_of(nav, n.id);
    if (!name) continue;
    // Names are compared without underscores and in lower case, so Get_User becomes "getuser". The
    // entries in methods must already have that form.
    std::string norm;
    for (char c : *name)
      if (c != '_') norm += vesk::text::ascii_lower(c);
    if (!methods.contains(norm)) continue;
    for (const auto& c : n.cells) {
      if (c.kind != graph::CellType::POSITION || c.payload.kind == graph::PayloadKind::Bytes) continue;
      auto s = code_domain::Span::from_json(c.payload.data);
      // A matching name is not enough: the node also needs a position that decodes and does not
      // end before it starts.
      if (s && s->end_line >= s->start_line) return true;
    }
  }
  return false;
}

}  // namespace grpc

namespace contracts {

std::vector<std::string> unquoted_items(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string_view item = vesk::text::trim(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
    // The length check keeps a lone quote character from being treated as both ends of a pair.
    if (item.size() >= 2 && item.front() == item.back() && (item.front() == '\'' || item.front() == '"'))
      item = item.substr(1, item.size() - 2);
    // Empty items are kept: "a, 'b'," gives a, b and an empty string, and an empty list gives one
    // empty item.
    out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace contracts

namespace nav_routes {

std::vector<std::string> strip_param_patterns(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    size_t open = seg.find('('), close = seg.rfind(')');
    // Only segments that start with a colon are changed, from the first opening to the last
    // closing parenthesis, so nested groups go too. What follows stays: "/user/:id(\d+)?" gives an
    // empty string, "user" and ":id?".
    if (seg.starts_with(":") && open != std::string_view::npos && close != std::string_view::npos &&
        open < close)
      out.push_back(std::string(seg.substr(0, open)) + std::string(seg.substr(close + 1)));
    else
      out.emplace_back(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace nav_routes


}  // namespace vesk::parsers::code::extractors
