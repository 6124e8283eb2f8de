// Methods and functions: the node, then the walks of the body (call sites with ActiveRecord
// queries, HTTP client calls, instance-variable types from constructor calls, and the bare
// identifiers that are calls of methods).
#include <fmt/format.h>

#include <unordered_set>

#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::ruby {
namespace {

// Children a body walk neither examines nor enters: their calls belong to definitions of
// their own.
bool ruby_nested_definition(Kind k) {
  return k == Kind::Class || k == Kind::Module || k == Kind::Method || k == Kind::SingletonMethod;
}

void ruby_member_type(RubyParseState& st, NodeId owner, std::string_view name,
                      std::string type) {
  auto [it, fresh] = st.member_type_index.try_emplace(owner, st.member_types.size());
  if (fresh) st.member_types.emplace_back(owner, MemberTypes{});
  MemberTypes& m = st.member_types[it->second].second;
  auto [at, first] = m.index.try_emplace(std::string(name), m.entries.size());
  if (first) {
    m.entries.emplace_back(std::string(name), std::move(type));
    return;
  }
  std::optional<std::string>& held = m.entries[at->second].second;
  if (held && *held != type) held.reset();  // two assignments disagree: no type, for good
}

// The member types an instance method's assignments give its class: `assignments` are the
// body's assignment nodes outside `class << self`.
void ruby_member_types(TSNode method, std::span<const TSNode> assignments, NodeId class_id,
                       RubyParseState& st) {
  std::unordered_map<std::string, std::string> param_types;
  each_named_kid(st, st.field(method, st.g->f.parameters), [&](TSNode p) {
    Kind k = st.kind(p);
    if (k != Kind::OptionalParameter && k != Kind::KeywordParameter) return;
    TSNode name = st.field(p, st.g->f.name);
    TSNode value = st.field(p, st.g->f.value);
    if (!present(name) || !present(value)) return;
    if (auto t = constructed_type(value, st)) param_types[std::string(st.text(name))] = *t;
  });
  for (TSNode n : assignments) {
    if (st.is(n, Kind::OperatorAssignment) && st.text(st.field(n, st.g->f.op)) != "||=") continue;
    TSNode left = st.field(n, st.g->f.left);
    TSNode right = st.field(n, st.g->f.right);
    if (!st.is(left, Kind::InstanceVariable) || !present(right)) continue;
    std::optional<std::string> type;
    if (st.is(right, Kind::Identifier)) {
      auto it = param_types.find(std::string(st.text(right)));
      if (it != param_types.end()) type = it->second;
    } else {
      type = constructed_type(right, st);
    }
    if (type) ruby_member_type(st, class_id, st.text(left), std::move(*type));
  }
}

// Ruby reads a bare identifier in a method body as a local once an assignment, a parameter,
// a rescue or a pattern has named it earlier in its scope, and otherwise as a call of the
// method of that name with no arguments (`def due; total + fee; end`). One source-order walk
// keeps the locals in view; a block or lambda opens a scope whose own locals end with it.
class BodyLocals {
 public:
  BodyLocals() : opened_(1) {}
  void declare(std::string_view name) {
    if (!name.empty() && visible_.insert(name).second) opened_.back().push_back(name);
  }
  bool visible(std::string_view name) const { return visible_.contains(name); }
  void open() { opened_.emplace_back(); }
  void close() {
    for (std::string_view n : opened_.back()) visible_.erase(n);
    opened_.pop_back();
  }
  bool in_block() const { return opened_.size() > 1; }

 private:
  std::unordered_set<std::string_view> visible_;
  std::vector<std::vector<std::string_view>> opened_;  // names each open scope declared
};

// A block's implicit parameters (`_1`, and `it` in a block that names none).
bool ruby_implicit_block_parameter(std::string_view name, const BodyLocals& locals) {
  if (!locals.in_block()) return false;
  if (name == "it") return true;
  return name.size() == 2 && name[0] == '_' && name[1] >= '1' && name[1] <= '9';
}

// Whether a node in a binding position (a parameter list, an assignment's left side, a rescue's
// variable) only names locals, so its identifiers are bound rather than read.
bool ruby_binding_list(Kind k) {
  switch (k) {
    case Kind::MethodParameters:
    case Kind::BlockParameters:
    case Kind::LambdaParameters:
    case Kind::SplatParameter:
    case Kind::HashSplatParameter:
    case Kind::BlockParameter:
    case Kind::DestructuredParameter:
    case Kind::LeftAssignmentList:
    case Kind::DestructuredLeftAssignment:
    case Kind::RestAssignment:
    case Kind::ExceptionVariable:
      return true;
    default:
      return false;
  }
}

void record_bare_calls(TSNode def, TSNode body, NodeId caller, RubyParseState& st) {
  // Read: an expression; Bind: names locals; Pattern: a case/in pattern, whose identifiers bind.
  enum class Mode : uint8_t { Read, Bind, Pattern, CloseScope };
  struct Item {
    TSNode node;
    Mode mode;
  };
  BodyLocals locals;
  std::vector<Item> stack;
  std::vector<TSNode> kids;
  // Pushed in reverse so they pop in source order; `field` (when given) takes `field_mode`.
  auto push_kids = [&](TSNode n, Mode mode, TSNode field = {}, Mode field_mode = Mode::Read,
                       TSNode skip = {}) {
    kids.clear();
    named_kids(st, n, kids);
    for (size_t i = kids.size(); i-- > 0;) {
      if (present(skip) && ts_node_eq(kids[i], skip)) continue;
      stack.push_back({kids[i], present(field) && ts_node_eq(kids[i], field) ? field_mode : mode});
    }
  };
  stack.push_back({body, Mode::Read});
  if (TSNode params = st.field(def, st.g->f.parameters); present(params))
    stack.push_back({params, Mode::Bind});
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    TSNode n = it.node;
    if (it.mode == Mode::CloseScope) {
      locals.close();
      continue;
    }
    if (ts_node_is_error(n)) continue;  // no scope can be told in a region the grammar lost
    const Kind k = st.kind(n);
    if (it.mode == Mode::Bind) {
      if (k == Kind::Identifier) {
        locals.declare(st.text(n));
      } else if (k == Kind::OptionalParameter || k == Kind::KeywordParameter) {
        locals.declare(st.text(st.field(n, st.g->f.name)));
        if (TSNode v = st.field(n, st.g->f.value); present(v)) stack.push_back({v, Mode::Read});
      } else if (ruby_binding_list(k)) {
        push_kids(n, Mode::Bind);
      } else {
        stack.push_back({n, Mode::Read});  // `obj.name = x`, `list[i] = x`: read, not bound
      }
      continue;
    }
    if (it.mode == Mode::Pattern) {
      if (k == Kind::Identifier) {
        locals.declare(st.text(n));
      } else if (k == Kind::VariableReferencePattern) {
        // `^name` reads a local the pattern does not bind.
      } else if (k == Kind::KeywordPattern) {
        TSNode v = st.field(n, st.g->f.value);
        if (present(v)) {
          stack.push_back({v, Mode::Pattern});
        } else {
          std::string_view key = st.text(st.field(n, st.g->f.key));  // `in {name:}` binds name
          if (!key.empty() && key.front() != '"' && key.front() != '\'') locals.declare(key);
        }
      } else if (std::string_view(ts_node_type(n)) == "expression_reference_pattern") {
        push_kids(n, Mode::Read);
      } else {
        push_kids(n, Mode::Pattern);
      }
      continue;
    }
    auto read = [&](TSNode ident, std::string_view name) {
      if (!name.empty() && !locals.visible(name) && !ruby_implicit_block_parameter(name, locals))
        st.out.calls.push_back(graph::CallSite{caller, graph::QBare{std::string(name)}, row_of(ident)});
    };
    switch (k) {
      case Kind::Identifier:
        read(n, st.text(n));
        break;
      case Kind::Pair: {
        // `f(id:)` and `{value:}` read the name their key spells.
        TSNode key = st.field(n, st.g->f.key);
        std::string_view name = st.text(key);
        if (!present(st.field(n, st.g->f.value)) && std::string_view(ts_node_type(key)) == "hash_key_symbol" &&
            !name.empty() && (name.front() == '_' || (name.front() >= 'a' && name.front() <= 'z')))
          read(key, name);
        else
          push_kids(n, Mode::Read);
        break;
      }
      case Kind::Call:
        push_kids(n, Mode::Read, {}, Mode::Read, st.field(n, st.g->f.method));
        break;
      case Kind::Assignment:
      case Kind::OperatorAssignment:
        push_kids(n, Mode::Read, st.field(n, st.g->f.left), Mode::Bind);
        break;
      case Kind::Block:
      case Kind::DoBlock:
      case Kind::Lambda:
        locals.open();
        stack.push_back({n, Mode::CloseScope});
        push_kids(n, Mode::Read, st.field(n, st.g->f.parameters), Mode::Bind);
        break;
      case Kind::ExceptionVariable:
        push_kids(n, Mode::Bind);
        break;
      case Kind::For:
      case Kind::InClause:
      case Kind::MatchPattern:
      case Kind::TestPattern:
        push_kids(n, Mode::Read, st.field(n, st.g->f.pattern),
                  k == Kind::For ? Mode::Bind : Mode::Pattern);
        break;
      case Kind::Unary:
        // `defined?(name)` asks about the name without calling it.
        if (st.text(st.field(n, st.g->f.op)) != "defined?") push_kids(n, Mode::Read);
        break;
      case Kind::Alias:
      case Kind::Undef:
      case Kind::ScopeResolution:
      case Kind::Class:
      case Kind::Module:
      case Kind::Method:
      case Kind::SingletonMethod:
      case Kind::SingletonClass:
        break;  // names, not reads; nested definitions and `class << x` are scopes of their own
      default:
        if (ruby_binding_list(k))
          push_kids(n, Mode::Bind);
        else
          push_kids(n, Mode::Read);
        break;
    }
  }
}

}  // namespace

std::optional<std::string> constructed_type(TSNode n, const RubyParseState& st) {
  if (!st.is(n, Kind::Call) || st.text(st.field(n, st.g->f.method)) != "new") return std::nullopt;
  TSNode recv = st.field(n, st.g->f.receiver);
  std::string_view t;
  if (st.is(recv, Kind::Constant)) {
    t = st.text(recv);
  } else if (st.is(recv, Kind::ScopeResolution)) {
    t = st.text(st.field(recv, st.g->f.name));
  }
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

TSNode def_given_to(TSNode call, const RubyParseState& st) {
  // A chain of such calls is short in real code; a bound keeps a made-up one cheap.
  constexpr int kMaxWrappers = 8;
  TSNode c = call;
  for (int depth = 0; depth < kMaxWrappers; ++depth) {
    if (!st.is(c, Kind::Call) || present(st.field(c, st.g->f.receiver)) || has_block(c, st)) return {};
    TSNode args = st.field(c, st.g->f.arguments);
    if (!present(args) || ts_node_named_child_count(args) != 1) return {};
    TSNode arg = ts_node_named_child(args, 0);
    if (st.is(arg, Kind::Method) || st.is(arg, Kind::SingletonMethod)) return arg;
    c = arg;
  }
  return {};
}

void parse_method(TSNode node, TSNode stmt, const DeclSite& at, std::string_view container_qname,
                  NodeId container_id, RubyParseState& st) {
  TSNode name = st.field(node, st.g->f.name);
  if (!present(name)) return;
  std::string_view name_text = st.text(name);
  auto container_kind = st.out.nav.kinds.find(container_id);
  bool in_file = container_kind != st.out.nav.kinds.end() &&
                 container_kind->second == graph::NodeKind::MODULE;
  bool in_class = container_kind != st.out.nav.kinds.end() &&
                  container_kind->second == graph::NodeKind::CLASS;
  std::string qname = fmt::format("{}::{}", container_qname, name_text);
  // `def self.a` beside `def a` in one body: two methods, the singleton one named "self.a".
  if (st.is(node, Kind::SingletonMethod)) {
    TSNode parent = ts_node_parent(stmt);
    const uint32_t n = present(parent) ? ts_node_named_child_count(parent) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      TSNode sib = ts_node_named_child(parent, i);
      if (st.is(sib, Kind::Call)) sib = def_given_to(sib, st);
      if (!st.is(sib, Kind::Method)) continue;
      TSNode sib_name = st.field(sib, st.g->f.name);
      if (present(sib_name) && st.text(sib_name) == name_text) {
        qname = fmt::format("{}::self.{}", container_qname, name_text);
        break;
      }
    }
  }
  NodeId id = add_node(st.out, st.repo, in_file ? graph::NodeKind::FUNCTION : graph::NodeKind::METHOD,
                       name_text, qname, container_id,
                       ruby_decl_cells(stmt, at, st));
  add_edge(st.out, container_id, id, graph::EdgeCategory::DEFINES);
  bool instance = st.is(node, Kind::Method);
  TSNode body = st.field(node, st.g->f.body);
  if (!present(body)) return;
  // One walk of the body serves its three readings: call sites and queries as it goes, then
  // the client calls and the assignments it collected, each in the order of the walk (pop
  // the last, push the children in source order). Nested definitions are neither examined
  // nor entered; `class << self` bodies are left out of the member types only.
  bool member_walk = instance && in_class;
  struct Item {
    TSNode node;
    bool in_singleton_class;
  };
  std::vector<Item> stack{{body, false}};
  std::vector<TSNode> client_calls, assignments;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    Kind k = st.kind(it.node);
    if (k == Kind::Call) {
      record_call(it.node, id, instance, st);
      record_query(it.node, id, st);
      if (present(st.field(it.node, st.g->f.receiver))) client_calls.push_back(it.node);
    } else if (member_walk && !it.in_singleton_class &&
               (k == Kind::Assignment || k == Kind::OperatorAssignment)) {
      assignments.push_back(it.node);
    }
    each_named_kid(st, it.node, [&](TSNode c) {
      Kind ck = st.kind(c);
      if (!ruby_nested_definition(ck))
        stack.push_back({c, it.in_singleton_class || ck == Kind::SingletonClass});
    });
  }
  record_bare_calls(node, body, id, st);
  for (TSNode c : client_calls)
    if (record_http_call(c, id, st)) ++st.endpoint_count;
  if (member_walk) ruby_member_types(node, assignments, container_id, st);
}

}  // namespace vesk::parsers::code::ruby
