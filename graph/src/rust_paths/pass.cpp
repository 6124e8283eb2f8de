// The Rust graph pass: the build core, the module tree, use resolution, calls through uses,
// the call binder with the path-call strategy, the post-bind pass, enum variants and
// method-level implements, in that order, then the pass's count lines.
#include <fmt/format.h>

#include <set>

#include "rust_paths.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::rust_paths {
namespace {

// Carried through the call binder as an untyped pointer, this holds what bind_path_call needs
// beyond the graph and the call site. Both pointers are borrowed, and rust_hook_entry dereferences
// them without a check, so they must be set before the binder runs and stay alive until it
// returns.
struct RustHookState {
  // Not const, because binding a path call updates the tree's counters and its memo of source
  // checks.
  RustModuleTree* tree = nullptr;
  const UseTable* table = nullptr;
};

std::optional<std::pair<NodeId, code_domain::Evidence>> rust_hook_entry(void* state,
                                                                        const RepoGraph& g,
                                                                        const CallSite& c) {
  auto& s = *static_cast<RustHookState*>(state);
  return bind_path_call(*s.tree, g, c, *s.table);
}

// The line is that of the site inside `from`, not of the target's declaration, hence the site
// basis.
Edge rust_site_edge(NodeId from, NodeId to, EdgeCategory category, std::string_view rule,
                    uint32_t line) {
  Edge e{from, to, category, Confidence::Strong, {}};
  code_domain::Evidence ev = rust_evidence(rule);
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  code_domain::set_evidence(e, ev);
  return e;
}

// While the call binder is not linked, the Rust strategy alone binds what it can.
void bind_with_hook_only(RepoGraph& g, std::vector<CallSite>& calls, RustModuleTree& t,
                         const UseTable& table, CallBindStats& stats) {
  // Unbound sites gather here in their original order and replace the caller's vector at the end,
  // so after the call `calls` holds just what is still open.
  std::vector<CallSite> left;
  for (CallSite& c : calls) {
    auto hit = bind_path_call(t, g, c, table);
    if (!hit) {
      left.push_back(std::move(c));
      continue;
    }
    // bind_path_call returns evidence that names only the strategy and rule; the line and basis
    // are filled in here, where the site becomes an edge.
    hit->second.line = c.line;
    hit->second.basis = code_domain::EvidenceBasis::site;
    Edge e{c.from, hit->first, EdgeCategory::CALLS, Confidence::Strong, {}};
    code_domain::set_evidence(e, hit->second);
    g.edges.push_back(std::move(e));
    ++stats.counts[calls::kExtraHookCounter];
  }
  calls = std::move(left);
}

// An ATTRIBUTE node counts as a variant only when its direct parent is an ENUM; one with no parent
// or another kind of parent does not.
bool is_variant(const RepoGraph& g, NodeId n) {
  if (rust_kind(g, n) != NodeKind::ATTRIBUTE) return false;
  auto p = parent_of(g.nav, n);
  return p && rust_kind(g, *p) == NodeKind::ENUM;
}

void report_paths(const RustModuleTree& t, std::vector<std::string>& lines) {
  const auto& h = t.heads;
  // The heads counters rise in bind_path_call once a path's first segment resolves, before the
  // rest is walked. With 3 `crate` heads, 2 `self` heads and 4 calls bound, the line reads 4/5.
  // Calls whose head stays unknown and those skipped as receivers are in neither number.
  uint64_t attempted = 0;
  for (uint64_t n : h) attempted += n;
  if (attempted != 0)
    lines.push_back(fmt::format(
        "[rust-paths] path calls resolved {}/{} (crate={} self={} super={} Self={} import={} "
        "child={} type={} crate_name={} unique_in_crate={}) crates={}{}",
        t.resolved, attempted, h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], t.unique_in_crate,
        t.crate_count,
        t.receiver_skipped ? fmt::format(" receiver_skipped={}", t.receiver_skipped) : ""));
  const auto& r = t.recv_hooks;
  if (r[0] + r[1] + r[2] + r[3] != 0)
    lines.push_back(fmt::format(
        "[rust-recv] typed receivers via hook: impl_elsewhere={} cross_file_self_field={} "
        "enum_member={}{}",
        r[kImplElsewhere], r[kCrossFileSelfField], r[kEnumMember],
        r[kScopedType] ? fmt::format(" scoped_type={}", r[kScopedType]) : ""));
}

// Reads the finished graph rather than counters kept along the way, so it must run after
// bind_enum_variants has turned references into USES edges and put the rest back.
void report_items(const RustModuleTree& t, const RepoGraph& g, uint64_t mod_scoped_calls,
                  std::vector<std::string>& lines) {
  uint64_t inline_mods = 0, fns = 0, variants = 0, uses = 0, refs = 0, self_calls = 0;
  for (const Node& n : g.nodes) {
    auto k = rust_kind(g, n.id);
    if (!k) continue;
    if (*k == NodeKind::PACKAGE && t.node_index.contains(n.id)) {
      auto file = calls::position_file_view(n.cells);
      inline_mods += file && file->ends_with(".rs");
    } else if (*k == NodeKind::FUNCTION || *k == NodeKind::METHOD) {
      // A function counts only when the scope found with the `true` flag is a PACKAGE; one whose
      // scope is of another kind adds zero.
      auto scope = enclosing_scope(g, n.id, true);
      fns += scope && rust_kind(g, *scope) == NodeKind::PACKAGE;
    } else if (*k == NodeKind::ATTRIBUTE) {
      variants += is_variant(g, n.id);
    }
  }
  for (const Edge& e : g.edges) {
    if (e.category == EdgeCategory::USES) {
      uses += is_variant(g, e.to);
      continue;
    }
    // What follows counts calls between methods where the callee sits directly under an enum and
    // the caller's own Self type is that enum.
    if (e.category != EdgeCategory::CALLS || rust_kind(g, e.to) != NodeKind::METHOD ||
        rust_kind(g, e.from) != NodeKind::METHOD)
      continue;
    auto en = parent_of(g.nav, e.to);
    if (!en || rust_kind(g, *en) != NodeKind::ENUM) continue;
    auto st = self_type_of(g, e.from);
    if (!st) continue;
    const std::string* enum_name = name_of(g.nav, *en);
    // The caller's Self type may be known as a node or just by name, so either form of match
    // counts.
    self_calls += (st->kind == PathTarget::Kind::Type && st->node == *en) ||
                  (st->kind == PathTarget::Kind::TypeName && enum_name && st->name == *enum_name);
  }
  for (const UnresolvedRef& r : g.unresolved) refs += r.category == EdgeCategory::USES;
  // The denominator of variant_uses adds the USES references still unresolved: 7 edges to variants
  // and 3 references left print as 7/10.
  lines.push_back(fmt::format(
      "[rust-items] inline_mods={} fns_in_inline_mods={} enum_variants={} variant_uses={}/{} "
      "enum_self_calls={} mod_scoped_calls={}",
      inline_mods, fns, variants, uses, uses + refs, self_calls, mod_scoped_calls));
}

}  // namespace

// Line and basis are left to the caller, which knows the site.
code_domain::Evidence rust_evidence(std::string_view rule) {
  return calls::strategy_evidence("graph:rust_paths", rule);
}

// Takes each USES reference of the form `path::Name`, resolves the path to an enum and looks for a
// child variant of that name. Every reference ends up either as one edge or back in g.unresolved,
// in the order it came.
void bind_enum_variants(const RustModuleTree& t, RepoGraph& g, const UseTable& table) {
  std::vector<UnresolvedRef> refs = std::move(g.unresolved);
  // A moved-from vector has no guaranteed content, so it is emptied before references are pushed
  // back into it.
  g.unresolved.clear();
  const UseView v = table_view(g, table);
  for (UnresolvedRef& r : refs) {
    const auto* a = std::get_if<QAttribute>(&r.qualifier);
    std::optional<NodeId> variant;
    if (a && r.category == EdgeCategory::USES) {
      auto segs = split_rust_path(a->base);
      auto m1 = enclosing_scope(g, r.from, true), m0 = enclosing_scope(g, r.from, false);
      if (segs && m1 && m0) {
        // For the base `crate::geo::Shape` the head is `crate` and the walk covers `geo` and
        // `Shape`; for a plain `Shape` the remaining span is empty.
        auto head = resolve_path_head(t, g, v, r.from, *m1, *m0, segs->front());
        bool unique = false;
        std::optional<PathTarget> at;
        if (head) at = walk_path_rest(t, g, v, head->first, std::span(*segs).subspan(1), unique);
        // The walk may end at a type known only by name. Pinning can turn that into a node, and
        // the enum check below needs one.
        if (at) at = pin_type_name(t, g, *at, *m0);
        if (at && at->kind == PathTarget::Kind::Type && rust_kind(g, at->node) == NodeKind::ENUM) {
          auto kids = g.nav.children.find(at->node);
          bool two = false;
          if (kids != g.nav.children.end())
            for (NodeId c : kids->second) {
              const std::string* n = name_of(g.nav, c);
              if (rust_kind(g, c) != NodeKind::ATTRIBUTE || !n || *n != a->name) continue;
              // Two different children with the same name make the reference ambiguous, so it
              // stays unresolved; the same child listed twice does no harm.
              if (variant && *variant != c) {
                two = true;
                break;
              }
              variant = c;
            }
          if (two) variant.reset();
        }
      }
    }
    if (!variant) {
      g.unresolved.push_back(std::move(r));
      continue;
    }
    g.edges.push_back(rust_site_edge(r.from, *variant, EdgeCategory::USES, "enum_variant", r.line));
  }
}

// Consumes the parsed files. Each hook tested below may be unset: the call binder then has a
// fallback here, while the other two steps are skipped. Report lines are appended to notes in the
// order of the steps.
RepoGraph build_rust_graph(RepoId repo, std::vector<FileParse>&& files,
                           std::span<const CargoCrate> crates, const CallBindHooks& hooks,
                           BuildNotes& notes) {
  RepoBuild b = build_repo_graph(repo, std::move(files), hooks.run_indexed, hooks.return_pages);  // 1
  RepoGraph& g = b.graph;
  for (auto& l : b.lines) notes.lines.push_back(std::move(l));
  build_name_indexes(g, hooks.run_indexed);                                    // 2
  RustModuleTree tree = build_module_tree(g, crates);                          // 3
  UseTable table = resolve_uses(g, b.imports, tree, notes.lines);              // 4
  b.imports.clear();
  // The traits each type implements, read before any call is bound: a call on the type reaches
  // the defaults its impls leave out. An impl in another file than its trait's or its type's
  // implements it as one beside both does; the parser drew those.
  {
    // Edges already in the graph, so that an implements pair the parser found is not added a
    // second time.
    std::set<std::pair<NodeId, NodeId>> drawn;
    for (const Edge& e : g.edges)
      if (e.category == EdgeCategory::IMPLEMENTS) drawn.emplace(e.from, e.to);
    for (const TraitImplEdge& e : resolve_trait_impls(tree, g, table, b.unresolved)) {
      if (drawn.contains({e.type, e.trait})) continue;
      // An admitted impl gets its own rule name and, below, Medium confidence; the others are
      // Strong.
      code_domain::Evidence ev = rust_evidence(e.admitted ? "blanket_impl" : "trait_impl");
      ev.line = e.line;
      ev.basis = code_domain::EvidenceBasis::site;
      // The impl's own file: the type may be declared in another.
      if (auto at = tree.node_index.find(e.module); at != tree.node_index.end())
        if (auto file = calls::position_file_view(g.nodes[at->second].cells)) ev.file = std::string(*file);
      Edge edge{e.type, e.trait, EdgeCategory::IMPLEMENTS,
                e.admitted ? Confidence::Medium : Confidence::Strong, {}};
      code_domain::set_evidence(edge, ev);
      g.edges.push_back(std::move(edge));
    }
  }
  uint64_t mod_scoped_calls = 0;                                               // 5
  std::vector<CallSite> kept;
  for (CallSite& c : b.calls) {
    // Sites bound here never enter `kept`, so the call binder cannot bind them again.
    auto hit = bind_use_kind(tree, g, c, table);
    if (!hit) {
      kept.push_back(std::move(c));
      continue;
    }
    g.edges.push_back(rust_site_edge(c.from, hit->first, EdgeCategory::CALLS, hit->second, c.line));
    mod_scoped_calls += hit->second == "mod_item";
  }
  CallBindStats& stats = notes.stats;                                          // 6
  // Lives on this stack frame, which is long enough because the hook is used during the binder
  // call below.
  RustHookState hook_state{&tree, &table};
  if (hooks.bind_calls_with_hook) {
    CallBindHook hook;
    hook.state = &hook_state;
    hook.bind = &rust_hook_entry;
    hooks.bind_calls_with_hook(g, kept, stats, notes.lines, hook);
  } else {
    bind_with_hook_only(g, kept, tree, table, stats);
  }
  if (hooks.post_bind_pass) hooks.post_bind_pass(g, b.unresolved, stats, notes.lines);  // 7
  // The references the binders left come before the dead links the page linker stored.
  g.unresolved.insert(g.unresolved.begin(), std::make_move_iterator(b.unresolved.begin()),
                      std::make_move_iterator(b.unresolved.end()));
  b.unresolved.clear();
  // Must follow the merge above, since bind_enum_variants reads its references from g.unresolved
  // alone.
  bind_enum_variants(tree, g, table);                                          // 8
  if (hooks.method_level_implements) hooks.method_level_implements(g, notes.lines);  // 9
  // The counters it prints are filled while calls are bound, so it has to come after step 6.
  report_paths(tree, notes.lines);                                             // 10
  report_items(tree, g, mod_scoped_calls, notes.lines);                        // 11
  // Made before the tree's receiver calls are added below, so the line reflects the counts without
  // that addition.
  if (auto line = call_evidence_line(stats)) notes.lines.push_back(std::move(*line));  // 12
  // Calls bound through a receiver type reach the build's "[recv]" count with the binder's own.
  stats.counts[static_cast<size_t>(calls::Strategy::receiver_type)] += tree.receiver_calls;
  g.calls = std::move(kept);
  // `g` is a reference into the local `b`, so without the move the whole graph would be copied.
  return std::move(g);
}

}  // namespace vesk::graph::rust_paths
