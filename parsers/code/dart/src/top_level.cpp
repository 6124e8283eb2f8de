// The top-level pass of a Dart file: classes, enums and their constants, mixins, extension
// types and extensions, top-level functions and variables, and imports.
#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <unordered_map>

#include "dart.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

using graph::EdgeCategory;
using graph::NodeKind;

// What an unnamed extension needs to know about the type it extends. The entries are complete
// before any declaration node is made, so an extension may stand above its type in the file.
struct TopLevelType {
  bool has_body = false;
  // The declaration itself when the type has no body; has_body tells the two apart.
  TSNode body{};
  std::string qname;
  NodeId id = 0;
  TSNode declaration{};
};

struct TopLevel {
  // The transparent hash and equality allow a lookup by string_view without building a string.
  std::unordered_map<std::string, TopLevelType, TextHash, std::equal_to<>> types;
  NameSet names;  // top-level functions, accessors and variables
};

std::string qualify(std::string_view scope, std::string_view name) {
  return fmt::format("{}::{}", scope, name);
}

// The root's children read once: doc comments and the body after a signature are found by
// position instead of asking the tree for siblings, which costs time in the file's length.
struct RootView {
  std::vector<TSNode> all;           // every child
  std::vector<TSNode> named;         // the named ones
  std::vector<uint32_t> named_at;    // per named child, its place in `all`
  std::vector<uint32_t> named_before;  // per child of `all`, the named children before it
};

// For a comment, an unnamed token, a variable list and a ";", `named` holds the comment and the
// list, named_at is [0, 2] and named_before is [0, 1, 1, 2].
RootView root_view(const std::vector<TSNode>& top) {
  RootView v;
  for (TSNode c : top) {
    // Written before the node itself is counted, so it is the length of the `named` prefix that
    // ends just before this node.
    v.named_before.push_back(static_cast<uint32_t>(v.named.size()));
    if (ts_node_is_named(c)) {
      v.named_at.push_back(static_cast<uint32_t>(v.all.size()));
      v.named.push_back(c);
    }
    v.all.push_back(c);
  }
  return v;
}

// Appends the children of `n` starting before `until`, each ERROR among them read through,
// depth first by an explicit stack.
void append_through_errors(TSNode n, uint32_t until, std::vector<TSNode>& out) {
  std::vector<TSNode> pending, kids;
  auto push_kids = [&](TSNode e) {
    kids.clear();
    for_each_child(e, [&](TSNode c, TSFieldId) {
      // Only the start is tested: a child that begins before `until` and runs past it is still
      // taken whole.
      if (ts_node_start_byte(c) < until) kids.push_back(c);
    });
    // Reversed onto the stack, so the children of an ERROR come out in source order at the place
    // where the ERROR stood.
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  };
  push_kids(n);
  while (!pending.empty()) {
    TSNode c = pending.back();
    pending.pop_back();
    if (ts_node_is_error(c))
      push_kids(c);
    else
      out.push_back(c);
  }
}

// A line that may open a top-level declaration: it starts at column 0 with a name, a keyword
// or an annotation (formatted Dart indents everything inside a body).
bool opens_declaration(std::string_view line) {
  // A closing brace, a comment, a digit or an indent in column 0 is refused, as is an empty line
  // whose first character is the newline.
  if (line.empty()) return false;
  const char c = line.front();
  return c == '@' || c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `named_before` counts the named nodes in front of `node`. The null parent and empty list say
// that nothing encloses a top-level node.
std::optional<std::string> root_doc(const RootView& v, TSNode node, uint32_t named_before,
                                    std::string_view src) {
  return doc_comment_known(node, std::span<const TSNode>(v.named.data(), named_before), TSNode{},
                           {}, src);
}

// Adds the node and its edge from the parent without looking for duplicates; callers that may meet
// the same id twice ask member_ids first.
void add_decl_node(TSNode decl, NodeKind k, std::string_view name, std::string_view qname,
                   NodeId parent, EdgeCategory edge, std::optional<std::string> doc, FileCtx& f) {
  NodeId id = add_node(f.st.out, f.repo, k, name, qname, parent,
                       range_cells(decl, decl, std::move(doc), f));
  add_edge(f.st.out, parent, id, edge);
}

// Only records names, bodies and ids and makes no node. Extensions are left out, since they add to
// a type rather than declare one that can be extended.
void collect_types(const RootView& rv, TopLevel& tl, FileCtx& f) {
  for (TSNode c : rv.named) {
    std::string_view k = kind(c);
    std::optional<std::string> name;
    NodeKind nk = NodeKind::CLASS;
    if (is_class_declaration(k)) {
      // Must find the name the same way emit_class does, or the id recorded here would differ from
      // the id of the class node.
      name = first_identifier_child(c, f.src);
    } else if (k == "mixin_declaration" || k == "extension_type_declaration") {
      name = declaration_name(c, f.src);
    } else if (k == "enum_declaration") {
      name = declaration_name(c, f.src);
      nk = NodeKind::ENUM;
    } else {
      continue;
    }
    // The first declaration of a name wins.
    if (!name || tl.types.contains(*name)) continue;
    std::string qname = qualify(f.module, *name);
    TSNode body = declaration_body(c);
    NodeId id = graph::node_id(f.repo, nk, qname);
    tl.types.emplace(std::move(*name),
                     TopLevelType{present(body), present(body) ? body : c, std::move(qname), id, c});
  }
}

// These names are taken out of a type's members in add_unnamed_extension, so that a bare name
// there can mean the top-level one.
void collect_names(const RootView& rv, TopLevel& tl, std::string_view src) {
  for (TSNode c : rv.named) {
    std::string_view k = kind(c);
    if (k == "getter_signature" || k == "setter_signature" || k == "function_signature") {
      if (TSNode n = field(c, "name"); present(n)) tl.names.emplace(text(n, src));
    } else if (k == "initialized_identifier_list" || k == "static_final_declaration_list") {
      for_each_child(c, [&](TSNode d, TSFieldId) {
        if (!ts_node_is_named(d)) return;
        if (TSNode n = declarator_name(d); present(n)) tl.names.emplace(text(n, src));
      });
    }
  }
}

// Makes the class node, then its supertype references, then its members, which hang on the id
// computed from the same kind and qualified name.
void emit_class(TSNode decl, std::optional<std::string> doc, FileCtx& f) {
  std::optional<std::string> name = first_identifier_child(decl, f.src);
  if (!name) return;
  std::string qname = qualify(f.module, *name);
  add_decl_node(decl, NodeKind::CLASS, *name, qname, f.module_id, EdgeCategory::DEFINES,
                std::move(doc), f);
  NodeId id = graph::node_id(f.repo, NodeKind::CLASS, qname);
  // Remembered so that a named extension or mixin that yields the same id adds its members without
  // making a second node.
  f.st.member_ids.insert(id);
  if (TSNode sup = field(decl, "superclass"); present(sup)) {
    add_supertype_refs(sup, EdgeCategory::INHERITS_FROM, id, f);
    // The `with` clause is a child of the superclass node in this grammar: in `extends A with B`,
    // B is found here and gets an IMPLEMENTS reference.
    for_each_child(sup, [&](TSNode c, TSFieldId) {
      if (ts_node_is_named(c) && kind(c) == "mixins")
        add_supertype_refs(c, EdgeCategory::IMPLEMENTS, id, f);
    });
  }
  if (TSNode ifs = field(decl, "interfaces"); present(ifs))
    add_supertype_refs(ifs, EdgeCategory::IMPLEMENTS, id, f);
  for_each_child(decl, [&](TSNode body, TSFieldId) {
    if (!ts_node_is_named(body) || kind(body) != "class_body") return;
    BodyView view = body_view(decl, body);
    // Collected before the members are walked, because a method may use a name declared further
    // down. The set lives in this block, and class_members gets only a pointer to it.
    NameSet members = type_member_names(view, f.src);
    class_members(view, EnclosingType{qname, id, &members}, f);
    record_field_types(view, id, f);
  });
}

void emit_enum(TSNode decl, std::optional<std::string> doc, FileCtx& f) {
  std::optional<std::string> name;
  if (TSNode n = field(decl, "name"); present(n)) {
    name = std::string(text(n, f.src));
  } else {
    name = first_identifier_child(decl, f.src);
  }
  if (!name) return;
  std::string qname = qualify(f.module, *name);
  add_decl_node(decl, NodeKind::ENUM, *name, qname, f.module_id, EdgeCategory::DEFINES,
                std::move(doc), f);
  NodeId id = graph::node_id(f.repo, NodeKind::ENUM, qname);
  f.st.member_ids.insert(id);
  TSNode body = field(decl, "body");
  // Without a body the enum keeps its own node and has no constants or members.
  if (!present(body)) return;
  BodyView view = body_view(decl, body);
  NameSet members = type_member_names(view, f.src);
  // Runs by index because body_doc needs the place of the constant among the named children.
  for (uint32_t at = 0; at < view.named.size(); ++at) {
    TSNode c = view.named[at];
    if (kind(c) != "enum_constant") continue;
    TSNode n = field(c, "name");
    std::string_view cname = present(n) ? text(n, f.src) : std::string_view{};
    if (cname.empty()) continue;
    std::string cq = qualify(qname, cname);
    NodeId cid = graph::node_id(f.repo, NodeKind::ATTRIBUTE, cq);
    // A repeated constant name makes no second node, but it is still counted and its arguments are
    // still walked under the same id.
    if (f.st.member_ids.insert(cid).second)
      add_decl_node(c, NodeKind::ATTRIBUTE, cname, cq, id, EdgeCategory::HAS_ATTRIBUTE,
                    body_doc(view, c, at, f.src), f);
    ++f.st.member_counts.enum_constants;
    // Calls in constructor arguments, as in `red(makeColor())`, are recorded under the constant
    // and not under the enum.
    for_each_child(c, [&](TSNode a, TSFieldId) {
      std::string_view ak = kind(a);
      if (ts_node_is_named(a) && (ak == "argument_part" || ak == "arguments"))
        walk_body(a, cid, BodyScope{&members, {}}, f);
    });
  }
  f.st.member_counts.enum_members += class_members(view, EnclosingType{qname, id, &members}, f);
  record_field_types(view, id, f);
}

void emit_function(TSNode sig, std::optional<TSNode> body, std::optional<std::string> doc,
                   FileCtx& f) {
  std::optional<std::string> name = first_identifier_child(sig, f.src);
  // Some signatures wrap the real one, so the name is looked for one level deeper when the outer
  // node has no identifier of its own.
  if (!name)
    if (auto inner = child_of_kind(sig, "function_signature"))
      name = first_identifier_child(*inner, f.src);
  if (!name) return;
  std::string qname = qualify(f.module, *name);
  NodeId id = graph::node_id(f.repo, NodeKind::FUNCTION, qname);
  std::string_view k = kind(sig);
  TopLevelCounts& tc = f.st.top_level_counts;
  // Counted before the duplicate test, and followed below by a count as a body or as bodyless.
  if (k == "getter_signature" || k == "setter_signature") ++tc.accessors;
  // A getter and a setter of one name share a qualified name and so an id. The first one makes the
  // node with its own code; the body of the second is still walked and recorded under that node.
  if (f.st.member_ids.insert(id).second) {
    // The code cell runs from the signature to the end of the body, which is a separate sibling
    // node, or covers the signature alone when there is no body.
    add_node(f.st.out, f.repo, NodeKind::FUNCTION, *name, qname, f.module_id,
             range_cells(sig, body ? *body : sig, std::move(doc), f));
    add_edge(f.st.out, f.module_id, id, EdgeCategory::DEFINES);
  }
  if (!body) {
    ++tc.bodyless;
    return;
  }
  ++tc.bodies;
  walk_member_body(sig, *body, id, nullptr, f);
}

// Containers with the same name fold into one CLASS node that keeps the code and doc comment of
// the first. The members of each later one are still read into it.
void add_type_container(TSNode decl, TSNode body, std::string_view name,
                        std::optional<std::string> doc, FileCtx& f) {
  std::string qname = qualify(f.module, name);
  NodeId id = graph::node_id(f.repo, NodeKind::CLASS, qname);
  if (f.st.member_ids.insert(id).second)
    add_decl_node(decl, NodeKind::CLASS, name, qname, f.module_id, EdgeCategory::DEFINES,
                  std::move(doc), f);
  BodyView view = body_view(decl, body);
  NameSet members = type_member_names(view, f.src);
  class_members(view, EnclosingType{qname, id, &members}, f);
  record_field_types(view, id, f);
}

void add_named_type(TSNode decl, std::optional<std::string> doc, FileCtx& f) {
  std::optional<std::string> name = declaration_name(decl, f.src);
  TSNode body = declaration_body(decl);
  // A declaration without a name or a body adds no node and no count.
  if (!name || !present(body)) return;
  std::string_view k = kind(decl);
  MemberCounts& mc = f.st.member_counts;
  if (k == "extension_declaration") {
    ++mc.extensions;
  } else if (k == "mixin_declaration") {
    ++mc.mixins;
  } else {
    // Extension types are what is left: walk_top_level sends only extensions, mixins and extension
    // types here.
    ++mc.extension_types;
  }
  add_type_container(decl, body, *name, std::move(doc), f);
}

// An extension on a type of this file puts its members into that type. Any other one gets a
// container named after the extended type, such as `extension<String>`.
void add_unnamed_extension(TSNode decl, const TopLevel& tl, std::optional<std::string> doc,
                           FileCtx& f) {
  TSNode body = field(decl, "body");
  if (!present(body)) return;
  std::vector<TSNode> on = field_children(decl, "class");
  // A prefixed type such as `ui.Image` comes from an import, so it must not be matched with a
  // local type called Image.
  bool dotted = false;
  for (TSNode n : on) dotted = dotted || kind(n) == ".";
  if (!on.empty() && !dotted && kind(on.front()) == "type_identifier") {
    std::string_view t = text(on.front(), f.src);
    // The type arguments are cut off, `Box<int>` becoming Box. Without a "<", find gives npos and
    // substr keeps the whole text.
    std::string_view extended = trim_ws(t.substr(0, t.find('<')));
    if (auto it = tl.types.find(extended); it != tl.types.end()) {
      const TopLevelType& local = it->second;
      NameSet members;
      if (local.has_body) {
        members = type_member_names(body_view(local.declaration, local.body), f.src);
        // Dart looks a bare name up in the enclosing scopes before it tries `this`, so a top-level
        // name hides a member of the extended type inside the extension body.
        std::erase_if(members, [&](const std::string& m) { return tl.names.contains(m); });
      }
      BodyView view = body_view(decl, body);
      // Merged after the erase on purpose: the extension's own members are the nearer scope, so
      // they stay even when a top-level name is the same.
      members.merge(body_member_names(view, f.src));
      ++f.st.member_counts.extensions;
      // Uses the qualified name and id of the extended type, so the methods appear as that type's
      // own and no container node is made.
      class_members(view, EnclosingType{local.qname, local.id, &members}, f);
      return;
    }
  }
  if (on.empty()) return;
  std::string extended;
  std::string_view first = kind(on.front());
  // Function, void and record types have no type identifier to take a name from, so they get fixed
  // ones.
  if (first == "Function" || first == "function_type") {
    extended = "Function";
  } else if (first == "void_type") {
    extended = "void";
  } else if (first == "record_type") {
    extended = "Record";
  } else {
    // Searched from the end, so a prefixed `ui.Image` gives Image and not ui.
    for (size_t i = on.size(); i > 0; --i) {
      if (kind(on[i - 1]) == "type_identifier") {
        extended = std::string(trim_ws(text(on[i - 1], f.src)));
        break;
      }
    }
    if (extended.empty()) return;
  }
  ++f.st.member_counts.unnamed_ext_containers;
  // Two unnamed extensions on the same outside type get the same name here and so share one
  // container.
  add_type_container(decl, body, fmt::format("extension<{}>", extended), std::move(doc), f);
}

// The place in `all` of the node a variable list's doc comment sits before: its leading
// modifiers and type.
uint32_t variable_doc_anchor(const RootView& rv, uint32_t list_at) {
  static constexpr std::string_view kSteps[] = {
      ".",           "?",           "var",           "late",          "final",
      "const",       "static",      "external",      "Function",      "covariant",
      "void_type",   "record_type", "function_type", "inferred_type", "nullable_type",
      "type_arguments", "type_identifier", "final_builtin", "const_builtin"};
  auto in_steps = [](std::string_view k) {
    for (std::string_view s : kSteps)
      if (s == k) return true;
    return false;
  };
  // For `late final String? name = f();` the walk goes back over "?", the type and `final` to
  // `late`, and a doc comment is looked for before that. It stops at the first kind not in kSteps,
  // such as the ";" of the declaration before.
  uint32_t anchor = list_at;
  if (kind(rv.all[list_at]) == "initialized_identifier_list") {
    while (anchor > 0 && in_steps(kind(rv.all[anchor - 1]))) --anchor;
    return anchor;
  }
  // The other list kind looks back at most 8 places for the nearest of these keywords. The test
  // against list_at keeps the index from passing below 0.
  for (uint32_t i = 1; i <= 8 && i <= list_at; ++i) {
    std::string_view k = kind(rv.all[list_at - i]);
    if (k == "const" || k == "final" || k == "late" || k == "final_builtin" ||
        k == "const_builtin")
      return list_at - i;
  }
  return list_at;
}

// `i` is a place in rv.named; named_at turns it into a place in rv.all, where the unnamed modifier
// tokens can be seen too.
void emit_variables(const RootView& rv, uint32_t i, FileCtx& f) {
  TSNode list = rv.named[i];
  uint32_t anchor = variable_doc_anchor(rv, rv.named_at[i]);
  std::optional<std::string> doc = root_doc(rv, rv.all[anchor], rv.named_before[anchor], f.src);
  std::string_view dk = kind(list) == "initialized_identifier_list" ? "initialized_identifier"
                                                                    : "static_final_declaration";
  // The named nodes before the whole list, for a declarator that has nothing before it inside the
  // list.
  std::span<const TSNode> list_before(rv.named.data(), i);
  std::vector<TSNode> earlier;
  for_each_child(list, [&](TSNode d, TSFieldId) {
    if (!ts_node_is_named(d)) return;
    if (kind(d) == dk) {
      std::optional<std::string> own = doc_comment_known(d, earlier, list, list_before, f.src);
      add_top_level_variable(d, std::move(own), doc, f);
    }
    // Added after the declarator is handled, so `earlier` never holds the node itself. Comments
    // are added too, which lets the next declarator find the one written above it.
    earlier.push_back(d);
  });
}

// Lists, maps and calls are not among these kinds, so a variable that starts with one of them
// always gets its node.
bool is_literal_kind(std::string_view k) {
  return k == "true" || k == "false" || k == "null_literal" || k == "string_literal" ||
         k == "decimal_integer_literal" || k == "hex_integer_literal" ||
         k == "decimal_floating_point_literal";
}

}  // namespace

// Makes the node of one declared variable and walks its initialiser. With no doc comment on the
// declaration, `const gap = 16.0;` makes nothing, while `final dio = Dio();` gives a STATE_VAR
// that owns the calls in its value.
void add_top_level_variable(TSNode decl, std::optional<std::string> own_doc,
                            const std::optional<std::string>& doc, FileCtx& f) {
  TSNode name_node = declarator_name(decl);
  if (!present(name_node)) return;
  TSNode value = declarator_value(decl);
  // A literal followed by selectors ('a'.length) is no plain literal.
  if (!doc && present(value) && is_literal_kind(kind(value)) && value_is_whole(decl, value))
    return;
  std::string_view name = text(name_node, f.src);
  if (name.empty()) return;
  std::string qname = qualify(f.module, name);
  NodeId id = graph::node_id(f.repo, NodeKind::STATE_VAR, qname);
  if (f.st.member_ids.insert(id).second) {
    // The declarator's own doc comment, else the whole declaration's.
    std::vector<graph::Cell> cells = range_cells(decl, decl, own_doc ? std::move(own_doc) : doc, f);
    add_node(f.st.out, f.repo, NodeKind::STATE_VAR, name, qname, f.module_id, std::move(cells));
    add_edge(f.st.out, f.module_id, id, EdgeCategory::DEFINES);
  }
  // A variable without an initialiser keeps its node; there is just nothing to walk.
  if (!present(value)) return;
  ++f.st.top_level_counts.initialisers;
  walk_body(decl, id, BodyScope{}, f);
}

// Healthy children of the root pass through unchanged. Each ERROR is cut at the lines that look
// like declarations, and each piece is parsed alone, so one broken declaration does not hide those
// after it. All parses draw on the same budget.
std::expected<TopLevelNodes, ParseError> top_level_nodes(TSNode root, std::string_view source,
                                                         TSParser* parser, const ParseBudget& budget) {
  TopLevelNodes out;
  std::vector<TSNode> kids;
  // When the whole file is one ERROR, the root itself is treated as the region to cut up.
  if (ts_node_is_error(root)) {
    kids.push_back(root);
  } else {
    for_each_child(root, [&](TSNode c, TSFieldId) { kids.push_back(c); });
  }
  const auto file_bytes = static_cast<uint32_t>(source.size());
  for (TSNode c : kids) {
    if (!ts_node_is_error(c)) {
      out.nodes.push_back(c);
      continue;
    }
    // The end is held to the file size because it is used below as a bound for slices of `source`.
    const uint32_t from = ts_node_start_byte(c), to = std::min(ts_node_end_byte(c), file_bytes);
    // What the grammar built inside the ERROR, in source order: a line inside one of those is
    // no place to parse again from.
    std::vector<TSNode> built;
    append_through_errors(c, to, built);
    // Declaration lines after the ERROR's first one; an annotation line stays with the line
    // it annotates.
    std::vector<std::pair<uint32_t, uint32_t>> starts;  // byte, row
    uint32_t row = ts_node_start_point(c).row;
    bool annotating = false;
    size_t inside = 0;  // the first built node not ending before the line
    // Looks only at lines that begin after a newline inside the region, so the line the ERROR
    // starts on is never a place to resume; parsing there again would meet the same text.
    for (size_t nl = source.find('\n', from); nl != std::string_view::npos && nl + 1 < to;
         nl = source.find('\n', nl + 1)) {
      // Raised for every newline, before any `continue`, or the rows given to the parser would no
      // longer fit the bytes.
      ++row;
      const auto at = static_cast<uint32_t>(nl + 1);
      const std::string_view rest = source.substr(at, to - at);
      if (!opens_declaration(rest)) continue;
      while (inside < built.size() && ts_node_end_byte(built[inside]) <= at) ++inside;
      // A line strictly inside a built node is skipped, but one where a built node begins may
      // start a piece. Lines and nodes both come in source order, so `inside` never has to go
      // back.
      if (inside < built.size() && ts_node_start_byte(built[inside]) < at) continue;
      // For `@immutable` followed by `class A`, only the annotation line is stored. The flag
      // survives skipped lines, so an annotation spread over indented lines still keeps its
      // declaration.
      if (!annotating) starts.emplace_back(at, row);
      annotating = rest.front() == '@';
    }
    // With no place to resume, what the grammar built inside the ERROR is all there is, and it is
    // kept.
    if (starts.empty()) {
      out.nodes.insert(out.nodes.end(), built.begin(), built.end());
      continue;
    }
    // Takes from the first tree only what starts before the first resume point; the rest comes
    // from the new parses, so nothing is listed twice.
    append_through_errors(c, starts.front().first, out.nodes);
    ++out.resumes;
    for (size_t i = 0; i < starts.size(); ++i) {
      const uint32_t b = starts[i].first;
      // Each piece ends where the next begins. With starts at 100 and 250 and an ERROR that ends
      // at 400, the ranges are [100, 250) and [250, 400).
      const uint32_t e = i + 1 < starts.size() ? starts[i + 1].first : to;
      const uint32_t end_row = i + 1 < starts.size() ? starts[i + 1].second : ts_node_end_point(c).row;
      const uint32_t end_col = i + 1 < starts.size() ? 0 : ts_node_end_point(c).column;
      // The parser gets the full source with a range instead of a substring, so the byte offsets
      // and rows of the new nodes stay those of the file. A start has column 0 because it follows
      // a newline.
      TSRange range{TSPoint{starts[i].second, 0}, TSPoint{end_row, end_col}, b, e};
      if (!ts_parser_set_included_ranges(parser, &range, 1)) break;
      auto tree = parse_source(parser, source, budget);
      // A resumed parse stopped by the file's time or memory bound fails the file, which is
      // then reported whole, rather than dropping that region's declarations unsaid.
      if (!tree && tree.error().kind != ParseError::Kind::NoTree) {
        // The range is a setting of the parser that stays between parses. It is cleared on this
        // way out too, or the next parse with this parser would see only that slice.
        ts_parser_set_included_ranges(parser, nullptr, 0);
        return std::unexpected(tree.error());
      }
      // A piece that yields no tree is passed over and the following ones are still tried.
      if (!tree) continue;
      const size_t before = out.nodes.size();
      append_through_errors(ts_tree_root_node(tree->get()), e, out.nodes);
      out.resumed += out.nodes.size() - before;
      // The nodes just appended point into this tree, so it must be kept as long as they are used.
      // Moving the owner does not move the tree.
      out.trees.push_back(std::move(*tree));
    }
    ts_parser_set_included_ranges(parser, nullptr, 0);
  }
  return out;
}

// Tells whether a line would have led to a node, judging by its text alone, since it is used where
// there is no usable tree. parse_file hands it to the search for unread rows.
bool dart_declaration_line(std::string_view src, size_t at) {
  if (at >= src.size() || !opens_declaration(src.substr(at))) return false;
  // On the last line find gives npos; the count is then still larger than what is left, and substr
  // cuts it to the end.
  std::string_view line = src.substr(at, src.find('\n', at) - at);
  // Directives make import rows and type aliases nothing: no node is lost with them.
  for (std::string_view d : {"import ", "export ", "part ", "library ", "typedef "})
    if (line.starts_with(d)) return false;
  // Nor with a plain literal constant (`const gap = 16.0;`), which makes no node either.
  for (std::string_view kw : {"const ", "final ", "var "}) {
    if (!line.starts_with(kw)) continue;
    size_t eq = line.find('=');
    // A parenthesis or brace before the "=" means the "=" belongs to something else, such as a
    // default value in `const Foo({this.a = 1})`, so the line still counts as a declaration.
    if (eq == std::string_view::npos || line.find_first_of("({", kw.size()) < eq) break;
    size_t v = line.find_first_not_of(' ', eq + 1);
    if (v == std::string_view::npos) break;
    std::string_view value = line.substr(v);
    const bool literal = value.front() == '\'' || value.front() == '"' || value.front() == '-' ||
                         (value.front() >= '0' && value.front() <= '9') || value.starts_with("true") ||
                         value.starts_with("false") || value.starts_with("null");
    // `final n = 'a'.padLeft(3);` starts like a literal, but the "(" shows a call, so it counts.
    // `final n = 3;` does not.
    if (literal && value.find('(') == std::string_view::npos) return false;
    break;
  }
  return true;
}

// Types and names are collected over the whole file first, because a declaration may use one that
// comes later. Only then does the second loop make the nodes, in source order.
void walk_top_level(const std::vector<TSNode>& top, FileCtx& f) {
  RootView rv = root_view(top);
  TopLevel tl;
  collect_types(rv, tl, f);
  collect_names(rv, tl, f.src);
  // Filled before the first declaration is emitted, so the steps below see every type of the file.
  f.st.type_names.clear();
  for (const auto& [name, _] : tl.types) f.st.type_names.insert(name);
  for (uint32_t i = 0; i < rv.named.size(); ++i) {
    TSNode c = rv.named[i];
    std::string_view k = kind(c);
    // A lambda, so the doc lookup runs only for the kinds that use it.
    auto doc = [&] { return root_doc(rv, c, i, f.src); };
    if (k == "import_or_export") {
      add_import(c, f);
    } else if (is_class_declaration(k)) {
      emit_class(c, doc(), f);
    } else if (k == "enum_declaration") {
      emit_enum(c, doc(), f);
    } else if (k == "getter_signature" || k == "setter_signature" || k == "function_signature") {
      std::optional<TSNode> body;
      // A top-level body is the sibling after its signature. The search passes comments and stops
      // at the first other node, so `external int f();` does not take the body of the function
      // after it.
      for (uint32_t j = i + 1; j < rv.named.size(); ++j) {
        if (kind(rv.named[j]) == "comment") continue;
        if (kind(rv.named[j]) == "function_body") body = rv.named[j];
        break;
      }
      // The function_body node itself matches no branch when the loop reaches it, so a body is
      // walked only through its signature.
      emit_function(c, body, doc(), f);
    } else if (k == "mixin_declaration" || k == "extension_type_declaration") {
      add_named_type(c, doc(), f);
    } else if (k == "extension_declaration") {
      // The "name" field decides: a named extension becomes a container of its own, an unnamed one
      // is tied to the type it extends.
      if (present(field(c, "name"))) {
        add_named_type(c, doc(), f);
      } else {
        add_unnamed_extension(c, tl, doc(), f);
      }
    } else if (k == "initialized_identifier_list" || k == "static_final_declaration_list") {
      emit_variables(rv, i, f);
    }
  }
}

}  // namespace vesk::parsers::code::dart
