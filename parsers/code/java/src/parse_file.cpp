// The Java parse entry: module node, imports, the walk over top-level types, member
// references resolved once the file is walked, and routes registered as calls found by a
// scan of the whole text.
#include "vesk/parsers/code/java/parse_file.hpp"

#include <array>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/debug_switch.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "vesk/parsers/code/java/language.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {


// Records one import and notes what it says about HTTP libraries. "import static com.x.Color.RED;"
// becomes the symbol RED of module com::x::Color, and static_imports maps "RED" to "com.x.Color".
void read_import(TSNode decl, std::string_view src, std::string_view module, JavaWalk& walk) {
  std::string_view n = trim_ws(text(decl, src));
  while (n.starts_with("import ")) n.remove_prefix(7);
  // Must be read before the next loop strips the word from the text.
  const bool is_static = n.starts_with("static ");
  while (n.starts_with("static ")) n.remove_prefix(7);
  while (n.ends_with(';')) n.remove_suffix(1);
  n = trim_ws(n);
  // Each flag stays set once one import matches. The prefixes end in a dot, so a package whose
  // name merely begins alike does not match.
  walk.imports_jdk_http = walk.imports_jdk_http || n.starts_with("java.net.http.");
  walk.imports_okhttp = walk.imports_okhttp || n.starts_with("okhttp3.");
  walk.imports_apache_http = walk.imports_apache_http || n.starts_with("org.apache.http.") ||
                             n.starts_with("org.apache.hc.");
  walk.imports_retrofit = walk.imports_retrofit || n.starts_with("retrofit2.http.");
  walk.imports_feign = walk.imports_feign || n.starts_with("feign.");
  auto colons = [](std::string_view s) {
    std::string out;
    // Each dot grows by one character when it becomes "::", so the extra 8 cover names with up to
    // eight dots without another allocation.
    out.reserve(s.size() + 8);
    for (char c : s) {
      if (c == '.')
        out += "::";
      else
        out += c;
    }
    return out;
  };
  if (n.ends_with(".*")) {
    n.remove_suffix(2);
    graph::ImportModule on_demand{colons(n), std::nullopt};
    // "com.x.*" brings in the types of a package, whereas "static com.x.Color.*" brings in members
    // of one type and is therefore not marked on demand. Neither form names a symbol, so
    // static_imports gets no entry.
    on_demand.on_demand = !is_static;
    walk.out.imports.push_back(graph::ImportStmt{std::string(module), std::move(on_demand), row(decl)});
    return;
  }
  size_t dot = n.rfind('.');
  // A name without a dot has no module part to split off and is not recorded.
  if (dot == std::string_view::npos) return;
  // Java lets several classes supply the same static name, so each name keeps a set of owners.
  if (is_static) walk.static_imports[std::string(n.substr(dot + 1))].emplace(n.substr(0, dot));
  walk.out.imports.push_back(graph::ImportStmt{
      std::string(module),
      graph::ImportSymbol{colons(n.substr(0, dot)), std::string(n.substr(dot + 1)), std::nullopt, 0},
      row(decl)});
}

// A Java file sees the types of its own package without an import: `package com.x;` is
// recorded on the module, and call binding looks names up in that package.
void read_package(TSNode decl, std::string_view src, NodeId module_id, JavaWalk& walk) {
  // The name is the identifier child; annotations of a package-info file come before it.
  std::string_view n;
  for (uint32_t i = 0, count = ts_node_named_child_count(decl); i < count; ++i) {
    TSNode c = ts_node_named_child(decl, i);
    std::string_view k = kind(c);
    if (k == "scoped_identifier" || k == "identifier") {
      n = trim_ws(text(c, src));
      break;
    }
  }
  // Without a name there is nothing to look up, so no package fact is written.
  if (n.empty()) return;
  std::string ns;
  ns.reserve(n.size() + 8);
  for (char c : n) {
    if (c == '.') {
      // The language permits white space between the parts of the name, so "com . x" also has to
      // end up as com::x.
      ns += "::";
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      ns += c;
    }
  }
  graph::add_nav_fact(walk.out.nav, module_id, graph::FactPackage{std::move(ns)});
}

// Totals for the enum report line: uses counts the edges emitted, refs the references left
// unresolved.
struct MemberCounts {
  uint64_t uses = 0, refs = 0;
};

// Settles the member references gathered during the walk. It has to run after all types and
// imports are read, because a method may name an enum that is declared further down the file.
MemberCounts resolve_member_refs(NodeId module_id, JavaWalk& walk) {
  MemberCounts counts;
  // The set holds views of strings owned by walk.out.imports, so that list must not change while
  // the set is in use. The loop below appends to other lists only.
  std::set<std::string_view> imported;
  for (const graph::ImportStmt& s : walk.out.imports)
    if (const auto* sym = std::get_if<graph::ImportSymbol>(&s.target)) imported.insert(sym->name);
  // A method that names Color.RED three times gets one USES edge.
  std::set<std::pair<NodeId, NodeId>> emitted;
  // Yields nothing when the enum or the constant is unknown, so a name such as valueOf after an
  // enum qualifier produces no edge.
  auto constant = [&](const std::string& enum_qname, const std::string& name) -> std::optional<NodeId> {
    auto e = walk.enum_constants.find(enum_qname);
    if (e == walk.enum_constants.end()) return std::nullopt;
    auto c = e->second.find(name);
    if (c == e->second.end()) return std::nullopt;
    return c->second;
  };
  for (MemberRef& ref : walk.pending_member_refs) {
    std::optional<NodeId> target;
    if (ref.qualifier) {
      auto it = walk.enum_qnames.find(*ref.qualifier);
      if (it != walk.enum_qnames.end()) {
        // An enum of this file by that name: it wins over any import, and two of them are
        // ambiguous.
        if (it->second.size() == 1) target = constant(it->second.front(), ref.name);
      } else if (imported.contains(*ref.qualifier)) {
        // The type is imported, so its members are not known here; the qualifier and name are kept
        // for later binding. Unlike the edges, these are not checked for repeats.
        walk.out.unresolved.push_back(graph::UnresolvedRef{
            ref.from, module_id, graph::QAttribute{*ref.qualifier, ref.name},
            graph::EdgeCategory::USES, ref.line});
        ++counts.refs;
      }
    } else if (ref.enclosing_enum) {
      // An unqualified name is tried against the enum it stands in and nowhere else.
      target = constant(*ref.enclosing_enum, ref.name);
    }
    // The test for a target comes first, so the dereference is valid and the pair is stored only
    // for a real edge.
    if (target && emitted.emplace(ref.from, *target).second) {
      add_edge(walk.out, ref.from, *target, graph::EdgeCategory::USES);
      ++counts.uses;
    }
  }
  return counts;
}

// Adds a route without a handler edge, since the text scan does not know which declaration serves
// it.
void add_text_route(std::string_view verb, std::string_view path, RepoId repo, JavaWalk& walk) {
  std::string label = std::string(verb) + " " + std::string(path);
  add_node(walk.out, repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
           {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(verb))});
  // Marks the last node of the list, so it must directly follow add_node. The lower confidence
  // sets a text match apart from a route read from annotations.
  walk.out.nodes.back().confidence = graph::Confidence::Medium;
}

// Used to reject a verb that is just the tail of a longer name, as "get" is in target("/x").
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool space_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Routes registered by calls such as get("/x", ...) { or app.get("/x", handler), found in
// the raw text so that every router DSL written as calls is covered alike.
void scan_text_routes(std::string_view src, RepoId repo, JavaWalk& walk) {
  // Both tables list the verbs in the same order. One index serves the two, and the length of the
  // lower-case word is used for either spelling.
  constexpr std::string_view kLower[] = {"get", "post", "put", "patch", "delete", "head", "options"};
  constexpr std::string_view kUpper[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
  constexpr size_t kVerbs = std::size(kLower);
  // Every needle ends in ("; one pass over the quotes finds the hits of all of them, kept per
  // pass and verb in source order: [0] verb(" , [1] .VERB(" , [2] .verb(" .
  std::array<std::vector<size_t>, 3 * kVerbs> hits;
  // The search starts at 1 so that the character before the quote exists.
  for (size_t q = src.find('"', 1); q != std::string_view::npos; q = src.find('"', q + 1)) {
    if (src[q - 1] != '(') continue;
    const size_t open = q - 1;
    for (size_t v = 0; v < kVerbs; ++v) {
      const size_t n = kLower[v].size();
      // Too few characters precede the parenthesis for this verb; without the test the unsigned
      // subtraction below would wrap around.
      if (open < n) continue;
      std::string_view word = src.substr(open - n, n);
      // The first half ensures that there is a character before the word to look at.
      const bool dot = open > n && src[open - n - 1] == '.';
      if (word == kLower[v]) {
        // A bare hit is stored at the verb and a dotted one at its dot. A call like app.get("/x"
        // lands in both lists, and pass 1 later discards its copy because of the dot.
        hits[v].push_back(open - n);
        if (dot) hits[2 * kVerbs + v].push_back(open - n - 1);
      } else if (word == kUpper[v] && dot) {
        hits[kVerbs + v].push_back(open - n - 1);
      }
    }
  }
  // Pass 1 takes bare verbs followed by a block, pass 2 upper-case method calls and pass 3
  // lower-case method calls with a further argument. The set of seen routes starts anew with each
  // pass.
  for (int pass = 1; pass <= 3; ++pass) {
    std::set<std::string> seen;
    for (size_t v = 0; v < kVerbs; ++v) {
      // Counts an optional dot, the verb, the parenthesis and the quote: 5 for get(" and 6 for
      // .get(". Adding it to a hit gives the first character of the path.
      const size_t needle_size = (pass != 1 ? 1 : 0) + kLower[v].size() + 2;
      size_t from = 0;
      for (size_t at : hits[(pass - 1) * kVerbs + v]) {
        // A hit inside the text a previous hit read is no hit of its own.
        if (at < from) continue;
        size_t start = at + needle_size;
        if (pass == 1 && at > 0 && (ident_char(src[at - 1]) || src[at - 1] == '.')) {
          from = start;
          continue;
        }
        // Paths.get("/tmp", name) builds a file path and config.get("/key") reads a setting.
        if (pass != 1) {
          std::string_view receiver = code_domain::ident_before(src, at);
          if (code_domain::is_no_router_receiver(receiver)) {
            from = start;
            continue;
          }
        }
        // A backslash skips two characters, so an escaped quote does not end the string.
        size_t i = start;
        while (i < src.size() && src[i] != '"') i += src[i] == '\\' ? 2 : 1;
        // No closing quote was found up to the end of the text, so the remaining hits of this verb
        // are given up.
        if (i >= src.size()) break;
        std::string_view content = src.substr(start, i - start);
        // Set before the checks below, so the text of a rejected string is skipped as well.
        from = i + 1;
        // A string that does not start with '/' is not taken for a route path.
        if (content.empty() || content.front() != '/') continue;
        // The first character after the closing quote. Pass 1 skips blanks and ')' and then needs
        // '{', so get("/x") { qualifies. Pass 3 needs a comma, so app.get("/x", h) qualifies and a
        // lone app.get("/x") does not. Pass 2 makes no such demand.
        size_t j = i + 1;
        if (pass == 1) {
          while (j < src.size() && (space_char(src[j]) || src[j] == ')')) ++j;
          if (j >= src.size() || src[j] != '{') continue;
        } else if (pass == 3) {
          while (j < src.size() && space_char(src[j])) ++j;
          if (j >= src.size() || src[j] != ',') continue;
        }
        std::string key = std::string(kUpper[v]) + " " + std::string(content);
        // Labels use the upper-case verb in every pass, so get("/x") { is added as "GET /x".
        if (seen.insert(key).second) add_text_route(kUpper[v], content, repo, walk);
      }
    }
  }
}

}  // namespace

// Parses one file and returns its nodes, edges, imports and open references. A failure to get a
// parser or a tree is returned as an error before any walking starts; the scratch is optional.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, tree_sitter_java());
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  JavaWalk walk;
  walk.text = source_buffer(source, scratch);
  set_position_head(path, walk);
  // Top-level types are scoped to this directory module, while imports stay attached to the module
  // of the file.
  const std::string_view dir_module = module_directory(module_qname);
  NodeId module_id = add_module_node(walk.out, repo, root, source, walk.text, path, module_qname);

  uint64_t scoped_types = 0;
  // Java puts imports ahead of types, so visiting in source order means the library flags set by
  // read_import are ready when the type declarations are walked.
  for (TSNode c : named_children_through_errors(root)) {
    std::string_view k = kind(c);
    if (k == "class_declaration" || k == "record_declaration" || k == "interface_declaration" ||
        k == "enum_declaration") {
      if (walk_type_declaration(c, source, path, dir_module, module_id, module_id, repo, walk))
        ++scoped_types;
    } else if (k == "import_declaration") {
      read_import(c, source, module_qname, walk);
    } else if (k == "package_declaration") {
      read_package(c, source, module_id, walk);
    }
  }
  if (scoped_types != 0 && qname_debug_enabled())
    report_line(walk.out, fmt::format("[qname] java: {} top-level types scoped to {} (file stem dropped) file={}\n",
                           scoped_types, dir_module, path));
  // Placed after the loop because it needs the complete sets of enums and imports.
  MemberCounts mc = resolve_member_refs(module_id, walk);
  if (walk.enums != 0 || mc.uses != 0 || mc.refs != 0)
    report_line(walk.out, fmt::format(
        "[java-enums] enums={} constants={} methods={} const_bodies={} member_uses={} "
        "member_refs={} file={}\n",
        walk.enums, walk.enum_constant_count, walk.enum_methods, walk.const_bodies, mc.uses,
        mc.refs, path));
  if (walk.jpa_entities != 0)
    report_line(walk.out, fmt::format("[orm-jpa] entities={} table_cells={} file={}\n", walk.jpa_entities,
                           walk.jpa_table_cells, path));
  // Works on the source text rather than the tree and adds to the same output as the walk.
  scan_text_routes(source, repo, walk);
  if (walk.clients_jdk + walk.clients_okhttp + walk.clients_apache != 0)
    report_line(walk.out, fmt::format("[java-http] clients jdk={} okhttp={} apache={} path={}\n",
                           walk.clients_jdk, walk.clients_okhttp, walk.clients_apache, path));
  if (walk.declarative_types != 0)
    report_line(walk.out, fmt::format(
        "[java-http] declarative feign={} exchange={} microprofile={} retrofit={} "
        "routes_suppressed={} path={}\n",
        walk.declarative_feign, walk.declarative_exchange, walk.declarative_microprofile,
        walk.declarative_retrofit, walk.routes_suppressed, path));
  // walk.out is a member of a local, which the language does not move by itself on return; without
  // std::move it would be copied.
  return std::move(walk.out);
}

}  // namespace vesk::parsers::code::java
