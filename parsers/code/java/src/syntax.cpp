// Node access over the Java grammar: fields, texts and the name cuts every step shares.
#include <cstring>

#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {

// With ".:" as separators, "a.b.C." loses its final dot and is then cut after the last one left,
// giving "C". Just one trailing separator goes, so "C.." gives an empty view.
std::string_view after_last_sep(std::string_view s, std::string_view seps) {
  std::string_view t = s;
  if (!t.empty() && seps.find(t.back()) != std::string_view::npos) t.remove_suffix(1);
  size_t at = t.find_last_of(seps);
  if (at != std::string_view::npos) t = t.substr(at + 1);
  return trim_ws(t);
}

std::string_view simple_type_name(std::string_view s) {
  // Type arguments are cut first because they can hold dots: "Map<a.B, C>" would otherwise be cut
  // inside them.
  size_t lt = s.find('<');
  if (lt != std::string_view::npos) s = s.substr(0, lt);
  return after_last_sep(trim_ws(s), ".:");
}

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

TSNode first_named_child(TSNode n) {
  // A zeroed TSNode counts as null, so callers test the result with present().
  if (ts_node_is_null(n) || ts_node_named_child_count(n) == 0) return TSNode{};
  return ts_node_named_child(n, 0);
}

}  // namespace vesk::parsers::code::java
