// The top-level pass of a Dart file: classes, enums and their constants, mixins, extension
// types and extensions, top-level functions and variables, and imports.
#include <fmt/format.h>

#include <unordered_map>

#include "dart.hpp"
#include "vesk/parsers/code/decl_cells.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

using graph::EdgeCategory;
using graph::NodeKind;

struct TopLevelType {
  bool has_body = false;
  TSNode body{};
  std::string qname;
  NodeId id = 0;
  TSNode declaration{};
};

struct TopLevel {
  std::unordered_map<std::string, TopLevelType, TextHash, std::equal_to<>> types;
  NameSet names;  // top-level functions, accessors and variables
};

std::string qualify(std::string_view scope, std::string_view name) {
  return fmt::format("{}::{}", scope, name);
}

void add_decl_node(TSNode decl, NodeKind k, std::string_view name, std::string_view qname,
                   NodeId parent, EdgeCategory edge, FileCtx& f) {
  NodeId id = add_node(f.st.out, f.repo, k, name, qname, parent,
                       decl_cells(decl, f.src, f.text, f.path));
  add_edge(f.st.out, parent, id, edge);
}

void collect_types(TSNode root, TopLevel& tl, FileCtx& f) {
  for_each_child(root, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return;
    std::string_view k = kind(c);
    std::optional<std::string> name;
    NodeKind nk = NodeKind::CLASS;
    if (is_class_declaration(k)) {
      name = first_identifier_child(c, f.src);
    } else if (k == "mixin_declaration" || k == "extension_type_declaration") {
      name = declaration_name(c, f.src);
    } else if (k == "enum_declaration") {
      name = declaration_name(c, f.src);
      nk = NodeKind::ENUM;
    } else {
      return;
    }
    if (!name || tl.types.contains(*name)) return;
    std::string qname = qualify(f.module, *name);
    TSNode body = declaration_body(c);
    NodeId id = graph::node_id(f.repo, nk, qname);
    tl.types.emplace(std::move(*name),
                     TopLevelType{present(body), present(body) ? body : c, std::move(qname), id, c});
  });
}

void collect_names(TSNode root, TopLevel& tl, std::string_view src) {
  for_each_child(root, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return;
    std::string_view k = kind(c);
    if (k == "getter_signature" || k == "setter_signature" || k == "function_signature") {
      if (TSNode n = field(c, "name"); present(n)) tl.names.emplace(text(n, src));
    } else if (k == "initialized_identifier_list" || k == "static_final_declaration_list") {
      for_each_child(c, [&](TSNode d, TSFieldId) {
        if (!ts_node_is_named(d)) return;
        if (TSNode n = declarator_name(d); present(n)) tl.names.emplace(text(n, src));
      });
    }
  });
}

void emit_class(TSNode decl, FileCtx& f) {
  std::optional<std::string> name = first_identifier_child(decl, f.src);
  if (!name) return;
  std::string qname = qualify(f.module, *name);
  add_decl_node(decl, NodeKind::CLASS, *name, qname, f.module_id, EdgeCategory::DEFINES, f);
  NodeId id = graph::node_id(f.repo, NodeKind::CLASS, qname);
  f.st.member_ids.insert(id);
  if (TSNode sup = field(decl, "superclass"); present(sup)) {
    add_supertype_refs(sup, EdgeCategory::INHERITS_FROM, id, f);
    for_each_child(sup, [&](TSNode c, TSFieldId) {
      if (ts_node_is_named(c) && kind(c) == "mixins")
        add_supertype_refs(c, EdgeCategory::IMPLEMENTS, id, f);
    });
  }
  if (TSNode ifs = field(decl, "interfaces"); present(ifs))
    add_supertype_refs(ifs, EdgeCategory::IMPLEMENTS, id, f);
  for_each_child(decl, [&](TSNode body, TSFieldId) {
    if (!ts_node_is_named(body) || kind(body) != "class_body") return;
    NameSet members = type_member_names(decl, body, f.src);
    class_members(body, EnclosingType{qname, id, &members}, f);
    record_field_types(body, id, f);
  });
}

void emit_enum(TSNode decl, FileCtx& f) {
  std::optional<std::string> name;
  if (TSNode n = field(decl, "name"); present(n)) {
    name = std::string(text(n, f.src));
  } else {
    name = first_identifier_child(decl, f.src);
  }
  if (!name) return;
  std::string qname = qualify(f.module, *name);
  add_decl_node(decl, NodeKind::ENUM, *name, qname, f.module_id, EdgeCategory::DEFINES, f);
  NodeId id = graph::node_id(f.repo, NodeKind::ENUM, qname);
  f.st.member_ids.insert(id);
  TSNode body = field(decl, "body");
  if (!present(body)) return;
  NameSet members = type_member_names(decl, body, f.src);
  for_each_child(body, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c) || kind(c) != "enum_constant") return;
    TSNode n = field(c, "name");
    std::string_view cname = present(n) ? text(n, f.src) : std::string_view{};
    if (cname.empty()) return;
    std::string cq = qualify(qname, cname);
    NodeId cid = graph::node_id(f.repo, NodeKind::ATTRIBUTE, cq);
    if (f.st.member_ids.insert(cid).second)
      add_decl_node(c, NodeKind::ATTRIBUTE, cname, cq, id, EdgeCategory::HAS_ATTRIBUTE, f);
    ++f.st.member_counts.enum_constants;
    for_each_child(c, [&](TSNode a, TSFieldId) {
      std::string_view ak = kind(a);
      if (ts_node_is_named(a) && (ak == "argument_part" || ak == "arguments"))
        walk_body(a, cid, BodyScope{&members, {}}, f);
    });
  });
  f.st.member_counts.enum_members += class_members(body, EnclosingType{qname, id, &members}, f);
  record_field_types(body, id, f);
}

void emit_function(TSNode sig, FileCtx& f) {
  std::optional<TSNode> body = following_function_body(sig);
  std::optional<std::string> name = first_identifier_child(sig, f.src);
  if (!name)
    if (auto inner = child_of_kind(sig, "function_signature"))
      name = first_identifier_child(*inner, f.src);
  if (!name) return;
  std::string qname = qualify(f.module, *name);
  NodeId id = graph::node_id(f.repo, NodeKind::FUNCTION, qname);
  std::string_view k = kind(sig);
  TopLevelCounts& tc = f.st.top_level_counts;
  if (k == "getter_signature" || k == "setter_signature") ++tc.accessors;
  if (f.st.member_ids.insert(id).second) {
    add_node(f.st.out, f.repo, NodeKind::FUNCTION, *name, qname, f.module_id,
             range_cells(sig, body ? *body : sig, f));
    add_edge(f.st.out, f.module_id, id, EdgeCategory::DEFINES);
  }
  if (!body) {
    ++tc.bodyless;
    return;
  }
  ++tc.bodies;
  walk_body(*body, id, BodyScope{nullptr, local_names(sig, *body, f.src)}, f);
}

void add_type_container(TSNode decl, TSNode body, std::string_view name, FileCtx& f) {
  std::string qname = qualify(f.module, name);
  NodeId id = graph::node_id(f.repo, NodeKind::CLASS, qname);
  if (f.st.member_ids.insert(id).second)
    add_decl_node(decl, NodeKind::CLASS, name, qname, f.module_id, EdgeCategory::DEFINES, f);
  NameSet members = type_member_names(decl, body, f.src);
  class_members(body, EnclosingType{qname, id, &members}, f);
  record_field_types(body, id, f);
}

void add_named_type(TSNode decl, FileCtx& f) {
  std::optional<std::string> name = declaration_name(decl, f.src);
  TSNode body = declaration_body(decl);
  if (!name || !present(body)) return;
  std::string_view k = kind(decl);
  MemberCounts& mc = f.st.member_counts;
  if (k == "extension_declaration") {
    ++mc.extensions;
  } else if (k == "mixin_declaration") {
    ++mc.mixins;
  } else {
    ++mc.extension_types;
  }
  add_type_container(decl, body, *name, f);
}

void add_unnamed_extension(TSNode decl, const TopLevel& tl, FileCtx& f) {
  TSNode body = field(decl, "body");
  if (!present(body)) return;
  std::vector<TSNode> on = field_children(decl, "class");
  bool dotted = false;
  for (TSNode n : on) dotted = dotted || kind(n) == ".";
  if (!on.empty() && !dotted && kind(on.front()) == "type_identifier") {
    std::string_view t = text(on.front(), f.src);
    std::string_view extended = trim_ws(t.substr(0, t.find('<')));
    if (auto it = tl.types.find(extended); it != tl.types.end()) {
      const TopLevelType& local = it->second;
      NameSet members;
      if (local.has_body) {
        members = type_member_names(local.declaration, local.body, f.src);
        std::erase_if(members, [&](const std::string& m) { return tl.names.contains(m); });
      }
      members.merge(body_member_names(body, f.src));
      ++f.st.member_counts.extensions;
      class_members(body, EnclosingType{local.qname, local.id, &members}, f);
      return;
    }
  }
  if (on.empty()) return;
  std::string extended;
  std::string_view first = kind(on.front());
  if (first == "Function" || first == "function_type") {
    extended = "Function";
  } else if (first == "void_type") {
    extended = "void";
  } else if (first == "record_type") {
    extended = "Record";
  } else {
    for (size_t i = on.size(); i > 0; --i) {
      if (kind(on[i - 1]) == "type_identifier") {
        extended = std::string(trim_ws(text(on[i - 1], f.src)));
        break;
      }
    }
    if (extended.empty()) return;
  }
  ++f.st.member_counts.unnamed_ext_containers;
  add_type_container(decl, body, fmt::format("extension<{}>", extended), f);
}

// The node a variable list's doc comment sits before: its leading modifiers and type.
TSNode variable_doc_anchor(TSNode list) {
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
  TSNode anchor = list;
  if (kind(list) == "initialized_identifier_list") {
    for (TSNode p = ts_node_prev_sibling(anchor); present(p) && in_steps(kind(p));
         p = ts_node_prev_sibling(p))
      anchor = p;
    return anchor;
  }
  TSNode p = ts_node_prev_sibling(list);
  for (int i = 0; i < 8 && present(p); ++i, p = ts_node_prev_sibling(p)) {
    std::string_view k = kind(p);
    if (k == "const" || k == "final" || k == "late" || k == "final_builtin" ||
        k == "const_builtin")
      return p;
  }
  return list;
}

void emit_variables(TSNode list, FileCtx& f) {
  std::optional<std::string> doc = doc_comment(variable_doc_anchor(list), f.src);
  std::string_view dk = kind(list) == "initialized_identifier_list" ? "initialized_identifier"
                                                                    : "static_final_declaration";
  for_each_child(list, [&](TSNode d, TSFieldId) {
    if (ts_node_is_named(d) && kind(d) == dk) add_top_level_variable(d, doc, f);
  });
}

bool is_literal_kind(std::string_view k) {
  return k == "true" || k == "false" || k == "null_literal" || k == "string_literal" ||
         k == "decimal_integer_literal" || k == "hex_integer_literal" ||
         k == "decimal_floating_point_literal";
}

}  // namespace

void add_top_level_variable(TSNode decl, const std::optional<std::string>& doc, FileCtx& f) {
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
    std::vector<graph::Cell> cells = decl_cells(decl, f.src, f.text, f.path);
    bool has_doc = false;
    for (const graph::Cell& c : cells) has_doc = has_doc || c.kind == graph::CellType::DOC;
    if (doc && !has_doc) cells.push_back(doc_cell(*doc));
    add_node(f.st.out, f.repo, NodeKind::STATE_VAR, name, qname, f.module_id, std::move(cells));
    add_edge(f.st.out, f.module_id, id, EdgeCategory::DEFINES);
  }
  if (!present(value)) return;
  ++f.st.top_level_counts.initialisers;
  walk_body(decl, id, BodyScope{}, f);
}

void walk_top_level(TSNode root, FileCtx& f) {
  TopLevel tl;
  collect_types(root, tl, f);
  collect_names(root, tl, f.src);
  f.st.type_names.clear();
  for (const auto& [name, _] : tl.types) f.st.type_names.insert(name);
  for_each_child(root, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return;
    std::string_view k = kind(c);
    if (k == "import_or_export") {
      add_import(c, f);
    } else if (is_class_declaration(k)) {
      emit_class(c, f);
    } else if (k == "enum_declaration") {
      emit_enum(c, f);
    } else if (k == "getter_signature" || k == "setter_signature" || k == "function_signature") {
      emit_function(c, f);
    } else if (k == "mixin_declaration" || k == "extension_type_declaration") {
      add_named_type(c, f);
    } else if (k == "extension_declaration") {
      if (present(field(c, "name"))) {
        add_named_type(c, f);
      } else {
        add_unnamed_extension(c, tl, f);
      }
    } else if (k == "initialized_identifier_list" || k == "static_final_declaration_list") {
      emit_variables(c, f);
    }
  });
}

}  // namespace vesk::parsers::code::dart
