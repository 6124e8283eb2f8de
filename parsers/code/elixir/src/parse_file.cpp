// Entry of the Elixir parser: the parse, the MODULE node, the statement walk over the file
// and module bodies (modules, protocols, structs, functions, alias/import/use), the router
// scan and the count lines.
#include "vesk/parsers/code/elixir/parse_file.hpp"

#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/elixir/language.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::elixir {
namespace {

struct ElixirKindRow {
  std::string_view name;
  Kind kind;
};

constexpr ElixirKindRow kElixirKinds[] = {
    {"call", Kind::Call},
    {"identifier", Kind::Identifier},
    {"alias", Kind::Alias},
    {"atom", Kind::Atom},
    {"arguments", Kind::Arguments},
    {"do_block", Kind::DoBlock},
    {"dot", Kind::Dot},
    {"unary_operator", Kind::UnaryOperator},
    {"comment", Kind::Comment},
    {"string", Kind::String},
    {"sigil", Kind::Sigil},
    {"boolean", Kind::Boolean},
    {"quoted_content", Kind::QuotedContent},
    {"escape_sequence", Kind::EscapeSequence},
    {"interpolation", Kind::Interpolation},
    {"keywords", Kind::Keywords},
    {"anonymous_function", Kind::AnonymousFunction},
    {"binary_operator", Kind::BinaryOperator},
};

Grammar make_elixir_grammar() {
  const TSLanguage* lang = tree_sitter_elixir();
  Grammar g;
  g.kinds = symbol_kind_table(lang, kElixirKinds, Kind::Other);
  Fields& f = g.f;
  f.target = field_id(lang, "target");
  f.op = field_id(lang, "operator");
  f.operand = field_id(lang, "operand");
  f.left = field_id(lang, "left");
  f.right = field_id(lang, "right");
  f.key = field_id(lang, "key");
  f.value = field_id(lang, "value");
  return g;
}

std::string elixir_qualify(std::string_view scope, std::string_view name) {
  std::string out;
  out.reserve(scope.size() + 2 + name.size());
  out.append(scope).append("::").append(name);
  return out;
}

// One statement list being walked: the file's top level or a module's do block.
struct BodyFrame {
  std::vector<TSNode> kids;
  size_t next = 0;
  TSNode body{};                    // null at the root
  std::vector<TSNode> body_before;  // the body's earlier named siblings
  std::string qname;
  NodeId id = 0;
  bool module_body = false;  // documentation attributes apply
  // ---- documentation attributes of a module body ----
  std::optional<DocState> pending;
  std::unordered_set<std::string> documented;  // names of functions a @doc was given to

  DeclSite site(size_t i) const {
    return DeclSite{std::span<const TSNode>(kids).first(i), body, body_before};
  }
};

enum class Statement : uint8_t { Nothing, Function, Module, Protocol, Struct, Import };

Statement statement_of(std::string_view target) {
  if (target == "def" || target == "defp") return Statement::Function;
  if (target == "defmodule") return Statement::Module;
  if (target == "defprotocol") return Statement::Protocol;
  if (target == "defstruct") return Statement::Struct;
  if (target == "alias" || target == "import" || target == "use") return Statement::Import;
  return Statement::Nothing;
}

std::string_view target_text(TSNode call, const ElixirParseState& st) {
  if (!st.is(call, Kind::Call)) return {};
  TSNode target = st.field(call, st.g->f.target);
  return present(target) ? st.text(target) : std::string_view{};
}

void counts_for(const DocState& doc, uint64_t& text_counter, ElixirParseState& st) {
  if (doc.tag == DocState::Tag::Text && !doc.text.empty()) ++text_counter;
  if (doc.tag == DocState::Tag::Hidden) ++st.hidden;
}

// defmodule and defprotocol: the node, its edge and the module documentation; the frame of a
// defmodule's body to walk next, when it has one.
std::optional<BodyFrame> module_like(TSNode call, bool protocol, const BodyFrame& parent,
                                     ElixirParseState& st) {
  TSNode args = arguments_of(call, st);
  if (!present(args)) return std::nullopt;
  std::string_view name = first_arg_text(args, st);
  if (name.empty()) return std::nullopt;
  std::string_view short_name = name;
  if (!protocol) {
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) short_name = name.substr(dot + 1);
  }
  std::string qname = elixir_qualify(parent.qname, name);
  TSNode block = do_block_of(call, st);
  DocState doc;
  if (present(block)) {
    doc = module_doc(block, st);
    counts_for(doc, st.moduledoc, st);
  }
  NodeId id = add_node(st.out, st.repo,
                       protocol ? graph::NodeKind::INTERFACE : graph::NodeKind::PACKAGE,
                       short_name, qname, parent.id,
                       definition_cells(call, parent.site(parent.next - 1), doc, st));
  add_edge(st.out, parent.id, id,
           protocol ? graph::EdgeCategory::DEFINES : graph::EdgeCategory::CONTAINS);
  // A protocol's function heads are no functions.
  if (protocol || !present(block)) return std::nullopt;
  BodyFrame f;
  append_named_children(st.cursor, block, f.kids);
  f.body = block;
  uint32_t block_start = ts_node_start_byte(block);
  each_named_child(st.cursor, call, [&](TSNode c) {
    if (ts_node_start_byte(c) < block_start) f.body_before.push_back(c);
  });
  f.qname = std::move(qname);
  f.id = id;
  f.module_body = true;
  return f;
}

void struct_decl(TSNode call, const BodyFrame& parent, ElixirParseState& st) {
  std::string qname = elixir_qualify(parent.qname, "__struct__");
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::STRUCT, "__struct__", qname, parent.id,
                       definition_cells(call, parent.site(parent.next - 1), DocState{}, st));
  add_edge(st.out, parent.id, id, graph::EdgeCategory::DEFINES);
}

void import_statement(TSNode call, ElixirParseState& st) {
  TSNode args = arguments_of(call, st);
  if (!present(args)) return;
  std::string_view path = first_arg_text(args, st);
  if (path.empty()) return;
  // Always the file's module: a nested module's alias still belongs to the file.
  st.out.imports.push_back(graph::ImportStmt{
      st.module, graph::ImportModule{std::string(path), std::nullopt}, start_row(call)});
}

// One statement of a frame (its kids[next - 1]); a module body to walk next, if any.
std::optional<BodyFrame> walk_statement(TSNode n, BodyFrame& frame, const DocState& doc,
                                        ElixirParseState& st) {
  switch (statement_of(target_text(n, st))) {
    case Statement::Function:
      function_decl(n, frame.site(frame.next - 1), frame.qname, frame.id, doc, st);
      return std::nullopt;
    case Statement::Module:
      return module_like(n, false, frame, st);
    case Statement::Protocol:
      module_like(n, true, frame, st);
      return std::nullopt;
    case Statement::Struct:
      struct_decl(n, frame, st);
      return std::nullopt;
    case Statement::Import:
      import_statement(n, st);
      return std::nullopt;
    case Statement::Nothing:
      return std::nullopt;
  }
  return std::nullopt;
}

// A child of a module body: documentation attributes first, then definitions with the doc
// they are given, then the statement walk.
std::optional<BodyFrame> walk_module_child(TSNode n, BodyFrame& frame, ElixirParseState& st) {
  if (st.is(n, Kind::Comment)) return std::nullopt;
  DocAttribute attr = doc_attribute(n, st);
  switch (attr.kind) {
    case DocAttr::DocText:
      frame.pending = DocState{DocState::Tag::Text, std::move(attr.text)};
      return std::nullopt;
    case DocAttr::DocFalse:
      frame.pending = DocState{DocState::Tag::Hidden, {}};
      return std::nullopt;
    case DocAttr::ModuledocText:
    case DocAttr::ModuledocFalse:
      return std::nullopt;
    case DocAttr::NotDoc:
      break;
  }
  // Other attributes (@spec, @impl, ...) keep a pending @doc for the def that follows.
  if (present(attribute_call(n, st))) return std::nullopt;
  if (statement_of(target_text(n, st)) == Statement::Function) {
    TSNode args = arguments_of(n, st);
    std::string_view name = present(args) ? head_name(args, st) : std::string_view{};
    if (!name.empty()) {
      DocState doc;
      if (frame.pending) {
        frame.documented.emplace(name);
        doc = std::move(*frame.pending);
      } else if (frame.documented.contains(std::string(name))) {
        doc.tag = DocState::Tag::Continued;
      }
      frame.pending.reset();
      function_decl(n, frame.site(frame.next - 1), frame.qname, frame.id, doc, st);
      return std::nullopt;
    }
  }
  frame.pending.reset();
  return walk_statement(n, frame, DocState{}, st);
}

// The frames an ERROR node `err` gives, to push in this order (the last walks first). After a
// `defmodule` whose do block the grammar lost, an ERROR opening with its `do` holds the body:
// up to the matching `end` it is that module's, the rest the scope around it. Any other
// ERROR's named children stay in the scope around it.
std::vector<BodyFrame> error_frames(TSNode err, const BodyFrame& parent, TSNode before,
                                    ElixirParseState& st) {
  std::vector<TSNode> all;
  for_each_child(err, [&](TSNode c, TSFieldId) { all.push_back(c); });
  BodyFrame rest;
  rest.body = err;
  rest.qname = parent.qname;
  rest.id = parent.id;
  rest.module_body = parent.module_body;
  std::vector<BodyFrame> out;
  size_t from = 0;
  std::string_view name;
  if (present(before) && statement_of(target_text(before, st)) == Statement::Module &&
      !present(do_block_of(before, st)) && present(arguments_of(before, st)))
    name = first_arg_text(arguments_of(before, st), st);
  if (!name.empty() && !all.empty() && !ts_node_is_named(all[0]) &&
      std::string_view(ts_node_type(all[0])) == "do") {
    BodyFrame body;
    body.body = err;
    body.qname = elixir_qualify(parent.qname, name);
    body.id = graph::node_id(st.repo, graph::NodeKind::PACKAGE, body.qname);
    body.module_body = true;
    size_t depth = 1;
    for (from = 1; from < all.size() && depth > 0; ++from) {
      TSNode c = all[from];
      if (!ts_node_is_named(c)) {
        if (std::string_view(ts_node_type(c)) == "do") ++depth;
        continue;
      }
      if (st.is(c, Kind::Identifier) && st.text(c) == "end") {
        --depth;
        continue;
      }
      body.kids.push_back(c);
    }
    out.push_back(std::move(body));
  }
  for (size_t i = from; i < all.size(); ++i)
    if (ts_node_is_named(all[i])) rest.kids.push_back(all[i]);
  out.insert(out.begin(), std::move(rest));
  return out;
}

// The file's statements and every module body below them, in document order: nested modules
// are walked on an explicit stack of frames, so their depth never grows the thread's stack.
void walk_file(TSNode root, ElixirParseState& st) {
  std::vector<BodyFrame> frames;
  BodyFrame top;
  append_named_children(st.cursor, root, top.kids);
  top.qname = st.module;
  top.id = st.module_id;
  frames.push_back(std::move(top));
  while (!frames.empty()) {
    BodyFrame& f = frames.back();
    if (f.next == f.kids.size()) {
      frames.pop_back();
      continue;
    }
    TSNode n = f.kids[f.next++];
    // Clauses of one function are adjacent: any statement but a comment, an attribute or
    // another definition ends the run.
    if (ts_node_is_error(n) ||
        !(st.is(n, Kind::Comment) || present(attribute_call(n, st)) ||
          statement_of(target_text(n, st)) == Statement::Function))
      st.open_function.reset();
    if (ts_node_is_error(n)) {
      // What the grammar built inside a region it could not parse stays in its scope.
      if (frames.size() > kMaxModuleNesting) continue;
      std::vector<BodyFrame> inner =
          error_frames(n, f, f.next >= 2 ? f.kids[f.next - 2] : TSNode{}, st);
      for (BodyFrame& b : inner) frames.push_back(std::move(b));  // invalidates f
      continue;
    }
    std::optional<BodyFrame> inner =
        f.module_body ? walk_module_child(n, f, st) : walk_statement(n, f, DocState{}, st);
    if (inner && frames.size() <= kMaxModuleNesting) frames.push_back(std::move(*inner));
  }
}

void elixir_report(ElixirParseState& st) {
  if (st.attached + st.moduledoc + st.hidden > 0) {
    report_line(st.out, fmt::format("[doc] elixir attrs attached={} moduledoc={} hidden={} path={}",
                                    st.attached, st.moduledoc, st.hidden, st.path));
  }
  if (st.endpoints != 0) {
    report_line(st.out,
                fmt::format("[elixir-http-client] {} endpoints in {}", st.endpoints, st.path));
  }
}

}  // namespace

const Grammar& grammar() {
  static const Grammar g = make_elixir_grammar();
  return g;
}

TSNode arguments_of(TSNode call, const ElixirParseState& st) {
  TSNode found{};
  each_named_child(st.cursor, call, [&](TSNode c) {
    if (!present(found) && st.is(c, Kind::Arguments)) found = c;
  });
  return found;
}

TSNode do_block_of(TSNode call, const ElixirParseState& st) {
  TSNode found{};
  each_named_child(st.cursor, call, [&](TSNode c) {
    if (!present(found) && st.is(c, Kind::DoBlock)) found = c;
  });
  return found;
}

std::string_view first_arg_text(TSNode args, const ElixirParseState& st) {
  std::string_view out;
  bool done = false;
  each_named_child(st.cursor, args, [&](TSNode c) {
    if (done) return;
    std::string_view t = trim_ws(st.text(c));
    Kind k = st.kind(c);
    if (k == Kind::Atom || k == Kind::Identifier || k == Kind::Alias || !t.empty()) {
      out = t;
      done = true;
    }
  });
  return out;
}

std::vector<graph::Cell> definition_cells(TSNode node, const DeclSite& at, const DocState& doc,
                                          const ElixirParseState& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(node, st.source, st.source_text));
  cells.push_back(
      graph::json_cell(graph::CellType::POSITION,
                       position_json_after(st.position_head, start_row(node), end_row(node))));
  switch (doc.tag) {
    case DocState::Tag::None:
      if (auto c = doc_comment_known(node, at.before, at.parent, at.parent_before, st.source))
        cells.push_back(doc_cell(*c));
      break;
    case DocState::Tag::Text:
      if (!doc.text.empty()) cells.push_back(doc_cell(doc.text));
      break;
    case DocState::Tag::Hidden:
    case DocState::Tag::Continued:
      break;
  }
  return cells;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo, ParseScratch* scratch) {
  auto tree = parse_in_scratch(scratch, tree_sitter_elixir(), source);
  if (!tree) return std::unexpected(tree.error());

  ElixirParseState st;
  st.source = source;
  st.source_text = source_buffer(source, scratch);
  st.path = path;
  st.position_head = position_json_head(path);
  st.module = std::string(module_qname);
  st.repo = repo;
  st.g = &grammar();
  TSNode root = ts_tree_root_node(tree->get());

  st.module_id = add_module_node(st.out, repo, root, source, st.source_text, path, module_qname);
  walk_file(root, st);
  scan_routes(st);
  elixir_report(st);
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::elixir
