// Functions (module-level and nested in functions) and the reference walks over their
// annotations and, for tests, over the functions they call.
#include <unordered_set>

#include <fmt/format.h>

#include "steps.hpp"

namespace vesk::parsers::code::python {

namespace {

// Turns each function definition into a FUNCTION node, a DEFINES edge and a nav entry, then
// records the references its signature, decorators and body give. extract_function drives this: it
// reads the signature, walks the body once for calls and, in a test, for tested names, then calls
// itself on functions defined directly in that body. The annotation walkers it uses append
// name-only references through add_ref and resolve nothing themselves. All results go into the
// shared ParseContext, whose walk_order list is overwritten by each nested call, so a body's list
// must be used up before the descent.
constexpr unsigned kMaxFunctionDepth = 256;

// Only plain-name callees count: `load(x)` gives a TESTS reference to load, `client.get(x)` gives
// none. A name called several times is recorded once, at the row of the call that comes first in
// `order`.
void test_refs(ParseContext& ctx, std::span<const WalkNode> order, NodeId from) {
  std::unordered_set<std::string_view> seen;
  for (const WalkNode& w : order) {
    if (w.kind != Kind::Call) continue;
    TSNode fn = ctx.field(w.node, ctx.f.function);
    if (!ctx.is(fn, Kind::Identifier)) continue;
    std::string_view name = ctx.text(fn);
    if (seen.insert(name).second)
      add_ref(ctx, from, std::string(name), graph::EdgeCategory::TESTS, row(w.node));
  }
}

}  // namespace

// Walks the annotation with an explicit stack, so deep nesting costs heap and not call stack.
// Names come out last to first: `dict[Key, Item]` reaches Item before Key, and a repeated name
// keeps the row of its last occurrence.
void annotation_type_refs(ParseContext& ctx, TSNode annotation, NodeId from,
                          graph::EdgeCategory cat) {
  if (is_null(annotation)) return;
  std::unordered_set<std::string_view> seen;
  std::vector<TSNode> stack{annotation};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    TSNode name_node{};
    Kind k = ctx.kind(n);
    // A dotted name counts by its last part alone, and its object is not walked: `models.User`
    // refers to User, never to models.
    if (k == Kind::Attribute) {
      name_node = ctx.field(n, ctx.f.attribute);
      if (is_null(name_node)) continue;
    } else if (k == Kind::Identifier) {
      name_node = n;
    } else {
      push_named_children(ctx, stack, n);
      continue;
    }
    std::string_view name = ctx.text(name_node);
    if (name.empty() || is_builtin_type_name(name) || !seen.insert(name).second) continue;
    add_ref(ctx, from, std::string(name), cat, row(name_node));
  }
}

// Duplicates are dropped within one annotation, not across the signature, so two parameters of
// type User give two USES references. The return type is included here and gets its RETURNS_TYPE
// reference separately, from return_type_refs.
void signature_type_refs(ParseContext& ctx, TSNode def, NodeId from) {
  for (TSNode p : named_children(ctx, ctx.field(def, ctx.f.parameters))) {
    Kind k = ctx.kind(p);
    if (k != Kind::TypedParameter && k != Kind::TypedDefaultParameter) continue;
    TSNode type = ctx.field(p, ctx.f.type);
    if (!is_null(type)) annotation_type_refs(ctx, type, from, graph::EdgeCategory::USES);
  }
  TSNode ret = ctx.field(def, ctx.f.return_type);
  if (!is_null(ret)) annotation_type_refs(ctx, ret, from, graph::EdgeCategory::USES);
}

// A cheap text test that spares untyped functions the annotation walks. It may say true without
// need but must not miss a type: `def f(a):` has one colon and gives false, `def f(a: int):` has
// two and gives true. A lambda or dict default also adds a colon, which only costs a walk that
// finds nothing.
bool signature_may_hold_types(const ParseContext& ctx, TSNode def, TSNode body) {
  // With a syntax error or no body the text up to the body can't be relied on, so the full walk is
  // asked for.
  if (is_null(body) || ts_node_has_error(def)) return true;
  const uint32_t from = ts_node_start_byte(def), to = ts_node_start_byte(body);
  if (from > to || to > ctx.source.size()) return true;
  std::string_view head = ctx.source.substr(from, to - from);
  // The head's own ':' ends it; a typed parameter holds another, a return type "->".
  const size_t colon = head.find(':');
  return head.find("->") != std::string_view::npos ||
         (colon != std::string_view::npos && head.find(':', colon + 1) != std::string_view::npos);
}

void return_type_refs(ParseContext& ctx, TSNode def, NodeId from) {
  TSNode ret = ctx.field(def, ctx.f.return_type);
  if (!is_null(ret)) annotation_type_refs(ctx, ret, from, graph::EdgeCategory::RETURNS_TYPE);
}

void constructor_use_ref(ParseContext& ctx, TSNode call, NodeId from) {
  auto name = callee_name(ctx, call);
  if (!name || name->empty() || is_builtin_type_name(*name)) return;
  add_ref(ctx, from, std::string(*name), graph::EdgeCategory::USES, row(call));
}

void extract_function(ParseContext& ctx, TSNode def, std::string_view parent_qname, bool nested,
                      NodeId parent_id, std::span<const TSNode> decorators) {
  TSNode name_node = ctx.field(def, ctx.f.name);
  if (is_null(name_node)) return;
  std::string name = ctx.str(name_node);
  std::string qname = scoped_qname(parent_qname, name);
  NodeId id = graph::node_id(ctx.repo, graph::NodeKind::FUNCTION, qname);
  // For a module-level function `parent_id` is ignored and the module becomes the parent.
  const NodeId parent = nested ? parent_id : ctx.module_id;
  ctx.nodes.push_back(
      graph::Node{id, ctx.repo, graph::Confidence::Strong, declaration_cells(ctx, def)});
  ctx.edges.push_back(graph::Edge{
      parent, id, graph::EdgeCategory::DEFINES, graph::Confidence::Strong, {}});
  // Only module-level functions enter this table; a nested one must not be found by its bare name
  // from elsewhere in the file.
  if (!nested) ctx.module_functions[name] = id;
  graph::define(ctx.nav, id, name, qname, graph::NodeKind::FUNCTION, parent);

  for (TSNode d : decorators) decorator_routes(ctx, d, id);
  TSNode body = ctx.field(def, ctx.f.body);
  if (signature_may_hold_types(ctx, def, body)) {
    signature_type_refs(ctx, def, id);
    return_type_refs(ctx, def, id);
  }
  // Kept outside the type test above, because a marker needs no annotation: `def
  // f(db=Depends(get_db)):` holds a single colon and would be passed over.
  dependency_refs(ctx, def, decorators, id);

  if (is_null(body)) return;
  {
    // One walk of the body serves the calls and a test's references; nested definitions are
    // not in it, so the recursion below may reuse the list.
    std::vector<WalkNode>& order = ctx.walk_order;
    body_walk_order(ctx, body, order, WalkReads::Calls);
    extract_calls_in(ctx, order, id, std::nullopt);
    if (name.starts_with("test_")) test_refs(ctx, order, id);
  }
  // Nested definitions recurse; crafted input can nest far deeper than any real code, so the
  // descent stops well before a worker thread's stack would.
  if (ctx.function_depth >= kMaxFunctionDepth) return;
  // Must be matched by the decrement after the loop; a return added in between would leave the
  // depth raised for every later function of the file. A function met at the limit is still
  // recorded with its calls, only its inner definitions are left out.
  ++ctx.function_depth;
  auto children = named_children(ctx, body);
  std::vector<bool> stubs = shadowed_overloads(ctx, children);
  for (size_t i = 0; i < children.size(); ++i) {
    TSNode c = children[i];
    if (stubs[i]) continue;
    if (ctx.is(c, Kind::DecoratedDefinition)) {
      auto [decs, inner] = split_decorated(ctx, c);
      if (ctx.is(inner, Kind::FunctionDefinition))
        extract_function(ctx, inner, qname, true, id, decs);
    } else if (ctx.is(c, Kind::FunctionDefinition)) {
      extract_function(ctx, c, qname, true, id, {});
    }
  }
  --ctx.function_depth;
}

// Gives one flag per entry of `block`, at the same index. For `@overload f`, `@overload f`, `f`
// the result is true, true, false, so callers extract just the implementation.
std::vector<bool> shadowed_overloads(const ParseContext& ctx, std::span<const TSNode> block) {
  std::vector<bool> out(block.size(), false);
  // The defined name of each function child, and whether it is an overload stub.
  std::vector<std::pair<std::string_view, bool>> defs(block.size());
  bool any = false;
  for (size_t i = 0; i < block.size(); ++i) {
    TSNode def = block[i];
    bool stub = false;
    if (ctx.is(def, Kind::DecoratedDefinition)) {
      auto [decorators, inner] = split_decorated(ctx, def);
      def = inner;
      for (TSNode d : decorators) {
        std::string_view t = trim(ctx.text(d));
        if (t.starts_with("@")) t = trim(t.substr(1));
        // Accepts the bare name and any dotted form, such as `@typing.overload`.
        stub = stub || t == "overload" || t.ends_with(".overload");
      }
    }
    if (!ctx.is(def, Kind::FunctionDefinition)) continue;
    TSNode name = ctx.field(def, ctx.f.name);
    if (is_null(name)) continue;
    defs[i] = {ctx.text(name), stub};
    any = any || stub;
  }
  if (!any) return out;
  std::unordered_set<std::string_view> implemented;
  for (const auto& [name, stub] : defs)
    if (!name.empty() && !stub) implemented.insert(name);
  // A stub with no implementation in the same block stays unflagged, so the function is not lost.
  // The implementation may stand before or after its stubs.
  for (size_t i = 0; i < block.size(); ++i)
    out[i] = defs[i].second && implemented.contains(defs[i].first);
  return out;
}

}  // namespace vesk::parsers::code::python
