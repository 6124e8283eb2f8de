// Entry of the C# parser: the parse, the MODULE node, the declaration walk over the
// compilation unit and namespace bodies, using directives, the debug switches and the count
// lines.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "state.hpp"
#include "vesk/parsers/code/csharp/language.hpp"
#include "vesk/parsers/code/csharp/parse_file.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {
namespace {

bool switch_on(const char* var) {
  const char* v = std::getenv(var);
  if (v == nullptr) return false;
  std::string_view s(v);
  return is_valid_utf8(s) && !s.empty() && s != "0";
}

std::string dots_to_colons(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '.') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

void read_using(TSNode node, ParseState& st) {
  std::string_view t = trim_ws(st.text(node));
  // Any blank C# allows may part the words (a no-break space among them).
  for (std::string_view kw : {"global", "using", "static"}) {
    while (auto rest = vesk::text::after_word(t, kw)) t = *rest;
  }
  while (!t.empty() && t.back() == ';') t.remove_suffix(1);
  t = trim_ws(t);
  // Alias directives name no module of their own.
  if (t.find('=') != std::string_view::npos) return;
  graph::ImportTarget target;
  size_t dot = t.rfind('.');
  if (dot == std::string_view::npos) {
    target = graph::ImportModule{std::string(t), std::nullopt};
  } else if (t.substr(dot + 1) == "*") {
    target = graph::ImportModule{dots_to_colons(t.substr(0, dot)), std::nullopt};
  } else {
    target = graph::ImportSymbol{dots_to_colons(t.substr(0, dot)), std::string(t.substr(dot + 1)),
                                 std::nullopt, 0};
  }
  st.out.imports.push_back(graph::ImportStmt{st.module, std::move(target), row(node)});
}

bool has_file_modifier(TSNode decl, const ParseState& st) {
  bool found = false;
  for_each_child(decl, [&](TSNode c, TSFieldId) {
    if (st.is(c, Kind::Modifier) && st.text(c) == "file") found = true;
    return !found;
  });
  return found;
}

bool is_statement_kind(TSNode n) {
  std::string_view k = kind(n);
  constexpr std::string_view kSuffix = "_statement";
  return k.size() > kSuffix.size() && k.substr(k.size() - kSuffix.size()) == kSuffix;
}

// One body being walked: the compilation unit, a namespace body or a file-scoped namespace.
struct WalkFrame {
  Members children;
  size_t next = 0;
  std::string scope;
  std::string ns;  // the enclosing namespace's qname; nested namespaces join it
  NodeId container = 0;
  bool root = false;
  bool file_scoped = false;
  uint64_t top_scoped = 0;
  uint64_t file_local_kept = 0;
};

// Mints the namespace and returns the frame that walks its members, or none without a name.
std::optional<WalkFrame> namespace_declaration(TSNode node, const Siblings& at,
                                               std::string_view enclosing_ns, NodeId container,
                                               ParseState& st) {
  const bool loose = ts_node_is_error(node);
  TSNode name = loose ? TSNode{} : st.field(node, st.g->f.name);
  if (loose) {
    // The name is the first named child; the members follow it in the same node.
    each_named_child(st, node, [&](TSNode c) {
      if (is_null(name)) name = c;
    });
    if (!st.is(name, Kind::Identifier) && !st.is(name, Kind::QualifiedName)) return std::nullopt;
  }
  if (is_null(name)) return std::nullopt;
  std::string own = dots_to_colons(st.text(name));
  std::string qname = enclosing_ns.empty() ? own : fmt::format("{}::{}", enclosing_ns, own);
  size_t sep = qname.rfind("::");
  std::string_view short_name =
      sep == std::string::npos ? std::string_view(qname) : std::string_view(qname).substr(sep + 2);
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::PACKAGE, short_name, qname, container,
                       member_cells(node, at, st));
  add_edge(st.out, container, id, graph::EdgeCategory::CONTAINS);
  WalkFrame f;
  f.scope = qname;
  f.ns = qname;
  f.container = id;
  if (loose) {
    f.children = members_with_sites(st, node, std::vector<TSNode>(at.before.begin(), at.before.end()));
  } else if (st.is(node, Kind::FileScopedNamespaceDeclaration)) {
    f.children = members_with_sites(st, node, std::vector<TSNode>(at.before.begin(), at.before.end()));
  } else {
    TSNode body = st.field(node, st.g->f.body);
    if (!is_null(body))
      f.children = members_with_sites(st, body, named_children_before(st, node, body));
  }
  return f;
}

void finish_frame(const WalkFrame& f, ParseState& st) {
  if (!f.root || f.top_scoped == 0 || !qname_debug_enabled()) return;
  log_line(st, fmt::format("[qname] csharp: {} top-level types scoped to {} ({}, {} file-local kept) "
                       "file={}\n",
                       f.top_scoped, f.scope, f.file_scoped ? "file-scoped namespace" : "directory",
                       f.file_local_kept, st.path));
}

void print_counts(ParseState& st) {
  if (st.namespace_usings > 0 && debug_enabled()) {
    log_line(st, fmt::format("[csharp-using] {} block-namespace usings bound to the file module {} "
                         "file={}\n",
                         st.namespace_usings, st.module, st.path));
  }
  if (st.file_local_in_namespaces > 0 && qname_debug_enabled()) {
    log_line(st, fmt::format("[qname] csharp-file-local: {} file-local types in block namespaces "
                         "scoped to {} file={}\n",
                         st.file_local_in_namespaces, st.module, st.path));
  }
  if (st.minimal_api_routes > 0) {
    log_line(st, fmt::format("[csharp-minimal-api] {} top-level Map* routes in {}\n",
                         st.minimal_api_routes, st.path));
  }
  uint64_t http = st.refit_endpoints + st.httpclient_endpoints;
  if (http > 0) {
    log_line(st, fmt::format("[csharp-http-client] {} endpoints (refit={} httpclient={}) in {}\n", http,
                         st.refit_endpoints, st.httpclient_endpoints, st.path));
  }
  if (st.efcore_contexts > 0) {
    uint64_t cells = st.table_from_to_table + st.table_from_attribute + st.table_from_dbset +
                     st.table_from_type;
    log_line(st, fmt::format("[orm-efcore] contexts={} entities={} table_cells={} (to_table={} "
                         "table_attr={} dbset_name={} type_name={}) in {}\n",
                         st.efcore_contexts, st.efcore_entities, cells, st.table_from_to_table,
                         st.table_from_attribute, st.table_from_dbset, st.table_from_type,
                         st.path));
  }
  if (st.table_from_configuration > 0)
    log_line(st, fmt::format("[orm-efcore] configurations={} in {}\n", st.table_from_configuration, st.path));
}

}  // namespace

void log_line(ParseState& st, std::string line) { report_line(st.out, std::move(line)); }

bool qname_debug_enabled() {
  static const bool on = switch_on("VESK_QNAME_DEBUG");
  return on;
}

bool debug_enabled() {
  static const bool on = switch_on("VESK_CSHARP_DEBUG");
  return on;
}

void walk_declarations(TSNode node, std::string_view scope, NodeId container, ParseState& st) {
  // Namespaces nest without bound in generated code: one frame per open body, not per call.
  std::vector<WalkFrame> stack;
  {
    WalkFrame f;
    f.root = st.is(node, Kind::CompilationUnit);
    if (f.root) {
      size_t sep = st.module.rfind("::");
      f.scope = sep == std::string::npos ? std::string() : st.module.substr(0, sep);
    } else {
      f.scope = std::string(scope);
    }
    f.container = container;
    // A compilation unit has no siblings; any other start is a body whose are unknown here.
    f.children = members_with_sites(
        st, node, f.root ? std::optional<std::vector<TSNode>>(std::in_place) : std::nullopt);
    stack.push_back(std::move(f));
  }
  while (!stack.empty()) {
    WalkFrame& f = stack.back();
    if (f.next == f.children.size()) {
      finish_frame(f, st);
      stack.pop_back();
      continue;
    }
    size_t at = f.next++;
    TSNode c = f.children.nodes[at];
    Kind k = st.kind(c);
    switch (k) {
      case Kind::UsingDirective:
        if (!f.root) ++st.namespace_usings;
        read_using(c, st);
        break;
      case Kind::GlobalStatement:
        st.minimal_api_routes += minimal_api_routes(c, st.module_id, st);
        break;
      case Kind::NamespaceDeclaration:
      case Kind::FileScopedNamespaceDeclaration: {
        if (stack.size() > kMaxDeclarationDepth) break;
        auto inner = namespace_declaration(c, f.children.siblings(at), f.ns, f.container, st);
        if (!inner) break;
        if (k == Kind::FileScopedNamespaceDeclaration && f.root) {
          f.scope = inner->scope;
          f.ns = inner->ns;
          f.file_scoped = true;
        }
        stack.push_back(std::move(*inner));  // invalidates f
        break;
      }
      default:
        if (opens_namespace(c)) {
          if (stack.size() > kMaxDeclarationDepth) break;
          auto inner = namespace_declaration(c, f.children.siblings(at), f.ns, f.container, st);
          if (inner) stack.push_back(std::move(*inner));  // invalidates f
        } else if (is_type_declaration_kind(k)) {
          bool file_local = has_file_modifier(c, st);
          std::string_view type_scope = file_local ? std::string_view(st.module) : f.scope;
          if (type_declaration(c, f.children.siblings(at), type_scope, f.container, st)) {
            if (f.root) {
              ++(file_local ? f.file_local_kept : f.top_scoped);
            } else if (file_local) {
              ++st.file_local_in_namespaces;
            }
          }
        } else if (f.root && k == Kind::Other && is_statement_kind(c)) {
          // A top-level statement under #if is still a top-level statement.
          st.minimal_api_routes += minimal_api_routes(c, st.module_id, st);
        }
        break;
    }
  }
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  const TSLanguage* lang = tree_sitter_c_sharp();
  uint32_t abi = ts_language_abi_version(lang);
  if (abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION) {
    return std::unexpected(language_init_error(
        fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}", abi,
                    TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION)));
  }
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, lang);
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  // C# reads every space separator as a blank and the grammar only a few of them: the tree is
  // built over a copy with the rest as plain spaces, and every text is still cut from `source`.
  const std::optional<std::string> spaced = spaced_separators(source);
  auto tree = parse_source(*parser, spaced ? std::string_view(*spaced) : source, budget);
  if (!tree) return std::unexpected(tree.error());

  ParseState st;
  st.source = source;
  st.source_text = source_buffer(source, scratch);
  st.path = path;
  st.position_head = position_json_head(path);
  st.module = std::string(module_qname);
  st.repo = repo;
  st.source_is_utf8 = is_valid_utf8(source);
  st.g = &grammar();
  st.root = ts_tree_root_node(tree->get());

  size_t sep = module_qname.rfind("::");
  std::string_view short_name =
      sep == std::string_view::npos ? module_qname : module_qname.substr(sep + 2);
  st.module_id = add_node(st.out, repo, graph::NodeKind::MODULE, short_name, module_qname,
                          std::nullopt,
                          {code_cell(st.root, source, st.source_text), position_cell(st.root, path)});

  walk_declarations(st.root, st.module, st.module_id, st);
  print_counts(st);
  // Call sites are a file's largest record and nothing appends to them after the parse; every
  // file's list is held until the repository is bound, so its growth slack (up to half of the
  // list) would be too.
  st.out.calls.shrink_to_fit();
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::csharp
