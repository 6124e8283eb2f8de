// Persisted id tables of node kinds, edge categories and cell types. Ids are stored in
// graphs, caches, sidecars and results: a row never changes its id or its name. In memory
// every record holds the enumeration; the u32 id appears only on disk and at the Python
// boundary (id() and the as_*() conversions below). The underlying type is the persisted
// width, so an id read from outside converts losslessly: one outside the table stays itself
// and reads "UNKNOWN" (or "?") by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::graph {

enum class NodeKind : uint32_t {
  MODULE = 1, CLASS, FUNCTION, METHOD, ROUTE, PACKAGE, INTERFACE, STRUCT, ENDPOINT, ENUM,
  GRPC_SERVICE, GRPC_CLIENT, QUEUE_CONSUMER, QUEUE_PRODUCER, GRAPHQL_RESOLVER,
  GRAPHQL_OPERATION, WS_HANDLER, WS_CLIENT, EVENT_HANDLER, EVENT_EMITTER, CLI_COMMAND,
  CLI_INVOCATION, DATABASE, CACHE, BLOB_STORE, SEARCH_INDEX, EMAIL_SERVICE, COMPONENT, HOOK,
  SERVICE, DIRECTIVE, PIPE, GUARD, COMPOSABLE, ATTRIBUTE, DATA_ENTITY, CRON_JOB, CONFIG_KEY,
  INFRA_RESOURCE, PACKAGE_DEP, REGION, DOC_SECTION, STATE_VAR, DOC_SPACE, PROJECT,
  MESSAGE_TYPE, GRPC_SERVER, RPC_PROCEDURE, RPC_CALL,
};
inline constexpr uint32_t kNodeKindCount = 49;

enum class EdgeCategory : uint32_t {
  DEFINES = 1, CONTAINS, IMPORTS, CALLS, USES, DOCUMENTS, TESTS, INJECTS, HANDLED_BY,
  HTTP_CALLS, GRPC_CALLS, QUEUE_FLOWS, GRAPHQL_CALLS, WS_CONNECTS, EVENT_FLOWS,
  SHARES_SCHEMA, CLI_INVOKES, ACCESSES_DATA, HAS_ATTRIBUTE, INHERITS_FROM, RETURNS_TYPE,
  SHARES_DATA_ENTITY, SCHEDULES, SHARES_CRON_SCHEDULE, READS_CONFIG, DEFINES_CONFIG,
  SHARES_CONFIG, INFRA_REFERENCES, SHARES_INFRA_REF, DEPENDS_ON, SHARES_DEPENDENCY,
  IMPLEMENTS, SHARES_DATA_SOURCE, RPC_CALLS, NAVIGATES_TO, CO_CHANGES,
};
inline constexpr uint32_t kEdgeCategoryCount = 36;

enum class CellType : uint32_t {
  CODE = 1, DOC, POSITION, INTENT, ROUTE_METHOD, ENDPOINT_HIT, TEST, ATTN, FAIL, CONSTRAINT,
  DECISION, ENV, CONV, VECTOR, ORIGIN, IMPORTS, MESSAGE_TYPE, RPC_PACKAGE, DOC_TAGS, ROLE,
  EVIDENCE, SCHEMA_FIELDS, COVERAGE, ENTRYPOINT, ACCESS_MODE,
};
inline constexpr uint32_t kCellTypeCount = 25;

constexpr uint32_t id(NodeKind k) { return static_cast<uint32_t>(k); }
constexpr uint32_t id(EdgeCategory c) { return static_cast<uint32_t>(c); }
constexpr uint32_t id(CellType t) { return static_cast<uint32_t>(t); }

// The enumeration of a persisted or Python-given id, unchecked (see the top of this file).
constexpr NodeKind as_node_kind(uint32_t v) { return static_cast<NodeKind>(v); }
constexpr EdgeCategory as_category(uint32_t v) { return static_cast<EdgeCategory>(v); }
constexpr CellType as_cell_type(uint32_t v) { return static_cast<CellType>(v); }

// One row of a name table, as served to Python by kind_names() and friends.
struct NameRow {
  uint32_t id = 0;
  std::string_view name;
};

// The three tables as rows in id order (row i holds id i + 1), for readers that need them
// at compile time (the code domain description points into them).
extern const std::array<NameRow, kNodeKindCount> NODE_KIND_TABLE;
extern const std::array<NameRow, kEdgeCategoryCount> EDGE_CATEGORY_TABLE;
extern const std::array<NameRow, kCellTypeCount> CELL_TYPE_TABLE;

// Ids 1..49; anything else reads "UNKNOWN".
std::string_view node_kind_name(NodeKind kind);
// Ids 1..36; anything else reads "UNKNOWN".
std::string_view category_name(EdgeCategory category);
// Ids 1..25; anything else reads "?".
std::string_view cell_type_name(CellType cell_type);

// Exact, case-sensitive lookups by name (no trimming).
std::optional<EdgeCategory> category_from_name(std::string_view name);
std::optional<NodeKind> node_kind_from_name(std::string_view name);
std::optional<CellType> cell_type_from_name(std::string_view name);

// The full tables in id order.
const std::vector<NameRow>& node_kind_rows();
const std::vector<NameRow>& category_rows();
const std::vector<NameRow>& cell_type_rows();

}  // namespace vesk::graph
