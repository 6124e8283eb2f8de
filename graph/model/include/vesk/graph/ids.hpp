// Stable identifiers: XXH64 (seed 0) digests, equal on every machine and in every build.
#pragma once

#include <cstdint>
#include <string_view>

#include "vesk/graph/records.hpp"

namespace vesk::graph {

// The domain word of every node id in this system.
inline constexpr std::string_view kCodeDomain = "code";

// XXH64 over domain ‖ FF ‖ repo (u64 LE) ‖ FF ‖ kind (u32 LE) ‖ FF ‖ qname.
NodeId node_id(std::string_view domain, RepoId repo, NodeKind kind, std::string_view qname);
inline NodeId node_id(RepoId repo, NodeKind kind, std::string_view qname) {
  return node_id(kCodeDomain, repo, kind, qname);
}
// XXH64 (seed 0) of exactly these bytes.
RepoId repo_id(std::string_view identity_key);
uint64_t xxh64(std::string_view bytes);
// True for a Json payload holding {"code_span":{"file","start","end","xxh64"}}.
bool is_code_span(const CellPayload& payload);

}  // namespace vesk::graph
