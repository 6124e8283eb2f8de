// Annotation readers every Java framework rule shares: the annotations of a declaration,
// element values, route path arguments, verbs in names and texts, base URLs.
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "grammar.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// Turns annotation syntax into plain names, strings, verbs and host/path pairs. A caller starts
// with annotations_of, which pairs each simple name with its node; the element and argument
// readers then take that node, or its argument list, and pull out string values. The verb and URL
// helpers work on text alone. Nothing here keeps state between calls, and an absent value comes
// back as none or a null node, not as an error.
constexpr std::string_view kVerbs[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

void push_annotation(TSNode a, std::string_view src, std::vector<AnnotationRef>& out) {
  TSNode name = field_of(java_grammar(), a, Fld::name);
  if (!present(name)) return;
  std::string_view t = text(name, src);
  // Only the part after the last dot is kept, so a.b.GetExchange and GetExchange both give
  // "GetExchange", the form that exchange_verb compares against.
  if (size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
  out.push_back(AnnotationRef{std::string(trim_ws(t)), a});
}

// Keys whose quoted value names the route path.
bool is_path_key(std::string_view k) {
  return k == "uri" || k == "path" || k == "uris" || k == "value";
}

}  // namespace

// Annotations are looked for both inside a modifiers node and directly under the declaration. Both
// kinds go through the same walk, so the result keeps source order and repeats.
std::vector<AnnotationRef> annotations_of(TSNode decl, std::string_view src) {
  const JavaGrammar& g = java_grammar();
  auto annotation = [&](TSNode n) {
    const Kind k = kind_of(g, n);
    return k == Kind::marker_annotation || k == Kind::annotation;
  };
  std::vector<AnnotationRef> out;
  for_each_named(decl, [&](TSNode c, bool) {
    if (kind_of(g, c) == Kind::modifiers) {
      for_each_named(c, [&](TSNode a, bool) {
        if (annotation(a)) push_annotation(a, src, out);
      });
    } else if (annotation(c)) {
      push_annotation(c, src, out);
    }
  });
  return out;
}

// Finds explicit key = value pairs only: for @A("x") the result is a null node even when the key
// is "value". The first pair with the key wins.
TSNode annotation_element(TSNode annotation, std::string_view key, std::string_view src) {
  TSNode args = field(annotation, "arguments");
  TSNode found{};
  if (!present(args)) return found;
  for_each_child(args, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c) || kind(c) != "element_value_pair") return true;
    if (text(field(c, "key"), src) != key) return true;
    found = field(c, "value");
    return false;
  });
  return found;
}

// An array gives its first string literal, so {"/a", "/b"} reads as /a. Other expressions, such as
// a constant's name or a concatenation, give none.
std::optional<std::string> element_string(TSNode value, std::string_view src) {
  if (!present(value)) return std::nullopt;
  std::string_view k = kind(value);
  if (k == "string_literal") return std::string(strip_quotes(text(value, src)));
  if (k == "element_value_array_initializer") {
    if (auto lit = child_of_kind(value, "string_literal"))
      return std::string(strip_quotes(text(*lit, src)));
  }
  return std::nullopt;
}

std::string string_literal_text(TSNode n, std::string_view src) {
  return std::string(strip_quotes(text(n, src)));
}

// Tries three sources in order: a string literal under a path key, the first bare string literal,
// then the first quoted text in the raw arguments. The last step covers values that are not plain
// literals, so value = {"/a", "/b"} gives /a.
std::optional<std::string> annotation_path_argument(TSNode args, std::string_view src) {
  if (!present(args)) return std::nullopt;
  std::optional<std::string> candidate, keyed;
  // Byte ranges of pairs under other keys: their quoted text (a media type, a header) is
  // never the path, not even for the raw-text fallback below.
  std::vector<std::pair<uint32_t, uint32_t>> other_pairs;
  for_each_child(args, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    std::string_view k = kind(c);
    if (k == "string_literal") {
      if (!candidate) candidate = string_literal_text(c, src);
    } else if (k == "element_value_pair") {
      if (is_path_key(text(field(c, "key"), src))) {
        TSNode v = field(c, "value");
        if (present(v) && kind(v) == "string_literal") {
          keyed = string_literal_text(v, src);
          return false;
        }
      } else {
        // Kept as file offsets, while the quote search below counts from the start of the
        // arguments; base converts between the two.
        other_pairs.emplace_back(ts_node_start_byte(c), ts_node_end_byte(c));
      }
    }
    return true;
  });
  if (keyed) return keyed;
  if (candidate) return candidate;
  const uint32_t base = ts_node_start_byte(args);
  std::string_view raw = text(args, src);
  size_t open = raw.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  // The pairs stand in source order: one pass over them as the quote search moves on.
  size_t pair = 0;
  size_t q1 = open + 1;
  while ((q1 = raw.find('"', q1)) != std::string_view::npos) {
    while (pair < other_pairs.size() && other_pairs[pair].second <= base + q1) ++pair;
    if (pair < other_pairs.size() && other_pairs[pair].first <= base + q1) {
      // Jumps past the whole pair. In (produces = "text/plain", value = {"/a"}) the first quote
      // lies in the produces pair, so the search resumes after it and finds /a.
      q1 = other_pairs[pair].second - base;
      continue;
    }
    break;
  }
  if (q1 == std::string_view::npos) return std::nullopt;
  size_t q2 = raw.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  return std::string(raw.substr(q1 + 1, q2 - q1 - 1));
}

// Compares whole ASCII letter-and-digit runs without regard to case: "RequestMethod.GET" gives
// GET, while "getUser" gives none. The word that comes first in the text wins, and the returned
// view points into kVerbs, so it outlives the input.
std::optional<std::string_view> first_verb_word(std::string_view t) {
  size_t i = 0;
  while (i < t.size()) {
    auto word_char = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    while (i < t.size() && !word_char(t[i])) ++i;
    size_t start = i;
    while (i < t.size() && word_char(t[i])) ++i;
    std::string_view w = t.substr(start, i - start);
    // The longest verb, OPTIONS, has 7 letters; this limit also keeps the copy within the 8-byte
    // buffer.
    if (w.empty() || w.size() > 7) continue;
    char up[8] = {};
    for (size_t j = 0; j < w.size(); ++j)
      up[j] = (w[j] >= 'a' && w[j] <= 'z') ? char(w[j] - 'a' + 'A') : w[j];
    std::string_view u(up, w.size());
    for (std::string_view v : kVerbs)
      if (u == v) return v;
  }
  return std::nullopt;
}

// The match is exact and case-sensitive, so the name must already be without its package.
std::optional<std::string_view> exchange_verb(std::string_view name) {
  struct Row {
    std::string_view name, verb;
  };
  static constexpr Row kRows[] = {{"GetExchange", "GET"},
                                  {"PostExchange", "POST"},
                                  {"PutExchange", "PUT"},
                                  {"PatchExchange", "PATCH"},
                                  {"DeleteExchange", "DELETE"}};
  for (const Row& r : kRows)
    if (r.name == name) return r.verb;
  return std::nullopt;
}

// Unlike first_verb_word, this takes the entire name in upper case only: "GET" matches, "Get" does
// not.
std::optional<std::string_view> jaxrs_verb(std::string_view name) {
  for (std::string_view v : kVerbs)
    if (v == name) return v;
  return std::nullopt;
}

HostPath url_host_path(std::string_view t) {
  t = trim_ws(t);
  std::string url = t.find("://") != std::string_view::npos ? std::string(t)
                                                            : "http://" + std::string(t);
  code_domain::UrlParts parts = code_domain::parse_url(url);
  return HostPath{std::move(parts.host), parts.path.value_or(std::string())};
}

// The order of keys sets the priority, not the order in the source. A key whose value holds no
// string is passed over, and the unnamed argument is read only after every key has failed.
std::optional<std::string> annotation_string_argument(TSNode annotation,
                                                      std::initializer_list<std::string_view> keys,
                                                      std::string_view src) {
  for (std::string_view key : keys) {
    TSNode v = annotation_element(annotation, key, src);
    if (auto s = element_string(v, src)) return s;
  }
  TSNode args = field(annotation, "arguments");
  if (!present(args)) return std::nullopt;
  std::optional<std::string> out;
  for_each_child(args, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    std::string_view k = kind(c);
    if (k != "string_literal" && k != "element_value_array_initializer") return true;
    out = element_string(c, src);
    // Stops at the first unnamed literal or array, even when that array holds no string literal
    // and the result is none.
    return false;
  });
  return out;
}

}  // namespace vesk::parsers::code::java
