// The name tables, indexed by id - 1; the static_asserts keep them in step with the enums.
#include "vesk/graph/names.hpp"

#include <array>

namespace vesk::graph {
namespace {

// Position is meaning here: MODULE at index 0 has id 1, CLASS id 2. A name inserted in the middle
// shifts the id of each one after it, so the enum has to change in the same place.
constexpr std::array<std::string_view, kNodeKindCount> kKindNames = {
    "MODULE", "CLASS", "FUNCTION", "METHOD", "ROUTE", "PACKAGE", "INTERFACE", "STRUCT",
    "ENDPOINT", "ENUM", "GRPC_SERVICE", "GRPC_CLIENT", "QUEUE_CONSUMER", "QUEUE_PRODUCER",
    "GRAPHQL_RESOLVER", "GRAPHQL_OPERATION", "WS_HANDLER", "WS_CLIENT", "EVENT_HANDLER",
    "EVENT_EMITTER", "CLI_COMMAND", "CLI_INVOCATION", "DATABASE", "CACHE", "BLOB_STORE",
    "SEARCH_INDEX", "EMAIL_SERVICE", "COMPONENT", "HOOK", "SERVICE", "DIRECTIVE", "PIPE",
    "GUARD", "COMPOSABLE", "ATTRIBUTE", "DATA_ENTITY", "CRON_JOB", "CONFIG_KEY",
    "INFRA_RESOURCE", "PACKAGE_DEP", "REGION", "DOC_SECTION", "STATE_VAR", "DOC_SPACE",
    "PROJECT", "MESSAGE_TYPE", "GRPC_SERVER", "RPC_PROCEDURE", "RPC_CALL",
};
// Compares the last id with the count; the order of the names in between has to be matched to the
// enum by hand.
static_assert(id(NodeKind::RPC_CALL) == kNodeKindCount);

// Ids count separately in each table: IMPORTS is 3 among the categories but 16 among the cell
// types, so an id means nothing without its table.
constexpr std::array<std::string_view, kEdgeCategoryCount> kCategoryNames = {
    "DEFINES", "CONTAINS", "IMPORTS", "CALLS", "USES", "DOCUMENTS", "TESTS", "INJECTS",
    "HANDLED_BY", "HTTP_CALLS", "GRPC_CALLS", "QUEUE_FLOWS", "GRAPHQL_CALLS", "WS_CONNECTS",
    "EVENT_FLOWS", "SHARES_SCHEMA", "CLI_INVOKES", "ACCESSES_DATA", "HAS_ATTRIBUTE",
    "INHERITS_FROM", "RETURNS_TYPE", "SHARES_DATA_ENTITY", "SCHEDULES", "SHARES_CRON_SCHEDULE",
    "READS_CONFIG", "DEFINES_CONFIG", "SHARES_CONFIG", "INFRA_REFERENCES", "SHARES_INFRA_REF",
    "DEPENDS_ON", "SHARES_DEPENDENCY", "IMPLEMENTS", "SHARES_DATA_SOURCE", "RPC_CALLS",
    "NAVIGATES_TO", "CO_CHANGES",
};
static_assert(id(EdgeCategory::CO_CHANGES) == kEdgeCategoryCount);

constexpr std::array<std::string_view, kCellTypeCount> kCellNames = {
    "CODE", "DOC", "POSITION", "INTENT", "ROUTE_METHOD", "ENDPOINT_HIT", "TEST", "ATTN", "FAIL",
    "CONSTRAINT", "DECISION", "ENV", "CONV", "VECTOR", "ORIGIN", "IMPORTS", "MESSAGE_TYPE",
    "RPC_PACKAGE", "DOC_TAGS", "ROLE", "EVIDENCE", "SCHEMA_FIELDS", "COVERAGE", "ENTRYPOINT",
    "ACCESS_MODE",
};
static_assert(id(CellType::ACCESS_MODE) == kCellTypeCount);

// Returns the id, not the index: FUNCTION sits at index 2 and gives 3. A miss gives an empty
// optional rather than 0, so callers need no reserved id.
template <size_t N>
std::optional<uint32_t> find_name(const std::array<std::string_view, N>& table,
                                  std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (table[i] == name) return static_cast<uint32_t>(i + 1);
  }
  return std::nullopt;
}

// Pairs each name with its id in a fixed array; being constexpr, it can fill the constinit tables
// below during compilation.
template <size_t N>
constexpr std::array<NameRow, N> table_of(const std::array<std::string_view, N>& names) {
  std::array<NameRow, N> rows{};
  for (size_t i = 0; i < N; ++i) rows[i] = {static_cast<uint32_t>(i + 1), names[i]};
  return rows;
}

// The same pairs as table_of, but in a vector built at run time for the row accessors at the end.
template <size_t N>
std::vector<NameRow> rows_of(const std::array<std::string_view, N>& table) {
  std::vector<NameRow> rows;
  rows.reserve(N);
  for (size_t i = 0; i < N; ++i) rows.push_back({static_cast<uint32_t>(i + 1), table[i]});
  return rows;
}

}  // namespace

constinit const std::array<NameRow, kNodeKindCount> NODE_KIND_TABLE = table_of(kKindNames);
constinit const std::array<NameRow, kEdgeCategoryCount> EDGE_CATEGORY_TABLE =
    table_of(kCategoryNames);
constinit const std::array<NameRow, kCellTypeCount> CELL_TYPE_TABLE = table_of(kCellNames);

// The range is tested before indexing because the subtraction is unsigned: id 0 would wrap to a
// huge index. Ids outside the table get a placeholder, so a value cast from stored data can still
// be printed.
std::string_view node_kind_name(NodeKind k) {
  uint32_t kind = id(k);
  return kind >= 1 && kind <= kNodeKindCount ? kKindNames[kind - 1] : "UNKNOWN";
}
std::string_view category_name(EdgeCategory c) {
  uint32_t category = id(c);
  return category >= 1 && category <= kEdgeCategoryCount ? kCategoryNames[category - 1]
                                                         : "UNKNOWN";
}
// The placeholder here is "?", unlike the other two lookups.
std::string_view cell_type_name(CellType t) {
  uint32_t cell_type = id(t);
  return cell_type >= 1 && cell_type <= kCellTypeCount ? kCellNames[cell_type - 1] : "?";
}

// transform converts only an id that was found; a miss stays empty. The placeholder "UNKNOWN" is
// in no table, so it does not read back as a category.
std::optional<EdgeCategory> category_from_name(std::string_view name) {
  return find_name(kCategoryNames, name).transform(as_category);
}
std::optional<NodeKind> node_kind_from_name(std::string_view name) {
  return find_name(kKindNames, name).transform(as_node_kind);
}
std::optional<CellType> cell_type_from_name(std::string_view name) {
  return find_name(kCellNames, name).transform(as_cell_type);
}

// The vector is built on the first call, under the language's thread-safe initialisation of local
// statics, and later calls return the same object. The reference therefore stays valid until
// static destruction at program exit.
const std::vector<NameRow>& node_kind_rows() {
  static const std::vector<NameRow> rows = rows_of(kKindNames);
  return rows;
}
const std::vector<NameRow>& category_rows() {
  static const std::vector<NameRow> rows = rows_of(kCategoryNames);
  return rows;
}
const std::vector<NameRow>& cell_type_rows() {
  static const std::vector<NameRow> rows = rows_of(kCellNames);
  return rows;
}

}  // namespace vesk::graph
