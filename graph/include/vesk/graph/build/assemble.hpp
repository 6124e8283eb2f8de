// The build core: one repository's per-file parse records assembled into its RepoGraph,
// and the generic and Ruby per-language sequences that start with it. Everything here runs
// on the calling thread, consumes its input and never fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

// What assembly hands to the per-language sequence beside the graph: every file's imports,
// call sites and unresolved references, concatenated in file order. The graph's own `calls`
// and `unresolved` stay empty.
struct RepoBuild {
  RepoGraph graph;
  std::vector<ImportStmt> imports;
  std::vector<ImportStmt> block_imports;  // FileParse::block_imports of every file
  std::vector<CallSite> calls;
  std::vector<UnresolvedRef> unresolved;
  std::vector<std::string> lines;  // summary lines for the build's log, in the order made
};

// The caller's worker pool: runs job(i) for every i in [0, n) on any of its threads and
// returns when all are done. The jobs given to it touch disjoint state only, so the result
// never depends on the schedule. Null: in order on the calling thread.
using RunIndexed = void (*)(size_t n, const std::function<void(size_t)>& job);

// The caller's hook that hands the whole pages inside a heap block back to the system
// (null: none). Called on a block its owner is about to free, whose bytes nothing reads
// again; the block stays allocated until then and reads as zeros where it was handed back.
// Assembly moves every file's records into a few repository-wide arrays made fresh; the
// records' own blocks, freed file by file into the allocator's free lists, would otherwise
// stay resident beside those arrays until later allocations reuse them, and the build's peak
// would hold both. Safe on any thread; it touches no other block.
using ReturnPages = void (*)(void* block, size_t bytes);

// Merges the files' nodes, edges and symbol tables (first-wins / last-wins rules), records
// home modules of members of packages several files share, then folds role nodes into
// their declarations. Adds "[home-module]" and "[roles]" lines when they apply. Each table
// is merged over the files in file order by one job of `run`.
// With `give_back`, the pages of each record list it frees go back before the list's block.
RepoBuild build_repo_graph(RepoId repo, std::vector<FileParse>&& files, RunIndexed run = nullptr,
                           ReturnPages give_back = nullptr);

// Gives the nodes of one file that `moved` maps new ids and the qnames `moved_qname` holds for
// them (moved out of it), everywhere the record names them: nodes, edges, call sites,
// references and symbol tables. What assembly does to a later copy of a declaration another
// file holds under the same qname, for a language step to do before assembly too.
void rekey_file(FileParse& f, const std::unordered_map<NodeId, NodeId>& moved,
                std::unordered_map<NodeId, std::string>& moved_qname);

// Counters of call binding. Positions are fixed: 0-9 calls bound per strategy
// (import_binding, module_symbol, package_symbol, attribute, self_method, receiver_type,
// global_unique, enum_member, global_unique_method, type_method), 16 and 17 references bound
// by global_unique and enum_member, 20 bindings made by the extra hook; the rest belong to
// the binder.
struct CallBindStats {
  std::array<uint64_t, 21> counts{};
  bool operator==(const CallBindStats&) const = default;
};

// A language's own last strategy, asked for each call site the binder's strategies left:
// a callee with the evidence to put on the edge, or none. `state` is the language pass's.
struct CallIndexes;

// The counters of a hook that binds on several threads: each chunk of call sites counts into
// its own record, and the binder adds the records up in chunk order.
using HookCounts = std::array<uint64_t, 8>;
struct CallBindHook {
  void* state = nullptr;
  std::optional<std::pair<NodeId, code_domain::Evidence>> (*bind)(void* state,
                                                                  const RepoGraph& graph,
                                                                  const CallSite& call) = nullptr;
  // Set instead of `bind` by a hook that only reads `state` and the graph: the call sites may
  // then be bound in chunks on the pool. The chunks' counters are summed into `*counts`.
  std::optional<std::pair<NodeId, code_domain::Evidence>> (*bind_shared)(
      const void* state, const RepoGraph& graph, const CallSite& call,
      HookCounts& counts) = nullptr;
  HookCounts* counts = nullptr;
  // The binder's indexes, kept by a caller that binds several batches over one graph (null:
  // built for each run).
  CallIndexes* indexes = nullptr;
  // When set, a target a strategy found for the call that the language says the call cannot
  // reach (its parameters cannot take the arguments, the callee is a variable of the caller)
  // is refused: the hook is asked instead. Only reads `state` and the graph.
  bool (*refuses)(const void* state, const RepoGraph& graph, const CallSite& call, NodeId target) = nullptr;
};

// Call binding lives in its own library; the sequences reach it through this table. A null
// entry does nothing, so a build without a binder still yields imports and structure. Every
// entry appends its summary lines to the vector it is given.
struct CallBindHooks {
  void (*bind_calls)(RepoGraph&, std::vector<CallSite>&, CallBindStats&,
                     std::vector<std::string>&) = nullptr;
  // bind_calls with the language's hook as the last strategy (Go, Rust, Swift, C/C++).
  void (*bind_calls_with_hook)(RepoGraph&, std::vector<CallSite>&, CallBindStats&,
                               std::vector<std::string>&, const CallBindHook&) = nullptr;
  void (*post_bind_pass)(RepoGraph&, std::vector<UnresolvedRef>&, CallBindStats&,
                         std::vector<std::string>&) = nullptr;
  void (*method_level_implements)(RepoGraph&, std::vector<std::string>&) = nullptr;
  // TypeScript/JavaScript: self and super calls left unbound, bound through superclasses,
  // and abstract overrides linked.
  // The tag names the language in its stderr line ("ts": "[ts-inherit] ...").
  void (*inherited_calls)(RepoGraph&, std::vector<CallSite>&, std::vector<std::string>&,
                          std::string_view tag) = nullptr;
  // Not a binder: the pool a sequence may spread independent work over.
  RunIndexed run_indexed = nullptr;
  // Not a binder: hands the pages of freed record lists back while assembly moves them.
  ReturnPages return_pages = nullptr;
};

// What a sequence reports beside its graph: summary lines in the order made (no newline) and
// the call binders' counters. The thread that merges the languages prints and sums them.
struct BuildNotes {
  std::vector<std::string> lines;
  CallBindStats stats;
  // What a language pass could not read across files, each in the form of a parse error
  // ("routers/r.go: 3 route(s) ... (go)"): the build adds them to its parse_errors.
  std::vector<std::string> losses;
};

// php, java, scala, kotlin, csharp, elixir, clojure, python: assembly, name indexes, the
// stem index and generic import resolution, then call binding through `hooks`.
RepoGraph build_generic(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                        BuildNotes& notes);
// ruby: as build_generic with the Ruby import resolver and no stem index.
RepoGraph build_ruby(RepoId repo, std::vector<FileParse>&& files, const CallBindHooks& hooks,
                     BuildNotes& notes);

// The "[evidence-graph] calls ..." line, or none when no call counter (0-9, 20) is set.
std::optional<std::string> call_evidence_line(const CallBindStats& stats);

// The evidence placed at a reference's site: file from the reference's module (else its
// source node) in `files`, line from the reference, basis site; emitter and rule kept.
code_domain::Evidence evidence_with_site(code_domain::Evidence ev, const UnresolvedRef& ref,
                                         const std::unordered_map<NodeId, std::string>& files);

}  // namespace vesk::graph
