// What the contract readers share: the record makers, the operation lists the JSON and
// YAML listings hand to the builders, schema references and field rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/doc_json.hpp"

namespace vesk::parsers::code::extractors::contracts {

using doc_json::DocValue;
using doc_json::PlainValue;

// ---- record makers ----
// Backslashes doubled, then quotes escaped; bytes below 0x20 become \u00XX so a path or an
// operation id holding a tab or line feed still gives valid JSON.
std::string escape_json_text(std::string_view s);
// ","feature":"<slug>"" or empty.
std::string feature_json(const std::optional<std::string>& feature);
// ","operation_id":"<id>"" or empty.
std::string operation_id_json(const std::optional<std::string>& id);
// The path part of a server URL or basePath, trailing slashes removed; templated URLs give "".
std::string base_path_of(std::string_view text);

void push_contract_node(ContractExtraction& out, std::string qname, std::string name,
                        const std::optional<std::string>& summary, std::string_view path,
                        uint32_t line, std::string provenance, graph::NodeId parent,
                        graph::RepoId repo);

struct FieldRow {
  std::string name;  // dotted path: id, owner.name, tags[], "$"
  std::string type;
  bool required = false;
  bool operator==(const FieldRow&) const = default;
};
struct MessageFields {
  std::string name;  // request, response:200, payload
  std::vector<FieldRow> rows;
  bool operator==(const MessageFields&) const = default;
};

// Appends the operation-form SCHEMA_FIELDS cell to the last node of `out`.
void push_schema_fields(ContractExtraction& out, std::string_view format,
                        const std::vector<MessageFields>& messages, bool truncated);

// ---- schema references ----
struct Unresolved {
  std::string ref;  // the "$ref" text as written
};
using SchemaRef = std::variant<const DocValue*, Unresolved>;

inline constexpr uint64_t kStepBudget = 20000;
inline constexpr size_t kRowLimit = 500;

struct SchemaResolver {
  const DocValue* root = nullptr;
  std::vector<std::string> chain;
  uint64_t refs_resolved = 0, refs_external = 0;
  uint64_t budget = kStepBudget;
  bool truncated = false;

  void reset() { chain.clear(), budget = kStepBudget, truncated = false; }
  SchemaRef resolve(const DocValue& value, std::vector<std::string>& hops);
  SchemaRef resolve_alone(const DocValue& value);
  void add_message(std::vector<MessageFields>& list, std::string name,
                   const std::optional<SchemaRef>& schema);
  void flatten_schema(const DocValue& schema, std::string prefix, bool required, uint32_t depth,
                      std::vector<FieldRow>& rows);
  void flatten_examples(std::vector<const DocValue*> samples, std::string prefix,
                        uint32_t depth, std::vector<FieldRow>& rows);
};

std::string decode_pointer_token(std::string_view token);
bool is_object_schema(const DocValue& schema);
std::string schema_type_text(const DocValue& schema, uint32_t depth);

// ---- operations ----
struct OpenApiOperation {
  std::string method;    // GET
  std::string path;      // base path joined in front
  std::string raw_path;  // the key under "paths"
  std::optional<std::string> operation_id;
  uint32_t line = 0;
};
struct AsyncApiOperation {
  std::string channel;
  std::optional<std::string> operation_id;
  // What the application does on the channel: publish (it sends) | subscribe (it receives).
  std::string action;
  uint32_t line = 0;
  // AsyncAPI 2: the channel's operation key as written, which says the opposite of the
  // application's side: `publish` describes what others send to it. Empty for AsyncAPI 3.
  std::string document_key = {};
};
// The application's side of an AsyncAPI 2 channel operation key (publish <-> subscribe).
inline std::string_view asyncapi2_side(std::string_view key) { return key == "publish" ? "subscribe" : "publish"; }

void emit_openapi_operations(ContractExtraction& out, std::vector<OpenApiOperation> ops,
                             const DocValue* tree, std::string_view path, graph::NodeId file,
                             graph::RepoId repo);
void emit_asyncapi_operations(ContractExtraction& out, std::vector<AsyncApiOperation> ops,
                              const DocValue* tree, std::string_view path, graph::NodeId file,
                              graph::RepoId repo);
std::optional<SchemaRef> media_schema(SchemaResolver& r, const DocValue& value);

inline constexpr size_t kMaxOperations = 2000;

std::string join_base_path(std::string_view base, std::string_view key);
std::optional<std::string> channel_ref_name(std::string_view text);
void dedup_async_operations(std::vector<AsyncApiOperation>& ops);

// ---- document text ----
std::optional<size_t> has_json_key(std::string_view text, std::string_view quoted_key);
std::optional<size_t> find_json_key(std::string_view text, size_t from, size_t to,
                                    std::string_view key);
std::optional<std::string> speckit_feature_of_path(std::string_view path);
std::vector<size_t> newline_index(std::string_view text);
uint32_t line_of(const std::vector<size_t>& index, size_t offset);
std::string_view drop_bom(std::string_view text);
// The offset after any Unicode White_Space from `i` on.
size_t skip_white_space(std::string_view text, size_t i);
// A path's segments split at '/' and '\\'.
std::vector<std::string_view> path_segments(std::string_view path);
// JSON Pointer's tildes: every "~1" to "/", then every "~0" to "~".
std::string unescape_pointer_tildes(std::string_view token);

struct LocatedEntry {
  bool found = false;
  size_t offset = 0;
  std::string key;
  size_t end = 0;
  const PlainValue* value = nullptr;
  std::string word;  // the lower-case method or the action
};

// The JSON listings of OpenAPI / AsyncAPI and of Pact documents.
void list_openapi_json(std::string_view text, const PlainValue& root,
                       const std::vector<size_t>& lines, ContractExtraction& out,
                       std::string_view path, graph::NodeId file, graph::RepoId repo);
void list_asyncapi_json(std::string_view text, const PlainValue& root,
                        const std::vector<size_t>& lines, ContractExtraction& out,
                        std::string_view path, graph::NodeId file, graph::RepoId repo);
void list_pact_json(std::string_view text, const PlainValue& root,
                    const std::vector<size_t>& lines, ContractExtraction& out,
                    std::string_view path, graph::NodeId file, graph::RepoId repo);

}  // namespace vesk::parsers::code::extractors::contracts
