// The Rust graph pass: the parse records of every Rust file of one repository into its
// RepoGraph, with the steps that need the whole crate: crate roots and the module tree, use
// declarations (re-exports, globs, renamings), calls through uses, `crate`/`self`/`super`/
// `Self` paths and typed receivers, and enum-variant uses. Runs on the calling thread and
// never fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

// One Cargo crate of the repository, as the build recognised it from where its sources lie.
struct CargoCrate {
  std::string name;                // the project's label with '-' -> '_'
  std::string prefix;              // the crate folder with '/' -> "::"; "" at the top
  std::vector<std::string> bins;   // module qnames of the bin roots, byte-wise ascending
  std::optional<std::string> lib;  // module qname of src/lib.rs
  bool operator==(const CargoCrate&) const = default;
};

}  // namespace vesk::graph

namespace vesk::graph::rust_paths {

// The pass; its lines ("[rust-uses]", "[rust-paths]", "[rust-recv]", "[rust-items]" and the
// services') join `notes` in their order. Calls bound through a receiver type are added to
// the receiver_type counter of `notes.stats` after its evidence line is made.
RepoGraph build_rust_graph(RepoId repo, std::vector<FileParse>&& files,
                           std::span<const CargoCrate> crates, const CallBindHooks& hooks,
                           BuildNotes& notes);

}  // namespace vesk::graph::rust_paths
