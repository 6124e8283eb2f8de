// The per-language graph build table and the one sequence runner its rows share.
#include "vesk/graph/build/lang_graphs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "vesk/graph/build/copies.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/c_includes.hpp"
#include "vesk/graph/cpp_members.hpp"
#include "vesk/graph/cpp_scope.hpp"
#include "vesk/graph/go_packages.hpp"
#include "vesk/graph/slack.hpp"
#include "vesk/graph/module_scope.hpp"
#include "vesk/graph/swift_scope.hpp"

namespace vesk::graph {
namespace {

// Exact: through the caller's resolver, with exact module names only (no stem picks).
enum class ImportStep : uint8_t { None, Generic, Python, Ruby, Resolver, Exact };

// What a sequence runs between assembly and call binding, and whether the call sites and
// references no binder took stay on the graph for the later passes.
struct Sequence {
  bool name_indexes = false;
  bool stem_index = false;
  ImportStep imports = ImportStep::None;
  bool keep_leftovers = true;
  bool inherit = false;  // TypeScript/JavaScript and Solidity: calls through superclasses
  std::string_view inherit_tag = "ts";  // the language of the inheritance line
};

// A language's own scope step around call binding: it may rewrite the call sites first,
// gives the language hook, and adds its lines after the binders.
struct ScopeStep {
  void* state = nullptr;
  void (*before_build)(void* state, RepoId repo, std::vector<FileParse>& files) = nullptr;  // before assembly
  void (*after_build)(void* state, RepoBuild& b) = nullptr;  // before the name indexes
  // After the imports: the graph's edges and its references may still change here.
  void (*before_calls)(void* state, RepoBuild& b) = nullptr;
  void (*after_calls)(void* state, RepoGraph&) = nullptr;  // after every binder
  CallBindHook hook;
  void (*lines)(void* state, std::vector<std::string>& out) = nullptr;
};

// Import statements and call sites are small: many to a chunk.
constexpr size_t kFreeChunk = 2048;

RepoGraph run_sequence(const Sequence& s, LangGraphInput&& in, BuildNotes& notes,
                       ScopeStep* scope = nullptr) {
  if (scope && scope->before_build) scope->before_build(scope->state, in.repo, in.files);
  RepoBuild b = build_repo_graph(in.repo, std::move(in.files), in.hooks.run_indexed,
                                 in.hooks.return_pages);
  for (auto& l : b.lines) notes.lines.push_back(std::move(l));
  b.lines.clear();
  if (scope && scope->after_build) scope->after_build(scope->state, b);
  if (s.name_indexes) build_name_indexes(b.graph, in.hooks.run_indexed);
  std::optional<StemIndex> index;
  if (s.stem_index) index = build_module_index(b.graph, in.hooks.run_indexed);
  if (s.imports == ImportStep::Generic)
    resolve_imports(b.graph, b.imports, *index, in.hooks.run_indexed);
  if (s.imports == ImportStep::Python)
    resolve_python_imports(b.graph, b.imports, *index, in.hooks.run_indexed, in.import_roots,
                           in.root_folder, b.block_imports);
  if (s.imports == ImportStep::Ruby) resolve_ruby_imports(b.graph, b.imports);
  if (s.imports == ImportStep::Resolver && index)
    bind_import_statements(b.graph, b.imports, in.imports, *index);
  if (s.imports == ImportStep::Exact) {
    StemIndex none;
    bind_import_statements(b.graph, b.imports, in.imports, none);
  }
  if (index)
    if (auto line = same_stem_line(*index)) notes.lines.push_back(std::move(*line));
  // Nothing reads the import statements or the module index past this point: freed now, they
  // no longer stand beside the call binders' indexes at the build's peak.
  index.reset();
  free_on_pool(b.imports, in.hooks.run_indexed, kFreeChunk, in.hooks.return_pages);
  free_on_pool(b.block_imports, in.hooks.run_indexed, kFreeChunk, in.hooks.return_pages);
  CallBindStats& stats = notes.stats;
  if (scope && scope->before_calls) scope->before_calls(scope->state, b);
  if (scope && in.hooks.bind_calls_with_hook) {
    in.hooks.bind_calls_with_hook(b.graph, b.calls, stats, notes.lines, scope->hook);
  } else if (in.hooks.bind_calls) {
    in.hooks.bind_calls(b.graph, b.calls, stats, notes.lines);
  }
  // Kept for no later step, the call sites have had their last reader: freed now, they no
  // longer stand beside the reference binder's indexes at the build's peak.
  if (!s.keep_leftovers && !s.inherit) {
    free_on_pool(b.calls, in.hooks.run_indexed, kFreeChunk, in.hooks.return_pages);
  } else {
    // The sites left unbound stay (the graph keeps them for the store and the gap answers);
    // the room of every site the binders took goes now, not with the graph.
    b.calls.shrink_to_fit();
  }
  if (in.hooks.post_bind_pass)
    in.hooks.post_bind_pass(b.graph, b.unresolved, stats, notes.lines);
  if (s.inherit && in.hooks.inherited_calls)
    in.hooks.inherited_calls(b.graph, b.calls, notes.lines, s.inherit_tag);
  if (in.hooks.method_level_implements) in.hooks.method_level_implements(b.graph, notes.lines);
  if (scope && scope->after_calls) scope->after_calls(scope->state, b.graph);
  // The binders were its last readers.
  decltype(b.graph.external_imports)().swap(b.graph.external_imports);
  decltype(b.graph.unbound_imports)().swap(b.graph.unbound_imports);
  decltype(b.graph.on_demand_packages)().swap(b.graph.on_demand_packages);
  if (scope && scope->lines) scope->lines(scope->state, notes.lines);
  if (auto line = call_evidence_line(stats)) notes.lines.push_back(std::move(*line));
  if (s.keep_leftovers) {
    b.graph.calls = std::move(b.calls);
    // The references the binders left come before the dead links the page linker stored.
    b.graph.unresolved.insert(b.graph.unresolved.begin(), std::make_move_iterator(b.unresolved.begin()),
                              std::make_move_iterator(b.unresolved.end()));
  }
  return std::move(b.graph);
}

constexpr Sequence kGeneric{true, true, ImportStep::Generic, false};
constexpr Sequence kPython{true, true, ImportStep::Python, false};
constexpr Sequence kRuby{true, false, ImportStep::Ruby, false};
// TypeScript (alias-aware), Swift and the rest bind imports through the caller's resolver.
constexpr Sequence kDefault{true, true, ImportStep::Resolver, true};
constexpr Sequence kTs{true, true, ImportStep::Resolver, true, true};
// Solidity: a contract calls the functions of the contracts it inherits as its own.
constexpr Sequence kSolidity{true, true, ImportStep::Resolver, true, true, "sol"};
// No module index and no same-stem line for C/C++: its includes keep their extensions. The
// member indexes serve the include and scope hooks.
constexpr Sequence kCpp{true, false, ImportStep::Exact, true};

RepoGraph generic_graph(LangGraphInput&& in, BuildNotes& notes) {
  return run_sequence(kGeneric, std::move(in), notes);
}
RepoGraph python_graph(LangGraphInput&& in, BuildNotes& notes) {
  return run_sequence(kPython, std::move(in), notes);
}
// Ruby and Elixir: calls through the classes and modules declared (Ruby implicit self and
// constant receivers, Elixir fully qualified calls).
struct ModuleScopeState {
  module_scope::ModuleScope scope;
  HookCounts counts{};
  std::string_view language;
};
template <auto Bind>
RepoGraph module_scope_graph(const Sequence& seq, std::string_view language, LangGraphInput&& in,
                             BuildNotes& notes) {
  ModuleScopeState st;
  st.language = language;
  ScopeStep step;
  step.state = &st;
  step.before_calls = [](void* state, RepoBuild& b) {
    auto* s = static_cast<ModuleScopeState*>(state);
    s->scope = module_scope::build_module_scope(b.graph, s->language == "ruby");
  };
  step.hook.state = &st;
  step.hook.bind_shared = [](const void* state, const RepoGraph& g, const CallSite& c, HookCounts& counts) {
    return Bind(static_cast<const ModuleScopeState*>(state)->scope, g, c, counts);
  };
  step.hook.counts = &st.counts;
  step.lines = [](void* state, std::vector<std::string>& out) {
    const auto& s = *static_cast<ModuleScopeState*>(state);
    if (s.counts[module_scope::kImplicitSelf] + s.counts[module_scope::kConstantReceiver] > 0)
      out.push_back(module_scope::report(s.language, s.counts));
  };
  return run_sequence(seq, std::move(in), notes, &step);
}
RepoGraph ruby_graph(LangGraphInput&& in, BuildNotes& notes) {
  return module_scope_graph<module_scope::bind_ruby>(kRuby, "ruby", std::move(in), notes);
}
RepoGraph php_graph(LangGraphInput&& in, BuildNotes& notes) {
  return module_scope_graph<module_scope::bind_php>(kGeneric, "php", std::move(in), notes);
}
RepoGraph elixir_graph(LangGraphInput&& in, BuildNotes& notes) {
  return module_scope_graph<module_scope::bind_elixir>(kGeneric, "elixir", std::move(in), notes);
}

RepoGraph ts_graph(LangGraphInput&& in, BuildNotes& notes) {
  return run_sequence(kTs, std::move(in), notes);
}
RepoGraph solidity_graph(LangGraphInput&& in, BuildNotes& notes) {
  return run_sequence(kSolidity, std::move(in), notes);
}

// Swift: the default sequence with implicit self, extension members and same-module types.
struct SwiftState {
  swift_scope::SwiftScope scope;
  uint64_t implicit_self = 0;
  copies::CallArgs call_args;
  copies::CopyCalls copy_calls;
  HookCounts counts{};  // the hook's, summed over the chunks of call sites: static, type, extension
};
RepoGraph swift_graph(LangGraphInput&& in, BuildNotes& notes) {
  SwiftState st;
  ScopeStep step;
  step.state = &st;
  // A method that extensions in several files define (one per platform) is one node per file.
  step.before_build = [](void*, RepoId repo, std::vector<FileParse>& files) { copies::separate_copies(files, repo); };
  step.after_build = [](void*, RepoBuild& b) {
    swift_scope::join_extensions(b.graph, b.calls, b.unresolved);
    swift_scope::lead_with_declarations(b.graph);
    copies::home_copies(b.graph);
  };
  step.before_calls = [](void* state, RepoBuild& b) {
    auto& s = *static_cast<SwiftState*>(state);
    s.scope = swift_scope::build_swift_scope(b.graph);
    s.implicit_self = swift_scope::bind_receivers(b.graph, s.scope, b.calls);
    s.call_args = copies::CallArgs(b.graph, b.calls);
  };
  // The hook only reads the scope: the calls bind in chunks on the pool.
  step.hook.state = &st;
  step.hook.bind_shared = [](const void* state, const RepoGraph& g, const CallSite& c, HookCounts& n) {
    swift_scope::SwiftCounts sc;
    auto hit = swift_scope::bind_hook(static_cast<const SwiftState*>(state)->scope, g, c, sc);
    n[0] += sc.same_module_static, n[1] += sc.same_module_type, n[2] += sc.extension_member;
    return hit;
  };
  step.hook.counts = &st.counts;
  step.after_calls = [](void* state, RepoGraph& g) {
    auto& s = *static_cast<SwiftState*>(state);
    s.copy_calls = copies::spread_calls(g, s.call_args);
    s.call_args = {};
  };
  step.lines = [](void* state, std::vector<std::string>& out) {
    auto& s = *static_cast<SwiftState*>(state);
    swift_scope::add_counts(s.scope, {s.counts[0], s.counts[1], s.counts[2]});
    out.push_back(swift_scope::report(s.scope, s.implicit_self));
    if (auto line = copies::report(s.copy_calls)) out.push_back(std::move(*line));
  };
  return run_sequence(kDefault, std::move(in), notes, &step);
}

RepoGraph rust_graph(LangGraphInput&& in, BuildNotes& notes) {
  return rust_paths::build_rust_graph(in.repo, std::move(in.files), in.crates, in.hooks, notes);
}

RepoGraph go_graph(LangGraphInput&& in, BuildNotes& notes) {
  return go_packages::build_go_graph(in.repo, std::move(in.files), in.hooks, notes, in.import_roots);
}

struct CppState {
  cpp_members::MemberPass members;
  cpp_scope::CppScope scope;
  c_includes::IncludeContext includes;
  uint64_t implicit_this = 0;
  cpp_scope::BaseCounts bases;
  uint64_t copies = 0;  // methods renamed before assembly (separate_copies)
  uint64_t type_copies = 0;  // classes renamed before assembly (separate_type_copies)
  copies::CallArgs call_args;  // read by spread_calls once the sites are bound
  copies::CopyCalls copy_calls;
  uint64_t header_calls = 0;  // calls added to the other headers' definitions of one name
  HookCounts counts{};  // the hook's, summed over the chunks of call sites (CppCount)
  RunIndexed run = nullptr;
  copies::BuildFolders builds;  // the programs a prototype's call stays in
};
// Where the C/C++ hook counts: the scope lookup's counters, then the include binder's.
enum CppCount : size_t { kQualified, kReceiverUsing, kPrototype, kUsing, kAmbiguous, kIncludeBound, kIncludeAmbiguous };
// Includes bind through the caller's resolver (relative to the includer, then the search
// roots), which also prints the "[c-includes] search roots" line.
RepoGraph c_cpp_graph(LangGraphInput&& in, BuildNotes& notes) {
  // Out-of-line members move under their classes first; calls the binder's own strategies
  // leave then go to the directly included headers, then to scope lookup.
  CppState st;
  st.run = in.hooks.run_indexed;
  st.builds = std::move(in.c_build_folders);
  ScopeStep step;
  step.state = &st;
  // Types and methods two files define under one qname stay apart before assembly could merge them.
  step.before_build = [](void* state, RepoId repo, std::vector<FileParse>& files) {
    auto& s = *static_cast<CppState*>(state);
    s.type_copies = copies::separate_type_copies(files, repo);
    s.copies = copies::separate_copies(files, repo);
  };
  step.after_build = [](void* state, RepoBuild& b) {
    auto& s = *static_cast<CppState*>(state);
    s.members = cpp_members::cpp_graph_pass(b.graph, b.calls, b.unresolved, s.run);
    s.members.counts.copies += s.copies;
    // A member several files define in the class they share binds as its own file sees; one
    // defined out of line already binds through the scope its body stands in.
    copies::home_copies(b.graph);
    for (const auto& [member, body] : s.members.defining_modules) b.graph.home_modules.erase(member);
  };
  step.before_calls = [](void* state, RepoBuild& b) {
    auto& s = *static_cast<CppState*>(state);
    cpp_scope::drop_foreign_scope_members(b.graph);
    s.scope = cpp_scope::build_scope_index(b.graph, s.members.defining_modules, s.run);
    // The bases first: the implicit-this rewrite and the hook look members up through them.
    s.bases = cpp_scope::bind_bases(s.scope, b.graph, b.unresolved);
    const RepoGraph& g = b.graph;
    std::vector<CallSite>& calls = b.calls;
    // Each call site is rewritten on its own: chunks of them on the pool.
    constexpr size_t kChunk = 4096;
    std::vector<uint64_t> rewritten((calls.size() + kChunk - 1) / kChunk, 0);
    const std::unordered_set<std::string> templates = cpp_scope::template_names(g);
    auto rewrite = [&](size_t part) {
      const size_t first = part * kChunk, n = std::min(calls.size() - first, kChunk);
      std::span<CallSite> chunk = std::span(calls).subspan(first, n);
      cpp_scope::name_template_calls(templates, chunk);
      rewritten[part] = cpp_scope::rewrite_implicit_this(g, s.scope, chunk);
    };
    if (s.run && rewritten.size() > 1) {
      s.run(rewritten.size(), rewrite);
    } else {
      for (size_t part = 0; part < rewritten.size(); ++part) rewrite(part);
    }
    s.implicit_this = 0;
    for (uint64_t n : rewritten) s.implicit_this += n;
    s.includes = c_includes::include_context(g, s.members.defining_modules);
    s.call_args = copies::CallArgs(g, calls, cpp_scope::header_group_names(s.scope, g));
  };
  // The hook only reads the scope and include indexes: the calls bind in chunks on the pool.
  step.hook.state = &st;
  step.hook.bind_shared = [](const void* state, const RepoGraph& g, const CallSite& c,
                             HookCounts& n) -> cpp_scope::HookResult {
    const auto& s = *static_cast<const CppState*>(state);
    if (cpp_scope::calls_a_variable(g, c)) return std::nullopt;
    if (auto hit = c_includes::bind_include_call(s.includes, g, c, n[kIncludeBound], n[kIncludeAmbiguous]))
      if (cpp_scope::may_take(s.scope, hit->first, c.args)) return hit;
    cpp_scope::ScopeCounts sc;
    auto hit = cpp_scope::resolve_call(s.scope, g, c, sc);
    n[kQualified] += sc.qualified;
    n[kReceiverUsing] += sc.receiver_using;
    n[kPrototype] += sc.prototype;
    n[kUsing] += sc.using_;
    n[kAmbiguous] += sc.ambiguous;
    return hit;
  };
  step.hook.counts = &st.counts;
  step.hook.refuses = [](const void* state, const RepoGraph& g, const CallSite& c, NodeId target) {
    const auto& s = *static_cast<const CppState*>(state);
    return cpp_scope::calls_a_variable(g, c) || !cpp_scope::may_take(s.scope, target, c.args) ||
           cpp_scope::member_of_unseen_copy(s.scope, g, c, target);
  };
  step.after_calls = [](void* state, RepoGraph& g) {
    auto& s = *static_cast<CppState*>(state);
    // A definition is shown to a caller whose includes reach the header holding it. A source
    // file is included by no one: its definitions are the linker's to pick, as before.
    auto source_file = [](std::string_view path) {
      const size_t dot = path.rfind('.');
      if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
      const std::string_view ext = path.substr(dot + 1);
      return ext == "c" || ext == "cc" || ext == "cpp" || ext == "cxx" || ext == "c++";
    };
    std::unordered_map<std::string, NodeId> file_modules;
    for (const Node& n : g.nodes)
      if (kind_of(g.nav, n.id) == NodeKind::MODULE)
        for (const Cell& c : n.cells)
          if (c.kind == CellType::POSITION)
            if (auto pos = decode_position(c)) file_modules.try_emplace(pos->file, n.id);
    auto shown = [&](NodeId caller, const std::vector<std::string>& files) {
      std::optional<NodeId> module;
      if (auto at = s.scope.caller_modules.find(caller); at != s.scope.caller_modules.end()) module = at->second;
      if (!module) module = enclosing_module(g.nav, caller);
      if (!module) return false;
      const cpp_scope::VisibleSet visible = cpp_scope::include_closure(s.scope, *module);
      return visible && std::any_of(files.begin(), files.end(), [&](const std::string& f) {
        if (source_file(f)) return false;
        auto m = file_modules.find(f);
        return m != file_modules.end() && visible->contains(m->second);
      });
    };
    s.header_calls = cpp_scope::widen_header_calls(s.scope, g, s.call_args);
    s.copy_calls = copies::spread_calls(g, s.call_args, s.scope.spread_groups, s.builds, shown);
    s.call_args = {};
  };
  step.lines = [](void* state, std::vector<std::string>& out) {
    auto& s = *static_cast<CppState*>(state);
    const HookCounts& n = s.counts;
    cpp_scope::add_counts(s.scope, {n[kQualified], n[kReceiverUsing], n[kPrototype], n[kUsing], n[kAmbiguous]});
    s.includes.bound += n[kIncludeBound];
    s.includes.ambiguous += n[kIncludeAmbiguous];
    if (auto line = cpp_members::report(s.members.counts)) out.push_back(std::move(*line));
    if (auto line = c_includes::report(s.includes)) out.push_back(std::move(*line));
    out.push_back(cpp_scope::report(s.scope, s.implicit_this));
    if (s.header_calls > 0)
      out.push_back(fmt::format("[cpp-scope] calls into a function several headers define: {} added to the other "
                                "definitions the caller's includes show",
                                s.header_calls));
    if (auto line = cpp_scope::bases_report(s.bases)) out.push_back(std::move(*line));
    if (auto line = cpp_members::copies_report(s.members.counts)) out.push_back(std::move(*line));
    if (s.type_copies > 0)
      out.push_back(fmt::format("[cpp-members] types defined in more than one file: {} kept as nodes of their own, "
                                "named with their file after \" @\"",
                                s.type_copies));
    if (auto line = copies::report(s.copy_calls)) out.push_back(std::move(*line));
  };
  return run_sequence(kCpp, std::move(in), notes, &step);
}

using L = Language;
constexpr std::array kRows = {
    LangGraphDef{L::PYTHON, python_graph},   LangGraphDef{L::PHP, php_graph},
    LangGraphDef{L::JAVA, generic_graph},    LangGraphDef{L::KOTLIN, generic_graph},
    LangGraphDef{L::CSHARP, generic_graph},  LangGraphDef{L::ELIXIR, elixir_graph},
    LangGraphDef{L::SCALA, generic_graph},   LangGraphDef{L::CLOJURE, generic_graph},
    LangGraphDef{L::RUBY, ruby_graph},       LangGraphDef{L::C_CPP, c_cpp_graph},
    // Go's own sequence: packages, receivers, router mounts.
    LangGraphDef{L::GO, go_graph},           LangGraphDef{L::TYPESCRIPT, ts_graph},
    LangGraphDef{L::SWIFT, swift_graph},
    LangGraphDef{L::RUST, rust_graph},       LangGraphDef{L::SOLIDITY, solidity_graph},
};

}  // namespace

std::span<const LangGraphDef> lang_graph_table() { return kRows; }

RepoGraph build_language_graph(std::optional<Language> language, LangGraphInput&& in,
                               BuildNotes& notes) {
  if (language)
    for (const LangGraphDef& row : kRows)
      if (row.language == *language && row.build) return row.build(std::move(in), notes);
  return run_sequence(kDefault, std::move(in), notes);
}

RepoGraph build_generic(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                        BuildNotes& notes) {
  return generic_graph(LangGraphInput{repo, std::move(files), hooks, {}, {}}, notes);
}

RepoGraph build_ruby(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                     BuildNotes& notes) {
  return ruby_graph(LangGraphInput{repo, std::move(files), hooks, {}, {}}, notes);
}

}  // namespace vesk::graph
