// Swift type declarations and what their bodies hold: the type node (repeats of one type
// merged into its first node), nested types, methods, initialisers, deinitialisers,
// subscripts, computed and observed properties, and the member types of stored properties.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include "state.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::swift {
namespace {

using graph::NodeKind;

// One type body being walked: its named children, the next to visit, and its type.
struct TypeFrame {
  std::vector<TSNode> kids;
  size_t next = 0;
  TSNode body{};
  std::vector<TSNode> body_before;  // the declaration's named children before the body
  bool protocol = false;
  std::string qname;
  NodeId id = 0;
  size_t slot = kNoSlot;  // the type's node, when this declaration minted it
  uint32_t start_byte = 0, start_row = 0;
  TypeOwner owner() const { return TypeOwner{qname, id, protocol, slot, start_byte, start_row}; }
  DeclSite site(size_t i) const {
    return DeclSite{std::span<const TSNode>(kids).first(i), body, body_before};
  }
};

std::string swift_qualify(std::string_view owner, std::string_view name) {
  if (owner.empty()) return std::string(name);
  std::string out;
  out.reserve(owner.size() + 2 + name.size());
  out.append(owner).append("::").append(name);
  return out;
}

// The type node of a named declaration, minted or merged into the file's first node of that
// id; its body's frame when it has a body. `named` tells whether the declaration has a name.
std::optional<TypeFrame> swift_type_node(TSNode decl, const DeclSite& at, std::string_view owner,
                                         NodeId parent, NodeKind kind, SwiftFileState& st,
                                         bool& named) {
  TSNode name = st.field(decl, st.g->f.name);
  named = present(name);
  if (!named) return std::nullopt;
  std::string_view name_text = st.text(name);
  std::string qname = swift_qualify(owner, name_text);
  NodeId id = graph::node_id(st.repo, kind, qname);
  std::vector<graph::Cell> cells = swift_decl_cells(decl, at, st);
  auto [slot, fresh] = st.type_index.try_emplace(id, st.out.nodes.size());
  TypeFrame f;
  if (fresh) {
    f.slot = slot->second;
    add_node(st.out, st.repo, kind, name_text, qname, parent, std::move(cells));
    add_edge(st.out, parent, id, graph::EdgeCategory::DEFINES);
  } else {
    // An extension adds to what the type already shows; the type's own declaration leads.
    std::vector<graph::Cell>& have = st.out.nodes[slot->second].cells;
    if (is_extension(decl, st)) {
      for (graph::Cell& c : cells) have.push_back(std::move(c));
    } else {
      for (graph::Cell& c : have) cells.push_back(std::move(c));
      have = std::move(cells);
    }
  }
  f.start_byte = ts_node_start_byte(decl);
  f.start_row = start_row(decl);
  each_named_child(st.cursor, decl, [&](TSNode c) {
    if (present(f.body)) return;
    if (st.is_body(c)) {
      f.body = c;
    } else {
      f.body_before.push_back(c);
    }
  });
  if (!present(f.body)) return std::nullopt;
  f.protocol = st.is(f.body, Kind::ProtocolBody);
  append_named_children(st.cursor, f.body, f.kids);
  f.qname = std::move(qname);
  f.id = id;
  return f;
}

void swift_body_walks(TSNode body, NodeId caller, SwiftFileState& st) {
  if (!present(body)) return;
  collect_calls(body, caller, st);
  collect_http_clients(body, caller, st);
}

// init, deinit, subscript and computed-property METHOD nodes: one per qname in the file, the
// cells of repeats appended; every body is walked with that one id as caller.
NodeId swift_special_member(TSNode decl, const DeclSite& at, std::string_view name, TSNode body,
                            const TypeFrame& type, SwiftFileState& st) {
  std::string qname = fmt::format("{}::{}", type.qname, name);
  NodeId id = graph::node_id(st.repo, NodeKind::METHOD, qname);
  std::vector<graph::Cell> cells = swift_decl_cells(decl, at, st);
  auto [slot, fresh] = st.member_index.try_emplace(id, st.out.nodes.size());
  if (fresh) {
    add_node(st.out, st.repo, NodeKind::METHOD, name, qname, type.id, std::move(cells));
    add_edge(st.out, type.id, id, graph::EdgeCategory::DEFINES);
  } else {
    std::vector<graph::Cell>& have = st.out.nodes[slot->second].cells;
    for (graph::Cell& c : cells) have.push_back(std::move(c));
  }
  swift_body_walks(body, id, st);
  return id;
}

void swift_method(TSNode decl, const DeclSite& at, const TypeFrame& type, SwiftFileState& st) {
  TSNode name = st.field(decl, st.g->f.name);
  if (!present(name)) return;
  std::string_view n = st.text(name);
  NodeId id = add_node(st.out, st.repo, NodeKind::METHOD, n, fmt::format("{}::{}", type.qname, n),
                       type.id, swift_decl_cells(decl, at, st));
  add_edge(st.out, type.id, id, graph::EdgeCategory::DEFINES);
  swift_body_walks(st.field(decl, st.g->f.body), id, st);
}

// A constructed type's name starts with an upper-case letter (ASCII, or above U+00BF).
bool swift_upper_initial(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] >= 'A' && s[0] <= 'Z') return true;
  size_t i = 0;
  int32_t cp = text::next_char(s, i);
  return cp > 0xBF && u_isupper(cp);
}

std::optional<std::string_view> bound_name(TSNode pattern, const SwiftFileState& st) {
  TSNode id = st.field(pattern, st.g->f.bound_identifier);
  if (!present(id)) return std::nullopt;
  std::string_view t = st.text(id);
  if (t.empty()) return std::nullopt;
  return t;
}

void swift_property(TSNode prop, const DeclSite& at, const TypeFrame& type, SwiftFileState& st) {
  const Fields& f = st.g->f;
  TSNode computed = st.field(prop, f.computed_value);
  TSNode accessor = computed;
  if (!present(accessor)) {
    each_named_child(st.cursor, prop, [&](TSNode c) {
      if (!present(accessor) && st.is(c, Kind::WillsetDidset)) accessor = c;
    });
  }
  if (present(accessor)) {
    if (auto name = bound_name(st.field(prop, f.name), st)) {
      ++st.computed;
      st.out.accessors.insert(swift_special_member(prop, at, *name, accessor, type, st));
    }
  }
  if (present(computed)) return;
  // Stored: each name takes its annotation's type, else the type its initialiser constructs.
  std::optional<std::string_view> current;
  bool typed = false;
  for_each_child(prop, [&](TSNode c, TSFieldId fid) {
    if (fid == f.name) {
      current = bound_name(c, st);
      typed = false;
    } else if (st.is(c, Kind::TypeAnnotation)) {
      typed = true;
      TSNode t = st.field(c, f.name);
      if (!current || !present(t)) return;
      if (auto type_name = annotated_type_name(t, st)) {
        graph::add_member_type(st.out.nav, type.id, *current, *type_name);
        ++st.fields;
      }
    } else if (fid == f.value && !typed) {
      if (!current || !st.is(c, Kind::CallExpr)) return;
      TSNode callee = first_named_child(st.cursor, c);
      if (!st.is(callee, Kind::SimpleIdentifier)) return;
      std::string_view t = st.text(callee);
      if (!swift_upper_initial(t)) return;
      graph::add_member_type(st.out.nav, type.id, *current, t);
      ++st.fields;
    }
  });
}

// One member of a type body; a nested type's frame when it has a body to walk.
// A frame of more members of `type`, read from `node` (an ERROR, or a method that swallowed them).
TypeFrame member_frame(TSNode node, const TypeFrame& type) {
  TypeFrame inner;
  inner.body = node;
  inner.protocol = type.protocol;
  inner.qname = type.qname;
  inner.id = type.id;
  return inner;
}

std::optional<TypeFrame> swift_member(const TypeFrame& type, size_t at, SwiftFileState& st) {
  TSNode c = type.kids[at];
  DeclSite site = type.site(at);
  const Fields& f = st.g->f;
  switch (st.kind(c)) {
    case Kind::InitDecl:
      if (type.protocol) break;
      ++st.inits;
      swift_special_member(c, site, "init", st.field(c, f.body), type, st);
      break;
    case Kind::DeinitDecl:
      if (type.protocol) break;
      ++st.deinits;
      swift_special_member(c, site, "deinit", st.field(c, f.body), type, st);
      break;
    case Kind::SubscriptDecl: {
      if (type.protocol) break;
      ++st.subscripts;
      auto body = child_of_kind(c, "computed_property");
      swift_special_member(c, site, "subscript", body ? *body : TSNode{}, type, st);
      break;
    }
    case Kind::ClassDecl: {
      bool named = false;
      return swift_type_node(c, site, type.qname, type.id, type_decl_kind(c), st, named);
    }
    case Kind::FunctionDecl: {
      swift_method(c, site, type, st);
      // A method whose own error swallowed the members after it: those, parsed again, are
      // still this type's.
      if (!st.resume) break;
      std::vector<ResumedItem> again = resume_swallowed(c, st.grammar, *st.resume);
      if (again.empty()) break;
      TypeFrame inner = member_frame(c, type);
      for (const ResumedItem& r : again)
        if (!r.close) inner.kids.push_back(r.node);
      return inner;
    }
    case Kind::PropertyDecl:
      if (!type.protocol) swift_property(c, site, type, st);
      break;
    default:
      // A region the grammar could not read keeps the members it built, in this type.
      if (ts_node_is_error(c)) {
        TypeFrame inner = member_frame(c, type);
        append_named_children(st.cursor, c, inner.kids);
        // From its first declaration line the grammar did not build, the rest of the region
        // is parsed again a declaration at a time; an ERROR among what that gives is walked
        // (and read again) the same way.
        if (st.resume) {
          uint32_t cut = 0;
          std::vector<ResumedItem> again = resume_region(c, st.grammar, inner.kids, *st.resume, cut);
          if (!again.empty()) {
            std::erase_if(inner.kids, [&](TSNode k) { return ts_node_start_byte(k) >= cut; });
            for (const ResumedItem& r : again)
              if (!r.close) inner.kids.push_back(r.node);
          }
        }
        return inner;
      }
      break;
  }
  return std::nullopt;
}

// Runs the frames of `stack` to the end: each member in source order, nested bodies depth first.
// `opened`, when given, receives the types whose bodies the grammar closed early (a missing
// closing brace), outermost first.
void walk_type_frames(std::vector<TypeFrame>& stack, SwiftFileState& st,
                      std::vector<TypeOwner>* opened) {
  while (!stack.empty()) {
    TypeFrame& f = stack.back();
    if (f.next == f.kids.size()) {
      stack.pop_back();
      continue;
    }
    size_t i = f.next++;
    if (stack.size() >= kMaxTypeNesting && st.is(f.kids[i], Kind::ClassDecl)) continue;
    auto inner = swift_member(f, i, st);
    if (!inner) continue;
    if (opened && closed_early(f.kids[i])) opened->push_back(inner->owner());
    stack.push_back(std::move(*inner));  // invalidates f
  }
}

}  // namespace

bool add_type_decl(TSNode decl, const DeclSite& at, std::string_view owner, NodeId parent,
                   graph::NodeKind kind, SwiftFileState& st, std::vector<TypeOwner>* opened) {
  bool named = false;
  auto top = swift_type_node(decl, at, owner, parent, kind, st, named);
  if (!top) return named;
  if (opened && closed_early(decl)) opened->push_back(top->owner());
  // Nested types form one frame per open body, so the walk keeps source order (each type
  // followed by its members, depth first) without recursing once per level.
  std::vector<TypeFrame> stack;
  stack.push_back(std::move(*top));
  walk_type_frames(stack, st, opened);
  return true;
}

void add_members(const TypeOwner& owner, TSNode member, SwiftFileState& st,
                 std::vector<TypeOwner>* opened) {
  std::vector<TypeFrame> stack(1);
  stack[0].kids.push_back(member);
  stack[0].protocol = owner.protocol;
  stack[0].qname = owner.qname;
  stack[0].id = owner.id;
  walk_type_frames(stack, st, opened);
}

TypeOwner add_loose_type(TSNode keyword, TSNode name, TSNode region, std::string_view owner,
                         NodeId parent, graph::NodeKind kind, SwiftFileState& st) {
  std::string_view name_text = st.text(name);
  std::string qname = swift_qualify(owner, name_text);
  NodeId id = graph::node_id(st.repo, kind, qname);
  const uint32_t a = ts_node_start_byte(keyword), b = ts_node_end_byte(region);
  const std::string_view code = st.source.substr(a, b > a ? b - a : 0);
  std::vector<graph::Cell> cells;
  cells.push_back(graph::text_cell(graph::CellType::CODE,
                                   std::string(is_valid_utf8(code) ? code : std::string_view())));
  cells.push_back(graph::json_cell(
      graph::CellType::POSITION,
      position_json_after(st.position_head, start_row(keyword), end_row(region))));
  auto [slot, fresh] = st.type_index.try_emplace(id, st.out.nodes.size());
  TypeOwner out{std::move(qname), id, kind == graph::NodeKind::INTERFACE, kNoSlot, a,
                start_row(keyword)};
  if (fresh) {
    out.slot = slot->second;
    add_node(st.out, st.repo, kind, name_text, out.qname, parent, std::move(cells));
    add_edge(st.out, parent, id, graph::EdgeCategory::DEFINES);
  } else {
    std::vector<graph::Cell>& have = st.out.nodes[slot->second].cells;
    for (graph::Cell& c : cells) have.push_back(std::move(c));
  }
  return out;
}

void close_type(const TypeOwner& t, TSNode brace, SwiftFileState& st) {
  close_type(t, ts_node_end_byte(brace), end_row(brace), st);
}

void close_type(const TypeOwner& t, uint32_t b, uint32_t last_row, SwiftFileState& st) {
  if (t.slot == kNoSlot || t.slot >= st.out.nodes.size()) return;
  std::vector<graph::Cell>& cells = st.out.nodes[t.slot].cells;
  if (cells.size() < 2 || cells[0].kind != graph::CellType::CODE ||
      cells[1].kind != graph::CellType::POSITION)
    return;
  b = std::min<uint32_t>(b, static_cast<uint32_t>(st.source.size()));
  const std::string_view code = st.source.substr(t.start_byte, b > t.start_byte ? b - t.start_byte : 0);
  cells[0] = graph::text_cell(graph::CellType::CODE,
                              std::string(is_valid_utf8(code) ? code : std::string_view()));
  cells[1] = graph::json_cell(graph::CellType::POSITION,
                              position_json_after(st.position_head, t.start_row, last_row));
}

bool closed_early(TSNode decl) {
  const uint32_t n = ts_node_child_count(decl);
  if (n == 0) return false;
  TSNode body = ts_node_child(decl, n - 1);
  const uint32_t m = ts_node_child_count(body);
  if (m == 0) return false;
  TSNode last = ts_node_child(body, m - 1);
  return ts_node_is_missing(last) && std::string_view(ts_node_type(last)) == "}";
}

graph::NodeKind type_decl_kind(TSNode decl) {
  NodeKind out = NodeKind::CLASS;
  for_each_child(decl, [&](TSNode c, TSFieldId) {
    if (ts_node_is_named(c)) return true;
    std::string_view k = ts_node_type(c);
    if (k == "enum") {
      out = NodeKind::ENUM;
    } else if (k == "actor") {
      out = NodeKind::CLASS;
    } else if (k == "struct") {
      out = NodeKind::STRUCT;
    } else if (k == "protocol") {
      out = NodeKind::INTERFACE;
    } else {
      return true;
    }
    return false;
  });
  return out;
}

bool is_file_private(TSNode decl, const SwiftFileState& st) {
  std::vector<TSNode> modifiers;
  each_named_child(st.cursor, decl, [&](TSNode c) {
    if (st.is(c, Kind::Modifiers)) modifiers.push_back(c);
  });
  for (TSNode m : modifiers) {
    bool hit = false;
    each_named_child(st.cursor, m, [&](TSNode c) {
      if (hit || !st.is(c, Kind::VisibilityModifier)) return;
      std::string_view t = trim_ws(st.text(c));
      hit = t == "fileprivate" || t == "private";
    });
    if (hit) return true;
  }
  return false;
}

bool is_extension(TSNode decl, const SwiftFileState& st) {
  TSNode k = st.field(decl, st.g->f.declaration_kind);
  return present(k) && std::string_view(ts_node_type(k)) == "extension";
}

std::optional<std::string_view> annotated_type_name(TSNode type, const SwiftFileState& st) {
  while (st.is(type, Kind::OptionalType)) type = st.field(type, st.g->f.wrapped);
  if (!st.is(type, Kind::UserType)) return std::nullopt;
  TSNode last{};
  each_named_child(st.cursor, type, [&](TSNode c) {
    if (st.is(c, Kind::TypeIdentifier)) last = c;
  });
  if (!present(last)) return std::nullopt;
  std::string_view t = st.text(last);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace vesk::parsers::code::swift
