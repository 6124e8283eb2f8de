// HTTP requests sent from C#: HttpClient request methods and their JSON extensions,
// HttpRequestMessage creations, and Refit interface attributes, each as a client ENDPOINT.
#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Turns C# code that sends HTTP requests into client endpoints in the parse output. The body walk
// hands over invocations and object creations outside nested code, while attributes come from the
// methods of interfaces. Both paths map a name to a verb through a table, then meet in one helper
// that splits the URL and adds the endpoint under the calling method. The returned counts feed the
// totals in ParseState.
constexpr VerbName kClientMethods[] = {
    {"GetAsync", "GET"},         {"GetStringAsync", "GET"},     {"GetStreamAsync", "GET"},
    {"GetByteArrayAsync", "GET"}, {"GetFromJsonAsync", "GET"},  {"PostAsync", "POST"},
    {"PostAsJsonAsync", "POST"}, {"PutAsync", "PUT"},           {"PutAsJsonAsync", "PUT"},
    {"PatchAsync", "PATCH"},     {"PatchAsJsonAsync", "PATCH"}, {"DeleteAsync", "DELETE"},
    {"DeleteFromJsonAsync", "DELETE"}};
constexpr VerbName kHttpMethodMembers[] = {
    {"Get", "GET"},     {"Post", "POST"},       {"Put", "PUT"},         {"Delete", "DELETE"},
    {"Patch", "PATCH"}, {"Head", "HEAD"},       {"Options", "OPTIONS"}, {"Trace", "TRACE"}};
constexpr VerbName kRefitAttributes[] = {
    {"Get", "GET"},     {"Post", "POST"}, {"Put", "PUT"},        {"Delete", "DELETE"},
    {"Patch", "PATCH"}, {"Head", "HEAD"}, {"Options", "OPTIONS"}};

// A missing name gives no verb, so the caller has a single optional to test.
template <size_t N>
std::optional<std::string_view> verb_named(const VerbName (&table)[N],
                                           const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return verb_of(table, *name);
}

bool add_client_endpoint(std::string_view verb, std::string_view url, bool literal, TSNode at,
                         NodeId caller, ParseState& st) {
  auto url_parts = code_domain::parse_url(url);
  // A URL without a path adds nothing and is not counted.
  if (!url_parts.path) return false;
  TSPoint p = ts_node_start_point(at);
  // Tree-sitter positions start at zero, so a node at row 0, column 8 is recorded as 1 and 9. A
  // URL not read as a literal lowers the confidence to Medium.
  code_domain::HttpEndpointCall call{std::string(verb), std::move(*url_parts.path), std::string(st.path),
                                     uint64_t{p.row} + 1, uint64_t{p.column} + 1,
                                     literal ? graph::Confidence::Strong : graph::Confidence::Medium};
  code_domain::add_http_endpoint(st.repo, call, {std::nullopt, std::move(url_parts.host)}, caller,
                                 st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
  return true;
}

}  // namespace

uint64_t http_client_request(TSNode node, const CallParts& parts, NodeId method_id,
                             ParseState& st) {
  Kind k = st.kind(node);
  if (k == Kind::InvocationExpression) {
    // Any receiver counts: the member name alone tells a request.
    if (parts.fn_kind != Kind::MemberAccessExpression || !parts.member) return 0;
    // SendAsync is not in the table, so client.SendAsync(new HttpRequestMessage(HttpMethod.Get,
    // "/x")) counts once, through its creation expression.
    auto verb = verb_of(kClientMethods, *parts.member);
    if (!verb) return 0;
    auto url = url_text(argument_value(node, false, st), st);
    return url && add_client_endpoint(*verb, url->text, url->literal, node, method_id, st);
  }
  // The suffix test also accepts a qualified name such as System.Net.Http.HttpRequestMessage.
  if (k != Kind::ObjectCreationExpression ||
      !trim_ws(st.text(st.field(node, st.g->f.type))).ends_with("HttpRequestMessage")) {
    return 0;
  }
  TSNode method = argument_value(node, false, st);
  // The verb must be written as a member, as in HttpMethod.Post; a variable yields 0.
  if (!st.is(method, Kind::MemberAccessExpression)) return 0;
  auto verb = verb_named(kHttpMethodMembers, member_name(method, st));
  if (!verb) return 0;
  auto url = url_text(argument_value(node, true, st), st);
  return url && add_client_endpoint(*verb, url->text, url->literal, node, method_id, st);
}

uint64_t refit_requests(std::span<const AttributeInfo> attrs, NodeId method_id, ParseState& st) {
  uint64_t n = 0;
  for (const AttributeInfo& a : attrs) {
    auto verb = verb_of(kRefitAttributes, a.name);
    // An attribute without a value has no URL to record.
    if (!verb || !a.value) continue;
    if (add_client_endpoint(*verb, *a.value, true, a.node, method_id, st)) ++n;
  }
  return n;
}

}  // namespace vesk::parsers::code::csharp
