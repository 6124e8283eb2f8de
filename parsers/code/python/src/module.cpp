// Entry of the Python parser: the parse, the MODULE node, the file-level pre-passes, the walk
// over the module's direct children, upper-case constants, in-file call binding and the
// assembly of the FileParse.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "steps.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/python/parse_file.hpp"
#include "vesk/parsers/code/ts_node.hpp"

extern "C" const TSLanguage* vesk_python_language(void);

namespace vesk::parsers::code::python {

namespace {

struct KindName {
  const char* name;
  Kind kind;
};
constexpr KindName kKindNames[] = {
    {"module", Kind::Module},
    {"expression_statement", Kind::ExpressionStatement},
    {"assignment", Kind::Assignment},
    {"import_statement", Kind::ImportStatement},
    {"import_from_statement", Kind::ImportFromStatement},
    {"dotted_name", Kind::DottedName},
    {"aliased_import", Kind::AliasedImport},
    {"relative_import", Kind::RelativeImport},
    {"wildcard_import", Kind::WildcardImport},
    {"class_definition", Kind::ClassDefinition},
    {"function_definition", Kind::FunctionDefinition},
    {"decorated_definition", Kind::DecoratedDefinition},
    {"decorator", Kind::Decorator},
    {"identifier", Kind::Identifier},
    {"attribute", Kind::Attribute},
    {"call", Kind::Call},
    {"keyword_argument", Kind::KeywordArgument},
    {"string", Kind::String},
    {"string_content", Kind::StringContent},
    {"interpolation", Kind::Interpolation},
    {"comment", Kind::Comment},
    {"typed_parameter", Kind::TypedParameter},
    {"typed_default_parameter", Kind::TypedDefaultParameter},
    {"default_parameter", Kind::DefaultParameter},
    {"type", Kind::Type},
    {"generic_type", Kind::GenericType},
    {"type_parameter", Kind::TypeParameter},
    {"union_type", Kind::UnionType},
    {"binary_operator", Kind::BinaryOperator},
    {"subscript", Kind::Subscript},
    {"none", Kind::None},
    {"true", Kind::True},
    {"list", Kind::List},
    {"tuple", Kind::Tuple},
};
static_assert(std::size(kKindNames) == static_cast<size_t>(Kind::Count) - 1);

struct GrammarTables {
  std::vector<Kind> kinds;  // by TSSymbol
  Fields f;
};

// Built once and never changed afterwards.
GrammarTables build_grammar_tables(const TSLanguage* lang) {
  GrammarTables t;
  t.kinds = symbol_kind_table(lang, kKindNames, Kind::Other);
  auto fid = [&](std::string_view f) { return field_id(lang, f); };
  Fields& f = t.f;
  f.name = fid("name");
  f.body = fid("body");
  f.superclasses = fid("superclasses");
  f.parameters = fid("parameters");
  f.return_type = fid("return_type");
  f.left = fid("left");
  f.right = fid("right");
  f.type = fid("type");
  f.value = fid("value");
  f.subscript = fid("subscript");
  f.object = fid("object");
  f.attribute = fid("attribute");
  f.function = fid("function");
  f.arguments = fid("arguments");
  f.module_name = fid("module_name");
  f.alias = fid("alias");
  f.operator_ = fid("operator");
  return t;
}

const GrammarTables& grammar_tables(const TSLanguage* lang) {
  static const GrammarTables tables = build_grammar_tables(lang);
  return tables;
}

// Paths in POSITION cells are JSON strings: '\' and '"' are escaped, and so are control
// characters, which a two-rule escape would leave raw and so make the cell invalid JSON.
std::string escape_path(std::string_view path) {
  std::string out;
  json::escape_into(out, path);
  return out;
}

// The docstring's text as it stands in the file (a view into ctx.source).
std::optional<std::string_view> docstring(const ParseContext& ctx, TSNode n) {
  const bool module = ctx.is(n, Kind::Module);
  TSNode body = module ? n : ctx.field(n, ctx.f.body);
  if (is_null(body)) return std::nullopt;
  // A body read whole starts with its first statement: one that opens with no string literal
  // has no docstring.
  if (!module && !ts_node_has_error(n)) {
    size_t i = ts_node_start_byte(body);
    while (i < ctx.source.size() && std::strchr("rRbBuUfFtT", ctx.source[i]) != nullptr &&
           ctx.source[i] != '\0')
      ++i;
    if (i >= ctx.source.size() || (ctx.source[i] != '"' && ctx.source[i] != '\'')) return std::nullopt;
  }
  TSNode first = first_named_child(body);
  if (!ctx.is(first, Kind::ExpressionStatement)) return std::nullopt;
  TSNode lit = first_named_child(first);
  if (!ctx.is(lit, Kind::String)) return std::nullopt;
  return unquote_string(ctx.text(lit));
}

// A docstring needs no copy of its own: unless redaction changes it, its cell is a piece of
// the file's buffer like the CODE texts (short ones fit inside the cell anyway).
graph::Cell docstring_cell(const ParseContext& ctx, std::string_view doc) {
  constexpr size_t kInlineBytes = 24;
  graph::Cell cell = doc_cell(doc);
  if (doc.size() <= kInlineBytes || cell.payload.data.view() != doc) return cell;
  cell.payload.data = graph::CellData::piece(
      ctx.buf, static_cast<size_t>(doc.data() - ctx.source.data()), doc.size());
  return cell;
}

// Upper-case module constants: only the outer target of a plain assignment counts.
void module_constants(ParseContext& ctx, TSNode stmt) {
  for (TSNode a : named_children(ctx, stmt)) {
    if (!ctx.is(a, Kind::Assignment)) continue;
    TSNode left = ctx.field(a, ctx.f.left);
    if (!ctx.is(left, Kind::Identifier)) continue;
    std::string_view name = ctx.text(left);
    bool upper = false, lower = false;
    for (char c : name) {
      if (c >= 'a' && c <= 'z') lower = true;
      if (c >= 'A' && c <= 'Z') upper = true;
    }
    if (lower || !upper) continue;
    if (is_null(ctx.field(a, ctx.f.right))) continue;
    std::string qname = scoped_qname(ctx.module, name);
    NodeId id = graph::node_id(ctx.repo, graph::NodeKind::STATE_VAR, qname);
    graph::Node node{id, ctx.repo, graph::Confidence::Strong, declaration_cells(ctx, stmt)};
    // The line is stored verbatim except for secret-looking values.
    for (graph::Cell& c : node.cells) {
      if (c.kind == graph::CellType::CODE)
        c.payload.data = code_domain::redact_code(c.payload.data, code_domain::CodeSyntax::hash_comments).text;
    }
    ctx.nodes.push_back(std::move(node));
    graph::define(ctx.nav, id, name, qname, graph::NodeKind::STATE_VAR, ctx.module_id);
    ctx.edges.push_back(graph::Edge{
        ctx.module_id, id, graph::EdgeCategory::DEFINES, graph::Confidence::Strong, {}});
  }
}

void collect_class_names(ParseContext& ctx, std::span<const TSNode> top) {
  for (TSNode c : top) {
    TSNode def = c;
    if (ctx.is(c, Kind::DecoratedDefinition)) def = split_decorated(ctx, c).second;
    if (!ctx.is(def, Kind::ClassDefinition)) continue;
    TSNode name = ctx.field(def, ctx.f.name);
    if (is_null(name)) continue;
    ctx.class_names.insert(ctx.str(name));
  }
}

// Whether a module-level statement is a block whose statements the walk does not visit.
bool module_block(std::string_view type) {
  static constexpr std::string_view kBlocks[] = {"if_statement",  "try_statement",  "with_statement",
                                                 "for_statement", "while_statement", "match_statement"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), type) != std::end(kBlocks);
}

// Counts the definitions a module-level block holds, which make no node: a class with the
// methods right in its body, a function; their bodies are not looked into further. Its
// imports, in source order, are the block imports. Only statements and their clauses are
// entered, by an explicit stack.
void read_module_block(ParseContext& ctx, TSNode block) {
  std::vector<TSNode> pending{block};
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    if (ctx.is(n, Kind::ImportStatement) || ctx.is(n, Kind::ImportFromStatement)) {
      extract_imports(ctx, n, ctx.block_imports);
      continue;
    }
    TSNode def = n;
    if (ctx.is(n, Kind::DecoratedDefinition)) def = split_decorated(ctx, n).second;
    if (ctx.is(def, Kind::ClassDefinition)) {
      ++ctx.block_classes;
      for (TSNode c : declaration_children(ctx, ctx.field(def, ctx.f.body))) {
        TSNode m = ctx.is(c, Kind::DecoratedDefinition) ? split_decorated(ctx, c).second : c;
        if (ctx.is(m, Kind::FunctionDefinition)) ++ctx.block_methods;
      }
      continue;
    }
    if (ctx.is(def, Kind::FunctionDefinition)) {
      ++ctx.block_functions;
      continue;
    }
    const std::string_view type = ts_node_type(n);
    if (!(ts_node_eq(n, block) || type == "block" || type.ends_with("_clause") || type.ends_with("_statement")))
      continue;
    const uint32_t count = ts_node_named_child_count(n);
    for (uint32_t k = count; k > 0; --k) pending.push_back(ts_node_named_child(n, k - 1));
  }
}

void walk_module(ParseContext& ctx, std::span<const TSNode> top) {
  std::vector<bool> stubs = shadowed_overloads(ctx, top);
  for (size_t i = 0; i < top.size(); ++i) {
    TSNode c = top[i];
    if (stubs[i]) continue;
    switch (ctx.kind(c)) {
      case Kind::ClassDefinition:
        extract_class(ctx, c);
        break;
      case Kind::FunctionDefinition:
        extract_function(ctx, c, ctx.module, false, ctx.module_id, {});
        break;
      case Kind::DecoratedDefinition: {
        auto [decorators, def] = split_decorated(ctx, c);
        if (ctx.is(def, Kind::ClassDefinition)) {
          extract_class(ctx, def);
        } else if (ctx.is(def, Kind::FunctionDefinition)) {
          extract_function(ctx, def, ctx.module, false, ctx.module_id, decorators);
        }
        break;
      }
      case Kind::ExpressionStatement: {
        // The calls and the URL patterns read one walk; the patterns are also sought inside
        // definitions, which a statement holds only where the grammar could not parse it.
        const bool passed_over = body_walk_order(ctx, c, ctx.walk_order, WalkReads::Calls);
        extract_calls_in(ctx, ctx.walk_order, ctx.module_id, std::nullopt);
        if (passed_over)
          django_url_routes(ctx, c);
        else
          django_url_routes_in(ctx, c, ctx.walk_order);
        module_constants(ctx, c);
        break;
      }
      case Kind::Assignment:
        django_url_routes(ctx, c);
        break;
      case Kind::ImportStatement:
      case Kind::ImportFromStatement:
        extract_imports(ctx, c, ctx.imports);
        break;
      default:
        if (module_block(ts_node_type(c))) read_module_block(ctx, c);
        break;
    }
  }
}

std::optional<NodeId> bind(const ParseContext& ctx, const PendingCall& pc) {
  auto method_of = [&](NodeId cls, const std::string& name) -> std::optional<NodeId> {
    auto it = ctx.methods.find({cls, name});
    if (it == ctx.methods.end()) return std::nullopt;
    return it->second;
  };
  if (const auto* b = std::get_if<graph::QBare>(&pc.qualifier)) {
    auto it = ctx.module_functions.find(b->name);
    if (it != ctx.module_functions.end()) return it->second;
    return std::nullopt;
  }
  if (!pc.enclosing_class) return std::nullopt;
  if (const auto* s = std::get_if<graph::QSelfMethod>(&pc.qualifier)) {
    return method_of(*pc.enclosing_class, s->name);
  }
  if (const auto* s = std::get_if<graph::QSuperMethod>(&pc.qualifier)) {
    auto bit = ctx.bases.find(*pc.enclosing_class);
    if (bit == ctx.bases.end()) return std::nullopt;
    for (const std::string& base : bit->second) {
      auto cit = ctx.classes.find(base);
      if (cit == ctx.classes.end()) continue;
      if (auto m = method_of(cit->second, s->name)) return m;
    }
  }
  return std::nullopt;
}

graph::FileParse assemble(ParseContext& ctx) {
  graph::FileParse out;
  std::vector<graph::Edge> bound;
  for (PendingCall& pc : ctx.pending_calls) {
    if (auto to = bind(ctx, pc)) {
      bound.push_back(intra_file_call_edge("python", pc.caller, *to, pc.line));
    } else {
      out.calls.push_back(graph::CallSite{pc.caller, std::move(pc.qualifier), pc.line});
    }
  }
  out.report = std::move(ctx.report);
  out.nodes = std::move(ctx.nodes);
  out.edges = std::move(ctx.edges);
  out.edges.insert(out.edges.end(), std::make_move_iterator(bound.begin()),
                   std::make_move_iterator(bound.end()));
  out.imports = std::move(ctx.imports);
  out.block_imports = std::move(ctx.block_imports);
  out.unresolved = std::move(ctx.unresolved);
  out.nav = std::move(ctx.nav);
  out.accessors = std::move(ctx.property_methods);
  return out;
}

}  // namespace

void use_grammar_tables(ParseContext& ctx) {
  const GrammarTables& tables = grammar_tables(vesk_python_language());
  ctx.kind_of_symbol = tables.kinds;
  ctx.f = tables.f;
}

std::vector<graph::Cell> declaration_cells(const ParseContext& ctx, TSNode n) {
  std::vector<graph::Cell> cells;
  // CODE, POSITION, maybe DOC, and the IMPORTS cell the build adds to every node: room for
  // all four at once, so the last one does not move the list to a block twice the size.
  cells.reserve(4);
  std::string_view code = ctx.text(n);
  if (code.empty())
    cells.push_back(graph::text_cell(graph::CellType::CODE, std::string()));
  else
    cells.push_back(graph::Cell{
        graph::CellType::CODE,
        {graph::PayloadKind::Text,
         graph::CellData::piece(ctx.buf, static_cast<size_t>(code.data() - ctx.source.data()),
                                code.size())}});
  cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                  position_json_after(ctx.position_head, start_row(n), end_row(n))));
  if (auto doc = docstring(ctx, n)) cells.push_back(docstring_cell(ctx, *doc));
  return cells;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  const TSLanguage* lang = vesk_python_language();
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, lang);
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());

  ParseContext ctx;
  ctx.buf = source_buffer(source, scratch);
  ctx.source = *ctx.buf;
  ctx.path = path;
  ctx.module = module_qname;
  ctx.repo = repo;
  ctx.path_json = escape_path(path);
  ctx.position_head = position_json_head(path);
  ctx.file_position = fmt::format("{{\"file\":\"{}\"}}", ctx.path_json);
  ctx.source_is_utf8 = valid_utf8(source);
  use_grammar_tables(ctx);
  list_open_parens(ctx);

  TSNode root = ts_tree_root_node(tree->get());
  ctx.module_id = graph::node_id(repo, graph::NodeKind::MODULE, module_qname);
  ctx.nodes.push_back(
      graph::Node{ctx.module_id, repo, graph::Confidence::Strong, declaration_cells(ctx, root)});
  size_t sep = module_qname.rfind("::");
  std::string_view short_name =
      sep == std::string_view::npos ? module_qname : module_qname.substr(sep + 2);
  graph::define(ctx.nav, ctx.module_id, short_name, module_qname, graph::NodeKind::MODULE,
                std::nullopt);

  // Every pre-pass and the walk read the module's direct children: collect them once.
  const NodeList top = declaration_children(ctx, root);
  scan_django_imports(ctx, top);
  model_prepass(ctx, top);
  collect_router_prefixes(ctx, top);
  collect_class_names(ctx, top);
  walk_module(ctx, top);

  if (ctx.composed_routes != 0)
    ctx.report.lines.push_back(fmt::format("[py-routes] composed {} routes under {} router prefixes in {}",
                                           ctx.composed_routes, ctx.router_prefixes.size(), path));
  // Each skip is also a loss of the file, which the build names among its parse errors.
  if (ctx.nested_classes != 0)
    report_unread(ctx.report,
                  fmt::format("[py-nested] skipped classes={} methods={} in {}", ctx.nested_classes,
                              ctx.nested_methods, path),
                  path,
                  fmt::format("{} class(es) nested in a class skipped with {} method(s)", ctx.nested_classes,
                              ctx.nested_methods),
                  "python");
  if (ctx.block_classes + ctx.block_functions != 0)
    report_unread(ctx.report,
                  fmt::format("[py-blocks] skipped classes={} functions={} methods={} in {}", ctx.block_classes,
                              ctx.block_functions, ctx.block_methods, path),
                  path,
                  fmt::format("{} class(es) and {} function(s) under module-level blocks skipped with {} method(s)",
                              ctx.block_classes, ctx.block_functions, ctx.block_methods),
                  "python");
  if (ctx.models != 0 || ctx.queries != 0)
    ctx.report.lines.push_back(fmt::format("[orm-django] models={} implicit={} queries={} in {}",
                                           ctx.models, ctx.implicit_tables, ctx.queries, path));
  graph::FileParse out = assemble(ctx);
  // A small tree is freed by the worker's next parse, whose blocks it then serves.
  if (scratch && source.size() <= kRetiredTreeMaxSource) scratch->retired = std::move(*tree);
  return out;
}

}  // namespace vesk::parsers::code::python
