// HTTP client endpoints: Retrofit interface methods, the URL text of client call arguments
// and the endpoint emission shared by every Kotlin client form.
#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::kotlin {
namespace {

// Turns URL text found in Kotlin source into HTTP client endpoints. Interpolations and non-literal
// operands are first replaced by a placeholder, so that paths differing only in runtime values
// read alike. Retrofit methods take verb and path from their annotations, while other client forms
// can read a call argument as URL text; the shared emission step then adds the endpoint to the
// state. Whether the text was fully literal travels along with it and decides the confidence.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Holds one annotation's verb and its path as written, before templates are replaced; `node` is
// the annotation, which gives the endpoint its position.
struct RetrofitCall {
  std::string path;
  std::string_view method;
  TSNode node;
};

}  // namespace

// Returns the text and whether a template was replaced: `/u/${a.id}/x$n` becomes `/u/`, a
// placeholder, `/x` and a placeholder, with true.
std::pair<std::string, bool> normalise_templates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool templated = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      // Counts braces so that a lambda inside the template does not end it early: for `${f { x }}`
      // the depth runs 1, 2, 1, 0.
      size_t depth = 0, j = i + 1;
      for (; j < s.size(); ++j) {
        if (s[j] == '{') ++depth;
        if (s[j] == '}' && --depth == 0) break;
      }
      // A template that is never closed swallows the rest of the text.
      i = j < s.size() ? j + 1 : s.size();
      out += kPlaceholder;
      templated = true;
      continue;
    }
    if (c == '$' && i + 1 < s.size()) {
      size_t len = 1;
      char n = s[i + 1];
      // A `$` not followed by the start of an identifier is ordinary text, so `$5` stays as it is.
      bool start = ascii_letter(n) || n == '_' ||
                   (static_cast<unsigned char>(n) >= 0x80 && unicode_ident_at(s, i + 1, false, len));
      if (start) {
        size_t j = i + 1;
        while (j < s.size()) {
          char d = s[j];
          if (ascii_letter(d) || ascii_digit(d) || d == '_') {
            ++j;
          } else if (static_cast<unsigned char>(d) >= 0x80 && unicode_ident_at(s, j, true, len) &&
                     len > 0) {
            // Moves on by the whole multi-byte character; the `len > 0` test keeps the loop from
            // standing still.
            j += len;
          } else {
            break;
          }
        }
        i = j;
        out += kPlaceholder;
        templated = true;
        continue;
      }
    }
    // Consumes the backslash and the dollar together, so the `$` is not seen as the start of a
    // template: `\${x}` comes out as `${x}` and does not count as templated.
    if (c == '\\' && i + 1 < s.size() && s[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return {std::move(out), templated};
}

// Appends the pieces in source order: `BASE + "/a" + id` gives a placeholder, `/a` and a
// placeholder. On false, `buf` may hold part of the text and must be dropped.
bool concat_url_pieces(TSNode expr, const KotlinFile& f, std::string& buf, bool& literal_seen) {
  // Left-nested chains of "+" run as deep as the expression is long: walk them with a stack.
  std::vector<TSNode> stack{expr};
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind_of(n);
    if (k == "string_literal") {
      buf += normalise_templates(spring::unquote(text(f, n))).first;
      literal_seen = true;
    } else if (k == "binary_expression") {
      if (!has_token(n, "+")) return false;
      kids = named_kids(n);
      // Pushed in reverse so that the left operand is popped, and written, first.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    } else {
      buf += kPlaceholder;
    }
  }
  return true;
}

// A lone literal is plain when it has no template; a concatenation is never plain, even one of two
// literals.
std::optional<UrlText> url_expression_text(TSNode expr, const KotlinFile& f) {
  while (is(expr, "parenthesized_expression")) expr = first_named(expr);
  std::string_view k = kind_of(expr);
  if (k == "string_literal" || k == "multiline_string_literal") {
    auto [t, templated] = normalise_templates(spring::unquote(text(f, expr)));
    return UrlText{std::move(t), !templated};
  }
  if (k == "binary_expression") {
    std::string buf;
    bool literal = false;
    // Without any literal piece, as in `a + b`, the text would be placeholders only, so there is
    // no URL.
    if (!concat_url_pieces(expr, f, buf, literal) || !literal) return std::nullopt;
    return UrlText{std::move(buf), false};
  }
  return std::nullopt;
}

void emit_client_endpoint(TSNode at, std::string_view method, std::string_view path,
                          std::optional<std::string> host, bool plain, NodeId caller,
                          const KotlinFile& f, KotlinState& st) {
  TSPoint p = ts_node_start_point(at);
  code_domain::HttpEndpointCall call{std::string(method),
                                     std::string(path),
                                     std::string(f.path),
                                     uint64_t{p.row} + 1,
                                     uint64_t{p.column} + 1,
                                     plain ? graph::Confidence::Strong : graph::Confidence::Medium};
  code_domain::HttpEndpointExtras extras{std::nullopt, std::move(host)};
  code_domain::add_http_endpoint(f.repo, call, extras, caller, st.nodes, st.edges, st.nav,
                                 st.client_endpoints);
}

bool imports_ktor_client(const KotlinState& st) {
  // Cached against the import count, so a scan runs again only when the list has changed size.
  if (st.ktor_client.imports_seen == st.imports.size()) return st.ktor_client.value;
  st.ktor_client = {st.imports.size(), false};
  for (const graph::ImportStmt& imp : st.imports) {
    std::string path;
    if (const auto* m = std::get_if<graph::ImportModule>(&imp.target)) path = m->path;
    if (const auto* s = std::get_if<graph::ImportSymbol>(&imp.target))
      path = s->module.empty() ? s->name : s->module + "::" + s->name;
    // The trailing `::` keeps a sibling package such as `io::ktor::clients` from matching.
    if (path == "io::ktor::client" || path.starts_with("io::ktor::client::"))
      return st.ktor_client.value = true;
  }
  return false;
}

// True means the function was taken as a client method, and the caller then does not read it as a
// server route. A function with a body is refused, since Retrofit methods are abstract.
bool retrofit_endpoints(TSNode fn, NodeId fn_id, const KotlinFile& f, KotlinState& st) {
  if (!is_null(child(fn, "function_body"))) return false;
  std::vector<spring::KotlinAnnotation> anns = spring::annotations(fn, f);
  for (const auto& a : anns)
    if (a.name == "Path") return false;  // a JAX-RS resource method
  std::vector<RetrofitCall> calls;
  for (const auto& a : anns) {
    if (is_null(a.args)) continue;
    std::optional<std::string_view> method;
    std::optional<std::string> path;
    // `@HTTP` names its verb and path as arguments, in any letter case for the verb; for other
    // annotations the name itself is the verb, and those that are no HTTP method drop out below.
    if (a.name == "HTTP") {
      if (auto m = spring::named_argument_value(a.args, "method", f))
        method = code_domain::canonical_http_method(ascii_upper(*m));
      path = spring::named_argument_value(a.args, "path", f);
    } else {
      method = code_domain::canonical_http_method(a.name);
      path = spring::route_path_argument(a.args, f);
    }
    if (!method || !path || trim_ws(*path).empty()) continue;
    calls.push_back({std::move(*path), *method, a.node});
  }
  if (calls.empty()) return false;
  for (const RetrofitCall& c : calls) {
    auto [t, templated] = normalise_templates(c.path);
    std::string path;
    std::optional<std::string> host;
    if (t.find("://") != std::string::npos) {
      code_domain::UrlParts parts = code_domain::parse_url(t);
      // A full URL whose host is not well formed names no endpoint.
      if (!parts.host) continue;
      host = std::move(parts.host);
      path = parts.path.value_or("/");
    } else {
      path = code_domain::strip_scheme_host(trim_ws(t)).path;
      // A path opening with `${` is left unnormalised, as its beginning is not known text.
      if (path.substr(0, 2) != "${") path = code_domain::normalize_route_path(path);
    }
    emit_client_endpoint(c.node, c.method, path, std::move(host), !templated, fn_id, f, st);
    st.counters.retrofit_endpoints += 1;
  }
  return true;
}

}  // namespace vesk::parsers::code::kotlin
