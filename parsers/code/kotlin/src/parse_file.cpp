// The Kotlin entry and declaration walk: imports, types, functions and properties, with the
// class-level, body and framework steps called at their places.
#include <algorithm>
#include <deque>

#include "state.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/kotlin/language.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::kotlin {

std::vector<graph::Cell> decl_cells(TSNode n, const KotlinFile& f, std::optional<std::string> doc) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(n, f.source, f.text));
  cells.push_back(position_cell(n, f.path));
  if (doc) cells.push_back(doc_cell(*doc));  // redacted, like every language's
  return cells;
}

NodeId register_decl(TSNode n, std::string_view name, std::string_view qname,
                     graph::NodeKind kind, NodeId parent, std::optional<std::string> doc,
                     const KotlinFile& f, KotlinState& st) {
  NodeId id = graph::node_id(f.repo, kind, qname);
  st.decl_rows.push_back(ts_node_start_point(n).row);
  // An overload or redeclaration of one kind and qname keeps the first node; the caller
  // goes on under the same id.
  if (!st.registered.insert(id).second) return id;
  st.decl_index.emplace(id, st.nodes.size());
  st.nodes.push_back(
      graph::Node{id, f.repo, graph::Confidence::Strong, decl_cells(n, f, std::move(doc))});
  st.edges.push_back(graph::Edge{parent, id, graph::EdgeCategory::DEFINES,
                                 graph::Confidence::Strong, {}});
  graph::define(st.nav, id, name, qname, kind, parent);
  return id;
}

TSNode property_initializer(TSNode property) {
  static constexpr std::string_view kSkip[] = {
      "getter",         "setter",           "line_comment",      "block_comment",
      "modifiers",      "user_type",        "nullable_type",     "parenthesized_type",
      "type_modifiers", "type_parameters",  "type_constraints",  "property_delegate",
      "variable_declaration", "multi_variable_declaration"};
  TSNode found{};
  for_each_child(property, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    std::string_view k = kind_of(c);
    for (std::string_view s : kSkip)
      if (k == s) return true;
    found = c;
    return false;
  });
  return found;
}

bool is_constant_literal(TSNode expr, const KotlinFile& f) {
  std::string_view k = kind_of(expr);
  if (k == "identifier") {
    std::string_view t = text(f, expr);
    return t == "true" || t == "false" || t == "null";
  }
  if (k == "number_literal" || k == "float_literal" || k == "character_literal") return true;
  if (k == "string_literal" || k == "multiline_string_literal")
    return text(f, expr).find('$') == std::string_view::npos;
  if (k == "unary_expression") {
    auto kids = named_kids(expr);
    return kids.size() == 1 &&
           (is(kids[0], "number_literal") || is(kids[0], "float_literal"));
  }
  return false;
}

void verb_path_keys(const std::vector<std::pair<std::string_view, std::string>>& pairs,
                    std::unordered_set<std::string>& keys) {
  for (const auto& [verb, path] : pairs) {
    std::string key;
    key.reserve(verb.size() + 1 + path.size());
    key.append(verb).append(" ").append(path);
    keys.insert(std::move(key));
  }
}

namespace {

uint32_t saturated_row(TSNode n) { return line_of(n); }

void walk_import(TSNode n, const KotlinFile& f, KotlinState& st) {
  TSNode first = first_named(n);
  if (is_null(first)) return;
  std::string path = strip_whitespace(text(f, first));
  if (path.empty()) return;
  bool wildcard = has_token(n, "*");
  std::optional<std::string> alias;
  bool after_as = false;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) {
      if (kind_of(c) == "as") after_as = true;
      return true;
    }
    if (after_as) {
      alias = str(f, c);
      return false;
    }
    return true;
  });
  graph::ImportTarget target;
  if (wildcard) {
    // `import a.b.*` brings the members of package a.b into the file's scope.
    graph::ImportModule package{dots_to_colons(path), std::nullopt};
    package.on_demand = true;
    target = std::move(package);
  } else if (size_t dot = path.rfind('.'); dot != std::string::npos) {
    target = graph::ImportSymbol{dots_to_colons(std::string_view(path).substr(0, dot)),
                                 path.substr(dot + 1), alias, 0};
  } else {
    target = graph::ImportModule{path, alias};
  }
  st.imports.push_back(graph::ImportStmt{std::string(f.module), std::move(target),
                                         saturated_row(n)});
}

// A Kotlin file sees the declarations of its own package without an import: `package
// okhttp3` is recorded on the module, and call binding looks names up in that package.
void walk_package(TSNode n, const KotlinFile& f, KotlinState& st) {
  TSNode first = first_named(n);
  if (is_null(first)) return;
  std::string path = strip_whitespace(text(f, first));
  if (path.empty()) return;
  graph::add_nav_fact(st.nav, f.module_id, graph::FactPackage{dots_to_colons(path)});
}

// One pending walk: the named children of a node, walked in order under one scope. The
// node's own earlier named siblings ride along for the doc comments of its children.
struct Frame {
  TSNode node;
  std::vector<TSNode> node_before;
  std::vector<TSNode> kids;
  size_t next = 0;
  size_t scope = 0;  // index into the walk's scope list
  bool owns_scope = false;
  std::vector<size_t> kid_scopes;  // per kid, its scope (an error region's loose types)
  size_t owned_scopes = 0;         // scopes pushed for kid_scopes, dropped with the frame
};

// The named children of `parent` before `child`.
std::vector<TSNode> named_before(TSNode parent, TSNode child) {
  std::vector<TSNode> out;
  for_each_child(parent, [&](TSNode c, TSFieldId) {
    if (ts_node_eq(c, child)) return false;
    if (ts_node_is_named(c)) out.push_back(c);
    return true;
  });
  return out;
}

class DeclarationWalk {
 public:
  DeclarationWalk(const KotlinFile& f, KotlinState& st, Reparse& rp) : f_(f), st_(st), rp_(rp) {}

  void run(TSNode root, std::vector<TSNode> root_kids, KotlinScope scope) {
    scopes_.push_back(std::move(scope));
    frames_.push_back(Frame{root, {}, std::move(root_kids), 0, 0, true, {}, 0});
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next == top.kids.size()) {
        for (size_t k = 0; k < top.owned_scopes; ++k) scopes_.pop_back();
        if (top.owns_scope) scopes_.pop_back();
        frames_.pop_back();
        continue;
      }
      size_t at = top.next++;
      visit(top.kids[at], top.kid_scopes.empty() ? top.scope : top.kid_scopes[at],
            frames_.size() - 1, at);
    }
  }

 private:
  // Walks `n`'s children under scope `si`; `before` are n's earlier named siblings.
  void push_walk(TSNode n, std::vector<TSNode> before, size_t si, bool owns) {
    push_walk(n, std::move(before), named_kids(n), si, owns);
  }
  // The same, with `n`'s named children listed already.
  void push_walk(TSNode n, std::vector<TSNode> before, std::vector<TSNode> kids, size_t si,
                 bool owns) {
    frames_.push_back(Frame{n, std::move(before), std::move(kids), 0, si, owns, {}, 0});
  }

  // The doc comment of the child `at` of frame `fi`.
  std::optional<std::string> doc_of(size_t fi, size_t at) const {
    const Frame& fr = frames_[fi];
    return doc_comment_known(fr.kids[at], std::span(fr.kids).first(at), fr.node, fr.node_before,
                             f_.source);
  }

  void visit(TSNode c, size_t si, size_t fi, size_t at) {
    std::string_view k = kind_of(c);
    const KotlinScope& scope = scopes_[si];
    if (k == "ERROR") {
      error_region(c, si, fi, at);
    } else if (k == "import") {
      if (!scope.in_class) walk_import(c, f_, st_);
    } else if (k == "package_header") {
      if (!scope.in_class) walk_package(c, f_, st_);
    } else if (k == "companion_object") {
      // Companion members belong to the enclosing class.
      if (TSNode body = child(c, "class_body"); !is_null(body))
        push_walk(body, named_before(c, body), si, false);
    } else if (k == "class_declaration" || k == "object_declaration") {
      type_declaration(c, si, doc_of(fi, at));
    } else if (k == "function_declaration") {
      swallowed(c, si, fi, at);
      function(c, si, doc_of(fi, at));
    } else if (k == "property_declaration") {
      swallowed(c, si, fi, at);
      property(c, si, fi, at);
    } else if (k == "secondary_constructor") {
      if (scope.in_class)
        spring::secondary_constructor_injection(c, scope.container, scope.managed_bean, f_, st_);
    }
  }

  void type_declaration(TSNode n, size_t si, std::optional<std::string> doc) {
    TSNode name_node = field(n, "name");
    if (is_null(name_node)) return;
    std::string name = str(f_, name_node);
    const KotlinScope& scope = scopes_[si];
    TSNode body = find_child(n, {"class_body", "enum_class_body"});
    // A body the grammar could not parse is an ERROR child opening with the body's brace; the
    // members it built are the type's.
    std::vector<TSNode> loose_body;
    for (TSNode c : named_kids(n)) {
      if (!is(c, "ERROR") || ts_node_child_count(c) == 0) continue;
      TSNode first = ts_node_child(c, 0);
      if (!ts_node_is_named(first) && std::string_view(ts_node_type(first)) == "{")
        loose_body.push_back(c);
    }
    bool is_interface = has_token(n, "interface");
    // Only the `enum` modifier makes an enum: the grammar also reads a class body it cannot
    // parse (`class K { fun m() {} }` on one line) as an enum's.
    bool is_enum = false;
    for (TSNode m : named_kids(child(n, "modifiers")))
      if (is(m, "class_modifier") && text(f_, m) == "enum") is_enum = true;
    graph::NodeKind kind = is_interface ? graph::NodeKind::INTERFACE
                           : is_enum    ? graph::NodeKind::ENUM
                                        : graph::NodeKind::CLASS;
    std::string qname = type_qname(scope, name);
    NodeId id = register_decl(n, name, qname, kind, scope.container, std::move(doc), f_, st_);
    if (kind == graph::NodeKind::CLASS && is(n, "class_declaration"))
      mark_android_component(n, kind, id, f_, st_);
    spring::ClassFrameworks fw = spring::class_frameworks(n, name, id, f_, st_);
    record_supertypes(n, id, is_interface, f_, st_);
    record_constructor_property_types(n, id, f_, st_);
    if (is_null(body) && loose_body.empty()) return;
    KotlinScope inner;
    inner.qname = std::move(qname);
    inner.route_prefix = std::move(fw.route_prefix);
    inner.container = id;
    // The body's children serve both the name sets and the walk.
    std::vector<TSNode> body_kids = std::move(loose_body);
    for (TSNode c : named_kids(body)) body_kids.push_back(c);
    if (is_null(body)) body = body_kids.front();
    class_member_names(n, body_kids, f_, inner.method_names, inner.property_names);
    inner.in_class = true;
    inner.is_interface = is_interface;
    inner.managed_bean = fw.managed_bean;
    inner.feign = std::move(fw.feign);
    scopes_.push_back(std::move(inner));
    push_walk(body, named_before(n, body), std::move(body_kids), scopes_.size() - 1, true);
  }

  std::string type_qname(const KotlinScope& scope, std::string_view name) const {
    if (scope.in_class) return scope.qname + "::" + std::string(name);
    // File-level types are scoped to the directory module.
    size_t sep = f_.module.rfind("::");
    return sep == std::string_view::npos ? std::string(name)
                                         : std::string(f_.module.substr(0, sep)) + "::" + std::string(name);
  }

  // An ERROR node: its loose types become nodes with scopes of their own, and what it holds
  // (built or parsed again) is walked under the scope that holds each part.
  void error_region(TSNode c, size_t si, size_t fi, size_t at) {
    ErrorItems items = recover_error(c, f_, rp_);
    std::vector<size_t> type_scope(items.types.size(), si);
    size_t owned = 0;
    for (size_t t = 0; t < items.types.size(); ++t) {
      const LooseType& lt = items.types[t];
      const size_t psi = lt.parent == kNoOwner ? si : type_scope[lt.parent];
      std::string name = str(f_, lt.name);
      if (name.empty()) {
        type_scope[t] = psi;
        continue;
      }
      std::string qname = type_qname(scopes_[psi], name);
      NodeId id = graph::node_id(f_.repo, lt.kind, qname);
      st_.decl_rows.push_back(ts_node_start_point(lt.keyword).row);
      if (st_.registered.insert(id).second) {
        std::vector<graph::Cell> cells;
        cells.push_back(code_cell_between(ts_node_start_byte(lt.keyword), lt.end_byte));
        cells.push_back(graph::json_cell(
            graph::CellType::POSITION,
            position_json_after(position_json_head(f_.path), ts_node_start_point(lt.keyword).row,
                                lt.end_row)));
        st_.decl_index.emplace(id, st_.nodes.size());
        st_.nodes.push_back(graph::Node{id, f_.repo, graph::Confidence::Strong, std::move(cells)});
        st_.edges.push_back(graph::Edge{scopes_[psi].container, id, graph::EdgeCategory::DEFINES,
                                        graph::Confidence::Strong, {}});
        graph::define(st_.nav, id, name, qname, lt.kind, scopes_[psi].container);
      }
      KotlinScope inner;
      inner.qname = std::move(qname);
      inner.container = id;
      inner.in_class = true;
      inner.is_interface = lt.kind == graph::NodeKind::INTERFACE;
      for (size_t k = 0; k < items.nodes.size(); ++k) {
        if (items.owners[k] != t) continue;
        TSNode m = items.nodes[k];
        if (is(m, "function_declaration")) {
          if (TSNode nm = field(m, "name"); !is_null(nm)) inner.method_names.insert(str(f_, nm));
        } else if (is(m, "property_declaration")) {
          if (TSNode id_node = child(child(m, "variable_declaration"), "identifier"); !is_null(id_node))
            inner.property_names.insert(str(f_, id_node));
        }
      }
      scopes_.push_back(std::move(inner));
      type_scope[t] = scopes_.size() - 1;
      ++owned;
    }
    const Frame& fr = frames_[fi];
    Frame walk{c, std::vector<TSNode>(fr.kids.begin(), fr.kids.begin() + at), std::move(items.nodes),
               0, si, false, {}, 0};
    walk.kid_scopes.reserve(items.owners.size());
    for (size_t o : items.owners) walk.kid_scopes.push_back(o == kNoOwner ? si : type_scope[o]);
    walk.owned_scopes = owned;
    frames_.push_back(std::move(walk));
  }

  // The declarations a function's or property's own error swallowed, walked after it under
  // the same scope.
  void swallowed(TSNode c, size_t si, size_t fi, size_t at) {
    ErrorItems items = recover_swallowed(c, f_, rp_);
    const uint32_t first = ts_node_start_point(c).row;
    uint32_t last = ts_node_end_point(c).row;
    if (items.cut_row) last = *items.cut_row == 0 ? 0 : *items.cut_row - 1;
    if (last > first) st_.body_rows.push_back(graph::UnreadRows{first + 1, last});
    if (items.nodes.empty()) return;
    const Frame& fr = frames_[fi];
    frames_.push_back(Frame{c, std::vector<TSNode>(fr.kids.begin(), fr.kids.begin() + at),
                            std::move(items.nodes), 0, si, false, {}, 0});
  }

  graph::Cell code_cell_between(uint32_t from, uint32_t to) const {
    to = std::min<uint32_t>(to, static_cast<uint32_t>(f_.source.size()));
    from = std::min(from, to);
    std::string_view t = f_.source.substr(from, to - from);
    return graph::text_cell(graph::CellType::CODE, is_valid_utf8(t) ? std::string(t) : std::string());
  }

  void function(TSNode n, size_t si, std::optional<std::string> doc) {
    TSNode name_node = field(n, "name");
    if (is_null(name_node)) return;
    const KotlinScope& scope = scopes_[si];
    std::string name = str(f_, name_node);
    std::string qname = scope.qname + "::" + name;
    graph::NodeKind kind = scope.in_class ? graph::NodeKind::METHOD : graph::NodeKind::FUNCTION;
    NodeId id = register_decl(n, name, qname, kind, scope.container, std::move(doc), f_, st_);
    st_.function_by_syntax[syntax_key(n)] = id;
    if (scope.feign) spring::feign_endpoints(n, id, *scope.feign, f_, st_);
    bool endpoint = scope.feign || (scope.is_interface && retrofit_endpoints(n, id, f_, st_));
    if (scope.in_class && !endpoint) spring::method_routes(n, id, scope.route_prefix, f_, st_);
    EnclosingClass cls{&scope.method_names, &scope.property_names, std::nullopt};
    if (scope.in_class) cls.simple_name = last_segment(scope.qname);
    analyze_function(n, id, cls, f_, st_);
  }

  void property(TSNode n, size_t si, size_t fi, size_t at) {
    const KotlinScope& scope = scopes_[si];
    if (scope.in_class) {
      spring::property_injection(n, scope.container, f_, st_);
      record_property_type(n, scope.container, f_, st_);
    }
    TSNode decl = child(n, "variable_declaration");
    TSNode ident = child(decl, "identifier");
    if (is_null(decl) || is_null(ident)) return;  // a destructuring declaration
    std::string name = str(f_, ident);
    bool is_const = false;
    for (TSNode m : named_kids(child(n, "modifiers")))
      if (is(m, "property_modifier") && text(f_, m) == "const") is_const = true;
    bool has_getter = !is_null(child(n, "getter"));
    std::optional<std::string> doc = doc_of(fi, at);
    if (!has_getter && is_null(child(n, "property_delegate")) && !is_const) {
      TSNode init = property_initializer(n);
      // A plain literal value carries nothing worth a node unless it is documented.
      if (!is_null(init) && is_constant_literal(init, f_) && !doc) return;
    }
    std::string qname = scope.qname + "::" + name;
    graph::NodeKind kind = scope.in_class ? graph::NodeKind::ATTRIBUTE : graph::NodeKind::STATE_VAR;
    NodeId id = register_decl(n, name, qname, kind, scope.container, std::move(doc), f_, st_);
    if (has_getter) st_.getter_properties.insert(id);
  }

  const KotlinFile& f_;
  KotlinState& st_;
  Reparse& rp_;
  std::deque<KotlinScope> scopes_;  // stable addresses while frames refer to them
  std::vector<Frame> frames_;
};

}  // namespace

void walk_declarations(TSNode root, std::vector<TSNode> root_kids, const KotlinFile& f,
                       KotlinScope scope, KotlinState& st, Reparse& rp) {
  DeclarationWalk(f, st, rp).run(root, std::move(root_kids), std::move(scope));
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, tree_sitter_kotlin());
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  KotlinFile f;
  f.source = source;
  f.text = source_buffer(source, scratch);
  f.path = path;
  f.module = module_qname;
  f.repo = repo;
  f.module_id = graph::node_id(repo, graph::NodeKind::MODULE, module_qname);
  f.source_is_utf8 = is_valid_utf8(source);

  // Annotations at the head of a file may parse as an annotated expression standing before
  // the declaration they annotate; the declaration still owns them.
  std::unordered_map<SyntaxKey, TSNode> detached;
  Reparse rp;
  rp.parser = *parser;
  rp.budget = &budget;
  rp.bytes_left = source.size();
  // A root the grammar could not read is itself the ERROR region: read again from its first
  // declaration line no built node holds, as an ERROR inside the file is, instead of keeping
  // only what the grammar built before it lost its way (often the rest of the file).
  std::vector<TSNode> top_level = ts_node_is_error(root)
                                      ? named_kids(root)
                                      : reread_annotated_heads(named_kids(root), f, rp, detached);
  for (size_t i = 0; i + 1 < top_level.size(); ++i) {
    std::string_view next = kind_of(top_level[i + 1]);
    if (is(top_level[i], "annotated_expression") &&
        (next == "class_declaration" || next == "object_declaration" ||
         next == "function_declaration" || next == "property_declaration"))
      detached.emplace(syntax_key(top_level[i + 1]), top_level[i]);
  }
  if (ts_node_is_error(root)) top_level = {root};
  f.detached_annotations = &detached;

  KotlinState st;
  st.nodes.push_back(
      graph::Node{f.module_id, repo, graph::Confidence::Strong, decl_cells(root, f, std::nullopt)});
  graph::define(st.nav, f.module_id, last_segment(module_qname), module_qname,
                graph::NodeKind::MODULE, std::nullopt);

  KotlinScope top;
  top.qname = std::string(module_qname);
  top.container = f.module_id;
  walk_declarations(root, std::move(top_level), f, std::move(top), st, rp);
  // A re-parse stopped by the file's time or memory bound fails the file, which is then
  // reported whole, rather than dropping that region's declarations unsaid.
  if (rp.failed) return std::unexpected(*rp.failed);
  const routes::VerbSites sites = routes::verb_sites(source);
  routes::walk_ktor_routing(root, f, sites, st);
  routes::scan_text_routes(f, sites, st);

  graph::FileParse out;
  out.nodes = std::move(st.nodes);
  out.edges = std::move(st.edges);
  out.imports = std::move(st.imports);
  out.calls = std::move(st.calls);
  out.unresolved = std::move(st.unresolved);
  out.nav = std::move(st.nav);
  out.accessors = std::move(st.getter_properties);
  out.kotlin = st.counters;
  out.report = std::move(st.report);
  if (ts_node_has_error(root)) {
    std::vector<TSNode> roots{root};
    for (const TreePtr& t : rp.trees) roots.push_back(ts_tree_root_node(t.get()));
    out.unread = unread_rows(roots, source, std::move(st.decl_rows), std::move(st.body_rows));
  }
  return out;
}

}  // namespace vesk::parsers::code::kotlin
