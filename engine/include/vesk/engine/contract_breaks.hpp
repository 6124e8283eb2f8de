// Contract breaks against a git revision: the repository built at the revision and in its
// working tree (each beside the same client repositories when some are given), the two graphs
// diffed, every contract paired old to new and judged by its format's evolution rules, and
// the clients whose call lost its provider listed. A CI gate fails on `breaking` above 0.
//
// Throughout, "before" is the revision's side and "after" the working tree's; in every field
// change the producer value is the revision's and the consumer value the working tree's.
//
// Thread-safety: every call stands alone and returns on the calling thread; the builds, the
// comparison and the judge's two sides use the pool, and the revision's tree is written on a
// thread of its own, joined before the call returns. The judge only reads its graphs and
// never fails.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/contract_fields.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::contract_breaks {

using graph::NodeId;

struct ContractBreaksOptions {
  std::string avro = "backward";  // "backward", "forward" or "full"
  bool breaking_only = false;     // list only the breaking schema rows
};

enum class AvroMode : uint8_t { BACKWARD = 0, FORWARD = 1, FULL = 2 };
// "backward" and "forward" by their text; any other text is FULL (the entry refuses others).
AvroMode avro_mode_of(std::string_view text);
// None for exactly "backward", "forward" or "full"; else "unknown avro mode `{}`: expected
// one of backward, forward, full".
std::optional<std::string> check_avro_mode(const ContractBreaksOptions& o);

// The edge categories along which a client calls a provider, in this order.
inline constexpr std::array<graph::EdgeCategory, 5> kClientCategories = {
    graph::EdgeCategory::HTTP_CALLS, graph::EdgeCategory::GRPC_CALLS, graph::EdgeCategory::RPC_CALLS,
    graph::EdgeCategory::GRAPHQL_CALLS, graph::EdgeCategory::WS_CONNECTS};
bool client_category(uint32_t category_id);

struct SchemaRow {
  std::string_view kind;  // "message", "operation", "channel"
  std::string key;        // "com.acme.User", "POST /orders", "send orders/created"
  std::string format;
  std::optional<contract_fields::ContractSide> before, after;
  std::string_view status;  // "breaking", "unknown", "compatible"
  std::string_view change;  // "modified", "moved", "removed", "added"
  std::string_view tier;    // "fact", "derived"
  std::optional<std::string_view> note;
  std::vector<contract_fields::FieldChange> changes;
  bool operator==(const SchemaRow&) const = default;
};

struct OrphanedClient {
  std::string client_qname;
  std::optional<std::string> file;
  std::optional<uint64_t> line;  // 1-based
  std::string_view category;     // "HTTP_CALLS"
  std::string target_qname;      // the lost provider, named in the revision's graph
  std::string_view reason;       // "target_removed" or "pairing_lost"
  std::string_view tier;         // "fact" or "derived"
  bool operator==(const OrphanedClient&) const = default;
};

struct ContractBreaks {
  std::string base;  // the commit id
  std::vector<SchemaRow> schemas;
  std::vector<OrphanedClient> orphaned_clients;
  uint64_t breaking = 0;  // breaking schema rows (before breaking_only) plus orphaned clients
  std::optional<answers::Absence> absence;
  std::vector<git_rev::UnreadFile> unread;  // revision files left out of both sides
};

// The before and after declarations' fields of one format by its evolution rules; the note
// "unsupported_format" for a format without rules.
contract_fields::FieldVerdict judge_fields(const contract_fields::DeclaredFields& before,
                                           const contract_fields::DeclaredFields& after, std::string_view format,
                                           AvroMode mode);
std::string contract_key(const contract_fields::ContractDecl& d);

struct OrphanSearch {
  std::vector<OrphanedClient> rows;
  uint64_t examined = 0;  // removed client edges
};
// Reads the diff's removed nodes, moved pairs and removed client edges (the other removed
// edges are never examined).
OrphanSearch orphaned_clients(const delta::RawDelta& diff, const answers::AnswerGraph& before,
                              const answers::AnswerGraph& after);

// Pairs, judges, counts and prints the "[contract-breaks] base=" line: `before` is the
// revision's build, `after` the working tree's (each with its view), `diff` the comparison of
// the two graphs. Never fails.
ContractBreaks judge(std::string_view base, const delta::HeldBuild& before, const delta::HeldBuild& after,
                     const delta::RawDelta& diff, const ContractBreaksOptions& options);

// The whole question. Errors: the avro text, "not a directory: {}", the git texts,
// "temp dir is not valid UTF-8: {}", the builds' messages. With VESK_NO_PERSIST=1 the builds
// read the parse caches but save none.
std::expected<ContractBreaks, std::string> contract_breaks_vs_rev(const std::string& repo, std::string_view rev,
                                                                  const std::vector<std::string>& clients,
                                                                  const ContractBreaksOptions& options);

}  // namespace vesk::engine::contract_breaks
