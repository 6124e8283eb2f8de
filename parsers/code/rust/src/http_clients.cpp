// reqwest client calls in fn and method bodies (`reqwest::get(url)`, `client.post(url)`,
// `client.request(Method::PUT, url)`) as client ENDPOINT nodes with a CALLS edge from the
// calling function.
#include "rust.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"

namespace vesk::parsers::code::rust {
namespace {

// A literal without a string_content child, such as `""`, gives an empty string.
std::string string_literal_content(TSNode lit, std::string_view src) {
  if (auto c = child_of_kind(lit, "string_content")) return std::string(rs_text(*c, src));
  return "";
}

// The flag is true when the text comes from `format!`: `format!("{base}/users/{id}")` gives
// `${…}/users/${…}` and true. A variable or any other expression gives none, and the call then
// makes no endpoint.
std::optional<std::pair<std::string, bool>> url_argument(TSNode arg, std::string_view src) {
  std::string_view k = kind(arg);
  if (k == "string_literal" || k == "raw_string_literal")
    return std::pair<std::string, bool>(string_literal_content(arg, src), false);
  if (k != "macro_invocation" || rs_text(rs_field(arg, RsField::macro), src) != "format")
    return std::nullopt;
  auto tree = child_of_kind(arg, "token_tree");
  if (!tree) return std::nullopt;
  // The first string literal among the macro's tokens is the format string; later ones are its
  // arguments.
  for (TSNode c : named_children(*tree)) {
    std::string_view ck = kind(c);
    if (ck == "string_literal" || ck == "raw_string_literal")
      return std::pair<std::string, bool>(format_url_template(string_literal_content(c, src)),
                                          true);
  }
  return std::nullopt;
}

// Only the last segment is read, so `Method::PUT` and `reqwest::Method::PUT` both give PUT. A
// method held in a variable gives none.
std::optional<std::string> request_method(TSNode arg, std::string_view src) {
  if (!is_kind(arg, "scoped_identifier")) return std::nullopt;
  std::string name(rs_text(rs_field(arg, RsField::name), src));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::string_view v : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"})
    if (name == v) return name;
  return std::nullopt;
}

// Past the last argument the zeroed node is returned, which ts_node_is_null reports as null.
TSNode nth_named(TSNode n, uint32_t i) {
  return i < ts_node_named_child_count(n) ? ts_node_named_child(n, i) : TSNode{};
}

}  // namespace

// Returns true only when an endpoint was recorded; walk_body_calls adds the result to its count.
bool record_client_call(TSNode call, std::string_view src, NodeId caller, RepoId repo,
                         std::string_view path, RustParseState& st) {
  TSNode f = rs_field(call, RsField::function), args = rs_field(call, RsField::arguments);
  if (ts_node_is_null(f) || ts_node_is_null(args)) return false;
  std::string verb;
  TSNode url_arg{};
  if (is_kind(f, "scoped_identifier")) {
    std::string_view p = rs_text(rs_field(f, RsField::path), src);
    if (rs_text(rs_field(f, RsField::name), src) != "get" || (p != "reqwest" && p != "reqwest::blocking"))
      return false;
    verb = "GET";
    url_arg = nth_named(args, 0);
  } else if (is_kind(f, "field_expression")) {
    std::string_view field = rs_text(rs_field(f, RsField::field), src);
    // The receiver's type is unknown here, so `map.get("key")` gets this far as well. What decides
    // is the argument: it must be a literal or a `format!`, and parse_url must find a path in it.
    if (field == "get" || field == "put" || field == "post" || field == "head" ||
        field == "patch" || field == "delete") {
      verb = std::string(field);
      // The verbs listed above are all lower-case ASCII, which this shift relies on.
      for (char& c : verb) c = static_cast<char>(c - 'a' + 'A');
      url_arg = nth_named(args, 0);
    } else if (field == "request") {
      TSNode m = nth_named(args, 0);
      if (ts_node_is_null(m)) return false;
      auto v = request_method(m, src);
      if (!v) return false;
      verb = *v;
      // `request` takes the method first and the URL second.
      url_arg = nth_named(args, 1);
    } else {
      return false;
    }
  } else {
    return false;
  }
  if (ts_node_is_null(url_arg)) return false;
  auto url = url_argument(url_arg, src);
  if (!url) return false;
  auto url_parts = code_domain::parse_url(url->first);
  if (!url_parts.path) return false;
  TSPoint at = ts_node_start_point(call);
  // Tree-sitter counts rows and columns from 0, the record from 1. A URL built by `format!` has
  // parts known only at run time, so it gets the lower confidence.
  code_domain::HttpEndpointCall rec{verb, *url_parts.path, std::string(path), uint64_t{at.row} + 1,
                                    uint64_t{at.column} + 1,
                                    url->second ? graph::Confidence::Medium
                                                : graph::Confidence::Strong};
  code_domain::add_http_endpoint(repo, rec, {std::nullopt, std::move(url_parts.host)}, caller,
                                 st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
  return true;
}

// `/a/{id}/{{x}}` becomes `/a/${…}/{x}`: a hole becomes one fixed placeholder whatever it names,
// and doubled braces become single ones.
std::string format_url_template(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        out += '{';
        ++i;
        continue;
      }
      size_t close = format.find('}', i + 1);
      out += "${\u2026}";
      // A brace that is never closed still gives a placeholder, and the text after it is dropped.
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out += '}';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}


}  // namespace vesk::parsers::code::rust
