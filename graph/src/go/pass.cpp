// The Go graph pass: the build core and the 17 Go steps in their order, and the report
// lines printed once the pass is done.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "go/pass.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/name_indexes.hpp"

namespace vesk::graph::go_packages {
namespace {

// Type-erased entry for the call binder. `state` must be the address of the GoPackageIndex that
// bind_batch puts into the hook, since the cast checks nothing.
std::optional<std::pair<NodeId, code_domain::Evidence>> hook_entry(const void* state,
                                                                   const RepoGraph& graph,
                                                                   const CallSite& call,
                                                                   HookCounts& counts) {
  return bind_package_call(*static_cast<const GoPackageIndex*>(state), graph, call, counts);
}

// The method a struct gets from an embedded one under `name`, for the method-level pass.
std::optional<NodeId> promoted_member(const void* state, NodeId type, std::string_view name) {
  // `state` is again an untyped pointer to the index. It is read after step 7 has filled
  // promoted_methods; a type without an entry simply promotes nothing.
  const auto& index = *static_cast<const GoPackageIndex*>(state);
  auto t = index.promoted_methods.find(type);
  if (t == index.promoted_methods.end()) return std::nullopt;
  auto m = t->second.find(std::string(name));
  if (m == t->second.end()) return std::nullopt;
  return m->second;
}

// The file's own top-level declaration of a bare name (what the binder's module_symbol
// strategy finds).
std::optional<NodeId> module_symbol(const RepoGraph& g, NodeId module, const CallQualifier& q) {
  const auto* b = std::get_if<QBare>(&q);
  if (!b) return std::nullopt;
  auto mm = g.module_members.find(module);
  if (mm == g.module_members.end()) return std::nullopt;
  auto it = mm->second.find(b->name);
  // A method can be listed among a file's members, but Go never calls one by its bare name, so it
  // must not catch such a call.
  if (it == mm->second.end() || is_kind(g.nav, it->second, NodeKind::METHOD)) return std::nullopt;
  return it->second;
}

Edge bound_edge(NodeId from, NodeId to, EdgeCategory category, code_domain::Evidence ev) {
  Edge e{from, to, category, Confidence::Strong, {}};
  code_domain::set_evidence(e, ev);
  return e;
}

// While the call binder is not linked, the pass binds what it can itself: a bare name of
// the caller's own file, then the Go hook. What neither binds stays in `calls`.
void bind_without_binder(RepoGraph& g, std::vector<CallSite>& calls, const GoPackageIndex& index,
                         CallBindStats& stats, HookCounts& counts) {
  // Collects the calls that stay unbound, in their old order, and replaces `calls` with them at
  // the end. A call with no enclosing module goes straight there, because neither look-up can
  // start without a file.
  std::vector<CallSite> left;
  for (CallSite& c : calls) {
    auto m = enclosing_module(g.nav, c.from);
    if (!m) {
      left.push_back(std::move(c));
      continue;
    }
    code_domain::Evidence ev;
    // The caller's own file must come first: the hook leaves that file out when it looks for
    // siblings, so a local function would otherwise stay unbound.
    std::optional<NodeId> to = module_symbol(g, *m, c.qualifier);
    if (to) {
      ev.emitter = "graph:calls";
      ev.rule = "module_symbol";
      ++stats.counts[1];
    } else if (auto h = bind_package_call(index, g, c, counts)) {
      to = h->first;
      ev = std::move(h->second);
      ++stats.counts[20];
    }
    if (!to) {
      left.push_back(std::move(c));
      continue;
    }
    // Line and basis are set after either way of binding, so the edge points at the call site
    // whichever rule found the target.
    ev.line = c.line;
    ev.basis = code_domain::EvidenceBasis::site;
    g.edges.push_back(bound_edge(c.from, *to, EdgeCategory::CALLS, std::move(ev)));
  }
  calls = std::move(left);
}

// The counters and binder indexes both batches of step 9 share.
struct BatchState {
  // Held by reference, so both batches add to the counters of the pass. `indexes` starts empty and
  // is handed to the binder by address, which lets what the first batch puts there serve the
  // second.
  HookCounts& counts;
  calls::CallIndexes indexes;
};

void bind_batch(RepoGraph& g, std::vector<CallSite>& calls, GoPackageIndex& index,
                CallBindStats& stats, BatchState& st, std::vector<std::string>& lines,
                const CallBindHooks& hooks) {
  // Either way `calls` is changed in place and holds the unbound calls afterwards; bind_go_calls
  // relies on this when it joins the batches.
  if (hooks.bind_calls_with_hook) {
    hooks.bind_calls_with_hook(g, calls, stats, lines,
                               CallBindHook{&index, nullptr, &hook_entry, &st.counts, &st.indexes, nullptr});
  } else {
    bind_without_binder(g, calls, index, stats, st.counts);
  }
}

// Call sites per pool task when the calls inside moved methods are picked out.
constexpr size_t kPickChunk = 4096;

// Step 9: with methods moved under their types, calls written inside them by bare name or
// through an import are bound as in the file that declares them.
std::vector<CallSite> bind_go_calls(RepoGraph& g, std::vector<CallSite>&& calls,
                                    GoPackageIndex& index, CallBindStats& stats,
                                    HookCounts& counts,
                                    const std::vector<std::array<NodeId, 3>>& split,
                                    std::vector<std::string>& lines, const CallBindHooks& hooks) {
  BatchState st{counts, {}};
  // Without moved methods a single batch is enough, and no parent has to be touched.
  if (split.empty()) {
    bind_batch(g, calls, index, stats, st, lines, hooks);
    return std::move(calls);
  }
  // Room for an edge per call site up front, so neither batch moves the edge list again.
  g.edges.reserve(g.edges.size() + calls.size());
  std::unordered_set<NodeId> moved;
  // Each entry is method, declaring module, type; the method alone identifies a moved node.
  for (const auto& b : split) moved.insert(b[0]);
  // Whether each call sits inside a moved method, asked once per caller within a chunk (the
  // calls of one function share the answer); chunks read the graph only.
  std::vector<char> picked(calls.size(), 0);
  // Fills `picked` for one chunk. Chunks may run at the same time: each writes only its own range
  // of `picked`, whose elements are separate bytes, and keeps its own memo, so no lock is needed.
  auto pick = [&](size_t part) {
    std::unordered_map<NodeId, bool> inside;
    auto inside_moved = [&](NodeId n) {
      // The entry is made as false before the climb and turned to true only on a hit, so a caller
      // outside the moved methods is remembered too.
      auto [memo, fresh] = inside.try_emplace(n, false);
      if (!fresh) return memo->second;
      std::optional<NodeId> cur = n;
      // Calls inside a function literal have a deeper caller node, so the climb goes on through
      // the parents. The step count bounds it if the links should form a ring.
      for (size_t steps = 0; cur && steps <= g.nav.parents.size(); ++steps) {
        if (moved.contains(*cur)) return memo->second = true;
        cur = parent_of(g.nav, *cur);
      }
      return false;
    };
    size_t end = std::min(calls.size(), (part + 1) * kPickChunk);
    for (size_t i = part * kPickChunk; i < end; ++i) {
      const CallSite& c = calls[i];
      // Only these two forms are looked up through the enclosing file. A call on the receiver
      // needs the type as parent, so it stays in the first batch, where the types still are the
      // parents.
      bool plain = std::holds_alternative<QBare>(c.qualifier) ||
                   std::holds_alternative<QAttribute>(c.qualifier);
      picked[i] = plain && inside_moved(c.from);
    }
  };
  // Rounds up: 5000 calls give (5000 + 4095) / 4096 = 2 parts, covering 0 to 4095 and 4096 to
  // 4999. No calls give no parts.
  size_t parts = (calls.size() + kPickChunk - 1) / kPickChunk;
  if (hooks.run_indexed && parts >= 2) {
    hooks.run_indexed(parts, pick);
  } else {
    for (size_t part = 0; part < parts; ++part) pick(part);
  }
  // The calls inside moved methods leave; the rest close up in place, in order.
  std::vector<CallSite> split_calls;
  size_t kept = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (picked[i]) {
      split_calls.push_back(std::move(calls[i]));
    } else {
      // The test avoids moving an element onto itself, which could empty its strings. `kept` never
      // passes `i`, so no unread call is overwritten.
      if (kept != i) calls[kept] = std::move(calls[i]);
      ++kept;
    }
  }
  calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(kept), calls.end());
  // The first batch has to run before the parents are switched, since its receiver calls find
  // their struct through them.
  bind_batch(g, calls, index, stats, st, lines, hooks);
  // For the second batch each moved method hangs under the file that declares it. enclosing_module
  // then gives that file, and bare names and imports are read from it rather than from the file of
  // the type.
  for (const auto& [m, module, type] : split) g.nav.parents[m] = module;
  // Moving methods back and forth changes parents only, which the binder's indexes do not read.
  bind_batch(g, split_calls, index, stats, st, lines, hooks);
  // The types must be put back as parents before returning, because later steps read the graph
  // with methods under their types.
  for (const auto& [m, module, type] : split) g.nav.parents[m] = type;
  // What neither batch bound is joined again, the calls inside moved methods last, so the order of
  // the input is not kept.
  calls.insert(calls.end(), std::make_move_iterator(split_calls.begin()),
               std::make_move_iterator(split_calls.end()));
  return std::move(calls);
}

// Step 13 while the binder's post-bind pass is not linked: handler and provider references
// by a bare name of the file, then of a sibling file of the package.
void post_bind_without_binder(RepoGraph& g, std::vector<UnresolvedRef>& refs,
                              GoPackageIndex& index, CallBindStats& /*stats*/) {
  // The file table is built at the first reference that binds and then reused; a run that binds
  // nothing never builds it.
  std::optional<std::unordered_map<NodeId, std::string>> files;
  for (const UnresolvedRef& r : refs) {
    const auto* b = std::get_if<QBare>(&r.qualifier);
    if (!b) continue;
    code_domain::Evidence ev;
    // Same order as for calls: the reference's own file, then its siblings, because
    // find_in_package is given that file to skip.
    std::optional<NodeId> to = module_symbol(g, r.from_module, r.qualifier);
    if (to) {
      ev.emitter = "graph:calls";
      ev.rule = "module_symbol";
    } else if (auto d = index.module_dir.find(r.from_module); d != index.module_dir.end()) {
      to = find_in_package(index, g, d->second, b->name, r.from_module,
                           index.test_modules.contains(r.from_module));
      if (to) ev = pass_evidence("package_sibling");
    }
    // An unbound reference is passed over without a trace here; `refs` itself is left as it was.
    if (!to) continue;
    if (!files) files = module_files(g);
    g.edges.push_back(bound_edge(r.from, *to, static_cast<EdgeCategory>(r.category),
                                 evidence_with_site(std::move(ev), r, *files)));
  }
}

// The repository-wide look-up of a type by name (the one STRUCT or INTERFACE any file
// declares under it), answered for every name at once: the memo is filled before binding,
// so a name it lacks names no type.
void fill_type_cache(const RepoGraph& g, GoQnameCache& cache) {
  // One walk over the members of all files. The result does not depend on the order of the walk,
  // because a name with two different nodes ends as not found whichever comes first.
  for (const auto& [module, members] : g.module_members)
    for (const auto& [name, node] : members) {
      if (!is_kind(g.nav, node, NodeKind::STRUCT) && !is_kind(g.nav, node, NodeKind::INTERFACE))
        continue;
      auto [it, fresh] = cache.cache.emplace(name, std::pair{true, node});
      // With nodes 7 and 9 under one name, 7 goes in first and 9 turns the entry into {false, 0}.
      // A third node cannot revive it: the found flag is never set back to true.
      if (!fresh && it->second.second != node) it->second = {false, 0};
    }
  // A name missing from the memo is answered with "not found" at once instead of by a search of
  // the graph, which is right only because the walk above has seen every type.
  cache.resolve = [](const RepoGraph&, std::string_view) { return std::pair<bool, NodeId>{false, 0}; };
}

}  // namespace

// Runs the steps in a fixed order, since each reads what earlier ones left: receivers are split
// before the index is built, promoted members exist before calls are bound, and calls are bound
// before interfaces are matched. The graph moves into the report at the very end.
GoPassReport go_package_pass(RepoId repo, std::vector<FileParse>&& files,
                             const CallBindHooks& hooks, std::span<const std::string> module_roots) {
  GoPassReport r;
  RepoBuild b = build_repo_graph(repo, std::move(files), hooks.run_indexed, hooks.return_pages);  // 1
  RepoGraph& g = b.graph;
  r.lines = std::move(b.lines);
  // Must come before the package index: that index finds moved methods by comparing the file that
  // defines a method with its parent, which by then has to be the type.
  SplitResult split = bind_split_receivers(g);  // 2
  r.split_bound = split.bound;
  r.split_ambiguous = split.ambiguous;
  r.split_unmatched = split.unmatched;
  build_name_indexes(g, hooks.run_indexed);
  auto [embeds, rest] = partition_embed_refs(std::move(b.unresolved), g.nav);  // 4
  // Steps 3, 5 and 6 and the type look-up memo only read the graph, each into its own
  // record: they run side by side.
  StemIndex stems;
  EmbedResult er;
  GoPackageIndex index;
  GoQnameCache types;
  // Each number writes its own variable and must run exactly once, since task 1 moves `embeds`
  // away. Task 2 hands the same runner on to the index build, so the runner has to allow a call
  // from inside a task.
  auto read_only = [&](size_t i) {
    if (i == 0) stems = build_module_index(g);                                   // 3
    if (i == 1) er = resolve_embeds(g, b.imports, std::move(embeds));            // 5
    if (i == 2) index = build_package_index(g, b.imports, hooks.run_indexed);    // 6
    if (i == 3) fill_type_cache(g, types);
  };
  if (hooks.run_indexed) {
    hooks.run_indexed(4, read_only);
  } else {
    for (size_t i = 0; i < 4; ++i) read_only(i);
  }
  if (auto line = same_stem_line(stems)) r.lines.push_back(std::move(*line));
  r.struct_embeds = er.struct_embeds;
  r.embed_struct = er.embed_struct;
  r.embed_interface = er.embed_interface;
  // The memo was filled beside the index, not in it, because the task building the index assigns
  // the whole object and would have overwritten it.
  index.type_cache = std::move(types);
  // This points into `index` itself, so from here on the index must stay where it is: a move or
  // copy would still refer to the old object's set.
  index.type_cache.test_files = &index.test_modules;
  // Needs both the embed bindings and the finished index, and has to precede step 9, where
  // receiver calls and field chains read the promoted members.
  compute_promoted_members(g, er.bindings, index);  // 7
  ImportPathStats ip = resolve_import_paths(g, b.imports, index);  // 8
  r.dir_bound_imports = ip.dir_bound_imports;
  r.root_imports = ip.root_imports;
  r.root_bound = ip.root_bound;
  CallBindStats& stats = r.stats;
  HookCounts counts{};
  // Afterwards g.calls holds only what could not be bound; the bound ones have become edges.
  g.calls = bind_go_calls(g, std::move(b.calls), index, stats, counts, split.bound, r.lines,
                          hooks);  // 9
  r.dirs = index.dirs.size();  // 10
  // The comparison adds 1 for each directory with at least two files.
  for (const auto& [dir, mods] : index.dirs) r.multi_file += mods.size() >= 2;
  r.mounts = go_mounts::resolve_mounts(g, rest, &index);  // 11
  HandlerStats hs;
  // `rest` is handed through: each handler step takes the references and gives back those it
  // leaves open, while `hs` sums up over both. The mounts above read `rest` first, before any
  // handler reference has been taken out.
  rest = bind_package_type_handlers(g, index, std::move(rest), hs);  // 12
  rest = bind_package_function_handlers(g, index, std::move(rest), hs);
  r.handlers_bound = hs.bound;
  r.handlers_other_file = hs.other_file;
  r.handlers_promoted = hs.promoted;
  r.handlers_unbound = hs.unbound;
  r.handlers_functions = hs.functions;
  r.handlers_typed = hs.typed;
  r.handlers_typed_promoted = hs.typed_promoted;
  r.handlers_untyped_chains = hs.untyped_chains;
  r.handlers_untyped_values = hs.untyped_values;
  if (hooks.post_bind_pass) hooks.post_bind_pass(g, rest, stats, r.lines);  // 13
  else post_bind_without_binder(g, rest, index, stats);
  rest.clear();
  // er.bindings was already read in step 7, so it must be kept whole until here.
  append_embed_edges(g, er.bindings);  // 14
  g.unresolved.insert(g.unresolved.end(), std::make_move_iterator(er.unbound.begin()),
                      std::make_move_iterator(er.unbound.end()));  // 15
  // Comes before step 17 because the implicit interfaces are filtered by signature, and this step
  // rewrites signatures that use an alias.
  r.alias = expand_signature_aliases(g, index);  // 16
  // 17: implicit interfaces, then their refinement to methods (promoted methods count).
  if (hooks.method_level_implements) {
    r.iface = bind_interface_impls(g, index, hooks.run_indexed, module_roots);
    // Carries the address of the index with the look-up, so methods a struct gets by embedding
    // count when interface methods are paired. The index has to outlive the call below.
    calls::PromotedLookup promoted{&index, &promoted_member};
    uint64_t drawn = calls::method_level_implements(g, r.lines, &promoted);
    // The pairs are drawn whether or not the interface step gave a result, but without one there
    // is no record to keep their number in.
    if (r.iface) r.iface->method_pairs = drawn;
  }
  // Waits until the post-bind pass is over, since that pass is given `stats` as well.
  if (auto line = call_evidence_line(stats)) r.lines.push_back(std::move(*line));
  for (const auto& [t, m] : index.promoted_methods) r.promoted_methods += m.size();
  for (const auto& [t, m] : index.promoted_fields) r.promoted_fields += m.size();
  r.promoted_ambiguous = index.promoted_ambiguous;
  r.promoted_calls = counts[kPromotedCalls];
  r.field_hops = counts[kFieldHops];
  r.sibling_calls = counts[kSiblingCalls];
  // Copies the slots in order: 0 to 3 by receiver strategy, then 4 for receivers typed but not
  // bound.
  for (size_t i = 0; i < r.receiver_counts.size(); ++i)
    r.receiver_counts[i] = counts[kReceiverCounts + i];
  // Has to be last: `g` refers into the build result and is empty of content after the move.
  r.graph = std::move(g);
  return r;
}

// Formats the counters without changing anything. Most lines appear only when their counters are
// not zero; the receiver and type lines are always given. The last part reads the graph in the
// report, so this must run before the graph is moved out.
std::vector<std::string> report_lines(const GoPassReport& r) {
  std::vector<std::string> out;
  const RepoGraph& g = r.graph;
  if (r.split_bound.size() + r.split_ambiguous + r.split_unmatched > 0)
    out.push_back(fmt::format("[go-recv] split-file methods bound: {} (ambiguous={} unmatched={})",
                              r.split_bound.size(), r.split_ambiguous, r.split_unmatched));
  const MountStats& m = r.mounts;
  if (m.provisional > 0)
    out.push_back(fmt::format(
        "[go-mounts] provisional={} mounted={} extra_mounts={} unmounted={} mount_args={} "
        "unbound_args={} field_mounts={} capped={}",
        m.provisional, m.mounted, m.extra_mounts, m.unmounted, m.mount_args, m.unbound_args,
        m.field_mounts, m.capped));
  if (m.list_registrars > 0)
    out.push_back(fmt::format("[go-mounts] registrars reached through a package list: {}",
                              m.list_registrars));
  if (m.const_prefixes + m.losses.size() > 0)
    out.push_back(fmt::format("[go-mounts] group prefixes read from a package constant: {} (not given={})",
                              m.const_prefixes, m.losses.size()));
  if (r.handlers_bound + r.handlers_unbound > 0)
    out.push_back(fmt::format(
        "[go-handlers] package-type handlers bound={} (other_file={} promoted={}) unbound={}",
        r.handlers_bound, r.handlers_other_file, r.handlers_promoted, r.handlers_unbound));
  if (r.handlers_functions > 0)
    out.push_back(fmt::format("[go-handlers] package function handlers bound in another file: {}",
                              r.handlers_functions));
  if (r.handlers_typed + r.handlers_untyped_chains + r.handlers_untyped_values > 0)
    out.push_back(fmt::format(
        "[go-handlers] method-value handlers bound by their variable's type: {} (promoted={}) "
        "field chains left untyped={} variables left untyped={}",
        r.handlers_typed, r.handlers_typed_promoted, r.handlers_untyped_chains,
        r.handlers_untyped_values));
  // Present only if the interface step ran and gave a result. The two refusal lines inside appear
  // only when something was refused.
  if (const auto& i = r.iface) {
    out.push_back(fmt::format("[iface] go implicit implements: {} (interfaces={} types={} embedded={} open={})",
                              i->implemented, i->interfaces, i->types, i->embedded, i->open));
    out.push_back(fmt::format(
        "[iface] go implicit filtered: signature={} scope={} (one_method={} test_side={}) "
        "signature_checked={}",
        i->signature, i->one_method + i->test_side, i->one_method, i->test_side, i->signature_checked));
    out.push_back(fmt::format("[iface] go implicit promoted: pairs={} (from_interface={}) method_pairs={}",
                              i->pairs, i->from_interface, i->method_pairs));
    if (i->other_module > 0)
      out.push_back(fmt::format("[iface] go implicit across go.mod modules no import joins: {} refused",
                                i->other_module));
    if (i->unjoined > 0)
      out.push_back(fmt::format("[iface] go implicit across packages no import joins: {} refused",
                                i->unjoined));
  }
  if (r.dirs > 0)
    out.push_back(fmt::format("[go-package] dirs={} multi_file={} dir_bound_imports={} sibling_calls={}",
                              r.dirs, r.multi_file, r.dir_bound_imports, r.sibling_calls));
  if (r.root_imports > 0)
    out.push_back(fmt::format("[go-package] root-package imports={} bound={}", r.root_imports, r.root_bound));
  const auto& rc = r.receiver_counts;
  // Bound is the sum of the four strategies: counts 5, 3, 1, 2 and 4 print bound=11 and
  // typed_unbound=4. The fifth slot is not part of the sum.
  out.push_back(fmt::format(
      "[go-receivers] bound={} (return={} local={} package_var={} field_chain={}) typed_unbound={}",
      rc[0] + rc[1] + rc[2] + rc[3], rc[0], rc[1], rc[2], rc[3], rc[4]));
  if (r.struct_embeds > 0)
    out.push_back(fmt::format(
        "[go-embeds] struct embeds={} bound={} (struct={} interface={}) promoted methods={} "
        "fields={} ambiguous={} calls={} field_hops={}",
        r.struct_embeds, r.embed_struct + r.embed_interface, r.embed_struct, r.embed_interface,
        r.promoted_methods, r.promoted_fields, r.promoted_ambiguous, r.promoted_calls, r.field_hops));
  // local_types holds two things under one table: an entry of a module lists package variables,
  // any other entry the locals of one function scope. They are told apart by the kind of the key.
  uint64_t local_scopes = 0, locals = 0, package_vars = 0;
  for (const auto& [scope, names] : g.nav.local_types) {
    if (is_kind(g.nav, scope, NodeKind::MODULE)) {
      package_vars += names.size();
    } else {
      ++local_scopes;
      locals += names.size();
    }
  }
  out.push_back(fmt::format("[go-types] return_types={} local_scopes={} locals={} package_vars={}",
                            g.nav.return_types.size(), local_scopes, locals, package_vars));
  uint64_t methods = 0, with_signature = 0;
  for (const Node& n : g.nodes) {
    if (!is_kind(g.nav, n.id, NodeKind::METHOD)) continue;
    ++methods;
    // Adds 1 when the method has a signature entry, so the second number cannot exceed the first.
    with_signature += g.nav.signatures.contains(n.id);
  }
  if (methods > 0)
    out.push_back(fmt::format("[go-sigs] methods={} with_signature={}", methods, with_signature));
  // An alias result with an empty label is printed as `<root>`, so the line never starts with a
  // blank name.
  if (const auto& a = r.alias)
    out.push_back(fmt::format("[go-alias] {}: aliases={} packages={} sigs_rewritten={} (interface={}) "
                              "ambiguous={} shadowed={}",
                              a->label.empty() ? "<root>" : a->label, a->aliases, a->packages,
                              a->sigs_rewritten, a->interface, a->ambiguous, a->shadowed));
  return out;
}

// Runs the pass and hands its results over. The order counts: the report lines read the losses and
// the graph, so they are made before either is moved out.
RepoGraph build_go_graph(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                         BuildNotes& notes, std::span<const std::string> module_roots) {
  GoPassReport r = go_package_pass(repo, std::move(files), hooks, module_roots);
  // Lines gathered while the pass ran come first, the summary lines after them.
  for (std::string& line : r.lines) notes.lines.push_back(std::move(line));
  for (std::string& line : report_lines(r)) notes.lines.push_back(std::move(line));
  for (std::string& loss : r.mounts.losses) notes.losses.push_back(std::move(loss));
  notes.stats = r.stats;
  // The graph is a member of `r`, so without the explicit move it would be copied.
  return std::move(r.graph);
}

}  // namespace vesk::graph::go_packages
