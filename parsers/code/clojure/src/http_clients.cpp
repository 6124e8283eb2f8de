// Clojure HTTP clients: clj-http, clj-http.lite and hato calls inside one definition (verb
// functions and `request` with a map), their URLs read from literals, str and format calls,
// as client ENDPOINT nodes with a CALLS edge from the function.
#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"

namespace vesk::parsers::code::clojure {
namespace {

// "${…}": a piece of a URL that is not a literal.
constexpr std::string_view kUrlPlaceholder = "${\xE2\x80\xA6}";

// Says which client a namespace belongs to. None means that no endpoint is tried, and the other
// two values choose the counter that record_client_calls raises.
enum class Library : uint8_t { None, CljHttp, Hato };

// Matches whole namespace names exactly, so an alias such as http must be resolved to
// clj-http.client before the call. The lite namespace shares the clj-http value and therefore its
// counter.
Library library_of(std::string_view ns) {
  if (ns == "clj-http.client" || ns == "clj-http.lite.client") return Library::CljHttp;
  if (ns == "hato.client") return Library::Hato;
  return Library::None;
}

// For http/get, ns is http and name is get; for a plain get, ns is empty. A caller can thus tell
// an unqualified head from a qualified one.
struct HeadSymbol {
  std::optional<std::string_view> ns;
  std::string_view name;
};

// The first value child of a form when it is a symbol: its namespace and name fields.
std::optional<HeadSymbol> head_symbol(TSNode form, const ClojureParse& st) {
  TSNode first{};
  bool done = false;
  // The flag is set by the first value child whatever its kind, so a form that starts with a
  // keyword or a nested list has no head, even if a symbol follows later.
  each_value_child(st, form, [&](TSNode c) {
    if (done) return;
    done = true;
    if (st.is(c, Kind::Symbol)) first = c;
  });
  if (!present(first)) return std::nullopt;
  HeadSymbol h;
  TSNode name = st.field(first, st.g->f.name);
  h.name = present(name) ? st.text(name) : st.text(first);
  TSNode ns = st.field(first, st.g->f.ns);
  if (present(ns)) h.ns = st.text(ns);
  return h;
}

// Joins the arguments of a str call, starting at index 1 because index 0 is the str symbol. (str
// "/items/" id "/v" 2) becomes /items/${…}/v2 and is marked dynamic, since id is not a literal.
UrlText render_str_call(const std::vector<TSNode>& parts, const ClojureParse& st) {
  UrlText out;
  for (size_t i = 1; i < parts.size(); ++i) {
    TSNode p = parts[i];
    if (st.is(p, Kind::String)) {
      if (auto inner = string_content(p, st)) out.text += *inner;
    } else if (st.is(p, Kind::Number)) {
      out.text += st.text(p);
    } else {
      out.dynamic = true;
      // Neighbouring non-literals share one placeholder: (str "/a/" x y) ends in a single ${…}.
      if (!out.text.ends_with(kUrlPlaceholder)) out.text += kUrlPlaceholder;
    }
  }
  return out;
}

// Reads a string literal, a str call or a format call. A plain symbol or another expression yields
// nothing, and client_call then records no endpoint.
std::optional<UrlText> url_text(TSNode node, const ClojureParse& st) {
  if (st.is(node, Kind::String)) {
    std::optional<std::string_view> inner = string_content(node, st);
    if (!inner) return std::nullopt;
    return UrlText{std::string(*inner), false};
  }
  if (!st.is(node, Kind::List)) return std::nullopt;
  std::optional<HeadSymbol> h = head_symbol(node, st);
  // Only the unqualified names and those written with clojure.core count, so my/str is not taken
  // for str. Aliases are not looked up here.
  if (!h || (h->ns && *h->ns != "clojure.core")) return std::nullopt;
  std::vector<TSNode> parts = value_children(node, st);
  if (h->name == "str") return render_str_call(parts, st);
  if (h->name == "format") {
    if (parts.size() < 2 || !st.is(parts[1], Kind::String)) return std::nullopt;
    std::optional<std::string_view> fmt = string_content(parts[1], st);
    if (!fmt) return std::nullopt;
    return render_format(*fmt);
  }
  return std::nullopt;
}

// A client call of the library: the endpoint and CALLS edge, when its method and URL read.
bool client_call(TSNode call, std::string_view name, NodeId caller, ClojureParse& st) {
  std::vector<TSNode> v = value_children(call, st);
  std::optional<std::string_view> method;
  TSNode url_node{};
  if (name == "request") {
    if (v.size() < 2 || !st.is(v[1], Kind::Map)) return false;
    std::vector<TSNode> kv = value_children(v[1], st);
    // The map is read as key and value pairs, hence the step of two. When a key is repeated, the
    // later pair wins.
    for (size_t i = 0; i + 1 < kv.size(); i += 2) {
      std::string_view key = st.text(kv[i]);
      if (key == ":url") {
        url_node = kv[i + 1];
      } else if ((key == ":request-method" || key == ":method") && st.is(kv[i + 1], Kind::Keyword)) {
        std::string_view m = st.text(kv[i + 1]);
        while (!m.empty() && m.front() == ':') m.remove_prefix(1);
        method = verb_of(m);
      }
    }
  } else {
    // For verb functions the name itself gives the method and the first argument is the URL. Other
    // functions of the library get no method from verb_of and drop out at the next check.
    method = verb_of(name);
    if (v.size() >= 2) url_node = v[1];
  }
  if (!method || !present(url_node)) return false;
  std::optional<UrlText> url = url_text(url_node, st);
  if (!url) return false;
  code_domain::UrlParts parts = code_domain::parse_url(url->text);
  if (!parts.path) return false;
  TSPoint at = ts_node_start_point(call);
  code_domain::HttpEndpointCall c{
      std::string(*method), std::move(*parts.path), std::string(st.path), uint64_t{at.row} + 1,
      uint64_t{at.column} + 1, url->dynamic ? graph::Confidence::Medium : graph::Confidence::Strong};
  code_domain::add_http_endpoint(st.repo, c, code_domain::HttpEndpointExtras{std::nullopt, parts.host},
                                 caller, st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
  return true;
}

}  // namespace

// The match is exact and in lower case. The returned view points into a static table, so it stays
// valid after the argument is gone.
std::optional<std::string_view> verb_of(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
      {"get", "GET"},     {"post", "POST"}, {"put", "PUT"},         {"patch", "PATCH"},
      {"delete", "DELETE"}, {"head", "HEAD"}, {"options", "OPTIONS"}};
  for (const auto& [n, m] : kVerbs)
    if (n == name) return m;
  return std::nullopt;
}

// Turns each format directive into a placeholder and %% into a plain percent sign: /items/%d/%1$s
// becomes /items/${…}/${…}. Unlike render_str_call, it does not merge neighbouring placeholders,
// so %s%s gives two.
UrlText render_format(std::string_view f) {
  UrlText out;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c != '%') {
      out.text += c;
      ++i;
      continue;
    }
    if (i + 1 == f.size()) break;  // a trailing '%' is dropped
    if (f[i + 1] == '%') {
      out.text += '%';
      i += 2;
      continue;
    }
    // Steps over the argument index, flags, width and precision to the conversion character. In
    // %1$s, j passes 1 and $ and stops at s.
    size_t j = i + 1;
    while (j < f.size() && ((f[j] >= '0' && f[j] <= '9') || f[j] == ' ' || f[j] == '#' ||
                            f[j] == '$' || f[j] == '(' || f[j] == '+' || f[j] == ',' ||
                            f[j] == '-' || f[j] == '.'))
      ++j;
    if (j == f.size()) break;  // the directive never ends
    // The conversion character ends the directive, whatever it is (a whole UTF-8 character).
    size_t len = 1;
    auto lead = static_cast<unsigned char>(f[j]);
    if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The limit keeps i within the text when a multi-byte character is cut off at the end.
    i = std::min(f.size(), j + len);
    out.text += kUrlPlaceholder;
    out.dynamic = true;
  }
  return out;
}

// Walks the form with the stack that record_calls also uses, so the two must run one after the
// other, never nested. Unlike record_calls it also enters nested function bodies and credits their
// calls to the same caller.
void record_client_calls(TSNode form, NodeId caller, ClojureParse& st) {
  std::vector<TSNode>& stack = st.stack;
  stack.clear();
  stack.push_back(form);
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    // Quoted code is data and is not run, so nothing below it counts as a call.
    if (st.is(n, Kind::Quoting)) continue;
    if (st.is(n, Kind::List) || st.is(n, Kind::AnonFn)) {
      if (std::optional<HeadSymbol> h = head_symbol(n, st)) {
        if (!h->ns && h->name == "comment") continue;
        if (h->ns) {
          std::string_view ns = *h->ns;
          // An alias is replaced by its namespace. A head written with the full namespace has no
          // entry and is used as it stands.
          auto alias = st.aliases.find(std::string(ns));
          if (alias != st.aliases.end()) ns = alias->second;
          Library lib = library_of(ns);
          // The counter rises only when client_call has added an endpoint, so the report matches
          // the endpoints recorded.
          if (lib != Library::None && client_call(n, h->name, caller, st))
            ++(lib == Library::Hato ? st.hato_calls : st.clj_http_calls);
        }
      }
    }
    // Later children first on the stack, so nodes are visited in source order.
    kids.clear();
    each_value_child(st, n, [&](TSNode c) {
      if (ts_node_named_child_count(c) != 0) kids.push_back(c);  // a leaf holds no call
    });
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
}

}  // namespace vesk::parsers::code::clojure
