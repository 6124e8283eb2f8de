// Entry of the Ruby parser: the parse, the MODULE node, the scope walk over the file and
// class and module bodies (classes, modules, requires, statement-level call sites), the
// member-type flush, the routes or verb-block pass and the count lines.
#include "vesk/parsers/code/ruby/parse_file.hpp"

#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/ruby/language.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::ruby {
namespace {

struct RubyKindRow {
  std::string_view name;
  Kind kind;
};

constexpr RubyKindRow kRubyKinds[] = {
    {"program", Kind::Program},
    {"call", Kind::Call},
    {"class", Kind::Class},
    {"module", Kind::Module},
    {"method", Kind::Method},
    {"singleton_method", Kind::SingletonMethod},
    {"singleton_class", Kind::SingletonClass},
    {"string", Kind::String},
    {"string_content", Kind::StringContent},
    {"escape_sequence", Kind::EscapeSequence},
    {"interpolation", Kind::Interpolation},
    {"simple_symbol", Kind::SimpleSymbol},
    {"identifier", Kind::Identifier},
    {"constant", Kind::Constant},
    {"scope_resolution", Kind::ScopeResolution},
    {"instance_variable", Kind::InstanceVariable},
    {"self", Kind::Self},
    {"true", Kind::True},
    {"pair", Kind::Pair},
    {"assignment", Kind::Assignment},
    {"operator_assignment", Kind::OperatorAssignment},
    {"block", Kind::Block},
    {"do_block", Kind::DoBlock},
    {"optional_parameter", Kind::OptionalParameter},
    {"keyword_parameter", Kind::KeywordParameter},
    {"lambda", Kind::Lambda},
    {"method_parameters", Kind::MethodParameters},
    {"block_parameters", Kind::BlockParameters},
    {"lambda_parameters", Kind::LambdaParameters},
    {"splat_parameter", Kind::SplatParameter},
    {"hash_splat_parameter", Kind::HashSplatParameter},
    {"block_parameter", Kind::BlockParameter},
    {"destructured_parameter", Kind::DestructuredParameter},
    {"left_assignment_list", Kind::LeftAssignmentList},
    {"destructured_left_assignment", Kind::DestructuredLeftAssignment},
    {"rest_assignment", Kind::RestAssignment},
    {"exception_variable", Kind::ExceptionVariable},
    {"for", Kind::For},
    {"in_clause", Kind::InClause},
    {"match_pattern", Kind::MatchPattern},
    {"test_pattern", Kind::TestPattern},
    {"keyword_pattern", Kind::KeywordPattern},
    {"as_pattern", Kind::AsPattern},
    {"variable_reference_pattern", Kind::VariableReferencePattern},
    {"alias", Kind::Alias},
    {"undef", Kind::Undef},
    {"unary", Kind::Unary},
};

Grammar make_ruby_grammar() {
  const TSLanguage* lang = tree_sitter_ruby();
  Grammar g;
  g.kinds = symbol_kind_table(lang, kRubyKinds, Kind::Other);
  Fields& f = g.f;
  f.name = field_id(lang, "name");
  f.body = field_id(lang, "body");
  f.superclass = field_id(lang, "superclass");
  f.method = field_id(lang, "method");
  f.receiver = field_id(lang, "receiver");
  f.arguments = field_id(lang, "arguments");
  f.block = field_id(lang, "block");
  f.key = field_id(lang, "key");
  f.value = field_id(lang, "value");
  f.left = field_id(lang, "left");
  f.right = field_id(lang, "right");
  f.op = field_id(lang, "operator");
  f.parameters = field_id(lang, "parameters");
  f.pattern = field_id(lang, "pattern");
  f.operand = field_id(lang, "operand");
  return g;
}

std::string ruby_qualify(std::string_view scope, std::string_view name) {
  std::string out;
  out.reserve(scope.size() + 2 + name.size());
  out.append(scope).append("::").append(name);
  return out;
}

// Quotes stripped at both ends of a require's string ("'json'" -> json).
std::string_view ruby_require_path(std::string_view t) {
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  return t;
}

void ruby_require(TSNode call, RubyParseState& st) {
  TSNode args = st.field(call, st.g->f.arguments);
  if (!present(args)) return;
  each_named_kid(st, args, [&](TSNode a) {
    if (!st.is(a, Kind::String)) return;
    st.out.imports.push_back(graph::ImportStmt{
        st.module, graph::ImportModule{std::string(ruby_require_path(st.text(a))), std::nullopt},
        row_of(call)});
  });
}

// A class or module whose keyword, name and body lie loose in an ERROR node: the grammar
// leaves them so when the declaration's `end` is missing.
struct LooseDecl {
  TSNode keyword{}, name{}, body{};
  bool is_class = false;
};

// One body being walked: its named children, the next to visit, and its container.
struct ScopeFrame {
  std::vector<TSNode> kids;
  size_t next = 0;
  TSNode body{};                  // null at the root
  std::vector<TSNode> body_before;  // the body's earlier named siblings
  DeclSite site(size_t i) const {
    return DeclSite{std::span<const TSNode>(kids).first(i), body, body_before};
  }
  std::string qname;
  NodeId id = 0;
  std::vector<LooseDecl> loose;  // an ERROR node's declarations, by their bodies among `kids`
  const LooseDecl* loose_of(TSNode body) const {
    for (const LooseDecl& d : loose)
      if (ts_node_eq(d.body, body)) return &d;
    return nullptr;
  }
};

// The CLASS or PACKAGE node of a declaration with a name; its body's frame when it has one.
std::optional<ScopeFrame> ruby_declaration(TSNode node, bool is_class, const ScopeFrame& parent,
                                           size_t at, RubyParseState& st) {
  TSNode name = st.field(node, st.g->f.name);
  if (!present(name)) return std::nullopt;
  std::string_view name_text = st.text(name);
  std::string qname = ruby_qualify(parent.qname, name_text);
  NodeId id = add_node(st.out, st.repo, is_class ? graph::NodeKind::CLASS : graph::NodeKind::PACKAGE,
                       name_text, qname, parent.id,
                       ruby_decl_cells(node, parent.site(at), st));
  add_edge(st.out, parent.id, id,
           is_class ? graph::EdgeCategory::DEFINES : graph::EdgeCategory::CONTAINS);
  if (is_class) record_model(node, name_text, id, st);
  TSNode body = st.field(node, st.g->f.body);
  if (!present(body)) return std::nullopt;
  ScopeFrame f;
  named_kids(st, body, f.kids);
  f.body = body;
  uint32_t body_start = ts_node_start_byte(body);
  each_named_kid(st, node, [&](TSNode c) {
    if (ts_node_start_byte(c) < body_start) f.body_before.push_back(c);
  });
  f.qname = std::move(qname);
  f.id = id;
  return f;
}

// The frame of an ERROR node, in the scope around it: its named children, except that a
// `class`/`module` keyword, a name and a body_statement read as that declaration.
ScopeFrame error_frame(TSNode err, const ScopeFrame& parent, const RubyParseState& st) {
  ScopeFrame f;
  f.body = err;
  f.qname = parent.qname;
  f.id = parent.id;
  LooseDecl open;
  enum { None, Keyword, Named } state = None;
  TSTreeCursor cur = ts_tree_cursor_new(err);
  for (bool more = ts_tree_cursor_goto_first_child(&cur); more;
       more = ts_tree_cursor_goto_next_sibling(&cur)) {
    TSNode c = ts_tree_cursor_current_node(&cur);
    const std::string_view k = ts_node_type(c);
    if (!ts_node_is_named(c)) {
      if (k == "class" || k == "module") {
        open = LooseDecl{c, {}, {}, k == "class"};
        state = Keyword;
      } else if (!(state == Named && k == "<")) {
        state = None;
      }
      continue;
    }
    if (state == Keyword && (st.is(c, Kind::Constant) || st.is(c, Kind::ScopeResolution))) {
      open.name = c;
      state = Named;
      continue;
    }
    if (state == Named && k == "superclass") continue;
    if (state == Named && k == "body_statement") {
      open.body = c;
      f.loose.push_back(open);
    }
    state = None;
    f.kids.push_back(c);
  }
  ts_tree_cursor_delete(&cur);
  return f;
}

// The CLASS or PACKAGE node of a loose declaration and its body's frame; its cells span the
// keyword to the end of the body.
ScopeFrame ruby_loose_declaration(const LooseDecl& d, const ScopeFrame& parent, size_t at,
                                  RubyParseState& st) {
  std::string_view name_text = st.text(d.name);
  std::string qname = ruby_qualify(parent.qname, name_text);
  const uint32_t a = ts_node_start_byte(d.keyword), b = ts_node_end_byte(d.body);
  const std::string_view code = st.source.substr(a, b - a);
  const DeclSite site = parent.site(at);
  std::vector<graph::Cell> cells;
  cells.push_back(graph::text_cell(graph::CellType::CODE,
                                   std::string(is_valid_utf8(code) ? code : std::string_view())));
  cells.push_back(graph::json_cell(
      graph::CellType::POSITION, position_json_after(st.position_head, start_row(d.keyword),
                                                     end_row(d.body))));
  if (auto doc = doc_comment_known(d.keyword, site.before, site.parent, site.parent_before,
                                   st.source))
    cells.push_back(doc_cell(std::move(*doc)));
  NodeId id = add_node(st.out, st.repo, d.is_class ? graph::NodeKind::CLASS : graph::NodeKind::PACKAGE,
                       name_text, qname, parent.id, std::move(cells));
  add_edge(st.out, parent.id, id,
           d.is_class ? graph::EdgeCategory::DEFINES : graph::EdgeCategory::CONTAINS);
  ScopeFrame f;
  named_kids(st, d.body, f.kids);
  f.body = d.body;
  f.body_before.push_back(d.name);
  f.qname = std::move(qname);
  f.id = id;
  return f;
}

// The statements a body runs under a `begin` (its rescue, else and ensure clauses too) or a
// condition, in source order: what they declare is the body's own (a test class kept where a
// library loads, inside `begin … rescue LoadError`). Empty for any other node. A condition's
// test and a rescue's exception list are no statements of the body.
std::vector<TSNode> branch_statements(TSNode n, const RubyParseState& st) {
  std::vector<TSNode> out;
  const std::string_view type = ts_node_type(n);
  auto add = [&](TSNode c) {
    if (present(c)) out.push_back(c);
  };
  if (type == "begin" || type == "then" || type == "else" || type == "ensure") {
    named_kids(st, n, out);
  } else if (type == "if" || type == "unless" || type == "elsif") {
    add(ts_node_child_by_field_name(n, "consequence", 11));
    add(ts_node_child_by_field_name(n, "alternative", 11));
  } else if (type == "rescue") {
    add(st.field(n, st.g->f.body));
  }
  return out;
}

// Counts the classes, modules and methods below `n`, which the scope walk does not reach, by an
// explicit stack; `read` is a def below it the walk did read, counted with nothing inside it.
void count_skipped_declarations(TSNode n, RubyParseState& st, TSNode read = {}) {
  std::vector<TSNode> pending{n};
  while (!pending.empty()) {
    TSNode c = pending.back();
    pending.pop_back();
    if (present(read) && ts_node_eq(c, read)) continue;
    const Kind k = st.kind(c);
    if (k == Kind::Class || k == Kind::Module || k == Kind::Method || k == Kind::SingletonMethod)
      ++st.skipped_declarations;
    const uint32_t count = ts_node_named_child_count(c);
    for (uint32_t i = 0; i < count; ++i) pending.push_back(ts_node_named_child(c, i));
  }
}

void flush_member_types(RubyParseState& st) {
  for (const auto& [owner, types] : st.member_types)
    for (const auto& [name, type] : types.entries)
      if (type) graph::add_member_type(st.out.nav, owner, name, *type);
}

}  // namespace

std::vector<graph::Cell> ruby_decl_cells(TSNode node, const DeclSite& at,
                                         const RubyParseState& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(node, st.source, st.source_text));
  cells.push_back(graph::json_cell(
      graph::CellType::POSITION,
      position_json_after(st.position_head, start_row(node), end_row(node))));
  if (auto doc = doc_comment_known(node, at.before, at.parent, at.parent_before, st.source))
    cells.push_back(doc_cell(std::move(*doc)));
  return cells;
}

const Grammar& grammar() {
  static const Grammar g = make_ruby_grammar();
  return g;
}

void named_kids(const RubyParseState& st, TSNode n, std::vector<TSNode>& out) {
  each_named_kid(st, n, [&](TSNode c) { out.push_back(c); });
}

TSNode first_named_kid(const RubyParseState& st, TSNode n) {
  TSNode first{};
  if (ts_node_is_null(n)) return first;
  TSTreeCursor* cur = st.cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return first;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (ts_node_is_named(c)) return c;
  } while (ts_tree_cursor_goto_next_sibling(cur));
  return first;
}

void record_call(TSNode call, NodeId caller, bool admit_ivar, RubyParseState& st) {
  TSNode method = st.field(call, st.g->f.method);
  if (!present(method)) return;
  std::string_view name = st.text(method);
  if (name.empty()) return;
  graph::CallQualifier q;
  TSNode recv = st.field(call, st.g->f.receiver);
  if (!present(recv)) {
    q = graph::QBare{std::string(name)};
  } else {
    std::string_view rt = st.text(recv);
    Kind rk = st.kind(recv);
    if (rt == "self") {
      q = graph::QSelfMethod{std::string(name)};
    } else if (rk == Kind::Identifier || rk == Kind::Constant || rk == Kind::ScopeResolution) {
      q = graph::QAttribute{std::string(rt), std::string(name)};
    } else if (rk == Kind::InstanceVariable && admit_ivar) {
      q = graph::QComplexReceiver{std::string(rt), std::string(name)};
    } else {
      return;
    }
  }
  st.out.calls.push_back(graph::CallSite{caller, std::move(q), row_of(call)});
}

void walk_scope(TSNode node, std::string_view parent_qname, NodeId parent_id, RubyParseState& st) {
  // Classes and modules nest without bound in generated code: one frame per open body, so
  // the walk visits in source order, each body before its declaration's later siblings.
  std::vector<ScopeFrame> stack;
  {
    ScopeFrame f;
    f.qname = std::string(parent_qname);
    f.id = parent_id;
    // A file the grammar could not read at all has an ERROR node for its root.
    if (ts_node_is_error(node))
      f = error_frame(node, f, st);
    else
      named_kids(st, node, f.kids);
    stack.push_back(std::move(f));
  }
  while (!stack.empty()) {
    ScopeFrame& f = stack.back();
    if (f.next == f.kids.size()) {
      stack.pop_back();
      continue;
    }
    size_t at = f.next++;
    TSNode c = f.kids[at];
    switch (st.kind(c)) {
      case Kind::Call: {
        std::string_view m = st.text(st.field(c, st.g->f.method));
        if (m == "require" || m == "require_relative") ruby_require(c, st);
        record_call(c, f.id, false, st);
        TSNode def = def_given_to(c, st);
        if (present(def)) parse_method(def, c, f.site(at), f.qname, f.id, st);
        count_skipped_declarations(c, st, def);
        break;
      }
      case Kind::Class:
      case Kind::Module: {
        if (stack.size() > kMaxScopeNesting) {
          ++st.deep_scopes;
          break;
        }
        auto inner = ruby_declaration(c, st.is(c, Kind::Class), f, at, st);
        if (inner) stack.push_back(std::move(*inner));  // invalidates f
        break;
      }
      case Kind::Method:
      case Kind::SingletonMethod:
        parse_method(c, c, f.site(at), f.qname, f.id, st);
        break;
      default:
        // Declarations tree-sitter built inside a region it could not parse stay in the
        // scope around it; a body_statement left loose there is walked in that scope too.
        if (std::vector<TSNode> run = branch_statements(c, st); !run.empty()) {
          // Read in place of the branch, in this body's frame: a long elsif chain costs no
          // nesting.
          f.kids.insert(f.kids.begin() + static_cast<std::ptrdiff_t>(f.next), run.begin(), run.end());
          break;
        }
        if (stack.size() > kMaxScopeNesting) {
          ++st.deep_scopes;
          break;
        }
        if (ts_node_is_error(c)) {
          ScopeFrame inner = error_frame(c, f, st);
          stack.push_back(std::move(inner));  // invalidates f
        } else if (present(f.body) && ts_node_is_error(f.body) &&
                   std::string_view(ts_node_type(c)) == "body_statement") {
          if (const LooseDecl* d = f.loose_of(c)) {
            ScopeFrame inner = ruby_loose_declaration(*d, f, at, st);
            stack.push_back(std::move(inner));  // invalidates f
          } else {
            ScopeFrame inner;
            named_kids(st, c, inner.kids);
            inner.body = f.body;
            inner.qname = f.qname;
            inner.id = f.id;
            stack.push_back(std::move(inner));  // invalidates f
          }
        } else {
          count_skipped_declarations(c, st);
        }
        break;
    }
  }
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo, ParseScratch* scratch) {
  const TSLanguage* lang = tree_sitter_ruby();
  uint32_t abi = ts_language_abi_version(lang);
  if (abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION) {
    return std::unexpected(language_init_error(
        fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}", abi,
                    TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION)));
  }
  auto tree = parse_in_scratch(scratch, lang, source);
  if (!tree) return std::unexpected(tree.error());

  RubyParseState st;
  st.source = source;
  st.source_text = source_buffer(source, scratch);
  st.path = path;
  st.position_head = position_json_head(path);
  st.module = std::string(module_qname);
  st.repo = repo;
  st.g = &grammar();
  TSNode root = ts_tree_root_node(tree->get());

  st.module_id = add_module_node(st.out, repo, root, source, st.source_text, path, module_qname);
  walk_scope(root, st.module, st.module_id, st);
  flush_member_types(st);
  if (path.ends_with("routes.rb")) {
    RouteCounters counters;
    walk_routes(root, st, counters);
    if (counters.routes > 0) {
      report_line(st.out, fmt::format("[ruby-routes] composed {} rails routes under {} scopes in {}",
                                      counters.routes, counters.scopes, path));
    }
  } else {
    scan_verb_blocks(root, st);
  }
  if (st.endpoint_count > 0) {
    report_line(st.out,
                fmt::format("[ruby-http-client] {} endpoints in {}", st.endpoint_count, path));
  }
  report_deep_scopes(st.out, "ruby", st.deep_scopes, path);
  if (st.skipped_declarations > 0)
    report_unread(st.out.report, fmt::format("[ruby-blocks] skipped declarations={} in {}", st.skipped_declarations, path),
                  path,
                  fmt::format("{} class(es), module(s) or method(s) inside blocks or class << self skipped",
                              st.skipped_declarations),
                  "ruby");
  if (st.model_count > 0) {
    report_line(st.out, fmt::format("[orm-ar] models={} table_cells={} in {}", st.model_count,
                                    st.table_cell_count, path));
  }
  st.out.calls.shrink_to_fit();
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::ruby
