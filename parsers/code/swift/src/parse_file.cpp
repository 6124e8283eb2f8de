// Entry of the Swift parser: the parse, the MODULE node, the two sweeps over the top-level
// declarations (the file's own types, then types, functions and imports), the debug switches,
// the count lines and the verb-route scan.
#include "vesk/parsers/code/swift/parse_file.hpp"

#include <fmt/format.h>

#include <deque>

#include "state.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/parsers/code/unread.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/one_branch.hpp"
#include "vesk/parsers/code/swift/language.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::swift {
namespace {

struct SwiftKindRow {
  std::string_view name;
  Kind kind;
};

constexpr SwiftKindRow kSwiftKinds[] = {
    {"class_declaration", Kind::ClassDecl},
    {"protocol_declaration", Kind::ProtocolDecl},
    {"function_declaration", Kind::FunctionDecl},
    {"import_declaration", Kind::ImportDecl},
    {"identifier", Kind::Identifier},
    {"simple_identifier", Kind::SimpleIdentifier},
    {"init_declaration", Kind::InitDecl},
    {"deinit_declaration", Kind::DeinitDecl},
    {"subscript_declaration", Kind::SubscriptDecl},
    {"property_declaration", Kind::PropertyDecl},
    {"computed_property", Kind::ComputedProperty},
    {"willset_didset_block", Kind::WillsetDidset},
    {"type_annotation", Kind::TypeAnnotation},
    {"optional_type", Kind::OptionalType},
    {"user_type", Kind::UserType},
    {"type_identifier", Kind::TypeIdentifier},
    {"modifiers", Kind::Modifiers},
    {"visibility_modifier", Kind::VisibilityModifier},
    {"call_expression", Kind::CallExpr},
    {"navigation_expression", Kind::NavigationExpr},
    {"self_expression", Kind::SelfExpr},
    {"super_expression", Kind::SuperExpr},
    {"assignment", Kind::Assignment},
    {"line_string_literal", Kind::LineStringLiteral},
    {"line_str_text", Kind::LineStrText},
    {"interpolated_expression", Kind::InterpolatedExpr},
    {"protocol_body", Kind::ProtocolBody},
    {"additive_expression", Kind::InfixRhs},
    {"multiplicative_expression", Kind::InfixRhs},
    {"comparison_expression", Kind::InfixRhs},
    {"equality_expression", Kind::InfixRhs},
    {"conjunction_expression", Kind::InfixRhs},
    {"disjunction_expression", Kind::InfixRhs},
    {"bitwise_operation", Kind::InfixRhs},
    {"infix_expression", Kind::InfixRhs},
    {"nil_coalescing_expression", Kind::NilCoalescing},
    {"range_expression", Kind::RangeExpr},
    {"comment", Kind::Comment},
    {"multiline_comment", Kind::Comment},
    {"multi_line_str_text", Kind::StringPart},
    {"str_escaped_char", Kind::StringPart},
    {"raw_str_part", Kind::StringPart},
    {"raw_str_end_part", Kind::StringPart},
    {"multi_line_string_literal", Kind::OtherString},
    {"raw_string_literal", Kind::OtherString},
};

Grammar make_swift_grammar() {
  const TSLanguage* lang = tree_sitter_swift();
  Grammar g;
  g.kinds = symbol_kind_table(lang, kSwiftKinds, Kind::Other);
  uint32_t n = ts_language_symbol_count(lang);
  g.body.assign(n, false);
  for (uint32_t s = 0; s < n; ++s) {
    if (ts_language_symbol_type(lang, static_cast<TSSymbol>(s)) != TSSymbolTypeRegular) continue;
    const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
    g.body[s] = name != nullptr && std::string_view(name).ends_with("_body");
  }
  Fields& f = g.f;
  f.name = field_id(lang, "name");
  f.declaration_kind = field_id(lang, "declaration_kind");
  f.body = field_id(lang, "body");
  f.computed_value = field_id(lang, "computed_value");
  f.bound_identifier = field_id(lang, "bound_identifier");
  f.value = field_id(lang, "value");
  f.suffix = field_id(lang, "suffix");
  f.target = field_id(lang, "target");
  f.rhs = field_id(lang, "rhs");
  f.if_nil = field_id(lang, "if_nil");
  f.end = field_id(lang, "end");
  f.result = field_id(lang, "result");
  f.wrapped = field_id(lang, "wrapped");
  return g;
}

// A type of the file met by the first sweep: extensions of it take its kind and qualifier.
struct TopLevelType {
  graph::NodeKind kind = graph::NodeKind::CLASS;
  bool file_private = false;
};

// The imported name: the declaration's identifier, else its text without "import ".
std::string swift_import_path(TSNode decl, const SwiftFileState& st) {
  if (auto id = child_of_kind(decl, "identifier")) return std::string(trim_ws(st.text(*id)));
  std::string_view t = trim_ws(st.text(decl));
  while (t.starts_with("import ")) t.remove_prefix(7);
  return std::string(trim_ws(t));
}

void swift_function(TSNode decl, const DeclSite& at, SwiftFileState& st) {
  TSNode name = st.field(decl, st.g->f.name);
  if (!present(name)) return;
  std::string_view n = st.text(name);
  std::string qname = fmt::format("{}::{}", st.module, n);
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::FUNCTION, n, qname, st.module_id,
                       swift_decl_cells(decl, at, st));
  add_edge(st.out, st.module_id, id, graph::EdgeCategory::DEFINES);
  TSNode body = st.field(decl, st.g->f.body);
  if (!present(body)) return;
  collect_calls(body, id, st);
  collect_http_clients(body, id, st);
}

// One top-level item of the second sweep: a child of the root, or a child of an ERROR node
// below the root (`region` the outermost such node), in source order.
struct LooseItem {
  TSNode node;
  size_t index = 0;              // place among the root's children (root children only)
  const TSNode* region = nullptr;  // the ERROR node it was read from, or none
  const ResumedItem* close = nullptr;  // a closing brace a re-parse cut found, instead of a node
};

// The children of an ERROR node, each ERROR among them read through, depth first by an
// explicit stack, into `out`.
void read_through(TSNode err, std::vector<TSNode>& out) {
  std::vector<TSNode> pending{err}, children;
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    if (!ts_node_is_error(n)) {
      out.push_back(n);
      continue;
    }
    children.clear();
    TSTreeCursor cur = ts_tree_cursor_new(n);
    for (bool more = ts_tree_cursor_goto_first_child(&cur); more;
         more = ts_tree_cursor_goto_next_sibling(&cur))
      children.push_back(ts_tree_cursor_current_node(&cur));
    ts_tree_cursor_delete(&cur);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

// One ERROR node of region `i` into items: its children read through and, from its resume
// point on, what its re-parses give, an ERROR among those expanded the same way (to a depth
// that ends; the re-parses' shared bytes end it first in practice).
void expand_region(TSNode err, size_t i, const TSNode* region, int depth, std::vector<LooseItem>& out,
                   std::deque<std::vector<ResumedItem>>& resumed, SwiftFileState& st) {
  std::vector<TSNode> flat;
  read_through(err, flat);
  uint32_t cut = ts_node_end_byte(err);
  const std::vector<ResumedItem>* mine = nullptr;
  if (st.resume && depth < 64) {
    std::vector<TSNode> built;
    for (TSNode n : flat)
      if (ts_node_is_named(n)) built.push_back(n);
    resumed.push_back(resume_region(err, st.grammar, built, *st.resume, cut));
    mine = &resumed.back();
  }
  for (TSNode n : flat)
    if (ts_node_start_byte(n) < cut) out.push_back(LooseItem{n, i, region});
  if (!mine) return;
  for (const ResumedItem& r : *mine) {
    if (r.close) {
      out.push_back(LooseItem{TSNode{}, i, region, &r});
    } else if (ts_node_is_error(r.node)) {
      expand_region(r.node, i, region, depth + 1, out, resumed, st);
    } else {
      out.push_back(LooseItem{r.node, i, region});
    }
  }
}

// Expands the ERROR nodes among `kids` into their children; from a region's resume point on,
// the items its re-parses give (kept alive in `resumed`).
void loose_items(const std::vector<TSNode>& kids, std::vector<LooseItem>& out,
                 std::deque<std::vector<ResumedItem>>& resumed, SwiftFileState& st) {
  for (size_t i = 0; i < kids.size(); ++i) {
    if (!ts_node_is_error(kids[i])) {
      out.push_back(LooseItem{kids[i], i, nullptr});
      continue;
    }
    expand_region(kids[i], i, &kids[i], 0, out, resumed, st);
  }
}

// The node kind a type keyword left loose in an ERROR node declares.
std::optional<graph::NodeKind> loose_type_kind(std::string_view keyword) {
  if (keyword == "class" || keyword == "actor" || keyword == "extension") return graph::NodeKind::CLASS;
  if (keyword == "struct") return graph::NodeKind::STRUCT;
  if (keyword == "enum") return graph::NodeKind::ENUM;
  if (keyword == "protocol") return graph::NodeKind::INTERFACE;
  return std::nullopt;
}

// A type head read so far from loose tokens: the keyword, then the name.
struct LooseHead {
  TSNode keyword{};
  TSNode name{};
  graph::NodeKind kind = graph::NodeKind::CLASS;
};

struct TopCounts {
  uint64_t types = 0, extensions = 0, kept = 0;
};

void swift_top_level(TSNode root, std::string_view dir, TopCounts& counts, SwiftFileState& st) {
  std::vector<TSNode> kids;
  // A root that is itself an ERROR holds the whole file: read token by token like any other
  // ERROR, so the type heads it left loose still own their members.
  if (ts_node_is_error(root)) {
    kids.push_back(root);
  } else {
    append_named_children(st.cursor, root, kids);
  }
  // First sweep: the file's own types; the first declaration of a name wins.
  std::unordered_map<std::string_view, TopLevelType> own;
  for (TSNode c : kids) {
    if (!st.is(c, Kind::ClassDecl) && !st.is(c, Kind::ProtocolDecl)) continue;
    if (is_extension(c, st) || !present(st.field(c, st.g->f.name))) continue;
    own.try_emplace(st.text(st.field(c, st.g->f.name)),
                    TopLevelType{type_decl_kind(c), is_file_private(c, st)});
  }
  // Second sweep. A type whose body the grammar closed early (a `#if` among its members, for
  // one) still owns the declarations after it up to the brace that closes it; ERROR nodes are
  // read token by token for the braces and type heads they hold.
  std::vector<LooseItem> items;
  std::deque<std::vector<ResumedItem>> resumed;  // stable: items point into it
  loose_items(kids, items, resumed, st);
  std::vector<std::optional<TypeOwner>> open;  // per open brace: its type, or none
  LooseHead head;
  auto owner = [&]() -> const TypeOwner* {
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (*it) return &**it;
    return nullptr;
  };
  for (const LooseItem& item : items) {
    if (item.close) {
      if (!open.empty()) {
        if (open.back()) close_type(*open.back(), item.close->close_byte, item.close->close_row, st);
        open.pop_back();
      }
      head = {};
      continue;
    }
    TSNode c = item.node;
    if (item.region != nullptr) {
      if (!ts_node_is_named(c)) {
        const std::string_view t = ts_node_type(c);
        if (t == "{") {
          if (present(head.name)) {
            const TypeOwner* o = owner();
            open.emplace_back(add_loose_type(head.keyword, head.name, *item.region,
                                             o ? std::string_view(o->qname) : dir,
                                             o ? o->id : st.module_id, head.kind, st));
          } else {
            open.emplace_back();
          }
          head = {};
        } else if (t == "}") {
          if (!open.empty()) {
            if (open.back()) close_type(*open.back(), c, st);
            open.pop_back();
          }
          head = {};
        } else if (auto k = loose_type_kind(t)) {
          head = LooseHead{c, {}, *k};
        } else if (!(present(head.name) && (t == ":" || t == ","))) {
          head = {};
        }
        continue;
      }
      if (present(head.keyword) && !present(head.name) &&
          (st.is(c, Kind::SimpleIdentifier) || st.is(c, Kind::TypeIdentifier) ||
           st.is(c, Kind::UserType))) {
        head.name = c;
        continue;
      }
      if (present(head.name) && (st.is(c, Kind::UserType) ||
                                 std::string_view(ts_node_type(c)) == "inheritance_specifier"))
        continue;
      head = {};
    }
    if (const TypeOwner* o = owner()) {
      const Kind k = st.kind(c);
      if (k == Kind::ClassDecl || k == Kind::ProtocolDecl || k == Kind::FunctionDecl ||
          k == Kind::InitDecl || k == Kind::DeinitDecl || k == Kind::SubscriptDecl ||
          k == Kind::PropertyDecl) {
        std::vector<TypeOwner> inner;
        add_members(*o, c, st, &inner);
        for (TypeOwner& t : inner) open.emplace_back(std::move(t));
        continue;
      }
      if (k != Kind::ImportDecl) continue;
    }
    DeclSite at = item.region == nullptr
                      ? DeclSite{std::span<const TSNode>(kids).first(item.index), TSNode{}, {}}
                      : DeclSite{};
    switch (st.kind(c)) {
      case Kind::ClassDecl:
      case Kind::ProtocolDecl: {
        graph::NodeKind kind;
        bool ext = is_extension(c, st);
        bool kept;
        if (!ext) {
          kind = type_decl_kind(c);
          kept = is_file_private(c, st);
        } else {
          auto hit = own.find(st.text(st.field(c, st.g->f.name)));
          kind = hit != own.end() ? hit->second.kind : graph::NodeKind::CLASS;
          kept = hit != own.end() && hit->second.file_private;
        }
        std::string_view owner_qname = kept ? std::string_view(st.module) : dir;
        std::vector<TypeOwner> opened;
        if (add_type_decl(c, at, owner_qname, st.module_id, kind, st, &opened)) {
          ++counts.types;
          counts.extensions += ext ? 1 : 0;
          counts.kept += kept ? 1 : 0;
        }
        for (TypeOwner& t : opened) open.emplace_back(std::move(t));
        break;
      }
      case Kind::FunctionDecl:
        swift_function(c, at, st);
        break;
      case Kind::ImportDecl:
        st.out.imports.push_back(graph::ImportStmt{
            st.module, graph::ImportModule{swift_import_path(c, st), std::nullopt}, start_row(c)});
        break;
      default:
        break;
    }
  }
}

// The declaration lines the file's errors still hide: rows where no node starts, outside the
// bodies of the functions and members made.
std::vector<graph::UnreadRows> swift_unread(TSNode root, const SwiftResume& resume, const SwiftFileState& st) {
  std::vector<TSNode> roots{root};
  for (const TreePtr& t : resume.trees) roots.push_back(ts_tree_root_node(t.get()));
  return unread_rows_past_nodes(roots, st.source, st.out, &swift_declaration_line);
}

void swift_report(const TopCounts& counts, std::string_view dir, SwiftFileState& st) {
  if (counts.types != 0 && qname_debug_enabled()) {
    report_line(
        st.out,
        fmt::format(
            "[qname] swift: {} top-level types scoped to {} ({} extensions, {} file-private kept) "
            "file={}",
            counts.types, dir, counts.extensions, counts.kept, st.path));
  }
  if (st.self_calls + st.super_calls != 0 && debug_enabled()) {
    report_line(st.out, fmt::format("[swift-calls] self={} super={} file={}", st.self_calls,
                                    st.super_calls, st.path));
  }
  if (st.inits + st.deinits + st.subscripts + st.computed + st.fields + st.infix_calls != 0 &&
      debug_enabled()) {
    report_line(st.out, fmt::format("[swift] members init={} deinit={} subscript={} computed={} "
                                    "fields={} infix_calls={} file={}",
                                    st.inits, st.deinits, st.subscripts, st.computed, st.fields,
                                    st.infix_calls, st.path));
  }
}

}  // namespace

const Grammar& grammar() {
  static const Grammar g = make_swift_grammar();
  return g;
}

bool debug_enabled() {
  static const bool on = env_switch_on("VESK_SWIFT_DEBUG");
  return on;
}

std::vector<graph::Cell> swift_decl_cells(TSNode node, const DeclSite& at,
                                          const SwiftFileState& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(node, st.source, st.source_text));
  cells.push_back(
      graph::json_cell(graph::CellType::POSITION,
                       position_json_after(st.position_head, start_row(node), end_row(node))));
  if (auto doc = doc_comment_known(node, at.before, at.parent, at.parent_before, st.source))
    cells.push_back(doc_cell(std::move(*doc)));
  return cells;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo, ParseScratch* scratch) {
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, tree_sitter_swift());
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file: the whole-file parse and the re-parses of its
  // error regions draw on it together.
  const ParseBudget budget = file_parse_budget(source.size());
  // A `#if` group whose branches each open a declaration is read as its first branch.
  std::optional<std::string> one_branch;
  const std::vector<std::pair<size_t, size_t>> other_branches =
      blank_other_branches(source, ConditionalSyntax::Swift, one_branch);
  const std::string_view grammar_text = one_branch ? std::string_view(*one_branch) : source;
  auto tree = parse_source(*parser, grammar_text, budget);
  if (!tree) return std::unexpected(tree.error());
  SwiftResume resume;
  resume.parser = *parser;
  resume.budget = &budget;
  // Regions inside regions re-read their bytes again: twice the file's bytes in all.
  resume.bytes_left = 2 * static_cast<uint64_t>(source.size());

  SwiftFileState st;
  st.source = source;
  st.grammar = grammar_text;
  st.source_text = source_buffer(source, scratch);
  st.path = path;
  st.position_head = position_json_head(path);
  st.module = std::string(module_qname);
  st.repo = repo;
  st.g = &grammar();
  st.resume = &resume;
  TSNode root = ts_tree_root_node(tree->get());

  st.module_id = add_module_node(st.out, repo, root, source, st.source_text, path, module_qname);
  std::string_view dir = module_directory(st.module);
  TopCounts counts;
  swift_top_level(root, dir, counts, st);
  // A re-parse stopped by the file's time or memory bound fails the file, which is then
  // reported whole, rather than dropping that region's declarations unsaid.
  if (resume.failed) return std::unexpected(*resume.failed);
  if (ts_node_has_error(root)) st.out.unread = swift_unread(root, resume, st);
  swift_report(counts, dir, st);
  report_other_branches(st.out, source, other_branches, ConditionalSyntax::Swift, path, "swift-one-branch", "swift");
  scan_verb_routes(root, st);
  st.out.calls.shrink_to_fit();
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::swift
