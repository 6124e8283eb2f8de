// The data-entity extractor of code files and the SQL, literal and collection scanners behind
// it: SQL tables in string literals, store declarations, migrations in code, document-store
// collections and graph labels become DATA_ENTITY nodes "data_entity:{store}:{name}" reached
// from the module by ACCESSES_DATA, with the access sites the rehoming moves onto functions.
// Everything here is a pure byte scan (no syntax tree, no regular expression), keeps no state
// between calls and never fails; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {
struct NeedlePresence;
}

namespace vesk::parsers::code::extractors::data_entities {

// ---- the extractor ------------------------------------------------------------------------

enum class DataStoreKind : uint8_t { sql = 0, nosql = 1, graph = 2 };
inline constexpr std::string_view STORE_WORDS[] = {"sql", "nosql", "graph"};
static_assert(std::size(STORE_WORDS) == 3);

enum class AccessMode : uint8_t { read = 0, write = 1, none = 2 };

struct DataAccessSite {
  graph::NodeId entity = 0;
  uint64_t offset = 0;  // byte offset of the name in the file text
  AccessMode mode = AccessMode::none;
  bool operator==(const DataAccessSite&) const = default;
};

struct DataEntityExtraction {
  std::vector<graph::Node> nodes;  // DATA_ENTITY, in the order made
  std::vector<graph::Edge> edges;  // their module ACCESSES_DATA edges, same order
  graph::CodeNav nav;
  std::vector<DataAccessSite> accesses;  // in the order found
  std::vector<graph::NodeId> declared;   // each once, in the order first declared
  // Report lines without newline: the "[migrations] dsl" lines always, the three
  // "[data-entity]" lines only under VESK_DATA_DEBUG.
  std::vector<std::string> lines;
};

// The working record of one call: the result, the (store, name) pairs minted so far, and the
// ids the nodes hang from.
struct DataEntityScan {
  DataEntityExtraction out;
  std::unordered_set<std::string> seen;  // store byte followed by the name
  graph::NodeId module = 0;
  graph::RepoId repo = 0;
};

// `needles`: the file's presence pass; a needle scan whose needles the file lacks is skipped
// (none: each scan searches the text). The string-literal scans always run.
DataEntityExtraction extract(std::string_view text, graph::NodeId module, graph::RepoId repo,
                             const NeedlePresence* needles = nullptr);
// The needles of the scans above, for the presence pass.
std::vector<std::string_view> presence_needles();
// Mints or finds the entity; none when `is_implausible_name` refuses the name.
std::optional<graph::NodeId> add_entity(DataEntityScan& scan, DataStoreKind store,
                                        std::string_view name);
// Empty, over 128 bytes, not a Unicode letter/digit/_ first, other than letters, digits and
// _-./ later, all digits, or one of 41 filler words ("this", "undefined" ...).
bool is_implausible_name(std::string_view name);

// ---- string literals ----------------------------------------------------------------------

// One literal: [start, end) the whole of it with its delimiters (and a verbatim or raw
// prefix), [body_start, body_end) its content. Byte offsets into the file text.
struct LiteralSpan {
  size_t start = 0, end = 0, body_start = 0, body_end = 0;
  bool operator==(const LiteralSpan&) const = default;
};
// Join kinds: 0 a new text starts, 1 concatenated or adjacent, 2 appended in a new statement.
struct LiteralScan {
  std::vector<LiteralSpan> spans;  // increasing start, never overlapping
  std::vector<uint8_t> joins;      // one per span; the first is 0
};

// Every string literal of the file, whatever its language (C family, JavaScript, Python,
// Ruby, PHP, C#, Go, Rust); comments and regular expressions are passed over.
LiteralScan gather_string_literals(std::string_view text);
uint8_t literal_join_kind(std::string_view text, const LiteralSpan& earlier, const LiteralSpan& later);
std::vector<uint8_t> literal_join_kinds(std::string_view text, const std::vector<LiteralSpan>& spans);
std::string squeeze_white_space(std::string_view s);

// (source offset, text offset, length) of each literal of a joined text.
struct Piece {
  size_t source = 0, text = 0, length = 0;
  bool operator==(const Piece&) const = default;
};
using PieceMap = std::vector<Piece>;

// A run of joined literals: [begin, end) indexes into the scan's spans.
struct LiteralRun {
  size_t begin = 0, end = 0;
};
// Iterator state: `next` is the first index not yet handed out.
struct RunState {
  size_t next = 0;
};
std::optional<LiteralRun> next_literal_run(RunState& state, const LiteralScan& scan);
std::pair<std::string, PieceMap> join_run(std::string_view text, const LiteralScan& scan,
                                          const LiteralRun& run);
// Backslash-n, -r and -t as written in source become two spaces; same length.
std::string blank_escapes(std::string_view joined);
uint64_t source_offset(const PieceMap& map, size_t position);

// ---- SQL ----------------------------------------------------------------------------------

struct DdlStatement {
  std::string_view verb;  // "create", "alter", "drop", "truncate" or "index"
  std::string table;
  bool operator==(const DdlStatement&) const = default;
};
// CREATE/ALTER/DROP TABLE, TRUNCATE and CREATE INDEX ... ON, keyword by keyword, text order.
std::vector<DdlStatement> scan_ddl_statements(std::string_view sql);
// The last segment of a possibly dotted and quoted name at `start` (white space skipped) and
// the offset past the name.
std::optional<std::pair<std::string_view, size_t>> read_qualified_name(std::string_view text,
                                                                       size_t start);
// The part after the last '.', trimmed, of 1-128 identifier bytes and no SQL keyword.
std::optional<std::string> sql_table_name(std::string_view name);
// String literals and comments blanked (line feeds kept): same length, same offsets.
std::string mask_sql_text(std::string_view sql);
// [start, end) of a CTE name declared at `offset` ("name [(cols)] AS [NOT] [MATERIALIZED] (").
std::optional<std::pair<size_t, size_t>> cte_name_at(std::string_view text, size_t offset);

struct TableReference {
  std::string name;
  size_t offset = 0;  // of the name's last segment in the statement text
  bool operator==(const TableReference&) const = default;
};
struct TableReferences {
  std::vector<TableReference> references;
  size_t cte_count = 0;
  size_t skipped = 0;  // FROM/JOIN that named a function, sat inside a call or took an alias's path
};
// Tables one statement reads or writes through FROM, JOIN, INTO and UPDATE, CTEs left out.
TableReferences table_references(std::string_view statement);
// A "(" followed by SELECT with a whole-word FROM after it.
bool has_select_subquery(std::string_view text);

// The result of one migration `.sql` file.
struct SqlFileExtraction {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
  std::vector<std::string_view> ddl;  // distinct DDL verbs, first-seen order
  std::string_view framework;         // "flyway", "golang-migrate", "liquibase" or "raw"
};
SqlFileExtraction extract_sql_file(std::string_view text, std::string_view path,
                                   graph::NodeId module, graph::RepoId repo);

// ---- document-store collections ----------------------------------------------------------

struct CollectionCallSite {
  size_t position = 0;  // offset of the '.' that begins the accessor call
  size_t argument = 0;  // offset just after the call's '('
  bool operator==(const CollectionCallSite&) const = default;
};

// Grouped by accessor form (collection, Collection, getCollection, GetCollection,
// GetCollection<...>), text order within a form.
std::vector<CollectionCallSite> collection_call_sites(std::string_view text,
                                                      const NeedlePresence* needles = nullptr);
std::span<const std::string_view> collection_call_needles();
// (position, identifier) when the call's first argument is a bare identifier followed by ')'
// or ','.
std::optional<std::pair<size_t, std::string_view>> ident_arg_at(std::string_view text,
                                                                const CollectionCallSite& site);
// Every identifier argument of the text's accessor calls, sorted by position.
std::vector<std::pair<size_t, std::string_view>> collection_calls_with_ident_arg(std::string_view text);

struct MongoCollectionAccess {
  std::string name;
  size_t offset = 0;  // the call site's position
  AccessMode mode = AccessMode::none;
  bool operator==(const MongoCollectionAccess&) const = default;
};
// The literal (or nameof) collection name of one call and the mode of the operation chained
// on its result.
std::optional<MongoCollectionAccess> mongo_collection_access(std::string_view text,
                                                             const CollectionCallSite& site);
std::vector<MongoCollectionAccess> mongo_collection_accesses(std::string_view text,
                                                             const std::vector<CollectionCallSite>& sites);
std::string ascii_lowercase_copy(std::string_view s);

}  // namespace vesk::parsers::code::extractors::data_entities
