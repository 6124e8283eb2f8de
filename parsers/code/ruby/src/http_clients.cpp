// Outgoing HTTP calls of method bodies (HTTParty, Net::HTTP, Faraday, RestClient and
// connection objects held in instance variables) into client ENDPOINT nodes.
#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"

namespace vesk::parsers::code::ruby {
namespace {

// Turns a call such as `HTTParty.get("...")` into an endpoint record through a chain of checks,
// each of which returns false before anything is written. The receiver is tested first, then the
// method name against a fixed verb table, then the first argument is searched for a string whose
// pieces form the URL. parse_method collects calls with a receiver during its body walk, passes
// them here afterwards and counts the true results.
struct RubyClientVerb {
  std::string_view method;
  std::string_view verb;
};

constexpr RubyClientVerb kRubyClientVerbs[] = {
    {"get", "GET"},       {"put", "PUT"},         {"post", "POST"},
    {"head", "HEAD"},     {"patch", "PATCH"},     {"delete", "DELETE"},
    {"options", "OPTIONS"}, {"post_form", "POST"}, {"get_response", "GET"},
};

bool ruby_client_receiver(TSNode recv, const RubyParseState& st) {
  Kind k = st.kind(recv);
  // An instance variable's type is not looked up, so `@cache.get("a")` also goes on to the later
  // checks.
  if (k == Kind::InstanceVariable) return true;
  if (k != Kind::Constant && k != Kind::Identifier && k != Kind::ScopeResolution) return false;
  std::string_view t = st.text(recv);
  return t == "Faraday" || t == "HTTParty" || t == "Net::HTTP" || t == "RestClient";
}

// The placeholder an interpolated part of a URL reads as.
constexpr std::string_view kRubyUrlPlaceholder = "${\xE2\x80\xA6}";

}  // namespace

TSNode find_string(TSNode n, int depth, const RubyParseState& st) {
  // Depth-first in source order, at most `depth` levels below `n`.
  struct At {
    TSNode node;
    int depth;
  };
  std::vector<At> stack{{n, 0}};
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    At a = stack.back();
    // Copied out because the pushes below may reallocate the stack.
    stack.pop_back();
    if (st.is(a.node, Kind::String)) return a.node;
    if (a.depth == depth) continue;
    kids.clear();
    named_kids(st, a.node, kids);
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], a.depth + 1});
  }
  return TSNode{};
}

bool record_http_call(TSNode call, NodeId caller, RubyParseState& st) {
  TSNode recv = st.field(call, st.g->f.receiver);
  if (!present(recv) || !ruby_client_receiver(recv, st)) return false;
  std::string_view method = st.text(st.field(call, st.g->f.method));
  std::string_view verb;
  for (const RubyClientVerb& v : kRubyClientVerbs)
    if (v.method == method) verb = v.verb;
  // Methods outside the table, such as `Faraday.new`, end here.
  if (verb.empty()) return false;
  TSNode args = st.field(call, st.g->f.arguments);
  TSNode first = first_named_kid(st, args);
  if (!present(first)) return false;
  TSNode str = find_string(first, 4, st);
  if (!present(str)) return false;
  std::string url;
  bool templated = false;
  // `"/users/#{id}"` becomes `/users/${…}` with Medium confidence; escape sequences are kept as
  // spelled in the source, not decoded.
  each_named_kid(st, str, [&](TSNode c) {
    Kind k = st.kind(c);
    if (k == Kind::Interpolation) {
      url += kRubyUrlPlaceholder;
      templated = true;
    } else if (k == Kind::StringContent || k == Kind::EscapeSequence) {
      url += st.text(c);
    }
  });
  auto url_parts = code_domain::parse_url(url);
  if (!url_parts.path) return false;
  // Tree-sitter points count from zero, with columns in bytes: row 0, column 4 is recorded as 1
  // and 5.
  TSPoint at = ts_node_start_point(call);
  code_domain::HttpEndpointCall rec{std::string(verb), std::move(*url_parts.path), std::string(st.path),
                                    uint64_t(at.row) + 1, uint64_t(at.column) + 1,
                                    templated ? graph::Confidence::Medium
                                              : graph::Confidence::Strong};
  code_domain::add_http_endpoint(st.repo, rec, {std::nullopt, std::move(url_parts.host)}, caller,
                                 st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
  return true;
}

}  // namespace vesk::parsers::code::ruby
