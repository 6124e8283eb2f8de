// The C/C++ parse entry: dialect, grammar choice (a header is parsed as C++ and, only when
// that tree holds errors, as C too), the MODULE node, the walk and the debug lines.
#include <fmt/format.h>

#include <algorithm>

#include "c_cpp.hpp"
#include "vesk/parsers/code/c_cpp/language.hpp"
#include "vesk/parsers/code/c_cpp/parse_file.hpp"
#include "vesk/parsers/code/debug_switch.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/one_branch.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of the last component; none for a name without a dot or a dot-file.
std::optional<std::string_view> extension_of(std::string_view path) {
  std::string_view name = file_name_of(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view path) {
  std::string_view name = file_name_of(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Invalid bytes become U+FFFD, one per byte.
std::string cc_lossy_utf8(std::string_view s) {
  if (vesk::text::valid_utf8(s)) return std::string(s);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const int32_t cp = vesk::text::next_char(s, i);
    vesk::text::append_utf8(out, cp < 0 ? 0xFFFDu : static_cast<uint32_t>(cp));
  }
  return out;
}

// Error bytes of a tree: an ERROR node counts its span (nothing inside it again), a MISSING
// node 1; subtrees without errors are not entered.
uint64_t error_bytes(TSNode root) {
  uint64_t total = 0;
  TSTreeCursor cur = ts_tree_cursor_new(root);
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(&cur);
    bool descend = false;
    if (ts_node_is_error(n)) {
      const uint32_t a = ts_node_start_byte(n), b = ts_node_end_byte(n);
      total += b > a ? b - a : 0;
    } else {
      if (ts_node_is_missing(n)) total += 1;
      descend = ts_node_has_error(n);
    }
    if (descend && ts_tree_cursor_goto_first_child(&cur)) continue;
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cur)) {
        moved = true;
      } else if (!ts_tree_cursor_goto_parent(&cur)) {
        ts_tree_cursor_delete(&cur);
        return total;
      }
    }
  }
}

// Whether a C++ tree holds a declaration only C++ has: a namespace, a template or a class with
// a name and a body. The C grammar reads such a header as something else, and every class,
// member and template of it is lost, however few error bytes that reading leaves: a header
// whose include guard the C++ grammar could not close holds the whole file in one ERROR and
// counts all of it. Looked for through errors and preprocessor and linkage blocks only, where
// declarations stand.
bool holds_cpp_declaration(TSNode root) {
  std::vector<TSNode> pending{root};
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    const std::string_view k = ts_node_type(n);
    if (k == "namespace_definition" || k == "template_declaration") return true;
    if (k == "class_specifier" && !ts_node_is_null(ts_node_child_by_field_name(n, "name", 4)) &&
        !ts_node_is_null(ts_node_child_by_field_name(n, "body", 4)))
      return true;
    const bool container = ts_node_is_error(n) || ts_node_has_error(n) || k == "translation_unit" ||
                           k.starts_with("preproc_") || k == "linkage_specification" ||
                           k == "declaration_list";
    if (!container) continue;
    // Through a cursor: reading the children by index costs the index each, which an ERROR
    // of thousands of children makes quadratic.
    const size_t at = pending.size();
    for_each_child(n, [&](TSNode c, TSFieldId) {
      if (ts_node_is_named(c)) pending.push_back(c);
    });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
  }
  return false;
}

std::string summary_line(const QnameCounters& c, std::string_view path) {
  return fmt::format(
      "[qname] c_cpp: {} header types scoped ({} namespace, {} directory), {} file-local types "
      "kept, {} out-of-line members ({} bound in-file, {} provisional) nested={} templates={} "
      "unions={} anon_ns={} extern_c={} prototypes={} usings={} file={}",
      c.ns_scoped + c.dir_scoped, c.ns_scoped, c.dir_scoped, c.file_local,
      c.bound_in_file + c.provisional, c.bound_in_file, c.provisional, c.nested, c.templates,
      c.unions, c.anon_ns, c.extern_c, c.prototypes, c.usings, path);
}

bool any_counted(const QnameCounters& c) {
  return (c.ns_scoped | c.dir_scoped | c.file_local | c.bound_in_file | c.provisional | c.nested |
          c.templates | c.unions | c.anon_ns | c.extern_c | c.prototypes | c.usings) != 0;
}

}  // namespace

CppFields fields_of(const TSLanguage* l) {
  CppFields f;
  f.name = field_id(l, "name");
  f.body = field_id(l, "body");
  f.declarator = field_id(l, "declarator");
  f.type = field_id(l, "type");
  f.value = field_id(l, "value");
  f.parameters = field_id(l, "parameters");
  f.path = field_id(l, "path");
  f.condition = field_id(l, "condition");
  f.alternative = field_id(l, "alternative");
  f.function = field_id(l, "function");
  f.argument = field_id(l, "argument");
  f.field = field_id(l, "field");
  f.arguments = field_id(l, "arguments");
  return f;
}

const std::vector<CppKind>& cpp_kinds(const TSLanguage* l) {
  struct Row {
    std::string_view name;
    CppKind kind;
  };
  static constexpr Row kRows[] = {
      {"call_expression", CppKind::CallExpression},
      {"declaration", CppKind::Declaration},
      {"for_range_loop", CppKind::ForRangeLoop},
      {"catch_clause", CppKind::CatchClause},
      {"using_declaration", CppKind::UsingDeclaration},
      {"lambda_expression", CppKind::LambdaExpression},
      {"function_definition", CppKind::FunctionDefinition},
      {"string_literal", CppKind::Literal},
      {"raw_string_literal", CppKind::Literal},
      {"char_literal", CppKind::Literal},
      {"concatenated_string", CppKind::Literal},
      {"namespace_alias_definition", CppKind::NamespaceAlias},
  };
  static const std::vector<CppKind> c = symbol_kind_table(tree_sitter_c(), kRows, CppKind::Other);
  static const std::vector<CppKind> cpp = symbol_kind_table(tree_sitter_cpp(), kRows, CppKind::Other);
  return l == tree_sitter_c() ? c : cpp;
}

CDialect dialect_from_path(std::string_view path) {
  auto ext = extension_of(path);
  if (!ext) return CDialect::Header;
  if (*ext == "c") return CDialect::C;
  for (std::string_view e : {"cpp", "cxx", "hpp", "hxx", "inl", "ipp", "tpp", "cc", "hh"})
    if (*ext == e) return CDialect::Cpp;
  return CDialect::Header;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_path, CDialect dialect, graph::RepoId repo,
                       ParseScratch* scratch) {
  const TSLanguage* c_lang = tree_sitter_c();
  const TSLanguage* cpp_lang = tree_sitter_cpp();
  // The dispatcher gates one grammar; both are checked here.
  if (auto ok = check_grammar_abi(c_lang); !ok) return std::unexpected(ok.error());
  if (auto ok = check_grammar_abi(cpp_lang); !ok) return std::unexpected(ok.error());
  ParseScratch own;
  ParseScratch& sc = scratch ? *scratch : own;
  const ParseBudget budget = file_parse_budget(source.size());
  // The grammar reads the source with each conditional group it cannot read whole reduced to
  // one branch and the macros it misreads blanked; texts come from `source`.
  std::optional<std::string> one_branch;
  const std::vector<std::pair<size_t, size_t>> other_branches = blank_other_branches(
      source, ConditionalSyntax::C, one_branch,
      dialect == CDialect::Header ? std::nullopt : std::optional<bool>(dialect == CDialect::Cpp));
  const std::string_view branch_text = one_branch ? std::string_view(*one_branch) : source;
  std::optional<std::string> blanked = without_misread_macros(branch_text);
  std::vector<NamespaceEvent> namespace_events =
      namespace_macro_uses(branch_text, blanked, scratch ? scratch->namespace_macros : nullptr);
  const std::string_view grammar_text = blanked ? std::string_view(*blanked) : branch_text;
  auto parse_as = [&](const TSLanguage* lang) -> std::expected<TreePtr, ParseError> {
    auto parser = scratch_parser(sc, lang);
    if (!parser) return std::unexpected(parser.error());
    return parse_source(*parser, grammar_text, budget);
  };

  auto tree = parse_as(dialect == CDialect::C ? c_lang : cpp_lang);
  if (!tree) return std::unexpected(tree.error());
  const TSLanguage* used = dialect == CDialect::C ? c_lang : cpp_lang;
  std::optional<std::string> header_line;
  if (dialect == CDialect::Header) {
    TSNode cpp_root = ts_tree_root_node(tree->get());
    uint64_t cpp_errors = 0;
    std::optional<uint64_t> c_errors;
    if (ts_node_has_error(cpp_root)) cpp_errors = error_bytes(cpp_root);
    if (ts_node_has_error(cpp_root) && !holds_cpp_declaration(cpp_root)) {
      auto c_tree = parse_as(c_lang);
      if (!c_tree) return std::unexpected(c_tree.error());
      c_errors = error_bytes(ts_tree_root_node(c_tree->get()));
      if (*c_errors < cpp_errors) {
        *tree = std::move(*c_tree);
        used = c_lang;
      }
    }
    if (qname_debug_enabled())
      header_line = fmt::format(
          "[qname] c_cpp: header parsed as {} (cpp_error_bytes={}, c_error_bytes={}) file={}",
          used == c_lang ? "c" : "cpp", cpp_errors,
          c_errors ? fmt::format("{}", *c_errors) : std::string("-"), path);
  }
  TSNode root = ts_tree_root_node(tree->get());

  CppParseState st;
  st.source = source;
  st.path = path;
  st.repo = repo;
  st.text = source_buffer(source, scratch);
  st.f = fields_of(used);
  st.kinds = &cpp_kinds(used);
  st.module_path = std::string(module_path);
  if (size_t sep = module_path.rfind("::"); sep != std::string_view::npos)
    st.dir_prefix = std::string(module_path.substr(0, sep));
  auto ext = extension_of(path);
  st.is_header = false;
  if (ext)
    for (std::string_view e : {"h", "hh", "hpp", "hxx", "inl", "ipp", "tpp"})
      st.is_header = st.is_header || *ext == e;
  st.module_id = graph::node_id(repo, graph::NodeKind::MODULE, module_path);
  st.out.nodes.push_back(graph::Node{st.module_id, repo, graph::Confidence::Strong,
                                     {code_cell(root, source, st.text), position_cell(root, path)}});
  st.node_index.emplace(st.module_id, 0);
  std::string_view stem = stem_of(path);
  std::string stem_text = cc_lossy_utf8(stem);
  if (stem.empty()) {
    const size_t sep = module_path.rfind("::");
    stem_text = std::string(sep == std::string_view::npos ? module_path : module_path.substr(sep + 2));
  }
  graph::define(st.out.nav, st.module_id, stem_text, module_path, graph::NodeKind::MODULE, std::nullopt);

  // Lists an error swallowed are parsed again with the grammar the tree came from, within
  // the file's one budget, at most twice the file's bytes in all.
  st.reparse.text = grammar_text;
  st.namespace_events = std::move(namespace_events);
  auto reparser = scratch_parser(sc, used);
  if (reparser) {
    st.reparse.parser = *reparser;
    st.reparse.budget = &budget;
    st.reparse.bytes_left = 2 * static_cast<uint64_t>(source.size());
  }
  walk_translation_unit(root, CppScope{st.module_path, {}, st.module_id, false, false, 0}, st);
  if (st.reparse.failed) return std::unexpected(*st.reparse.failed);
  if (st.reparse.runs > 0)
    report_line(st.out, fmt::format("[cpp-resume] runs={} segments={} file={}", st.reparse.runs,
                                    st.reparse.segments, path));
  report_other_branches(st.out, source, other_branches, ConditionalSyntax::C, path, "cpp-one-branch", "cpp");
  for (const auto& [first, last] : unread_lines(st)) st.out.unread.push_back({first, last});

  report_deep_scopes(st.out, "cpp", st.deep_scopes, path);
  if (header_line) report_line(st.out, std::move(*header_line));
  if (qname_debug_enabled() && any_counted(st.counters))
    report_line(st.out, summary_line(st.counters, path));
  return std::move(st.out);
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_path, graph::RepoId repo, ParseScratch* scratch) {
  return parse_file(source, path, module_path, dialect_from_path(path), repo, scratch);
}

}  // namespace vesk::parsers::code::c_cpp
