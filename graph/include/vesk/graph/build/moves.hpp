// Moved-file re-identification: which files of a prior graph moved in the current one, and
// the prior -> current id map of their nodes. Reads both graphs only.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::graph {

enum class MoveMethod : uint8_t { DECLARED = 0, IDENTICAL = 1, SAME_NAME = 2 };

struct FileMove {
  std::string prior_path;
  std::string current_path;
  MoveMethod method = MoveMethod::DECLARED;
  auto operator<=>(const FileMove&) const = default;
};

struct NodeMove {
  std::string prior_qname;
  std::string current_qname;
  NodeId prior_id = 0;
  NodeId current_id = 0;
  NodeKind kind{};
  bool operator==(const NodeMove&) const = default;
};

struct MoveReport {
  std::vector<FileMove> files;
  std::vector<NodeMove> nodes;
  uint64_t rejected = 0;  // same-name candidates turned down
};

// One module of a graph with a readable POSITION file.
struct FileProfile {
  std::string qname;
  std::string path;  // full path from the module's POSITION cell
  RepoId repo = 0;
  NodeId module = 0;
  uint64_t fingerprint = 0;  // of the whole file's CODE cell; 0 when none
  // (kind, member path) -> (id, qname) of the members with that key.
  std::map<std::pair<NodeKind, std::string>, std::vector<std::pair<NodeId, std::string>>> members;
};

// (repo, kind, qname) of every node with both a kind and a qname.
using QnameKeySet = std::set<std::tuple<RepoId, NodeKind, std::string>>;

std::pair<std::vector<FileProfile>, QnameKeySet> file_profiles(std::span<const RepoGraph> repos);

// Declared moves are (old path, new path) pairs, normalised on entry. Prints the "[moves]"
// line to stderr on every call; never fails. With `run`, the two graphs are profiled side by
// side on it (the result is the same).
MoveReport reidentify_moved_files(const Graph& prior, const Graph& current,
                                  const std::vector<std::pair<std::string, std::string>>& declared,
                                  ViewRunner run = nullptr);

}  // namespace vesk::graph
