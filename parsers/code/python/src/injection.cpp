// Dependency-injection markers (Depends, Security, Provide) in parameter defaults,
// Annotated parameter types and decorator `dependencies=[...]` lists become INJECTS
// references to the provided callable or type.
#include <unordered_set>

#include "steps.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"

#include "vesk/parsers/code/injection_counters.hpp"

namespace vesk::parsers::code::python {

namespace {

using NameSet = std::unordered_set<std::string>;

// Finds the type that an argument-less marker stands for: the first name in source order that is
// neither `Annotated` nor a builtin type. Gives none when the annotation holds only such names.
std::optional<std::string_view> first_annotation_type(const ParseContext& ctx, TSNode annotation) {
  std::vector<TSNode> stack{annotation};
  NodeList kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    Kind k = ctx.kind(n);
    // Calls are passed over, or the marker's own callee could be taken for the type.
    if (k == Kind::Call) continue;
    if (k == Kind::Identifier || k == Kind::Attribute) {
      auto name = last_name_segment(ctx, n);
      if (name && *name != "Annotated" && !is_builtin_type_name(*name)) return name;
      continue;
    }
    // Preorder: the first child is visited first.
    kids = named_children(ctx, n);
    for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
  }
  return std::nullopt;
}

// Records what one marker provides, trying three sources in order: the first positional argument,
// the `dependency=` keyword, then the annotation in `context`. So `Depends(get_db)` gives get_db,
// while `db: Session = Depends()` gives Session. `context` may be null, which leaves out the third
// source.
void dependency_ref(ParseContext& ctx, TSNode node, TSNode context, NodeId from, NameSet& seen) {
  if (!ctx.is(node, Kind::Call)) return;
  // Only the last segment is compared, so `fastapi.Depends(...)` matches as well as
  // `Depends(...)`.
  std::string_view callee = trim(last_dot_segment(ctx.text(ctx.field(node, ctx.f.function))));
  if (callee != "Depends" && callee != "Security" && callee != "Provide") return;

  TSNode positional{}, keyword{};
  TSNode args = ctx.field(node, ctx.f.arguments);
  for (TSNode c : named_children(ctx, args)) {
    Kind k = ctx.kind(c);
    if (k == Kind::KeywordArgument) {
      if (is_null(keyword) && ctx.text(ctx.field(c, ctx.f.name)) == "dependency") {
        keyword = ctx.field(c, ctx.f.value);
      }
      // Other keywords are ignored: `Depends(use_cache=False)` still takes its name from the
      // annotation.
      continue;
    }
    // Comments are named nodes of the grammar and would otherwise be taken for the positional
    // argument.
    if (k == Kind::Comment) continue;
    positional = c;
    break;
  }
  std::optional<std::string_view> name;
  if (!is_null(positional)) {
    // A positional argument that yields no name ends the search; the keyword and the annotation
    // are not tried in its place.
    name = last_name_segment(ctx, positional);
  } else if (!is_null(keyword)) {
    name = last_name_segment(ctx, keyword);
  } else if (!is_null(context)) {
    name = first_annotation_type(ctx, context);
  }
  if (!name || name->empty() || is_builtin_type_name(*name)) return;
  // `seen` spans the whole function, so a provider named in several places is referenced and
  // counted once, at the first marker reached.
  if (!seen.insert(std::string(*name)).second) return;
  add_ref(ctx, from, std::string(*name), graph::EdgeCategory::INJECTS, row(node));
  count_injection(ctx.report, InjectionShape::PY_FASTAPI_DEPENDS);
}

// Each stack entry carries the annotation that a marker found below it would fall back on. It
// starts null and is set on entering an `Annotated`, so in `Annotated[Session, Depends()]` the
// marker is read with Session as its context. An inner `Annotated` replaces the context for its
// own subtree only.
void walk_annotation(ParseContext& ctx, TSNode annotation, NodeId from, NameSet& seen) {
  std::vector<std::pair<TSNode, TSNode>> stack{{annotation, TSNode{}}};
  NodeList kids;
  while (!stack.empty()) {
    auto [n, context] = stack.back();
    stack.pop_back();
    Kind k = ctx.kind(n);
    // Markers are leaves of this walk: the arguments of a call are not searched for further
    // markers.
    if (k == Kind::Call) {
      dependency_ref(ctx, n, context, from, seen);
      continue;
    }
    // `Annotated[...]` can reach here as a subscript or as a generic type, and both shapes must
    // set the context.
    if (k == Kind::Subscript) {
      TSNode value = ctx.field(n, ctx.f.value), sub = ctx.field(n, ctx.f.subscript);
      if (!is_null(value) && !is_null(sub) &&
          trim(last_dot_segment(ctx.text(value))) == "Annotated") {
        context = sub;
      }
    } else if (k == Kind::GenericType) {
      kids = named_children(ctx, n);
      if (!kids.empty() && last_dot_segment(ctx.text(kids[0])) == "Annotated") {
        for (TSNode c : kids) {
          if (ctx.is(c, Kind::TypeParameter)) {
            TSNode first = first_named_child(c);
            if (!is_null(first)) {
              context = first;
              break;
            }
          }
        }
      }
    }
    kids = named_children(ctx, n);
    for (TSNode c : kids) stack.push_back({c, context});
  }
}

// Every marker is a call whose callee names one of its three words, inside the parameters or
// a decorator: where none of them stands, no marker does.
bool may_hold_markers(const ParseContext& ctx, TSNode n) {
  if (is_null(n)) return false;
  uint32_t from = ts_node_start_byte(n), to = ts_node_end_byte(n);
  // An unusable byte range answers true, so the caller does the full reading instead of dropping
  // markers.
  if (from > to || to > ctx.source.size()) return true;
  std::string_view t = ctx.source.substr(from, to - from);
  return t.find("Depends") != std::string_view::npos ||
         t.find("Security") != std::string_view::npos ||
         t.find("Provide") != std::string_view::npos;
}

}  // namespace

// Reads parameter defaults and annotations first, then decorators, all against one `seen` set. The
// text test in front keeps functions without a marker word from being walked.
void dependency_refs(ParseContext& ctx, TSNode def, std::span<const TSNode> decorators,
                     NodeId from) {
  TSNode params = ctx.field(def, ctx.f.parameters);
  bool any = may_hold_markers(ctx, params);
  for (TSNode d : decorators) any = any || may_hold_markers(ctx, d);
  if (!any) return;
  NameSet seen;
  for (TSNode p : named_children(ctx, params)) {
    TSNode annotation = ctx.field(p, ctx.f.type);
    Kind k = ctx.kind(p);
    if (k == Kind::TypedDefaultParameter || k == Kind::DefaultParameter) {
      TSNode value = ctx.field(p, ctx.f.value);
      if (!is_null(value)) dependency_ref(ctx, value, annotation, from, seen);
    }
    // Runs even when the default held a marker, since the annotation may name another provider; a
    // repeat of the same one is dropped through `seen`.
    if (!is_null(annotation)) walk_annotation(ctx, annotation, from, seen);
  }
  for (TSNode d : decorators) {
    TSNode call = first_named_child(d);
    if (!ctx.is(call, Kind::Call)) continue;
    TSNode args = ctx.field(call, ctx.f.arguments);
    if (is_null(args)) continue;
    for (TSNode kw : named_children(ctx, args)) {
      if (!ctx.is(kw, Kind::KeywordArgument)) continue;
      if (ctx.text(ctx.field(kw, ctx.f.name)) != "dependencies") continue;
      TSNode value = ctx.field(kw, ctx.f.value);
      // Only a list or tuple written in place can be read; a variable passed as `dependencies`
      // gives nothing.
      if (!ctx.is(value, Kind::List) && !ctx.is(value, Kind::Tuple)) continue;
      // No annotation belongs to these markers, so an empty `Depends()` in the list adds no
      // reference.
      for (TSNode c : named_children(ctx, value)) dependency_ref(ctx, c, TSNode{}, from, seen);
    }
  }
}

}  // namespace vesk::parsers::code::python
