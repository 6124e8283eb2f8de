// Top-level classes: CLASS nodes, superclass references, class attributes, methods, the
// attributes methods reach through `self`, and the member types `__init__` assigns.
#include <algorithm>

#include <fmt/format.h>

#include "steps.hpp"

namespace vesk::parsers::code::python {

namespace {

struct ClassScope {
  NodeId id = 0;
  std::string qname;
};

NodeId attribute_id(const ParseContext& ctx, std::string_view class_qname,
                    std::string_view member) {
  return graph::node_id(ctx.repo, graph::NodeKind::ATTRIBUTE,
                        scoped_qname(class_qname, member));
}

// The member `self.<member>` names when `n` is an attribute through self, else none.
std::optional<std::string_view> self_member(const ParseContext& ctx, TSNode n) {
  if (!ctx.is(n, Kind::Attribute)) return std::nullopt;
  // The receiver starts an attribute the grammar read whole: one that does not start with
  // "self" has another, and one that is `self.name` and nothing more names its member in its
  // bytes; only the others need their fields looked up.
  const size_t at = std::min<size_t>(ts_node_start_byte(n), ctx.source.size());
  const bool whole = !ts_node_has_error(n);
  if (whole) {
    if (ctx.source.substr(at, 4) != "self") return std::nullopt;
    std::string_view text = ctx.text(n);
    if (plain_self_attribute(text)) return text.substr(5);
  }
  TSNode obj = ctx.field(n, ctx.f.object);
  if (!ctx.is(obj, Kind::Identifier) || ctx.text(obj) != "self") return std::nullopt;
  TSNode attr = ctx.field(n, ctx.f.attribute);
  if (is_null(attr)) return std::nullopt;
  return ctx.text(attr);
}

void class_attribute(ParseContext& ctx, const ClassScope& cls, TSNode assignment,
                     std::string_view member) {
  add_class_attribute(ctx, cls.id, cls.qname, member);
  if (is_dunder(member)) return;
  NodeId attr = attribute_id(ctx, cls.qname, member);
  TSNode type = ctx.field(assignment, ctx.f.type);
  TSNode right = ctx.field(assignment, ctx.f.right);
  if (!is_null(type)) annotation_type_refs(ctx, type, attr, graph::EdgeCategory::USES);
  if (!is_null(right)) {
    constructor_use_ref(ctx, right, attr);
    if (is_null(type)) {
      if (auto t = constructor_call_type(ctx, right))
        record_member_type(ctx, cls.id, member, *t, 0);
    }
  }
  if (!is_null(type)) {
    if (auto t = annotation_type_name(ctx, type)) record_member_type(ctx, cls.id, member, *t, 2);
  }
}

struct Candidate {
  TypeName type;
  std::string member;
  uint32_t start = 0;
  uint8_t priority = 0;
};

void extract_method(ParseContext& ctx, TSNode def, const ClassScope& cls,
                    std::span<const TSNode> decorators) {
  TSNode name_node = ctx.field(def, ctx.f.name);
  if (is_null(name_node)) return;
  std::string name = ctx.str(name_node);
  std::string qname = scoped_qname(cls.qname, name);
  NodeId id = graph::node_id(ctx.repo, graph::NodeKind::METHOD, qname);
  ctx.nodes.push_back(
      graph::Node{id, ctx.repo, graph::Confidence::Strong, declaration_cells(ctx, def)});
  ctx.edges.push_back(graph::Edge{
      cls.id, id, graph::EdgeCategory::DEFINES, graph::Confidence::Strong, {}});
  ctx.methods[{cls.id, name}] = id;
  graph::define(ctx.nav, id, name, qname, graph::NodeKind::METHOD, cls.id);

  for (TSNode d : decorators) {
    decorator_routes(ctx, d, id);
    std::string_view t = ctx.text(d);
    while (!t.empty() && t.front() == '@') t.remove_prefix(1);
    if (trim(t) == "property") ctx.property_methods.insert(id);
  }
  TSNode body = ctx.field(def, ctx.f.body);
  if (signature_may_hold_types(ctx, def, body)) {
    signature_type_refs(ctx, def, id);
    return_type_refs(ctx, def, id);
  }
  dependency_refs(ctx, def, decorators, id);

  if (is_null(body)) return;
  // One walk of the body, read by the call extraction and by the attribute reader below.
  std::vector<WalkNode>& order = ctx.walk_order;  // no reader below walks another body
  const bool init = name == "__init__";
  // Outside __init__ a subtree without a call is read only for members through self: one
  // whose members the class already has gives nothing.
  QuietSelves quiet;
  if (!init) {
    auto known = ctx.class_attributes.find(cls.id);
    quiet = quiet_selves(ctx, body, known == ctx.class_attributes.end() ? nullptr : &known->second);
  }
  body_walk_order(ctx, body, order, WalkReads::CallsAndSelf, init ? nullptr : &quiet);
  extract_calls_in(ctx, order, id, cls.id);

  std::unordered_map<std::string, TypeName> param_types;
  if (init) {
    for (TSNode p : named_children(ctx, ctx.field(def, ctx.f.parameters))) {
      TSNode pname{};
      if (ctx.is(p, Kind::TypedDefaultParameter)) {
        pname = ctx.field(p, ctx.f.name);
      } else if (ctx.is(p, Kind::TypedParameter)) {
        for (TSNode c : named_children(ctx, p)) {
          if (ctx.is(c, Kind::Identifier)) {
            pname = c;
            break;
          }
        }
      } else {
        continue;
      }
      if (is_null(pname)) continue;
      if (auto t = annotation_type_name(ctx, ctx.field(p, ctx.f.type))) {
        param_types[ctx.str(pname)] = std::move(*t);
      }
    }
  }

  // One walk serves both the attributes reached through self and the assignments to them:
  // the two write different lists, so their order is that of two separate walks.
  std::vector<Candidate> candidates;
  auto visit = [&](TSNode n, Kind k) {
    if (k == Kind::Attribute) {
      if (auto member = self_member(ctx, n)) add_class_attribute(ctx, cls.id, cls.qname, *member);
    }
    if (k != Kind::Assignment) return;
    // The left side starts the assignment: without "self" there, it is no attribute through
    // self, wherever the grammar read the assignment whole.
    const size_t at = std::min<size_t>(ts_node_start_byte(n), ctx.source.size());
    if (ctx.source.substr(at, 4) != "self" && !ts_node_has_error(n)) return;
    auto self_left = self_member(ctx, ctx.field(n, ctx.f.left));
    if (!self_left) return;
    std::string_view member = *self_left;
    TSNode right = ctx.field(n, ctx.f.right);
    if (!is_dunder(member) && !is_null(right)) {
      constructor_use_ref(ctx, right, attribute_id(ctx, cls.qname, member));
    }
    if (!init) return;
    std::optional<TypeName> t;
    uint8_t priority = 0;
    TSNode type = ctx.field(n, ctx.f.type);
    if (!is_null(type)) {
      t = annotation_type_name(ctx, type);
      priority = 2;
    } else if (ctx.is(right, Kind::Identifier)) {
      auto it = param_types.find(std::string(ctx.text(right)));
      if (it != param_types.end()) t = it->second;
      priority = 1;
    } else if (!is_null(right)) {
      t = constructor_call_type(ctx, right);
      priority = 0;
    }
    if (t)
      candidates.push_back({std::move(*t), std::string(member), ts_node_start_byte(n), priority});
  };
  for (const WalkNode& w : order) visit(w.node, w.kind);
  if (!init) return;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
  for (const Candidate& c : candidates)
    record_member_type(ctx, cls.id, c.member, c.type, c.priority);
}

}  // namespace

namespace {

// A class nested in a class (and what it nests) makes no node: one that holds methods is
// counted with them. An options holder without any (Django's `class Meta`) loses nothing.
void count_nested_class(ParseContext& ctx, TSNode nested) {
  std::vector<TSNode> pending{nested};
  while (!pending.empty()) {
    TSNode cls = pending.back();
    pending.pop_back();
    uint64_t methods = 0;
    for (TSNode c : declaration_children(ctx, ctx.field(cls, ctx.f.body))) {
      TSNode def = c;
      if (ctx.is(c, Kind::DecoratedDefinition)) def = split_decorated(ctx, c).second;
      if (ctx.is(def, Kind::FunctionDefinition)) ++methods;
      if (ctx.is(def, Kind::ClassDefinition)) pending.push_back(def);
    }
    if (methods == 0) continue;
    ++ctx.nested_classes;
    ctx.nested_methods += methods;
  }
}

}  // namespace

void extract_class(ParseContext& ctx, TSNode cls_node) {
  TSNode name_node = ctx.field(cls_node, ctx.f.name);
  if (is_null(name_node)) return;
  std::string name = ctx.str(name_node);
  ClassScope cls;
  cls.qname = scoped_qname(ctx.module, name);
  cls.id = graph::node_id(ctx.repo, graph::NodeKind::CLASS, cls.qname);
  ctx.nodes.push_back(
      graph::Node{cls.id, ctx.repo, graph::Confidence::Strong, declaration_cells(ctx, cls_node)});
  ctx.edges.push_back(graph::Edge{ctx.module_id,
                                  cls.id,
                                  graph::EdgeCategory::DEFINES,
                                  graph::Confidence::Strong,
                                  {}});
  ctx.classes[name] = cls.id;
  graph::define(ctx.nav, cls.id, name, cls.qname, graph::NodeKind::CLASS, ctx.module_id);

  std::vector<std::string> bases;
  for (TSNode c : named_children(ctx, ctx.field(cls_node, ctx.f.superclasses))) {
    std::string base;
    if (ctx.is(c, Kind::Attribute)) {
      TSNode a = ctx.field(c, ctx.f.attribute);
      if (is_null(a)) continue;
      base = ctx.str(a);
    } else if (ctx.is(c, Kind::Identifier)) {
      base = ctx.str(c);
    } else {
      continue;
    }
    ctx.unresolved.push_back(graph::UnresolvedRef{cls.id, ctx.module_id, graph::QBare{base},
                                                  graph::EdgeCategory::INHERITS_FROM,
                                                  row(c)});
    bases.push_back(std::move(base));
  }
  if (!bases.empty()) ctx.bases[cls.id] = std::move(bases);

  auto members = declaration_children(ctx, ctx.field(cls_node, ctx.f.body));
  list_self_words(ctx);
  std::vector<bool> stubs = shadowed_overloads(ctx, members);
  for (size_t i = 0; i < members.size(); ++i) {
    TSNode c = members[i];
    if (stubs[i]) continue;
    switch (ctx.kind(c)) {
      case Kind::FunctionDefinition:
        extract_method(ctx, c, cls, {});
        break;
      case Kind::DecoratedDefinition: {
        auto [decorators, def] = split_decorated(ctx, c);
        if (ctx.is(def, Kind::FunctionDefinition)) extract_method(ctx, def, cls, decorators);
        if (ctx.is(def, Kind::ClassDefinition)) count_nested_class(ctx, def);
        break;
      }
      case Kind::ClassDefinition:
        count_nested_class(ctx, c);
        break;
      case Kind::ExpressionStatement:
        for (TSNode a : named_children(ctx, c)) {
          if (!ctx.is(a, Kind::Assignment)) continue;
          TSNode left = ctx.field(a, ctx.f.left);
          if (ctx.is(left, Kind::Identifier)) class_attribute(ctx, cls, a, ctx.text(left));
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace vesk::parsers::code::python
