// Outgoing Dio and http requests in Dart bodies, and the names a file binds to a Dio client.
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"


#include "dart.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

// Finds HTTP requests in Dart syntax trees and records them as endpoints in the graph.
// Declarations are examined first: each one can mark a name as typed Dio or typed as something
// else, and names with only Dio marks become the client receivers. The call step then splits a
// node into receiver, method and URL literal, and accepts the receiver by its spelling or by that
// set. The set in f.st therefore has to be filled before calls are examined, or receivers known
// only by type are passed over.
constexpr std::string_view kVerbs[] = {"get", "post", "put", "patch", "delete", "head", "options"};

// The comparison is exact and the table is lower case, so callers lower the method name first.
bool is_request_verb(std::string_view v) {
  for (std::string_view k : kVerbs)
    if (k == v) return true;
  return false;
}

// The kinds whose children the grammar flattens a call into (a declarator's value, an
// assignment's right side, a returned expression).
bool flattens_calls(std::string_view k) {
  return k == "initialized_variable_definition" || k == "initialized_identifier" ||
         k == "static_final_declaration" || k == "assignment_expression" ||
         k == "return_statement";
}

struct RequestParts {
  TSNode receiver{}, method{}, literal{};
  TSNode site{};  // where line and column are read
};

// Matches a run of siblings: identifier, selector, any type-argument selectors, then an argument
// selector. The kids vector is the caller's scratch buffer and is overwritten here.
std::optional<RequestParts> plain_request(TSNode n, std::string_view src, ReusableCursor& cur,
                                          std::vector<TSNode>& kids) {
  if (ts_node_named_child_count(n) < 3) return std::nullopt;
  children_into(cur, n, kids);
  std::erase_if(kids, [](TSNode c) { return !ts_node_is_named(c); });
  size_t k = 0;
  bool flattened = flattens_calls(kind(n));
  // Only flattening kinds may hold the call further along. For the children identifier r,
  // identifier dio, selector .get, selector ('/x'), index 0 is followed by another identifier, so
  // k becomes 1.
  if (kids.size() < 2 || kind(kids[0]) != "identifier" || kind(kids[1]) != "selector") {
    if (!flattened) return std::nullopt;
    // Starting at the size makes an unsuccessful search fail the length check below.
    k = kids.size();
    for (size_t i = 0; i + 1 < kids.size(); ++i) {
      if (kind(kids[i]) == "identifier" && kind(kids[i + 1]) == "selector") {
        k = i;
        break;
      }
    }
  }
  if (k + 3 > kids.size()) return std::nullopt;
  // Skips explicit type arguments, so dio.get<User>('/u') reaches its argument selector at k + 3
  // instead of k + 2.
  size_t i = k + 2;
  while (i < kids.size() && kind(kids[i]) == "selector" &&
         classify_selector(kids[i], src).kind == SelectorKind::TypeArguments)
    ++i;
  if (i >= kids.size() || kind(kids[i]) != "selector" ||
      classify_selector(kids[i], src).kind != SelectorKind::Arguments)
    return std::nullopt;
  // A call whose arguments hold no string literal, such as dio.get(url), gives no request.
  std::optional<TSNode> lit = first_of_kind(kids[i], "string_literal");
  if (!lit) return std::nullopt;
  // A flattened call starts at its receiver, not at the declarator or keyword around it.
  return RequestParts{kids[k], kids[k + 1], *lit, flattened ? kids[k] : n};
}

// Handles a generic call parsed as two comparisons: dio.get<T>('/x') read as (dio.get < T) >
// ('/x'). The outer node supplies the literal and the inner relational expression supplies the
// receiver and method.
std::optional<RequestParts> generic_request(TSNode n, std::string_view src) {
  std::vector<TSNode> kids = named_non_comment_children(n);
  if (kids.size() < 3 || kind(kids[0]) != "relational_expression" ||
      kind(kids[1]) != "relational_operator" || text(kids[1], src) != ">")
    return std::nullopt;
  std::string_view wrap = kind(kids[2]);
  if (wrap != "record_literal" && wrap != "parenthesized_expression") return std::nullopt;
  std::optional<TSNode> lit = first_named_non_comment(kids[2]);
  if (!lit || kind(*lit) != "string_literal") return std::nullopt;
  std::vector<TSNode> inner = named_non_comment_children(kids[0]);
  // The size stands for "no operator found"; the check after the loop rejects that as well as an
  // operator with nothing to its right.
  size_t op = inner.size();
  for (size_t i = 0; i < inner.size(); ++i) {
    if (kind(inner[i]) == "relational_operator") {
      op = i;
      break;
    }
  }
  if (op + 1 >= inner.size() || text(inner[op], src) != "<") return std::nullopt;
  inner.resize(op);
  // Peels wrappers such as await until the receiver and its selector are the two remaining nodes.
  while (inner.size() == 1 &&
         (kind(inner[0]) == "unary_expression" || kind(inner[0]) == "await_expression"))
    inner = named_non_comment_children(inner[0]);
  if (inner.size() != 2 || kind(inner[0]) != "identifier" || kind(inner[1]) != "selector" ||
      classify_selector(inner[1], src).kind != SelectorKind::Name)
    return std::nullopt;
  return RequestParts{inner[0], inner[1], *lit, n};
}

// The type a declaration of N's name writes: the nearest type before the name, or the type
// before the declaration list (`list_before`, the named sibling before N's parent).
std::optional<std::string_view> declared_type(std::string_view k, const std::vector<TSNode>& c,
                                              size_t i, TSNode list_before,
                                              std::string_view src) {
  if (k == "getter_signature" || k == "formal_parameter" || k == "initialized_variable_definition") {
    for (size_t j = i; j > 0; --j)
      if (kind(c[j - 1]) == "type_identifier") return text(c[j - 1], src);
    return std::nullopt;
  }
  if (present(list_before) && kind(list_before) == "type_identifier") return text(list_before, src);
  return std::nullopt;
}

}  // namespace

// Adds the evidence of one declaration. A written type decides alone; without one, the initializer
// is read as a possible constructor call. When neither gives a verdict, the name gets no entry.
void type_receiver(TSNode n, TSNode before_parent, std::string_view src,
                   ReceiverTypings& typing) {
  std::string_view k = kind(n);
  if (k != "getter_signature" && k != "formal_parameter" &&
      k != "initialized_variable_definition" && k != "initialized_identifier" &&
      k != "static_final_declaration")
    return;
  std::vector<TSNode> c = named_non_comment_children(n);
  size_t i = 0;
  while (i < c.size() && kind(c[i]) != "identifier") ++i;
  if (i == c.size()) return;
  std::string_view name = text(c[i], src);
  std::optional<bool> is_dio;
  if (auto t = declared_type(k, c, i, before_parent, src)) {
    is_dio = *t == "Dio";
  } else if (k != "getter_signature" && k != "formal_parameter" && i + 1 < c.size()) {
    std::string_view ctor;
    TSNode next = c[i + 1];
    std::string_view nk = kind(next);
    if (nk == "identifier") {
      // The argument list must follow the identifier directly, so Foo.create() does not count as
      // constructing Foo.
      if (i + 2 < c.size() && kind(c[i + 2]) == "selector" &&
          classify_selector(c[i + 2], src).kind == SelectorKind::Arguments)
        ctor = text(next, src);
    } else if (nk == "const_object_expression" || nk == "new_expression") {
      if (TSNode t = object_type(next); present(t)) ctor = text(t, src);
    }
    if (ctor == "Dio") {
      is_dio = true;
    } else if (!ctor.empty() && ctor[0] >= 'A' && ctor[0] <= 'Z') {
      // A capitalised callee counts as another type's constructor, while final api = buildClient()
      // starts in lower case and proves nothing either way.
      is_dio = false;
    }
  }
  if (!is_dio) return;
  // Flags are only ever set, so the result does not depend on the order in which declarations are
  // visited.
  ReceiverTyping& t = typing[std::string(name)];
  (*is_dio ? t.dio : t.other) = true;
}

// A name declared as Dio in one place and as another type elsewhere has both flags and is left
// out, since a receiver is looked up by name alone, without scope.
NameSet client_receivers_of(const ReceiverTypings& typing) {
  NameSet out;
  for (const auto& [name, t] : typing)
    if (t.dio && !t.other) out.insert(name);
  return out;
}

NameSet find_client_receivers(TSNode root, std::string_view src) {
  ReceiverTypings typing;
  visit_named_preorder(root, [&](TSNode n, TSNode, TSNode before_parent) {
    type_receiver(n, before_parent, src, typing);
  });
  return client_receivers_of(typing);
}

void http_client_call(TSNode node, NodeId caller, FileCtx& f) {
  std::optional<RequestParts> parts = kind(node) == "relational_expression"
                                          ? generic_request(node, f.src)
                                          : plain_request(node, f.src, f.cursor, f.kids);
  if (!parts) return;
  std::string_view receiver = text(parts->receiver, f.src);
  bool by_name = code_domain::is_http_client_name(receiver);
  if (!by_name && !f.st.client_receivers.contains(receiver)) return;
  std::optional<std::string> method = first_identifier(parts->method, f.src);
  if (!method) return;
  // Lowered for the table lookup and raised again for the record, so get is stored as GET.
  std::string verb = vesk::text::ascii_lowered(*method);
  if (!is_request_verb(verb)) return;
  std::string url = string_literal_value(parts->literal, f.src);
  code_domain::StrippedPath stripped = code_domain::strip_scheme_host(url);
  const std::string& path = stripped.path;
  if (path.empty()) return;
  // A path must start at a slash or at a placeholder followed by a slash: '/users/1' is kept and
  // 'users/1' is dropped.
  if (!path.starts_with('/') && !path.starts_with(std::string(kPlaceholder) + "/")) return;
  TSPoint at = ts_node_start_point(parts->site);
  code_domain::HttpEndpointCall call{vesk::text::ascii_uppered(verb), path, std::string(f.path),
                                     uint64_t{at.row} + 1, uint64_t{at.column} + 1,
                                     graph::Confidence::Strong};
  code_domain::HttpEndpointExtras extras;
  // The raw text is kept only when stripping changed it; otherwise it would repeat the path.
  if (stripped.changed) extras.raw = url;
  // The host is read from the full URL because the stripped path no longer carries it.
  extras.host = code_domain::parse_url(url).host;
  code_domain::add_http_endpoint(f.repo, call, extras, caller, f.st.out.nodes, f.st.out.edges,
                                 f.st.out.nav, f.st.endpoint_ids);
  // Counts only endpoints that needed the typed receiver set, not those accepted by spelling.
  if (!by_name) ++f.st.client_endpoints;
}

}  // namespace vesk::parsers::code::dart
