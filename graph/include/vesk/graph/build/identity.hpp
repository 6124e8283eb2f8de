// Node identity keys: a node described by what survives a file move (kind, base name of its
// file, short names below its module, code fingerprint), their entry-key text, and the
// identity index the cells store uses to find a node again. Everything here only reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/identity_key.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph {

struct IdentityIndex {
  // (file, path, kind) -> ids, ascending; the fingerprint is left out.
  std::map<std::tuple<std::string, std::string, NodeKind>, std::vector<NodeId>> by_key;
  // (kind, fingerprint) -> ids, ascending; only nodes with a fingerprint.
  std::map<std::pair<NodeKind, uint64_t>, std::vector<NodeId>> by_content;
  // qname -> (kind, id), ordered by id then kind.
  std::map<std::string, std::vector<std::pair<NodeKind, NodeId>>> by_qname;
};

// None when the node is in no repository graph or its chain to a module, its names or its
// file cannot be read.
std::optional<NodeIdentityKey> node_identity_key(const Graph& g, NodeId id);
IdentityIndex identity_keys(const Graph& g);
// The key back from "v1|kind|file|%016x|path"; none when malformed.
std::optional<NodeIdentityKey> parse_entry_key(std::string_view text);
// Full path of the first readable POSITION cell's "file" (read by hand, escapes decoded);
// an empty value ends the search with none.
std::optional<std::string> position_file(std::span<const Cell> cells);
// Node id -> node; the first of several nodes with one id wins. Points into `nodes`.
std::unordered_map<NodeId, const Node*> nodes_by_id(const std::vector<Node>& nodes);

// FNV-1a 64 of the first CODE cell's text with white space runs folded to one space; 0
// when there is no text cell, it is a code-span reference, or it has under 40 characters.
uint64_t code_fingerprint(std::span<const Cell> cells);
// The last path component; "/" and "\" both separate, one trailing separator is ignored.
std::string_view file_base_name(std::string_view path);

// The member path, module and kind of a node within one repository graph: shared by the
// identity key and the moved-file profiles.
struct MemberChain {
  std::string path;  // "UserService::create"; empty for the module itself
  NodeId module = 0;
  NodeKind kind{};
};
std::optional<MemberChain> member_chain(const RepoGraph& repo, NodeId id);

}  // namespace vesk::graph
