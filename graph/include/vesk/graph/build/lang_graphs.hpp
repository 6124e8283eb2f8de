// The per-language graph builds: one row per language that has a sequence of its own, over
// one shared sequence runner (assembly, name indexes, the module stem index, import
// resolution, call binding). A language without a row, and a document group, takes the
// default sequence. Every build runs on the calling thread, consumes its input and never
// fails; its lines ("[evidence-graph]", same-stem picks, "[c-includes]") and binder counts go
// to the caller's notes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/graph/rust_paths.hpp"

namespace vesk::graph {

// Turns an importing module's qname and an import text into the imported module's qname
// (a candidate: binding looks it up among the graph's modules). `state` is the caller's.
struct ImportResolver {
  const void* state = nullptr;
  std::optional<std::string> (*resolve)(const void* state, std::string_view importer,
                                        std::string_view text) = nullptr;
};

struct LangGraphInput {
  RepoId repo = 0;
  std::vector<FileParse> files{};  // one language group, file order
  CallBindHooks hooks{};         // the call binders; null entries do nothing
  std::string_view root_text{};  // the repository as the caller named it (repo= of lines)
  ImportResolver imports{};      // TypeScript/JavaScript, Swift, C/C++ and the default build
  std::vector<CargoCrate> crates{};  // Rust: the repository's Cargo crates
  // Python: the folders (as module-qname prefixes, "src", "svc::api") a top-level package may
  // sit in; an import is tried from the importing module's own roots first. Go: the go.mod
  // module roots ("svc::api", "" for the repository root).
  std::vector<std::string> import_roots{};
  // Python: the repository folder's own name ("contacts"), the package name of a root that
  // holds an `__init__.py`.
  std::string root_folder{};
  // C/C++: each folder holding a build file, to the folders that file names.
  std::unordered_map<std::string, std::vector<std::string>> c_build_folders{};
};

using LangGraphFn = RepoGraph (*)(LangGraphInput&&, BuildNotes&);

struct LangGraphDef {
  Language language{};
  LangGraphFn build = nullptr;  // null: the default sequence (until the language's own lands)
};

// The rows, one per language with a sequence of its own (GO's is the Go graph pass).
std::span<const LangGraphDef> lang_graph_table();

// The graph of one language group: the language's row, else the default sequence (also for
// `language` none, a document group).
RepoGraph build_language_graph(std::optional<Language> language, LangGraphInput&& in,
                               BuildNotes& notes);

// IMPORTS edges and import bindings from statements whose texts `resolver` turns into module
// qnames; a name no module has goes through the same-stem pick of `index`.
void bind_import_statements(RepoGraph& g, const std::vector<ImportStmt>& imports,
                            const ImportResolver& resolver, StemIndex& index);

}  // namespace vesk::graph
