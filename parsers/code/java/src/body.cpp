// The body walk of one method: call sites, enum member references and client HTTP calls
// (JDK and OkHttp request builders, Apache requests, RestTemplate- and WebClient-style calls).
#include <algorithm>
#include <unordered_map>

#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "grammar.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// Request builder chains are read over at most this many calls: real ones are a few calls
// long, and each "build" or "uri" call of a chain walks the calls before it.
constexpr size_t kMaxChainWalk = 64;
// Nodes with at most this many named children have them read by index (each read walks the
// children before it).
constexpr uint32_t kIndexedChildren = 8;

constexpr std::string_view kBodyVerbs[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::optional<std::string_view> verb_of(std::string_view upper_name) {
  for (std::string_view v : kBodyVerbs)
    if (v == upper_name) return v;
  return std::nullopt;
}

struct Frame {
  TSNode node;
  TSNode parent{};
  TSFieldId field = 0;
  bool first_named = false;  // the parent's first named child
};

struct Fields {
  TSFieldId object = 0, name = 0, key = 0, parameters = 0;
};

Fields fields_of(const JavaGrammar& g) {
  auto id = [&](Fld f) { return g.fields[static_cast<size_t>(f)]; };
  return Fields{id(Fld::object), id(Fld::name), id(Fld::key), id(Fld::parameters)};
}

// The verb of an HttpMethod reference among the arguments: the first argument that names one.
// Arguments nest (exchange(exchange(...))), so the reference is looked up among the offsets
// of the marker in the whole source rather than by reading each argument's text.
std::optional<std::string_view> http_method_argument(TSNode args, std::string_view src,
                                                     JavaWalk& walk) {
  constexpr std::string_view kMarker = "HttpMethod.";
  if (!walk.http_method_marks) {
    walk.http_method_marks.emplace();
    walk.source_utf8 = is_valid_utf8(src);
    if (walk.source_utf8)
      for (size_t at = src.find(kMarker); at != std::string_view::npos;
           at = src.find(kMarker, at + 1))
        walk.http_method_marks->push_back(at);
  }
  const std::vector<size_t>& marks = *walk.http_method_marks;
  std::optional<std::string_view> out;
  for_each_child(args, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    if (!walk.source_utf8) {
      out = code_domain::http_method_from_enum(text(c, src));
    } else {
      const size_t start = ts_node_start_byte(c), end = ts_node_end_byte(c);
      auto it = std::lower_bound(marks.begin(), marks.end(), start);
      if (it != marks.end() && *it + kMarker.size() <= end)
        out = code_domain::http_method_from_enum(src.substr(*it, end - *it));
    }
    return !out.has_value();
  });
  return out;
}

bool is_jdk_request_builder(TSNode inv, std::string_view src) {
  const JavaGrammar& g = java_grammar();
  if (text(field_of(g, inv, Fld::name), src) != "newBuilder") return false;
  // Compared with ASCII names only: the raw bytes answer the same as checked text, and a
  // long receiver is not checked once per call of its chain.
  std::string_view obj = node_text(field_of(g, inv, Fld::object), src);
  return obj == "java.net.http.HttpRequest" || obj == "HttpRequest";
}

enum class Start : uint8_t { None, Jdk, OkHttp };

// The builder start that a chain of calls reaches. Every call of a chain is visited by the
// body walk and shares the answer, which is kept so that a chain of n calls costs n steps,
// not n * n.
using StartMemo = std::unordered_map<const void*, Start>;

Start chain_start(TSNode object, std::string_view src, StartMemo& memo) {
  std::vector<const void*> passed;
  TSNode cur = object;
  Start found = Start::None;
  const JavaGrammar& g = java_grammar();
  while (present(cur)) {
    const Kind k = kind_of(g, cur);
    if (k == Kind::method_invocation) {
      if (auto it = memo.find(cur.id); it != memo.end()) {
        found = it->second;
        break;
      }
      passed.push_back(cur.id);
      if (is_jdk_request_builder(cur, src)) {
        found = Start::Jdk;
        break;
      }
      cur = field_of(g, cur, Fld::object);
    } else {
      if (k == Kind::object_creation_expression) {
        std::string_view t = text(field_of(g, cur, Fld::type), src);
        if (t == "okhttp3.Request.Builder" || t == "Request.Builder") found = Start::OkHttp;
      }
      break;
    }
  }
  for (const void* id : passed) memo.emplace(id, found);
  return found;
}

// Verb and URL of a builder chain: walked from the outer call toward its start, so the
// verb and URL written last win.
void read_request_chain(TSNode inv, Start start, std::string_view src, NodeId method,
                        RepoId repo, std::string_view path, JavaWalk& walk) {
  std::optional<std::string_view> verb;
  bool settled = false;
  TSNode url{};
  size_t steps = 0;
  for (TSNode cur = field(inv, "object"); present(cur) && kind(cur) == "method_invocation";
       cur = field(cur, "object")) {
    if (++steps > kMaxChainWalk) return;
    std::string_view name = text(field(cur, "name"), src);
    TSNode args = field(cur, "arguments");
    if (name == "method") {
      if (!verb && !settled) {
        TSNode a = first_named_child(args);
        if (present(a) && kind(a) == "string_literal")
          verb = verb_of(upper(strip_quotes(text(a, src))));
        settled = true;
      }
      continue;
    }
    if (start == Start::Jdk) {
      if (is_jdk_request_builder(cur, src)) {
        if (!present(url)) url = first_named_child(args);
        break;
      }
      if (name == "GET" || name == "PUT" || name == "POST" || name == "HEAD" || name == "DELETE") {
        if (!verb && !settled) verb = verb_of(name);
      } else if (name == "uri" && !present(url)) {
        url = first_named_child(args);
      }
    } else {
      if (name == "get" || name == "put" || name == "post" || name == "head" || name == "patch" ||
          name == "delete") {
        if (!verb && !settled) verb = verb_of(upper(name));
      } else if (name == "url" && !present(url)) {
        url = first_named_child(args);
      }
    }
  }
  if (!present(url)) return;
  if (!verb) {
    if (settled) return;
    verb = "GET";
  }
  client_call_endpoint(inv, *verb, url, start == Start::Jdk ? ClientFamily::Jdk : ClientFamily::OkHttp,
                       src, method, repo, path, walk);
}

void method_invocation(TSNode inv, std::string_view src, NodeId method, RepoId repo,
                       std::string_view path, StartMemo& memo, JavaWalk& walk) {
  const JavaGrammar& g = java_grammar();
  std::string_view name = text(field_of(g, inv, Fld::name), src);
  TSNode args = field_of(g, inv, Fld::arguments);
  TSNode object = field_of(g, inv, Fld::object);
  bool handled = false;
  if (present(object)) {
    Start start = chain_start(object, src, memo);
    if (start != Start::None) {
      handled = true;
      bool flag = start == Start::Jdk ? walk.imports_jdk_http : walk.imports_okhttp;
      if (name == "build" && flag) read_request_chain(inv, start, src, method, repo, path, walk);
    }
  }
  if (!handled && walk.imports_apache_http && present(object)) {
    std::string_view obj = node_text(object, src);
    if (size_t dot = obj.rfind('.'); dot != std::string_view::npos) obj = obj.substr(dot + 1);
    bool lower = true;
    for (char c : name) lower = lower && !(c >= 'A' && c <= 'Z');
    auto verb = lower ? verb_of(upper(name)) : std::nullopt;
    if ((obj == "ClassicRequestBuilder" || obj == "SimpleRequestBuilder") && verb) {
      handled = true;
      client_call_endpoint(inv, *verb, first_named_child(args), ClientFamily::Apache, src, method,
                           repo, path, walk);
    }
  }
  if (!handled && name == "uri") {
    handled = true;
    std::optional<std::string_view> verb;
    size_t steps = 0;
    for (TSNode cur = object; present(cur) && kind(cur) == "method_invocation";
         cur = field(cur, "object")) {
      if (++steps > kMaxChainWalk) break;
      std::string_view n = text(field(cur, "name"), src);
      if ((verb = verb_of(upper(n)))) break;
      if (n == "method")
        if ((verb = http_method_argument(field(cur, "arguments"), src, walk))) break;
    }
    if (verb)
      client_call_endpoint(inv, *verb, first_named_child(args), ClientFamily::Other, src, method,
                           repo, path, walk);
  }
  if (!handled) {
    std::optional<std::string_view> verb = name == "execute" || name == "exchange"
                                               ? http_method_argument(args, src, walk)
                                               : code_domain::rest_client_method(name);
    if (verb)
      if (TSNode first = first_named_child(args); present(first))
        client_call_endpoint(inv, *verb, first, ClientFamily::Other, src, method, repo, path,
                             walk);
  }
  graph::CallQualifier q;
  std::string_view obj = node_utf8_prefix(object, src, kMaxReceiverText);
  if (auto imported = walk.static_imports.find(name);
      !present(object) && imported != walk.static_imports.end() && imported->second.size() == 1)
    q = graph::QBare{std::string(name)};
  else if (!present(object) || obj == "this")
    q = graph::QSelfMethod{std::string(name)};
  else if (kind_of(g, object) == Kind::identifier)
    q = graph::QAttribute{std::string(text(object, src)), std::string(name)};
  else
    q = graph::QComplexReceiver{std::string(obj), std::string(name)};
  walk.out.calls.push_back(graph::CallSite{method, std::move(q), row(inv)});
}

void apache_creation(TSNode creation, std::string_view src, NodeId method, RepoId repo,
                     std::string_view path, JavaWalk& walk) {
  std::string_view t = text(field_of(java_grammar(), creation, Fld::type), src);
  if (!walk.imports_apache_http && !t.starts_with("org.apache.http.") &&
      !t.starts_with("org.apache.hc."))
    return;
  if (size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
  struct Row {
    std::string_view type, verb;
  };
  static constexpr Row kRows[] = {{"HttpGet", "GET"},       {"HttpPut", "PUT"},
                                  {"HttpPost", "POST"},     {"HttpHead", "HEAD"},
                                  {"HttpPatch", "PATCH"},   {"HttpDelete", "DELETE"},
                                  {"HttpOptions", "OPTIONS"}};
  for (const Row& r : kRows) {
    if (r.type != t) continue;
    TSNode first = first_named_child(field(creation, "arguments"));
    if (present(first))
      client_call_endpoint(creation, r.verb, first, ClientFamily::Apache, src, method, repo, path,
                           walk);
    return;
  }
}

void push_member_ref(MemberRef ref, JavaWalk& walk) {
  if (!walk.member_ref_seen.emplace(ref.qualifier, ref.name, ref.from).second) return;
  walk.pending_member_refs.push_back(std::move(ref));
}

// Whether a bare identifier that names an enum constant is a use of it, by where it stands.
bool constant_use(const Frame& f, const Fields& fl, const JavaGrammar& g) {
  switch (kind_of(g, f.parent)) {
    case Kind::field_access:
    case Kind::method_invocation:
      return f.field == fl.object;
    case Kind::method_reference:
      return f.first_named;
    case Kind::lambda_expression:
      return f.field != fl.parameters;
    case Kind::element_value_pair:
      return f.field != fl.key;
    case Kind::type_pattern:
    case Kind::record_pattern:
    case Kind::break_statement:
    case Kind::continue_statement:
    case Kind::labeled_statement:
    case Kind::scoped_identifier:
    case Kind::inferred_parameters:
    case Kind::record_pattern_component:
      return false;
    default:
      return f.field != fl.name;
  }
}

}  // namespace

void walk_method_body(TSNode body, std::string_view src, NodeId method, RepoId repo,
                      std::string_view path, const EnumScope* scope, JavaWalk& walk) {
  const JavaGrammar& g = java_grammar();
  const Fields fl = fields_of(g);
  // Bare identifiers are read only for the constants of an enclosing enum.
  const bool constants = scope && scope->constants && !scope->constants->empty();
  std::vector<Frame> stack{{body, TSNode{}, 0, false}};
  StartMemo memo;
  ReusableCursor cursor;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    const Kind k = kind_of(g, f.node);
    if (k == Kind::method_invocation) {
      method_invocation(f.node, src, method, repo, path, memo, walk);
    } else if (k == Kind::object_creation_expression) {
      apache_creation(f.node, src, method, repo, path, walk);
    } else if (k == Kind::field_access) {
      TSNode obj = field_of(g, f.node, Fld::object), fld = field_of(g, f.node, Fld::field);
      if (present(obj) && present(fld) && kind_of(g, obj) == Kind::identifier &&
          kind_of(g, fld) == Kind::identifier) {
        std::string_view q = text(obj, src);
        if (!q.empty() && q[0] >= 'A' && q[0] <= 'Z')
          push_member_ref(MemberRef{std::string(text(fld, src)), std::string(q), std::nullopt,
                                    method, row(f.node)},
                          walk);
      }
    } else if (k == Kind::identifier && constants && present(f.parent)) {
      std::string t(text(f.node, src));
      if (scope->constants->contains(t) && !scope->locals.contains(t) && constant_use(f, fl, g))
        push_member_ref(MemberRef{std::move(t), std::nullopt, scope->enum_qname, method, row(f.node)},
                        walk);
    }
    if (ts_node_child_count(f.node) == 0) continue;
    auto visit = [&](TSNode child, bool is_first, TSFieldId fid) {
      const Kind ck = kind_of(g, child);
      // Lambdas, local and anonymous classes and their methods run elsewhere.
      if (ck == Kind::lambda_expression || ck == Kind::class_declaration ||
          ck == Kind::method_declaration ||
          (ck == Kind::class_body && k == Kind::object_creation_expression))
        return;
      // A leaf that no step above reads adds nothing.
      if (ts_node_child_count(child) == 0 && ck != Kind::method_invocation &&
          ck != Kind::object_creation_expression && ck != Kind::field_access &&
          !(ck == Kind::identifier && constants))
        return;
      stack.push_back({child, f.node, fid, is_first});
    };
    if (!constants) {
      // Few children are reached by index, cheaper than stepping a cursor through them; no
      // field is read (only a bare identifier's is).
      const uint32_t n = ts_node_named_child_count(f.node);
      if (n <= kIndexedChildren) {
        for (uint32_t i = 0; i < n; ++i) visit(ts_node_named_child(f.node, i), i == 0, 0);
        continue;
      }
    }
    TSTreeCursor* c = cursor.at(f.node);
    if (!ts_tree_cursor_goto_first_child(c)) continue;
    bool first = true;
    do {
      TSNode child = ts_tree_cursor_current_node(c);
      if (!ts_node_is_named(child)) continue;
      // Only a bare identifier's field is read (where it stands).
      const TSFieldId fid = constants && kind_of(g, child) == Kind::identifier
                                ? ts_tree_cursor_current_field_id(c)
                                : 0;
      visit(child, first, fid);
      first = false;
    } while (ts_tree_cursor_goto_next_sibling(c));
  }
}

}  // namespace vesk::parsers::code::java
