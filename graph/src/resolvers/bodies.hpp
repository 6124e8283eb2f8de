// The run functions of the resolver rows, one file each.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/rpc_names.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::resolvers {

void run_shared_schema(Graph& g, const ResolveContext& ctx);
void run_message_schema(Graph& g, const ResolveContext& ctx);
void run_cron(Graph& g, const ResolveContext& ctx);
void run_config(Graph& g, const ResolveContext& ctx);
void run_package(Graph& g, const ResolveContext& ctx);
void run_iac(Graph& g, const ResolveContext& ctx);
void run_websocket(Graph& g, const ResolveContext& ctx);
void run_queue(Graph& g, const ResolveContext& ctx);
void run_cli(Graph& g, const ResolveContext& ctx);
void run_rpc(Graph& g, const ResolveContext& ctx);
void run_graphql(Graph& g, const ResolveContext& ctx);
void run_eventbus(Graph& g, const ResolveContext& ctx);
void run_db(Graph& g, const ResolveContext& ctx);
void run_grpc(Graph& g, const ResolveContext& ctx);

// ---- queue ----
struct TopicTokens {
  char separator = '.';
  std::string_view one = "*";   // exactly one segment
  std::string_view any = "#";   // zero or more segments
  std::optional<std::string_view> tail;  // one or more, last pattern segment only
};
struct TopicPattern {
  std::string family;                  // the family word that made it
  TopicTokens tokens;                  // Segmented form
  std::optional<std::string> prefix;   // Prefix form (Kafka): the literal prefix
  bool exact = false;                  // Prefix form: the topic must equal the prefix
  bool matches(std::string_view consumer_topic, std::string_view producer_topic) const;
};
// Distinct "family" values of a node's CODE cells, first seen first.
std::vector<std::string> channel_families(std::span<const Cell> cells);
bool match_segments(std::span<const std::string_view> topic, std::span<const std::string_view> pat,
                    const TopicTokens& tokens);
// "^orders\.eu\..*" -> prefix "orders.eu."; `catchall` set when nothing literal remains.
std::optional<TopicPattern> kafka_pattern(std::string_view topic, bool& catchall);

// The first (at most 8) argument lists of an invocation's CODE cells.
std::vector<std::vector<std::string>> invocation_argvs(std::span<const Cell> cells);

// ---- eventbus ----
// RepoId -> project root path -> the projects in its closure, itself included.
using ProjectClosures = std::map<RepoId, std::map<std::string, std::set<std::string>>>;
ProjectClosures project_closures(std::span<const RepoGraph> repos);
// The decoded string value of the first "key": "..." member found by text search.
std::optional<std::string> json_string_field(std::string_view json, std::string_view key);
// pypi: runs of - . _ become '-', letters lower-cased; other ecosystems unchanged.
std::string normalize_package_name(std::string_view ecosystem, std::string_view name);
// "UserCreatedEvent" -> "usercreated"; keys that do not look like types stay as written.
std::string fold_event_key(std::string_view key);

// ---- db ----
std::string fold_table_name(std::string_view name);
std::string singularize(std::string_view word);
// "category" -> "categories", "person" -> "people": the plural a table convention gives.
std::string pluralize(std::string_view word);
// "OrderItem" -> "order_item", "HTTPRequest" -> "http_request", "order-item" -> "order_item".
std::string snake_case(std::string_view name);
std::string trim_identifier_quotes(std::string_view name);
// The trimmed "table" of the first ORM table cell {"orm":..,"table":..}, a cell that says
// "by" what it was stated first.
std::optional<std::string> table_from_cells(std::span<const Cell> cells);
struct OrmTable {
  std::string table, orm;
  bool stated = false;  // the cell says "by" what the code maps the class to its table
};
std::optional<OrmTable> orm_table_from_cells(std::span<const Cell> cells);

// "GetUserQuery", "useGetUserQuery", "getUser" -> "getuser"; none for generic calls and
// type-level names.
std::optional<std::string> graphql_name_key(std::string_view raw);

// ---- grpc ----
// The RPC_PACKAGE cell payload; a duplicate key, a wrong type or trailing text gives none.
struct RpcPackageCell {
  std::optional<std::string> package, go_package, java_package, csharp_namespace;
  std::vector<std::string> imports;
};
std::optional<RpcPackageCell> rpc_package_from_json(std::string_view text);
struct ServiceEntry {
  std::string name;  // as the proto declares it, package first: "hipstershop.CartService"
  RpcPackageCell package_cell;
  std::vector<std::string> proto_files;  // the files its positions name: "proto/shop/order.proto"
  std::optional<uint32_t> owner_label;
  NodeId node = 0;
  RepoId repo = 0;
  bool spread = false;  // its files lie in two or more projects
  Confidence confidence = Confidence::Strong;
};
struct GrpcLookupKey {
  std::string name;
  std::optional<std::string> qualifier;
};
// "a.b.Svc" -> "a.b.Svc", "a.b", "a", then "Svc" qualified by "a.b".
std::vector<GrpcLookupKey> grpc_lookup_keys(std::string_view service);
struct PackageNarrowing {
  enum Outcome : uint8_t { NotAmbiguous, Narrowed, Unresolved } outcome = NotAmbiguous;
  std::vector<const ServiceEntry*> chosen;  // Narrowed: in candidate order
};
PackageNarrowing narrow_by_package(std::span<const ServiceEntry* const> cands,
                                   const std::optional<std::string>& qualifier,
                                   const std::vector<std::vector<std::string>>& imports);
std::vector<std::vector<std::string>> import_lists(std::span<const Cell> cells);
using ::vesk::code_domain::word_segments;

// "/Chat//Room/" -> "chat", "room" (Unicode lower case, empty pieces dropped).
std::vector<std::string> ws_path_segments(std::string_view path);

}  // namespace vesk::graph::resolvers
