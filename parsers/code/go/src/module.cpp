// Entry of the Go parser: the parse, the MODULE node, type declarations (pass 1), router
// fields (pass 2), the router-group pre-pass (pass 3, only when the file mentions "Group"),
// the main pass over declarations, and the per-file summary lines.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "go.hpp"
#include "vesk/parsers/code/go/parse_file.hpp"
#include "vesk/parsers/code/nodes.hpp"

// Turns the syntax tree of one Go source into graph nodes, edges, unresolved references and
// navigation facts, with one GoParseState carried through several walks over the same list of
// top-level declarations. Structs and interfaces get their nodes first, so a later method or
// struct body finds its type by name wherever it stands in the source. Router fields and string
// constants are read next, because group prefixes and routes can depend on them. The last walk
// keeps source order, so imports have filled the package tables before fields and bodies consult
// them. Summary lines read the finished counters just before the output is moved out.
extern "C" const TSLanguage* tree_sitter_go(void);

namespace vesk::parsers::code::go {
namespace {

using DeclaredTypes = std::unordered_map<std::string, NodeId>;

// Reduces a type to the name a reference can be resolved by, dropping type arguments: `Base[T]`
// gives the bare name Base, and `store.Base[T]` gives the base store with the name Base. Pointers
// are not unwrapped here, so a caller that may hold `*Base` strips it first. Other type forms give
// nullopt, which the callers take as nothing to refer to.
std::optional<graph::CallQualifier> embed_qualifier(TSNode t, std::string_view src) {
  const Fields& F = fields();
  if (is(t, "generic_type")) {
    t = fld(t, F.type);
    if (!has(t)) return std::nullopt;
  }
  if (is(t, "qualified_type")) {
    std::string_view p = txt(fld(t, F.package), src), n = txt(fld(t, F.name), src);
    if (p.empty() || n.empty()) return std::nullopt;
    return graph::QAttribute{std::string(p), std::string(n)};
  }
  if (is(t, "type_identifier")) {
    std::string_view n = txt(t, src);
    if (n.empty()) return std::nullopt;
    return graph::QBare{std::string(n)};
  }
  return std::nullopt;
}

// Adds the embedded interfaces and the methods of an interface whose own node is already made,
// since iface_id serves as parent and as the source of the edges.
void interface_members(TSNode spec, TSNode iface, NodeId iface_id, std::string_view iface_qname,
                       GoParseState& st) {
  const Fields& F = fields();
  TSNode tp = fld(spec, F.type_parameters);
  std::vector<std::string> tparams = type_param_names(tp, st.src);
  bool generic = has(tp);
  for (TSNode c : named(iface)) {
    if (is(c, "type_elem")) {
      auto kids = named(c);
      // A single element such as `Reader` is an embedding, while a union such as `A | B` is a type
      // constraint with several children and names no one parent.
      if (kids.size() != 1) continue;
      TSNode t = kids[0];
      auto q = embed_qualifier(t, st.src);
      if (!q) continue;
      // The predeclared `any` adds no methods and is declared nowhere in a repository, so it gets
      // no reference.
      if (auto* b = std::get_if<graph::QBare>(&*q); b && b->name == "any") continue;
      // The embedded interface may be declared in another file, so the edge is left as a reference
      // by name, with the module as the scope it was written in.
      st.out.unresolved.push_back(graph::UnresolvedRef{
          iface_id, *st.module_id, std::move(*q), graph::EdgeCategory::INHERITS_FROM,
          start_row(t)});
    } else if (is(c, "method_elem")) {
      std::string_view name = txt(fld(c, F.name), st.src);
      if (name.empty()) continue;
      std::string qname = std::string(iface_qname) + "::" + std::string(name);
      NodeId id = add_node(st.out, st.repo, graph::NodeKind::METHOD, name, qname, iface_id,
                           decl_cells(c, st));
      add_edge(st.out, iface_id, id, graph::EdgeCategory::DEFINES);
      if (auto r = result_type_name(fld(c, F.result), st.src, tparams))
        graph::set_go_text_a(st.out.nav, id, *r);
      TSNode params = fld(c, F.parameters);
      // In a generic interface the parameter types may be its own type parameters, which are not
      // real type names, so its methods go without a signature text.
      if (!generic && has(params))
        if (auto sig = decl_signature(params, fld(c, F.result), st.src))
          graph::set_go_text_b(st.out.nav, id, *sig);
    }
  }
}

// Fills `declared` with the structs and interfaces of one declaration. It has to run over all type
// declarations before struct_members and method_decl look names up there; if a name is declared
// twice, the later id replaces the earlier one.
void types_pass1(TSNode decl, std::span<const TSNode> decl_before, GoParseState& st,
                 DeclaredTypes& declared) {
  const Fields& F = fields();
  // The flag is sticky: once one declaration has shown a tag, the search is skipped for the
  // remaining ones.
  st.gorm_tagged = st.gorm_tagged || has_gorm_tag(decl, st.src);
  const std::vector<TSNode> specs = named(decl);
  for (size_t j = 0; j < specs.size(); ++j) {
    TSNode c = specs[j];
    // The place is the spec, its earlier siblings, the enclosing declaration and that
    // declaration's earlier siblings. For B in `type ( A struct{}; B struct{} )`, j is 1 and the
    // siblings before it are just A.
    st.place = {c, std::span(specs).first(j), decl, decl_before};
    if (is(c, "type_alias")) {
      std::string_view name = txt(fld(c, F.name), st.src);
      TSNode t = fld(c, F.type);
      // Generic aliases and those whose type did not parse without errors are passed over, since
      // their text could not stand in for the name on its own.
      if (name.empty() || has(fld(c, F.type_parameters)) || !has(t) || ts_node_has_error(t))
        continue;
      std::string shape;
      type_text(t, st.src, shape);
      // An alias that reads the same as its own name would lead a lookup back to itself.
      if (!shape.empty() && shape != name)
        graph::add_nav_fact(st.out.nav, *st.module_id,
                            graph::FactTypeAlias{std::string(name), std::move(shape)});
    } else if (is(c, "type_spec")) {
      TSNode nn = fld(c, F.name);
      if (!has(nn)) continue;
      TSNode t = fld(c, F.type);
      graph::NodeKind kind;
      // Other named types, such as `type ID int`, get no node and no entry in `declared`; their
      // methods are therefore attached to the module in method_decl.
      if (is(t, "interface_type")) kind = graph::NodeKind::INTERFACE;
      else if (is(t, "struct_type")) kind = graph::NodeKind::STRUCT;
      else continue;
      std::string name(txt(nn, st.src));
      std::string qname = std::string(st.module) + "::" + name;
      NodeId id = add_node(st.out, st.repo, kind, name, qname, *st.module_id, decl_cells(c, st));
      add_edge(st.out, *st.module_id, id, graph::EdgeCategory::DEFINES);
      if (kind == graph::NodeKind::INTERFACE) interface_members(c, t, id, qname, st);
      declared[name] = id;
    }
  }
  st.place = {};  // its lists are this call's own
}

// Sorts struct fields into routers and plain non-routers, keyed by struct name and field name, so
// that a field used in a function body can be classified without its declaration at hand.
void router_fields_pass(TSNode decl, GoParseState& st) {
  const Fields& F = fields();
  for (TSNode spec : named(decl)) {
    if (!is(spec, "type_spec") || !has(fld(spec, F.name))) continue;
    TSNode t = fld(spec, F.type);
    if (!is(t, "struct_type")) continue;
    std::string sname(txt(fld(spec, F.name), st.src));
    TSNode list{};
    for (TSNode c : named(t))
      if (is(c, "field_declaration_list")) {
        list = c;
        break;
      }
    for (TSNode fd : named(list)) {
      if (!is(fd, "field_declaration")) continue;
      TSNode ft = fld(fd, F.type);
      if (!has(ft)) continue;
      auto cls = router_type_class(ft, st.src);
      if (!cls) {
        // A type that is neither a known router nor plainly something else is recorded in neither
        // set, so the doubt stays visible to later lookups.
        if (plainly_no_router(ft, st.src))
          for (TSNode nm : all_of_field(fd, F.name))
            st.router.other_fields.insert({sname, std::string(txt(nm, st.src))});
        continue;
      }
      // One declaration can name several fields: `api, admin *gin.RouterGroup` gives both names
      // the same class.
      for (TSNode nm : all_of_field(fd, F.name))
        st.router.router_fields[{sname, std::string(txt(nm, st.src))}] = *cls;
    }
  }
}

// Records field types and embeddings of the structs that types_pass1 declared. It reads
// st.external_packages, so the import specs must have been handled by then.
void struct_members(TSNode decl, GoParseState& st, const DeclaredTypes& declared) {
  const Fields& F = fields();
  for (TSNode spec : named(decl)) {
    if (!is(spec, "type_spec")) continue;
    TSNode nn = fld(spec, F.name), t = fld(spec, F.type);
    if (!has(nn) || !is(t, "struct_type")) continue;
    auto it = declared.find(std::string(txt(nn, st.src)));
    if (it == declared.end()) continue;
    NodeId sid = it->second;
    TSNode list{};
    for (TSNode c : named(t))
      if (is(c, "field_declaration_list")) {
        list = c;
        break;
      }
    if (!has(list)) continue;
    auto tparams = type_param_names(fld(spec, F.type_parameters), st.src);
    for (TSNode fd : named(list)) {
      if (!is(fd, "field_declaration")) continue;
      TSNode ft = fld(fd, F.type);
      auto names = all_of_field(fd, F.name);
      if (has(ft)) {
        // Peels the field type down to its name: `*Repo[T]` becomes `Repo[T]` and then `Repo`.
        TSNode u = strip_pointer_types(ft);
        if (is(u, "generic_type")) u = fld(u, F.type);
        std::string_view type_name;
        bool qualified = is(u, "qualified_type");
        if (qualified) type_name = txt(fld(u, F.name), st.src);
        else if (is(u, "type_identifier")) type_name = txt(u, st.src);
        // The member table keeps a bare type name. A type from an outside package has no node to
        // meet, and for `store.Client` in a file that declares its own Client the bare name would
        // point at the wrong type, so both are left out.
        bool excluded = qualified && (st.external_packages.count(std::string(txt(fld(u, F.package), st.src))) ||
                                      declared.count(std::string(type_name)));
        if (!type_name.empty() && !excluded) {
          // operator[] creates the struct's entry even if no member follows, which is why an entry
          // still empty is erased below.
          auto& members = st.out.nav.member_types[sid];
          auto add = [&](std::string_view member) {
            // The first record of a member name wins.
            if (!member.empty() && !members.count(std::string(member)))
              graph::add_member_type(st.out.nav, sid, member, type_name);
          };
          // Go lets an embedded field be selected by its type name, so an embedded `*store.Repo`
          // is recorded as a member called Repo.
          if (names.empty()) add(type_name);
          for (TSNode nm : names) add(txt(nm, st.src));
          if (members.empty()) st.out.nav.member_types.erase(sid);
        }
        // The bare name may be another package's namesake, or the file's own type: the package
        // the field names is kept beside it for the receiver typing.
        if (qualified && !type_name.empty()) {
          std::string pkg(txt(fld(u, F.package), st.src));
          // Unlike the bare-name table, this does not drop a type that shares its name with one of
          // this file, because the full text `store.Client` keeps the two apart.
          if (!pkg.empty() && !st.external_packages.count(pkg)) {
            std::string full = pkg + "." + std::string(type_name);
            if (names.empty()) graph::add_nav_fact(st.out.nav, sid, graph::FactFieldType{std::string(type_name), full});
            for (TSNode nm : names)
              if (std::string_view f = txt(nm, st.src); !f.empty())
                graph::add_nav_fact(st.out.nav, sid, graph::FactFieldType{std::string(f), full});
          }
        }
      }
      // A field without names is an embedding, which also yields an inheritance reference beside
      // the member facts above.
      if (names.empty() && has(ft)) {
        TSNode u = strip_pointer_types(ft);
        auto q = embed_qualifier(u, st.src);
        if (!q) continue;
        // The outside package's type has no node in the repository, so a reference to it could not
        // resolve.
        if (auto* a = std::get_if<graph::QAttribute>(&*q); a && st.external_packages.count(a->base))
          continue;
        if (auto* b = std::get_if<graph::QBare>(&*q)) {
          // Neither `any` nor one of the struct's own type parameters is a declared type that
          // could be inherited from.
          if (b->name == "any" ||
              std::find(tparams.begin(), tparams.end(), b->name) != tparams.end())
            continue;
        }
        st.out.unresolved.push_back(graph::UnresolvedRef{
            sid, *st.module_id, std::move(*q), graph::EdgeCategory::INHERITS_FROM,
            start_row(fd)});
      }
    }
  }
}

// Handles one function or method body. The order matters: site_steps receives the list of function
// literals, and that list is then moved into walk_literal_bodies, so it must not be read
// afterwards.
void body_steps(TSNode decl, TSNode body, const FunctionRecord& fn,
                const std::optional<std::string>& recv_name, GoParseState& st) {
  std::vector<TSNode> literals;
  const SiteSpan sites = body_site_span(body, st);
  site_steps(sites, fn.id, recv_name, st, literals);
  scan_routes(fn, sites, st);
  // The state's receiver covers the sites of the body itself; the literal walk is given the
  // receiver name as an argument instead. The reset also keeps the receiver from leaking into the
  // next declaration.
  st.receiver.reset();
  auto [bodies, calls] = walk_literal_bodies(std::move(literals), fn.id, recv_name, st);
  st.literal_bodies += bodies;
  st.literal_calls += calls;
  (void)decl;
}

// Adds a method under its receiver type. A method whose name, receiver list or receiver type
// cannot be read is dropped, because its qname could not be built.
void method_decl(TSNode decl, GoParseState& st, const DeclaredTypes& declared) {
  const Fields& F = fields();
  TSNode nn = fld(decl, F.name);
  if (!has(nn)) return;
  std::string name(txt(nn, st.src));
  TSNode recv_list = fld(decl, F.receiver);
  if (!has(recv_list)) return;
  Receiver r = receiver(recv_list, st.src);
  if (!r.type) return;
  auto dt = declared.find(*r.type);
  // Go allows a method in a different file of the package than its type. The parent is then this
  // file's module, but the qname still holds the type: Run on `*Server` in module `app::api` is
  // `app::api::Server::Run` either way.
  NodeId parent = dt != declared.end() ? dt->second : *st.module_id;
  std::string qname = std::string(st.module) + "::" + *r.type + "::" + name;
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::METHOD, name, qname, parent,
                       decl_cells(decl, st));
  add_edge(st.out, parent, id, graph::EdgeCategory::DEFINES);
  if (name == "TableName") gorm_table_name_rule(decl, *r.type, st);
  // A method has no type parameter list of its own here; the names come from the receiver, so
  // `func (l *List[T]) Push(v T)` gives T. They must be in place before the result type is read.
  st.type_params.clear();
  bool generic = false;
  for (TSNode p : named(recv_list)) {
    TSNode t = fld(p, F.type);
    if (!has(t)) continue;
    TSNode s = strip_pointer_types(t);
    if (is(s, "generic_type"))
      for (TSNode a : named(fld(s, F.type_arguments))) {
        // The grammar may wrap a type argument in a type_elem, so the identifier is looked for one
        // level down in that case.
        TSNode x = is(a, "type_elem") ? first_named(a) : a;
        if (is(x, "type_identifier")) st.type_params.emplace_back(txt(x, st.src));
      }
    // Pointers and parentheses can nest in either order, so the loop peels until neither is left;
    // `(*List[T])` ends at `List[T]` and marks the method generic, which suppresses its signature
    // text.
    TSNode u = t;
    while (true) {
      if (is(u, "pointer_type")) u = first_named(u);
      else if (is(u, "parenthesized_type")) u = first_named_non_comment(u);
      else break;
    }
    generic |= is(u, "generic_type");
  }
  TSNode result = fld(decl, F.result);
  if (auto rt = result_type_name(result, st.src, st.type_params))
    graph::set_go_text_a(st.out.nav, id, *rt);
  TSNode params = fld(decl, F.parameters);
  if (!generic && has(params))
    if (auto sig = decl_signature(params, result, st.src)) graph::set_go_text_b(st.out.nav, id, *sig);
  // Parameters are recorded before the body is walked, so that calls on them can already be typed.
  record_param_locals(params, id, st);
  TSNode body = fld(decl, F.body);
  if (has(body)) {
    FunctionRecord fn{qname, decl, body, id};
    // A receiver without a name, as in `func (*Server) Run()`, cannot be mentioned in the body, so
    // nothing is set for it.
    if (r.name) st.receiver = std::pair{*r.name, *r.type};
    body_steps(decl, body, fn, r.name, st);
  }
  // Left in place, a T from this method would be taken for a type parameter in the declarations
  // that follow.
  st.type_params.clear();
}

// Adds a plain function directly under the module. Its type parameters come from its own list and,
// as for methods, are set before the result is read and cleared at the end.
void function_decl(TSNode decl, GoParseState& st) {
  const Fields& F = fields();
  TSNode nn = fld(decl, F.name);
  if (!has(nn)) return;
  std::string name(txt(nn, st.src));
  std::string qname = std::string(st.module) + "::" + name;
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::FUNCTION, name, qname, *st.module_id,
                       decl_cells(decl, st));
  add_edge(st.out, *st.module_id, id, graph::EdgeCategory::DEFINES);
  st.type_params = type_param_names(fld(decl, F.type_parameters), st.src);
  if (auto rt = result_type_name(fld(decl, F.result), st.src, st.type_params))
    graph::set_go_text_a(st.out.nav, id, *rt);
  record_param_locals(fld(decl, F.parameters), id, st);
  TSNode body = fld(decl, F.body);
  if (has(body)) {
    FunctionRecord fn{qname, decl, body, id};
    st.receiver.reset();
    body_steps(decl, body, fn, std::nullopt, st);
  }
  st.type_params.clear();
}

// Writes the counters gathered over the file as report lines. A line appears when its own counters
// are not zero, so a file without routes, literals or models adds none.
void summary_lines(GoParseState& st) {
  auto print_line = [&st](std::string s) { st.out.report.lines.push_back(std::move(s)); };
  std::string_view p = st.path;
  if (!st.literal_handlers.empty())
    print_line(fmt::format("[go-routes] {} func-literal handlers -> {} HANDLED_BY refs in {}",
                           st.literal_handlers.size(), st.literal_handler_ref_count, p));
  if (st.literal_bodies + st.literal_bodies_skipped != 0)
    print_line(fmt::format(
        "[go-calls] func-literal bodies={} calls={} route-literal bodies skipped={} in {}",
        st.literal_bodies, st.literal_calls, st.literal_bodies_skipped, p));
  if (st.initialiser_calls + st.initialiser_literal_bodies != 0)
    print_line(fmt::format(
        "[go-calls] package-var initialisers calls={} literal bodies={} literal calls={} "
        "vars={} in {}",
        st.initialiser_calls, st.initialiser_literal_bodies, st.initialiser_literal_calls,
        st.initialiser_vars, p));
  if (st.receiver_handlers != 0)
    print_line(fmt::format("[go-routes] receiver-method handlers={} in {}", st.receiver_handlers, p));
  // Mounts are tested as well as registrations, since a file may only hand routers on to others
  // and register no route itself.
  if (st.route_registrations != 0 || st.mounts_args + st.mounts_assigns != 0)
    print_line(fmt::format(
        "[go-routes] registrations={} positioned={} forms(handle={} any={} match={} pattern={} "
        "field={}) mounts(param={} field={} args={} assigns={}) in {} nodes={} paths={}",
        st.route_registrations, st.route_positioned, st.form_handle, st.form_any, st.form_match,
        st.form_pattern, st.field_router_calls.size(), st.mounts_param, st.mounts_field,
        st.mounts_args, st.mounts_assigns, p, st.route_texts.size(), st.route_paths.size()));
  // Routes kept under the literal prefixes alone, and those left unmade, are one loss of the
  // file: both read past a group prefix the file does not say.
  std::vector<std::string> parts;
  if (!st.unmade_route_rows.empty()) {
    std::string rows;
    // Tree-sitter rows start at 0, hence the added 1: rows 3 and 8 are shown as `4,9`.
    for (uint32_t r : st.unmade_route_rows) rows += (rows.empty() ? "" : ",") + std::to_string(r + 1);
    parts.push_back(fmt::format(
        "{} route(s) with an empty path on a router whose mount is not known not made (lines {})",
        st.unmade_route_rows.size(), rows));
  }
  if (st.unread_prefix_routes + st.unread_prefix_handovers != 0) {
    std::string texts;
    for (const auto& t : st.unread_prefixes) texts += (texts.empty() ? "" : ", ") + t;
    parts.push_back(fmt::format(
        "{} route(s) and {} router(s) handed on under a group prefix not read ({}) keep the "
        "literal prefixes alone",
        st.unread_prefix_routes, st.unread_prefix_handovers, texts));
  }
  if (!parts.empty()) {
    // The losses are joined with "; " into one text, so the file is reported as unread once even
    // if both kinds occurred.
    std::string what = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) what += "; " + parts[i];
    report_unread(st.out.report, fmt::format("[go-routes] {} in {}", what, p), p, what, "go");
  }
  uint64_t param_rooted = 0;
  // Each comparison adds 0 or 1, which counts the owners whose mount comes from a parameter.
  for (const auto& [k, m] : st.router.mount_owners)
    param_rooted += std::holds_alternative<graph::MountParam>(m);
  if (st.mount_owners_foreign + param_rooted != 0)
    print_line(fmt::format("[go-routes] mount owners foreign={} param_rooted={} in {}",
                           st.mount_owners_foreign, param_rooted, p));
  if (!st.gorm_models.empty() || !st.gorm_tables.empty())
    print_line(fmt::format("[orm-gorm] models={} table_cells={} tables={} in {}",
                           st.gorm_models.size(), st.gorm_table_cells, st.gorm_tables.size(), p));
}

}  // namespace

// Parses one source and returns its graph output, or the error of the parser setup or of the
// parse. The state keeps views of source, path and module_qname and a pointer to modules, so all
// of them must stay alive throughout the call.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, const GoModules& modules,
                       graph::RepoId repo, ParseScratch* scratch) {
  // Stands in when the caller passes no scratch; it is declared before the parser so that it
  // outlives it.
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, tree_sitter_go());
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  // Nodes are handles into the tree, so `tree` has to live as long as any node kept in the state.
  TSNode root = ts_tree_root_node(tree->get());

  GoParseState st;
  st.src = source;
  st.path = path;
  st.module = module_qname;
  st.repo = repo;
  st.modules = &modules;
  // The display name is the last segment: `app::api::users` gives `users`, and a name without `::`
  // is used whole.
  size_t sep = module_qname.rfind("::");
  std::string_view short_name =
      sep == std::string_view::npos ? module_qname : module_qname.substr(sep + 2);
  // The module node comes first because the later passes dereference st.module_id for parents,
  // edges and references without checking it.
  st.module_id = add_node(st.out, repo, graph::NodeKind::MODULE, short_name, module_qname,
                          std::nullopt, {code_cell(root, source), position_cell(root, path)});

  const Fields& F = fields();
  // Must not change from here on: `tops` and the places built from it are spans over this vector.
  const std::vector<TSNode> top = named_children_through_errors(root);
  DeclaredTypes declared;
  const std::span<const TSNode> tops(top);
  for (size_t i = 0; i < top.size(); ++i)
    if (is(top[i], "type_declaration")) types_pass1(top[i], tops.first(i), st, declared);
  st.place = {};
  st.root = root;
  for (TSNode n : top) {
    // This needs a walk of its own, since Go lets a constant or struct be declared below the
    // function that uses it.
    if (is(n, "type_declaration")) router_fields_pass(n, st);
    else if (is(n, "const_declaration")) read_string_consts(n, st);
  }
  // A plain text search is a cheap gate: a call such as `r.Group("/v1")` cannot occur without the
  // word, while a match in a comment merely costs an unneeded pass.
  if (source.find("Group") != std::string_view::npos) router_group_prepass(root, st);

  for (size_t i = 0; i < top.size(); ++i) {
    TSNode n = top[i];
    std::string_view k = code::kind(n);
    if (k == "type_declaration") {
      struct_members(n, st, declared);
    } else if (k == "const_declaration" || k == "var_declaration") {
      const std::vector<TSNode> kids = named(n);
      for (size_t j = 0; j < kids.size(); ++j) {
        TSNode c = kids[j];
        const std::span<const TSNode> kids_before = std::span(kids).first(j);
        if (is(c, "const_spec") || is(c, K::var_spec)) {
          st.place = {c, kids_before, n, tops.first(i)};
          package_value_spec(c, st);
        } else if (is(c, "var_spec_list")) {
          // A parenthesised `var ( ... )` puts its specs one level deeper, in a list node, so the
          // place takes the list as parent and the list's earlier siblings as the outer span.
          const std::vector<TSNode> specs = named(c);
          for (size_t m = 0; m < specs.size(); ++m) {
            if (!is(specs[m], K::var_spec)) continue;
            st.place = {specs[m], std::span(specs).first(m), c, kids_before};
            package_value_spec(specs[m], st);
          }
        }
      }
      // The spans point into vectors local to this branch, so the place is emptied before anything
      // else can read it.
      st.place = {};
    } else if (k == "import_declaration") {
      // Covers both the single form `import "fmt"` and the parenthesised list. Go requires imports
      // ahead of other declarations, so the package tables are full when the later branches run.
      for (TSNode c : named(n)) {
        if (is(c, "import_spec")) import_spec(c, st);
        else if (is(c, "import_spec_list"))
          for (TSNode s : named(c))
            if (is(s, "import_spec")) import_spec(s, st);
      }
    } else if (k == "method_declaration") {
      // The parent here is the root, which has no siblings, so the last span is empty.
      st.place = {n, tops.first(i), root, {}};
      method_decl(n, st, declared);
      st.place = {};
    } else if (k == "function_declaration") {
      st.place = {n, tops.first(i), root, {}};
      function_decl(n, st);
      st.place = {};
    }
  }
  (void)F;
  summary_lines(st);
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::go
