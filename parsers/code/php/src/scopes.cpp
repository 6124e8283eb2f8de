// Namespace scopes and their use maps, use clauses and the imports they give, the file's
// own declared types, and class-name resolution against a scope.
#include <algorithm>

#include "state.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

// Records which namespace covers which bytes of the file and what its use clauses import, then
// resolves class names from that. scope_pass must run before scope_at and resolve_class_name can
// give useful answers, and it expects st.scopes to hold the global record at index 0.
// own_types_pass must run before use_declaration, which consults st.own_types to hold back some
// imports. Scope names and use paths keep their backslashes, while declared types and import
// modules use "::", so convert before comparing the two.
std::string_view strip_backslashes(std::string_view s) {
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  return s;
}

UseKind kind_of_type(TSNode type, UseKind otherwise) {
  if (!present(type)) return otherwise;
  std::string_view k = ts_node_type(type);
  if (k == "const") return UseKind::Const;
  if (k == "function") return UseKind::Function;
  return otherwise;
}

std::optional<UseClause> use_clause(TSNode clause, std::string_view prefix, UseKind inherited,
                                    std::string_view src) {
  UseClause out;
  // The clause's own keyword wins over the declaration's: in use App\{function f, B}, f is a
  // Function and B inherits Class.
  out.kind = kind_of_type(field(clause, "type"), inherited);
  TSNode alias = field(clause, "alias");
  if (present(alias)) out.alias = std::string(trim_ws(text(alias, src)));
  TSNode name{};
  for (TSNode c : named_children(clause)) {
    std::string_view k = kind(c);
    // The alias can be a name node too, so it is excluded by identity; otherwise it could be taken
    // for the imported path.
    if ((k == "name" || k == "qualified_name") && !(present(alias) && ts_node_eq(c, alias))) {
      name = c;
      break;
    }
  }
  if (!present(name)) return std::nullopt;
  std::string_view rest = strip_backslashes(trim_ws(text(name, src)));
  // Group members are joined to the group's prefix: App\Models and User give App\Models\User.
  if (!prefix.empty()) {
    out.path = std::string(prefix) + "\\" + std::string(rest);
  } else {
    if (rest.empty()) return std::nullopt;
    out.path = std::string(rest);
  }
  return out;
}

void collect_scope_item(TSNode n, size_t scope, std::vector<std::pair<TSNode, size_t>>& classes,
                        PhpParseState& st) {
  std::string_view k = kind(n);
  if (k == "class_declaration") {
    classes.emplace_back(n, scope);
  } else if (k == "namespace_use_declaration") {
    for (UseClause& c : use_declaration_clauses(n, st.src)) {
      // PHP keeps function and constant imports apart from class imports, so letting them in here
      // would make class names resolve to them.
      if (c.kind != UseKind::Class) continue;
      // Without an alias the last segment is the key: use App\Models\User stores user, and with
      // "as U" it stores u. A repeated key overwrites the earlier path.
      std::string key = c.alias ? *c.alias : std::string(after_last_backslash(c.path));
      if (key.empty()) continue;
      st.scopes[scope].uses[ascii_lower(key)] = c.path;
    }
  }
}

std::optional<graph::ImportStmt> use_import(const PhpParseState& st, const UseClause& c,
                                            uint32_t line) {
  size_t cut = c.path.rfind('\\');
  std::string module = cut == std::string::npos ? std::string()
                                                : namespace_to_qname(c.path.substr(0, cut));
  std::string name = cut == std::string::npos ? c.path : c.path.substr(cut + 1);
  if (c.kind == UseKind::Class) {
    // A class import is withheld when the file declares a type of that name in another namespace.
    // With Foo::User declared here, use App\Models\User gives nothing, since App::Models differs
    // from Foo. The check covers the whole file, not just the namespace the clause stands in.
    for (const DeclaredType& t : st.own_types)
      if (eq_ascii_ci(t.name, name) && !eq_ascii_ci(t.ns, module)) return std::nullopt;
  }
  graph::ImportTarget target;
  if (!module.empty()) {
    target = graph::ImportSymbol{std::move(module), std::move(name), c.alias, 0};
  } else {
    // A path without a backslash, such as DateTime, has no module part and is imported as a whole.
    target = graph::ImportModule{c.path, c.alias};
  }
  return graph::ImportStmt{std::string(st.module), std::move(target), line};
}

// The caller passes ns already in "::" form, which use_import relies on when it compares
// namespaces.
void collect_declared_type(TSNode n, std::string_view ns, PhpParseState& st) {
  std::string_view k = kind(n);
  if (k != "class_declaration" && k != "trait_declaration" && k != "interface_declaration" &&
      k != "enum_declaration")
    return;
  TSNode name = field(n, "name");
  if (!present(name)) return;
  st.own_types.push_back({std::string(ns), std::string(trim_ws(text(name, st.src)))});
}

bool is_guard(std::string_view k) {
  return k == "if_statement" || k == "else_if_clause" || k == "else_clause" ||
         k == "compound_statement" || k == "colon_block";
}

}  // namespace

std::vector<TSNode> level_statements(TSNode container) {
  std::vector<TSNode> out, pending = named_children_through_errors(container);
  // pending is a stack read from the back, so it is reversed to hand out statements in source
  // order.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    if (!is_guard(kind(n))) {
      out.push_back(n);
      continue;
    }
    // A branch's statements are the level's own, in source order; its condition is not.
    const TSFieldId condition = field_id(ts_node_language(n), "condition");
    std::vector<TSNode> run;
    for_each_child(n, [&](TSNode c, TSFieldId fid) {
      if (ts_node_is_named(c) && fid != condition) run.push_back(c);
    });
    run = read_through_errors(std::move(run));
    // Pushed in reverse, a guard's statements come out before the siblings after it: if {A; B}
    // followed by C gives A, B, C. Nested guards unfold the same way, without recursion.
    pending.insert(pending.end(), run.rbegin(), run.rend());
  }
  return out;
}

// A leading backslash would become a leading "::", so callers strip it first. The extra reserve
// covers eight separators, each growing by one byte.
std::string namespace_to_qname(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '\\') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<UseClause> use_declaration_clauses(TSNode decl, std::string_view src) {
  std::vector<UseClause> out;
  // A syntax error anywhere in the declaration drops all its clauses, from both the use maps and
  // the imports.
  if (ts_node_has_error(decl)) return out;
  UseKind kind_all = kind_of_type(field(decl, "type"), UseKind::Class);
  std::string prefix;
  if (auto ns = child_of_kind(decl, "namespace_name"))
    prefix = std::string(strip_backslashes(trim_ws(text(*ns, src))));
  for (TSNode c : named_children(decl)) {
    std::string_view k = kind(c);
    if (k == "namespace_use_clause") {
      if (auto u = use_clause(c, {}, kind_all, src)) out.push_back(std::move(*u));
    } else if (k == "namespace_use_group") {
      for (TSNode g : named_children(c)) {
        if (kind(g) != "namespace_use_clause") continue;
        if (auto u = use_clause(g, prefix, kind_all, src)) out.push_back(std::move(*u));
      }
    }
  }
  return out;
}

std::vector<std::pair<TSNode, size_t>> scope_pass(TSNode root, PhpParseState& st) {
  std::vector<std::pair<TSNode, size_t>> classes;
  size_t current = 0;
  for (TSNode c : level_statements(root)) {
    if (kind(c) != "namespace_definition") {
      collect_scope_item(c, current, classes, st);
      continue;
    }
    TSNode name = field(c, "name");
    std::string ns = present(name) ? std::string(trim_ws(text(name, st.src))) : std::string();
    TSNode body = field(c, "body");
    if (present(body)) {
      // A braced namespace covers just its body's bytes and leaves current alone, so statements
      // after it do not fall into it.
      st.scopes.push_back({ns, {}, {}, ts_node_start_byte(body), ts_node_end_byte(body)});
      const size_t index = st.scopes.size() - 1;
      for (TSNode m : level_statements(body)) collect_scope_item(m, index, classes, st);
    } else {
      // An unbraced namespace runs until the next one starts: A at byte 6 and B at byte 200 give
      // [6, 200) and [200, end). Record 0 is never shortened, as it is the fallback for bytes
      // outside the others.
      if (current != 0) st.scopes[current].end = ts_node_start_byte(c);
      st.scopes.push_back({ns, {}, {}, ts_node_start_byte(c), kScopeEnd});
      current = st.scopes.size() - 1;
    }
  }
  return classes;
}

// Tracks namespaces as scope_pass does but writes only st.own_types, so it does not depend on the
// scope records.
void own_types_pass(TSNode root, PhpParseState& st) {
  std::string current;
  for (TSNode c : level_statements(root)) {
    if (kind(c) != "namespace_definition") {
      collect_declared_type(c, current, st);
      continue;
    }
    TSNode name = field(c, "name");
    std::string ns = present(name)
                         ? namespace_to_qname(strip_backslashes(trim_ws(text(name, st.src))))
                         : std::string();
    TSNode body = field(c, "body");
    if (present(body)) {
      for (TSNode m : level_statements(body)) collect_declared_type(m, ns, st);
    } else {
      current = std::move(ns);
    }
  }
}

void use_declaration(TSNode decl, TSNode walked, PhpParseState& st) {
  if (kind(walked) != "program") ++st.braced_uses;
  const uint32_t line = row(decl);
  std::vector<UseClause> clauses = use_declaration_clauses(decl, st.src);
  uint64_t candidates = 0, made = 0;
  for (const UseClause& c : clauses) {
    // Constants produce no import and must not be counted as candidates, or they would show up as
    // shadowed below.
    if (c.kind == UseKind::Const) continue;
    ++candidates;
    if (auto imp = use_import(st, c, line)) {
      st.out.imports.push_back(std::move(*imp));
      ++made;
    }
  }
  // Three class clauses of which one is withheld by use_import add 1.
  if (candidates > made) st.shadowed_uses += candidates - made;
}

std::string resolve_class_name(const NamespaceScope& scope, std::string_view name) {
  std::string_view t = trim_ws(name);
  if (t.starts_with('\\')) return std::string(t.substr(1));
  auto in_namespace = [&](std::string_view rest) {
    if (scope.name.empty()) return std::string(rest);
    return scope.name + "\\" + std::string(rest);
  };
  if (t.size() >= 10 && t.starts_with("namespace\\")) return in_namespace(t.substr(10));
  size_t cut = t.find('\\');
  std::string_view first = cut == std::string_view::npos ? t : t.substr(0, cut);
  if (auto it = scope.uses.find(ascii_lower(first)); it != scope.uses.end()) {
    if (cut == std::string_view::npos) return it->second;
    return it->second + "\\" + std::string(t.substr(cut + 1));
  }
  return in_namespace(t);
}

size_t scope_at(const PhpParseState& st, uint64_t offset) {
  // Searched from the last record back, because record 0 can span the whole file and would hide
  // the namespaces inside it. An offset no record holds also gives 0.
  for (size_t i = st.scopes.size(); i-- > 0;) {
    const NamespaceScope& s = st.scopes[i];
    if (s.start <= offset && offset < s.end) return i;
  }
  return 0;
}

// Only A to Z change, whatever the locale, so the bytes of UTF-8 names stay intact. Keys of uses
// and models must go through this before a lookup.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool eq_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The result is a view into s and lives no longer than its buffer. A trailing backslash gives an
// empty view.
std::string_view after_last_backslash(std::string_view s) {
  size_t cut = s.rfind('\\');
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

uint32_t line_of(PhpParseState& st, size_t offset) {
  // The table is built once per parse, so src must not change afterwards.
  if (st.line_starts.empty()) {
    st.line_starts.push_back(0);
    for (size_t i = 0; i < st.src.size(); ++i)
      if (st.src[i] == '\n') st.line_starts.push_back(static_cast<uint32_t>(i + 1));
  }
  // Finds the first line start beyond the offset and steps back one. For "a\nb" the starts are 0
  // and 2: offset 1, the newline itself, is row 0 and offset 2 is row 1. The leading 0 entry keeps
  // the result from going below zero.
  auto it = std::upper_bound(st.line_starts.begin(), st.line_starts.end(), offset);
  return static_cast<uint32_t>(it - st.line_starts.begin() - 1);
}

}  // namespace vesk::parsers::code::php
