// Function bodies: local names and types, call sites, and the HTTP client calls made through
// Spring's RestTemplate, WebClient and RestClient or through the Ktor client. Every walk uses
// an explicit stack: generated code nests far deeper than a thread's stack allows.
#include <algorithm>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"

namespace vesk::parsers::code::kotlin {
namespace {

// The nodes of one function body, depth-first with children in source order, never entering
// nested class or object declarations: walked from the tree once, then read from here by
// every pass over the body (each tree walk costs a cursor per node).
struct BodyNode {
  TSNode node;
  TSNode parent;    // null for the body itself
  uint32_t parent_at = 0;
  uint32_t end = 0;  // one past the node's last descendant: its subtree is [index, end)
  Kind kind = Kind::Other;  // kind_id(node), read by every pass
  // Whether a named child is a class or object declaration, left out of the list: only then
  // do the node's named children in the list differ from its named children in the tree.
  bool skipped = false;
};

// Fills `out` with the body's nodes: one cursor goes down and along the tree (no recursion:
// generated code nests far deeper than a thread's stack allows), entering named nodes only.
void collect_body(TSNode body, std::vector<BodyNode>& out) {
  out.clear();
  out.push_back(BodyNode{body, TSNode{}, 0, 1, kind_id(body), false});
  TSTreeCursor cur = ts_tree_cursor_new(body);
  std::vector<uint32_t> path{0};  // the entries of the cursor's ancestors, innermost last
  bool more = ts_tree_cursor_goto_first_child(&cur);
  while (more) {
    TSNode c = ts_tree_cursor_current_node(&cur);
    Kind k = kind_id(c);
    if (ts_node_is_named(c)) {
      if (k != Kind::ClassDeclaration && k != Kind::ObjectDeclaration) {
        auto at = static_cast<uint32_t>(out.size());
        out.push_back(BodyNode{c, out[path.back()].node, path.back(), at + 1, k, false});
        if (ts_tree_cursor_goto_first_child(&cur)) {
          path.push_back(at);
          continue;
        }
      } else {
        out[path.back()].skipped = true;
      }
    }
    while (!(more = ts_tree_cursor_goto_next_sibling(&cur)) && path.size() > 1) {
      ts_tree_cursor_goto_parent(&cur);
      path.pop_back();
    }
  }
  ts_tree_cursor_delete(&cur);
  // Pre-order: every descendant comes after its node, so one backward pass closes the ranges.
  for (size_t i = out.size(); i-- > 1;) {
    BodyNode& parent = out[out[i].parent_at];
    parent.end = std::max(parent.end, out[i].end);
  }
}

// The place of `n` in [from, to) of `nodes`; `to` when it is not there.
uint32_t find_body_node(const std::vector<BodyNode>& nodes, uint32_t from, uint32_t to,
                        TSNode n) {
  for (uint32_t i = from; i < to; ++i)
    if (ts_node_eq(nodes[i].node, n)) return i;
  return to;
}

// What the body analysis reads off the declaration itself, in one pass over its children:
// the body, the parameter list and whether a receiver type stands before the name.
struct FunctionParts {
  TSNode body{};
  TSNode parameters{};  // "function_value_parameters"
  bool has_receiver_type = false;
};

FunctionParts function_parts(TSNode fn) {
  FunctionParts out;
  TSNode name = field(fn, "name");
  bool before_name = true;
  for_each_child(fn, [&](TSNode c, TSFieldId) {
    if (before_name && !is_null(name) && ts_node_eq(c, name)) before_name = false;
    if (!ts_node_is_named(c)) return;
    std::string_view k = kind_of(c);
    if (before_name && (k == "user_type" || k == "nullable_type" || k == "function_type" ||
                        k == "parenthesized_type"))
      out.has_receiver_type = true;
    if (is_null(out.body) && k == "function_body") out.body = c;
    if (is_null(out.parameters) && kind_id(c) == Kind::FunctionValueParameters)
      out.parameters = c;
  });
  return out;
}

std::vector<TSNode> value_parameters(TSNode parameters) {
  std::vector<TSNode> out;
  for (TSNode p : named_kids(parameters))
    if (is(p, "parameter")) out.push_back(p);
  return out;
}

void record_local_type(TSNode decl, NodeId fn_id, const KotlinFile& f, KotlinState& st) {
  TSNode ident = child_of(decl, Kind::Identifier);
  if (is_null(ident)) return;
  std::string type = declared_type_name(decl, f).value_or("");
  graph::add_local_type(st.nav, fn_id, text(f, ident), type);
}

bool this_is_enclosing_class(TSNode this_expr, const EnclosingClass& cls, bool is_extension,
                             const KotlinFile& f) {
  TSNode label = child(this_expr, "identifier");
  if (!is_null(label)) return cls.simple_name && text(f, label) == *cls.simple_name;
  return !is_extension;
}

struct Navigation {
  TSNode receiver;
  std::string_view member;
};

std::optional<Navigation> split_navigation(TSNode nav, const KotlinFile& f) {
  TSNode recv = first_named(nav);
  TSNode last = last_named(nav);
  if (is_null(recv) || kind_id(last) != Kind::Identifier || ts_node_eq(recv, last))
    return std::nullopt;
  return Navigation{recv, text(f, last)};
}

bool is_rest_client_receiver(TSNode recv, const KotlinFile& f) {
  std::string_view t = text(f, recv);
  if (size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
  std::string low(t);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return low.find("rest") != std::string::npos || low.find("template") != std::string::npos;
}

std::optional<std::string_view> http_method_argument(TSNode args, const KotlinFile& f) {
  for (TSNode a : named_kids(args)) {
    if (!is(a, "value_argument")) continue;
    if (auto m = code_domain::http_method_from_enum(text(f, a))) return m;
  }
  return std::nullopt;
}

struct RequestMethod {
  bool found = false;
  std::optional<std::string_view> verb;
};

RequestMethod ktor_request_method(TSNode lambda, const KotlinFile& f) {
  TSNode lit = child(lambda, "lambda_literal");
  if (is_null(lit)) return {};
  RequestMethod out;
  for (TSNode c : named_kids(lit)) {
    if (!is(c, "assignment")) continue;
    TSNode op = field(c, "operator");
    TSNode left = field(c, "left");
    if (is_null(op) || kind_of(op) != "=" || is_null(left)) continue;
    std::string_view l = text(f, left);
    if (l != "method" && l != "this.method") continue;
    out.found = true;
    out.verb = code_domain::http_method_from_enum(text(f, field(c, "right")));
  }
  return out;
}

bool client_call_endpoint(TSNode call, std::string_view verb, TSNode args, NodeId fn_id,
                          const KotlinFile& f, KotlinState& st) {
  if (is_null(args)) return false;
  TSNode arg = child(args, "value_argument");
  if (is_null(arg) || has_token(arg, "=")) return false;
  auto url = url_expression_text(first_named(arg), f);
  if (!url) return false;
  code_domain::UrlParts parts = code_domain::parse_url(url->text);
  // A relative path is still an endpoint; only a text without a path gives none.
  if (!parts.path) return false;
  emit_client_endpoint(call, verb, *parts.path, std::move(parts.host), url->plain, fn_id, f, st);
  return true;
}

// The Spring client verb of a call on `nav` with arguments `args`, or none.
std::optional<std::string_view> spring_client_verb(const Navigation& nav, TSNode args,
                                                   const KotlinFile& f) {
  std::string_view m = nav.member;
  if (m == "uri") {
    TSNode cur = nav.receiver;
    while (true) {
      if (!is(cur, "call_expression")) return std::nullopt;
      TSNode callee = first_named(cur);
      std::string_view name;
      TSNode next{};
      bool ended = false;
      if (is(callee, "identifier")) {
        name = text(f, callee);
        ended = true;
      } else if (is(callee, "navigation_expression")) {
        auto inner = split_navigation(callee, f);
        if (!inner) return std::nullopt;
        name = inner->member;
        next = inner->receiver;
      } else {
        return std::nullopt;
      }
      if (auto v = code_domain::canonical_http_method(ascii_upper(name))) return v;
      if (name == "method") return http_method_argument(child(cur, "value_arguments"), f);
      if (ended) return std::nullopt;
      cur = next;
    }
  }
  if (m == "put" || m == "delete") {
    if (!is_rest_client_receiver(nav.receiver, f)) return std::nullopt;
    return code_domain::rest_client_method(m);
  }
  if (m == "execute" || m == "exchange") {
    if (is_null(args)) return std::nullopt;
    return http_method_argument(args, f);
  }
  return code_domain::rest_client_method(m);
}

// The Ktor client verb of a call, or none.
std::optional<std::string_view> ktor_client_verb(TSNode call, TSNode parent,
                                                 const Navigation& nav, bool ktor_client,
                                                 const KotlinFile& f) {
  std::string name(nav.member);
  if (name.starts_with("prepare")) {
    if (name.size() <= 7 || name[7] < 'A' || name[7] > 'Z') return std::nullopt;
    name = static_cast<char>(name[7] - 'A' + 'a') + name.substr(8);
  }
  if (name == "request") {
    if (!ktor_client) return std::nullopt;
    TSNode lambda = child(call, "annotated_lambda");
    if (is_null(lambda) && is(parent, "call_expression") && ts_node_eq(first_named(parent), call))
      lambda = child(parent, "annotated_lambda");
    if (is_null(lambda)) return "GET";
    RequestMethod rm = ktor_request_method(lambda, f);
    if (!rm.found) return "GET";
    return rm.verb;
  }
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return std::nullopt;
  if (!ktor_client) return std::nullopt;
  return code_domain::canonical_http_method(ascii_upper(name));
}

class FunctionAnalysis {
 public:
  FunctionAnalysis(TSNode fn, NodeId id, const EnclosingClass& cls, const KotlinFile& f,
                   KotlinState& st)
      : fn_(fn), id_(id), cls_(cls), f_(f), st_(st) {}

  void run() {
    FunctionParts parts = function_parts(fn_);
    TSNode body = parts.body;
    if (is_null(body)) return;
    is_extension_ = parts.has_receiver_type;
    ktor_client_ = imports_ktor_client(st_);
    std::vector<TSNode> params = value_parameters(parts.parameters);
    for (TSNode p : params)
      if (TSNode ident = child_of(p, Kind::Identifier); !is_null(ident))
        locals_.insert(str(f_, ident));
    collect_body(body, nodes_);
    for (uint32_t i = 0; i < nodes_.size(); ++i) {
      const BodyNode& b = nodes_[i];
      Kind k = b.kind;
      if (k == Kind::VariableDeclaration) {
        if (TSNode ident = kid_of(i, Kind::Identifier); !is_null(ident))
          locals_.insert(str(f_, ident));
      } else if (k == Kind::FunctionDeclaration) {
        if (TSNode name = field(b.node, "name"); !is_null(name)) locals_.insert(str(f_, name));
      }
    }
    for (TSNode p : params) record_local_type(p, id_, f_, st_);
    for (uint32_t i = 0; i < nodes_.size(); ++i) local_type(i);
    call_sites();
  }

 private:
  // Named children of body node `i`, read from the list (its children are the entries after
  // it, each subtree skipped in turn) unless a left-out declaration stands among them.
  TSNode first_kid(uint32_t i) const {
    const BodyNode& b = nodes_[i];
    if (b.skipped) return first_named(b.node);
    return i + 1 < b.end ? nodes_[i + 1].node : TSNode{};
  }
  TSNode last_kid(uint32_t i) const {
    const BodyNode& b = nodes_[i];
    if (b.skipped) return last_named(b.node);
    TSNode last{};
    for (uint32_t j = i + 1; j < b.end; j = nodes_[j].end) last = nodes_[j].node;
    return last;
  }
  // The first named child of kind `k` (never a left-out declaration's kind).
  TSNode kid_of(uint32_t i, Kind k) const {
    for (uint32_t j = i + 1; j < nodes_[i].end; j = nodes_[j].end)
      if (nodes_[j].kind == k) return nodes_[j].node;
    return TSNode{};
  }
  // split_navigation on body node `i`.
  std::optional<Navigation> split_kid_navigation(uint32_t i) const {
    TSNode recv = first_kid(i);
    TSNode last = last_kid(i);
    if (is_null(recv) || kind_id(last) != Kind::Identifier || ts_node_eq(recv, last))
      return std::nullopt;
    return Navigation{recv, text(f_, last)};
  }

  bool is_local(std::string_view name) const { return locals_.contains(name); }
  bool is_property(std::string_view name) const {
    return cls_.property_names && cls_.property_names->contains(std::string(name));
  }

  void local_type(uint32_t i) {
    const BodyNode& b = nodes_[i];
    if (b.kind == Kind::CatchBlock) {
      record_local_type(b.node, id_, f_, st_);
      return;
    }
    if (b.kind == Kind::FunctionValueParameters) {
      // No left-out declaration is a parameter: the list holds every one.
      for (uint32_t j = i + 1; j < b.end; j = nodes_[j].end)
        if (is(nodes_[j].node, "parameter")) record_local_type(nodes_[j].node, id_, f_, st_);
      return;
    }
    if (b.kind != Kind::VariableDeclaration) return;
    TSNode ident = kid_of(i, Kind::Identifier);
    if (is_null(ident)) return;
    std::string_view name = text(f_, ident);
    graph::add_local_type(st_.nav, id_, name, variable_type(i, name));
  }

  std::string variable_type(uint32_t i, std::string_view name) {
    TSNode decl = nodes_[i].node;
    TSNode parent = nodes_[i].parent;
    // No left-out declaration's kind ends in "_type": the list holds every such child.
    for (uint32_t j = i + 1; j < nodes_[i].end; j = nodes_[j].end)
      if (kind_of(nodes_[j].node).ends_with("_type"))
        return declared_type_name(decl, f_).value_or("");
    if (!is(parent, "property_declaration")) return {};
    TSNode init = property_initializer(parent);
    if (is_null(init)) return {};
    std::string_view k = kind_of(init);
    if (k == "identifier") {
      std::string_view x = text(f_, init);
      if ((x == name || !is_local(x)) && is_property(x)) return "self." + std::string(x);
      return {};
    }
    if (k == "navigation_expression") {
      auto kids = named_kids(init);
      if (kids.size() == 2 && is(kids[0], "this_expression") &&
          this_is_enclosing_class(kids[0], cls_, is_extension_, f_) && is(kids[1], "identifier") &&
          is_property(text(f_, kids[1])))
        return "self." + std::string(text(f_, kids[1]));
      return {};
    }
    if (k == "call_expression") {
      TSNode callee = first_named(init);
      if (!is(callee, "identifier") || !is_null(child(init, "type_arguments"))) return {};
      std::string_view c = text(f_, callee);
      if (c.empty() || is_local(c)) return {};
      bool upper = (c[0] >= 'A' && c[0] <= 'Z') ||
                   (static_cast<unsigned char>(c[0]) >= 0x80 && unicode_upper_at(c, 0));
      return upper ? std::string(c) : std::string();
    }
    return {};
  }

  // The body's call sites in walk order. A routing block's own call is no call site, nor is
  // anything under it but its path arguments and then its lambda.
  void call_sites() {
    struct Range {
      uint32_t at, end;
    };
    std::vector<Range> ranges{{0, static_cast<uint32_t>(nodes_.size())}};
    while (!ranges.empty()) {
      Range& r = ranges.back();
      if (r.at >= r.end) {
        ranges.pop_back();
        continue;
      }
      uint32_t i = r.at;
      const BodyNode& b = nodes_[i];
      routes::KtorCall kc;
      if (b.kind == Kind::CallExpression) kc = routes::classify_ktor_call(b.node, first_kid(i), f_);
      if (kc.form == routes::KtorCall::Form::Other) {
        if (b.kind == Kind::CallExpression) call_site(i);
        r.at = i + 1;
        continue;
      }
      r.at = b.end;
      uint32_t lambda = find_body_node(nodes_, i + 1, b.end, kc.lambda);
      uint32_t args = kc.form == routes::KtorCall::Form::WithPath
                          ? find_body_node(nodes_, i + 1, b.end, kc.args)
                          : b.end;
      // Pushed last, read first: the arguments come before the lambda.
      if (lambda < b.end) ranges.push_back({lambda, nodes_[lambda].end});
      if (args < b.end) ranges.push_back({args, nodes_[args].end});
    }
  }

  void call_site(uint32_t i) {
    TSNode n = nodes_[i].node;
    TSNode parent = nodes_[i].parent;
    if (kind_id(n) != Kind::CallExpression) return;
    TSNode callee = first_kid(i);
    uint32_t line = line_of(n);
    std::optional<Navigation> nav;
    Kind callee_kind = kind_id(callee);
    if (callee_kind == Kind::Identifier) {
      std::string_view name = text(f_, callee);
      if (!is_local(name)) {
        std::string s(name);
        if (cls_.method_names && cls_.method_names->contains(s)) {
          st_.calls.push_back({id_, graph::QSelfMethod{std::move(s)}, line});
        } else {
          st_.calls.push_back({id_, graph::QBare{std::move(s)}, line});
        }
      }
    } else if (callee_kind == Kind::NavigationExpression) {
      // The callee is in the list right after the call unless it was read from the tree.
      nav = nodes_[i].skipped ? split_navigation(callee, f_) : split_kid_navigation(i + 1);
      if (nav) {
        std::string m(nav->member);
        TSNode r = nav->receiver;
        if (is(r, "super_expression")) {
          st_.calls.push_back({id_, graph::QSuperMethod{std::move(m)}, line});
        } else if (is(r, "this_expression") &&
                   this_is_enclosing_class(r, cls_, is_extension_, f_)) {
          st_.calls.push_back({id_, graph::QSelfMethod{std::move(m)}, line});
        } else if (kind_id(r) == Kind::Identifier) {
          st_.calls.push_back({id_, graph::QAttribute{str(f_, r), std::move(m)}, line});
        } else {
          st_.calls.push_back({id_, graph::QComplexReceiver{str(f_, r), std::move(m)}, line});
        }
      }
    }
    if (nav) {
      TSNode args = kid_of(i, Kind::ValueArguments);
      bool spring = false;
      if (auto verb = spring_client_verb(*nav, args, f_)) {
        spring = client_call_endpoint(n, *verb, args, id_, f_, st_);
        if (spring) st_.counters.spring_clients += 1;
      }
      if (!spring) {
        if (auto verb = ktor_client_verb(n, parent, *nav, ktor_client_, f_)) {
          if (client_call_endpoint(n, *verb, args, id_, f_, st_))
            st_.counters.ktor_client_endpoints += 1;
        }
      }
    }
  }

  TSNode fn_;
  NodeId id_;
  const EnclosingClass& cls_;
  const KotlinFile& f_;
  KotlinState& st_;
  bool is_extension_ = false;
  bool ktor_client_ = false;
  // Looked up by view: a call site or initializer tests its name without a copy.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  std::unordered_set<std::string, NameHash, std::equal_to<>> locals_;
  std::vector<BodyNode> nodes_;
};

}  // namespace

void analyze_function(TSNode fn, NodeId id, const EnclosingClass& cls, const KotlinFile& f,
                      KotlinState& st) {
  FunctionAnalysis(fn, id, cls, f, st).run();
}

}  // namespace vesk::parsers::code::kotlin
