// Outgoing HTTP calls of function and method bodies: verb methods of client objects
// (Guzzle style, also ...Async and ?->), $client->request('VERB', url), and curl_setopt with
// CURLOPT_URL. Each becomes a client ENDPOINT with a CALLS edge from the caller.
#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

// Decides which calls of a body are outgoing HTTP requests and records each as an endpoint. The
// body walk collects the candidates and hands them over with the finished map of local classes,
// since a receiver's class can decide the matter. Member calls are judged by method name and
// receiver, curl calls by their option, and both end in the same step, which drops a call whose
// URL is no readable string or has no path. A single plain string gives strong confidence; an
// interpolated or joined one gives medium.
void add_client_endpoint(TSNode call, TSNode url, std::string_view method, NodeId caller,
                         PhpParseState& st) {
  if (!present(url)) return;
  auto value = string_expr_value(url, st.src);
  if (!value) return;
  auto url_parts = code_domain::parse_url(value->text);
  if (!url_parts.path) return;
  // Tree-sitter counts rows and columns from zero, while the record counts from one.
  TSPoint at = ts_node_start_point(call);
  code_domain::HttpEndpointCall rec{std::string(method), std::move(*url_parts.path), std::string(st.path),
                                    uint64_t(at.row) + 1, uint64_t(at.column) + 1,
                                    value->plain ? graph::Confidence::Strong
                                                 : graph::Confidence::Medium};
  code_domain::add_http_endpoint(st.repo, rec, {std::nullopt, std::move(url_parts.host)}, caller,
                                 st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
}

// The curl method of one body: CURLOPT_CUSTOMREQUEST's verb, else POST when any
// CURLOPT_POST... option is set, else GET.
std::string curl_method(TSNode body, std::string_view src) {
  std::string_view t = node_text(body, src);
  if (size_t at = t.find("CURLOPT_CUSTOMREQUEST"); at != std::string_view::npos) {
    // The search for the verb starts behind the 21 letters of the option name. When no known verb
    // is found there, the POST and GET choice below still applies.
    if (auto q = first_quoted(t.substr(at + 21))) {
      std::string m = ascii_upper(trim_ws(q->content));
      if (http_verb(ascii_lower(m))) return m;
    }
  }
  // This also matches CURLOPT_POSTFIELDS, so a body that only sets the fields counts as POST.
  return t.find("CURLOPT_POST") != std::string_view::npos ? "POST" : "GET";
}

void member_client_call(TSNode n, const LocalTypes& locals,
                        const std::unordered_set<std::string>& test_clients, NodeId caller,
                        PhpParseState& st) {
  TSNode name_node = field(n, "name");
  if (!present(name_node)) return;
  // A test case's own client ($client = static::createClient(); $client->request(...))
  // sends the test's requests to the application under test: no outgoing call.
  if (TSNode object = field(n, "object"); present(object) &&
      (is_test_client_factory(object, st.src) || test_clients.contains(std::string(text(object, st.src)))))
    return;
  std::string_view name = text(name_node, st.src);
  // With the suffix gone, getAsync is handled as get and requestAsync as request.
  if (name.size() > 4 && name.ends_with("Async")) name.remove_suffix(5);
  TSNode args = field(n, "arguments");
  // Here the verb argument identifies the call, so neither the $this test nor the local's class
  // below is consulted. The verb is trimmed and may be in either case, but has to be one of the
  // known ones.
  if (name == "request") {
    TSNode verb = argument_value(nth_argument(args, 0));
    if (kind(verb) != "string") return;
    std::string m = ascii_upper(trim_ws(*string_literal_text(verb, st.src)));
    if (!http_verb(ascii_lower(m))) return;
    add_client_endpoint(n, argument_value(nth_argument(args, 1)), m, caller, st);
    return;
  }
  std::optional<std::string_view> method =
      name == "options" ? std::optional<std::string_view>("OPTIONS") : http_verb(name);
  if (!method) return;
  TSNode object = field(n, "object");
  if (!present(object)) return;
  // A request on the object itself or on what its own methods return ($this->get('/x'),
  // $this->asAdmin()->get('/x')) is a test case's request or the class's own method,
  // never a client call.
  TSNode root = object;
  while (kind(root) == "member_call_expression" || kind(root) == "nullsafe_member_call_expression")
    root = field(root, "object");
  if (text(root, st.src) == "$this") return;
  // Names such as get are common on other objects, so a plain variable needs a known class
  // containing "Client": a parameter typed CacheInterface is dropped, as is a variable without a
  // known class. Other receivers, such as properties, need no such evidence.
  if (kind(object) == "variable_name") {
    auto it = locals.find(std::string(text(object, st.src)));
    if (it == locals.end() || it->second.find("Client") == std::string::npos) return;
  }
  add_client_endpoint(n, argument_value(nth_argument(args, 0)), *method, caller, st);
}

}  // namespace

// Accepts static::createClient(), self::createClient() and $this->createClient(). The body walk
// asks this about the right side of assignments, to remember the variables; the member check asks
// it about a receiver used directly.
bool is_test_client_factory(TSNode call, std::string_view src) {
  std::string_view k = kind(call);
  if (k == "scoped_call_expression") {
    std::string_view scope = text(field(call, "scope"), src);
    if (scope != "static" && scope != "self") return false;
  } else if (k == "member_call_expression") {
    if (text(field(call, "object"), src) != "$this") return false;
  } else {
    return false;
  }
  return text(field(call, "name"), src) == "createClient";
}

// The match is exact and lower case, so callers holding a verb from a string lower it first. The
// result views a string literal and stays valid after the local table is gone.
std::optional<std::string_view> http_verb(std::string_view name) {
  constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
      {"get", "GET"},     {"put", "PUT"},       {"post", "POST"},      {"head", "HEAD"},
      {"patch", "PATCH"}, {"delete", "DELETE"}, {"options", "OPTIONS"}};
  for (const auto& [lower, upper] : kVerbs)
    if (lower == name) return upper;
  return std::nullopt;
}

void http_client_calls(TSNode body, const std::vector<TSNode>& candidates, NodeId caller,
                       const LocalTypes& locals,
                       const std::unordered_set<std::string>& test_clients, PhpParseState& st) {
  std::optional<std::string> curl;  // decided at the body's first curl URL
  for (TSNode n : candidates) {
    if (kind(n) != "function_call_expression") {
      member_client_call(n, locals, test_clients, caller, st);
      continue;
    }
    TSNode args = field(n, "arguments");
    std::string_view option = trim_ws(text(argument_value(nth_argument(args, 1)), st.src));
    // The suffix test also admits the fully qualified form \CURLOPT_URL.
    if (option.size() <= 10 || !option.ends_with("CURLOPT_URL")) continue;
    // The verb belongs to the whole body, so the text is scanned at most once, and not at all in
    // bodies without a curl URL.
    if (!curl) curl = curl_method(body, st.src);
    add_client_endpoint(n, argument_value(nth_argument(args, 2)), *curl, caller, st);
  }
}

// Reads a string or a concatenation, with a placeholder for each operand that cannot be read.
// $base . '/users/' . $id becomes placeholder, "/users/", placeholder. The plain flag is set only
// for a lone node of kind "string", never for an interpolated or joined value.
std::optional<StringValue> string_expr_value(TSNode n, std::string_view src) {
  auto is_concat = [&](TSNode e) {
    return kind(e) == "binary_expression" && text(field(e, "operator"), src) == "." &&
           present(field(e, "left")) && present(field(e, "right"));
  };
  auto leaf = [&](TSNode e) -> std::optional<std::string> {
    std::string_view k = kind(e);
    if (k == "encapsed_string") return encapsed_text(e, src);
    if (k == "string") return string_literal_text(e, src);
    return std::nullopt;
  };
  if (!is_concat(n)) {
    auto v = leaf(n);
    if (!v) return std::nullopt;
    return StringValue{std::move(*v), kind(n) == "string"};
  }
  // Concatenation chains nest leftwards, one level per operand: an explicit stack, so that
  // a chain of any length costs no native stack.
  struct Frame {
    TSNode node;
    uint8_t stage = 0;
    std::optional<std::string> left;
  };
  std::vector<Frame> stack;
  stack.push_back({n, 0, std::nullopt});
  std::optional<std::string> ret;
  while (!stack.empty()) {
    // The frame is reached by index because each push may move the vector's storage and leave a
    // reference dangling.
    const size_t top = stack.size() - 1;
    TSNode cur = stack[top].node;
    if (stack[top].stage == 0 && !is_concat(cur)) {
      ret = leaf(cur);
      stack.pop_back();
      continue;
    }
    if (stack[top].stage == 0) {
      stack[top].stage = 1;
      stack.push_back({field(cur, "left"), 0, std::nullopt});
    } else if (stack[top].stage == 1) {
      // The left result has to be saved before the right operand runs, since that overwrites ret.
      stack[top].left = std::move(ret);
      stack[top].stage = 2;
      stack.push_back({field(cur, "right"), 0, std::nullopt});
    } else {
      std::optional<std::string> right = std::move(ret);
      std::optional<std::string> left = std::move(stack[top].left);
      stack.pop_back();
      // Two unreadable operands make an unreadable whole, which the level above replaces with one
      // placeholder: $a . $b . '/x' gives a single placeholder and "/x".
      if (!left && !right) {
        // Moving from an optional does not empty it, so ret must be reset here or the stale value
        // would pass for a result.
        ret = std::nullopt;
        continue;
      }
      std::string joined = left ? std::move(*left) : std::string(kPlaceholder);
      joined += right ? *right : std::string(kPlaceholder);
      ret = std::move(joined);
    }
  }
  if (!ret) return std::nullopt;
  return StringValue{std::move(*ret), false};
}

}  // namespace vesk::parsers::code::php
