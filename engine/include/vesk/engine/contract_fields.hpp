// The node pairs the contract analyses compare: queue producers with the consumers a
// QUEUE_FLOWS edge sends them to, and message types linked by SHARES_SCHEMA. Each analysis
// keeps a table of the nodes it compares; the tables are built once per held graph from its
// frozen view, and the pair walks then read only the table's rows and their edges of the one
// category through the view's CSR ranges, never the whole edge list.
//
// Lifetime. A table's topic views point into the graph's CodeNav qnames (through the view);
// it lives as long as the graph and the view it was built from.
//
// Thread-safety. Building and walking only read the view; any number of threads may read one
// table. None of these fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::answers {
struct AnswerGraph;
}

namespace vesk::engine::contract_fields {

using NodePair = std::pair<graph::NodeId, graph::NodeId>;

enum class QueueRole : uint8_t { producer = 0, consumer = 1 };

// One queue channel node the queue-contract analysis pairs.
struct QueueEndpoint {
  QueueRole role = QueueRole::producer;
  std::string_view topic;  // "orders.created" of "queue_producer:orders.created @broker"
  std::string_view qname;  // the whole qname, host suffix included
  uint32_t row = graph::kNone;             // its first view row
  std::optional<graph::NodeId> parent;     // the first row's CodeNav parent that has one
  std::vector<const graph::Cell*> message_cells;  // MESSAGE_TYPE cells of every row, in order
  bool operator==(const QueueEndpoint&) const = default;
};
using QueueEndpoints = std::map<graph::NodeId, QueueEndpoint>;

// Every QUEUE_PRODUCER / QUEUE_CONSUMER node whose qname, host suffix split off, begins with
// "queue_producer:" / "queue_consumer:"; a node stored twice keeps its first row's names and
// role and gathers the MESSAGE_TYPE cells of every row.
QueueEndpoints queue_endpoints(const graph::GraphView& v);

// (from, to) when the edge is QUEUE_FLOWS from a producer of the table to a consumer of the
// table and neither topic is an "unresolved:" one; otherwise none.
std::optional<NodePair> queue_flow_pair(const QueueEndpoints& table, const graph::Edge& e);

// The pairs of every QUEUE_FLOWS edge of the view that queue_flow_pair keeps, ascending, each
// pair once (two edges carrying one pair, say a repository edge and a cross edge, give one).
std::set<NodePair> queue_flow_pairs(const graph::GraphView& v, const QueueEndpoints& table);

// One schema-bearing node the contract-compatibility analysis compares: a MESSAGE_TYPE node,
// or a contract document's operation (a node holding SCHEMA_FIELDS).
struct SchemaNode {
  uint32_t row = graph::kNone;  // its first view row
  bool message_type = false;    // the node is a MESSAGE_TYPE
  bool operator==(const SchemaNode&) const = default;
};
using SchemaNodes = std::map<graph::NodeId, SchemaNode>;

SchemaNodes schema_nodes(const graph::GraphView& v);

// (from, to) of every SHARES_SCHEMA edge of the view between two different nodes that the
// table marks as MESSAGE_TYPE; ascending, each pair once.
std::set<NodePair> schema_pairs(const graph::GraphView& v, const SchemaNodes& table);


// ---- contract declarations and their declared fields ----
//
// The schema and contract extractors store a contract's fields as one SCHEMA_FIELDS JSON
// object ({"format": "avro", "fields": [...], "response:200": [...], "reserved": [...]}) and
// mark contract operations with an ORIGIN cell whose "provenance" is "contract". Everything
// below reads those cells; nothing here changes a graph, and nothing fails: unreadable fields
// become notes on the rows that needed them.

// The contract ORIGIN payload keys the pairings read (each absent unless a JSON string).
struct ContractProvenance {
  std::optional<std::string> source;    // "openapi", "asyncapi", "pact"
  std::optional<std::string> method;    // "get": an HTTP operation
  std::optional<std::string> path;      // "/users/{id}"
  std::optional<std::string> raw_path;  // the path as the document wrote it
  std::optional<std::string> channel;   // "orders/created"
  std::optional<std::string> action;    // "publish" / "subscribe" (AsyncAPI)
  bool operator==(const ContractProvenance&) const = default;
};

// The texts point into the graph the declarations were gathered from (its CodeNav names and
// cells): a declaration lives no longer than that graph.
struct ContractDecl {
  std::string_view qname;                       // "message:avro:com.acme.Order"
  std::vector<std::string_view> schema_texts;   // distinct SCHEMA_FIELDS texts, first met first
  std::optional<ContractProvenance> provenance;  // operations; absent: no contract ORIGIN cell
  std::vector<std::string_view> origin_texts;   // message types: each row's first text ORIGIN
  uint64_t repo = 0;
  bool is_message = false;  // MESSAGE_TYPE; otherwise a DOC_SECTION contract operation
  bool operator==(const ContractDecl&) const = default;
};
using ContractDecls = std::map<graph::NodeId, ContractDecl>;

// "message:avro:com.acme.Order" -> "com.acme.Order"; any other qname is its own key.
std::string_view message_key(std::string_view qname);
// A channel with every leading and trailing '/' removed: "/orders/" -> "orders".
std::string_view channel_text(std::string_view channel);

// One pass over the view's node rows: MESSAGE_TYPE nodes, and DOC_SECTION nodes whose first
// text ORIGIN cell is a contract provenance. A node stored twice keeps its first row's names
// and gathers the distinct schema texts of both.
ContractDecls contract_decls(const graph::GraphView& v);

struct DeclaredField {
  std::optional<uint64_t> number;   // protobuf field number
  std::string name;                 // "items[].sku": a path for the JSON-Schema-style rules
  std::optional<std::string> type;  // the format's own type text: "array<long>", "string|null"
  bool repeated = false;
  bool required = false;
  bool has_default = false;
  bool operator==(const DeclaredField&) const = default;
};

struct DeclaredFields {
  std::string format;                 // "avro", "proto", "openapi"
  std::vector<std::string> reserved;  // "5", "9 to 11", "40 to max", "old_name"
  std::map<std::string, std::vector<DeclaredField>> sections;  // "fields", "request", "response:200"
  bool truncated = false;  // the extractor cut the list short
  bool operator==(const DeclaredFields&) const = default;
};

enum class FieldsError : uint8_t { NO_FIELDS = 0, CONFLICTING_FIELDS = 1, UNPARSABLE_FIELDS = 2 };
using FieldsRead = std::expected<DeclaredFields, FieldsError>;

FieldsRead declared_fields(const ContractDecl& d);
// One SCHEMA_FIELDS text read: what declared_fields gives a declaration holding only it.
FieldsRead schema_fields_text(std::string_view text);
// The declared format when the fields read, else the provenance source, else "".
std::string decl_format(const ContractDecl& d);
// The same for a declaration whose fields were already read (`read` is declared_fields(d)).
std::string decl_format(const ContractDecl& d, const FieldsRead& read);

// One declared difference. `change` and `rule` are static texts ("type", "avro_promotion").
struct FieldChange {
  std::string section;  // "fields", "request", "response:200"
  std::string field;    // the field's name, "$ref", or "" for a whole section
  std::string_view change;
  std::optional<std::string> producer;  // "int", "3", "repeated", "reserved", "declared"
  std::optional<std::string> consumer;
  std::string_view rule;
  bool breaking = false;
  bool operator==(const FieldChange&) const = default;
};

struct RuleOutcome {
  std::vector<FieldChange> changes;  // in the order the rule family met the differences
  bool truncated = false;  // a one-sided field went unreported: the other list was cut short
  bool operator==(const RuleOutcome&) const = default;
};

struct SideFields {
  std::span<const DeclaredField> fields;
  bool truncated = false;
};

void push_change(RuleOutcome& out, std::string_view section, std::string_view field, std::string_view change,
                 std::optional<std::string_view> producer, std::optional<std::string_view> consumer,
                 std::string_view rule, bool breaking);
// The top-level "|" alternatives of a type text ("(" / "<" nest), as views into it.
std::vector<std::string_view> split_alternatives(std::string_view type);
// The part after the last '.' or ':' ("" when the text ends in one), or the whole text.
std::string_view short_type_name(std::string_view name);

// Avro schema resolution, one direction: can the reader read what the writer wrote?
RuleOutcome avro_rules(const DeclaredFields& writer, const DeclaredFields& reader);
// Protocol Buffers: fields are matched by number, then by name; reserved numbers honoured.
RuleOutcome proto_rules(const DeclaredFields& producer, const DeclaredFields& consumer);
bool reserved_contains(std::span<const std::string> reserved, uint64_t number);

// ---- JSON-Schema-style sections ----

struct SectionPolicy {
  std::optional<std::string_view> missing_rule;  // a required producer-only field (breaking)
  std::optional<std::string_view> extra_rule;    // any other producer-only field
  uint8_t extra_mode = 0;                        // 0 not breaking, 1 breaking, 2 not reported
  std::string_view consumer_only_rule;
  bool consumer_only_breaking = false;
  bool compare_types = false;
};
extern const SectionPolicy MESSAGE_POLICY;
extern const SectionPolicy REQUEST_POLICY;
extern const SectionPolicy RESPONSE_POLICY;

enum class TypeRelation : uint8_t { SAME = 0, WIDENED = 1, CHANGED = 2, UNTYPED = 3 };
TypeRelation type_relation(std::string_view producer, std::string_view consumer);
bool is_ref_type(const std::optional<std::string>& type);

void json_schema_rules(RuleOutcome& out, std::string_view section, SideFields producer, SideFields consumer,
                       const SectionPolicy& policy);

// What one kind of contract section calls each evolution of a field, for diff_fields.
struct SectionRuleSlot {
  std::string_view rule;
  bool breaking = false;
};
struct SectionRules {
  std::string_view type_changed;
  std::string_view type_compatible;
  SectionRuleSlot removed, added, added_required, now_required, now_optional;
  uint8_t type_mode = 0;  // 0 after accepts before, 1 before accepts after, 2 any difference
};
extern const SectionRules RESPONSE_RULES;
extern const SectionRules REQUEST_RULES;
extern const SectionRules PAYLOAD_RULES;

// One section of two declarations, producer (before) against consumer (after).
void diff_fields(RuleOutcome& out, std::string_view section, SideFields producer, SideFields consumer,
                 const SectionRules& rules);

// ---- queue-topic contracts ----

struct QueueSide {
  graph::NodeId node_id = 0;
  uint64_t repo_id = 0;
  std::string qname;  // "queue_producer:orders @kafka:9092"
  std::string topic;  // "orders"
  std::optional<std::string> module;  // the parent's qname
  std::optional<std::string> file;
  std::optional<uint64_t> line;  // 1-based
  std::optional<std::string> message_type, message_type_raw, form, window;
  std::vector<std::string> types_seen;
  bool conflicting = false;
  bool operator==(const QueueSide&) const = default;
};

struct QueueContractRow {
  std::string topic;
  bool topic_is_tag = false;
  bool pattern = false;  // the two sides' topic texts differ
  std::optional<QueueSide> producer, consumer;
  std::string_view status;      // "match", "mismatch", "unknown"
  std::string_view confidence;  // "strong", "weak", "none"
  std::optional<std::string_view> note;
  bool operator==(const QueueContractRow&) const = default;
};

// "str", "bytes", "String", ...: a serialised body, not a schema.
bool is_primitive_payload(std::string_view type);
// Every queue producer / consumer, paired or not, sorted; prints the "[contracts]" summary
// line when there is a row.
std::vector<QueueContractRow> queue_contracts(const answers::AnswerGraph& a);

// ---- the contract field report ----

struct ContractSide {
  uint64_t repo_id = 0;
  std::string qname;
  std::string format;  // "" when neither the fields nor the provenance name one
  std::optional<std::string> file;
  std::optional<uint64_t> line;  // 1-based
  bool operator==(const ContractSide&) const = default;
};

struct ContractFieldRow {
  std::string_view pairing;  // "schema_copy", "topic", "channel", "route"
  std::string key;           // "com.acme.Order", "orders", "POST /orders"
  ContractSide producer, consumer;
  std::string_view status;  // "identical", "compatible", "breaking", "unknown"
  std::string_view tier = "derived";
  std::optional<std::string_view> note;
  std::vector<FieldChange> changes;
  bool operator==(const ContractFieldRow&) const = default;
};

// A verdict: the outcome of a comparison, or the note that says why none was made.
using FieldVerdict = std::expected<RuleOutcome, std::string_view>;
struct RowStatus {
  std::string_view status;
  std::optional<std::string_view> note;
  std::vector<FieldChange> changes;
};
RowStatus status_of(FieldVerdict v);
std::string_view fields_note(const FieldsRead& producer, const FieldsRead& consumer);
bool row_order(const ContractFieldRow& a, const ContractFieldRow& b);

// Every pairing of two contract declarations, judged by its format's rules, sorted; prints
// the "[contract-fields]" summary line (and the queue contracts' line) when there is a row.
std::vector<ContractFieldRow> contract_fields(const answers::AnswerGraph& a);

}  // namespace vesk::engine::contract_fields
