// Client link helpers of the GraphQL extractor, shared with the tRPC extractor: the hosts of
// link or client constructors given an absolute URL, and their ordering into lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::parsers::code::extractors {
struct NeedlePresence;
}
namespace vesk::parsers::code::extractors::code_guard {
struct FileGuard;
}

namespace vesk::parsers::code::extractors::graphql {

// ---- presence ----
// A file holding none of a step's needles gets nothing from it: the operations, the schemas
// in code, the client links.
std::span<const std::string_view> operation_needles();
std::span<const std::string_view> schema_needles();
std::span<const std::string_view> client_link_needles();
// Needles the pass holds only so that the extractors can skip searching for them.
std::span<const std::string_view> lookup_needles();

// ---- client files and links ----
struct ClientFileSignals {
  bool client = false, graphql_request = false, gql_tag = false, tanstack = false;
  bool operator==(const ClientFileSignals&) const = default;
};
// Which GraphQL client libraries, tags and query libraries a file names.
ClientFileSignals client_file_signals(std::string_view text, const NeedlePresence* needles = nullptr);
// (host, 0-based line) of the absolute endpoint URLs of the file's GraphQL clients, by line.
// `needles`, the file's presence pass when there is one, lets absent names go unsearched.
std::vector<std::pair<uint32_t, std::string>> extract_client_links(std::string_view text,
                                                                   const NeedlePresence* needles = nullptr);
// A quoted absolute URL at `pos` that ends a value: (offset of its quote, host).
std::optional<std::pair<size_t, std::string>> url_literal_at(std::string_view text, size_t pos);
// The URL literal that is the first argument of the call whose name ends at `pos`.
std::optional<std::pair<size_t, std::string>> call_args_after_generics(std::string_view text, size_t pos);

// ---- schema text (SDL) ----
struct SdlItem {
  std::string name;
  uint32_t line = 0;
  bool is_root = false;  // the line opening Query, Mutation or Subscription
  bool operator==(const SdlItem&) const = default;
};
struct ResolverRecord {
  std::string name;
  uint32_t line = 0;
};
// A node and the 0-based line it was found on, for anchoring it to its enclosing function.
struct NodeSite {
  graph::NodeId node = 0;
  uint32_t line = 0;
  bool operator==(const NodeSite&) const = default;
};
struct ExtractedNodes {
  std::vector<graph::Node> nodes;
  std::vector<NodeSite> sites;
  graph::CodeNav nav;
};

// Root types and their fields, lines numbered from `base_line`.
std::vector<SdlItem> parse_sdl_roots(std::string_view text, uint32_t base_line);
// One GRAPHQL_RESOLVER "graphql_resolver:{name}" per distinct name, under `file_node`.
ExtractedNodes resolver_nodes(std::vector<ResolverRecord> records, graph::NodeId file_node,
                              graph::RepoId repo_id);
ExtractedNodes extract_sdl_file(std::string_view text, graph::NodeId module_id, graph::RepoId repo_id);
// A letter or '_' first, then letters, digits or '_' (Unicode letters and digits count).
bool is_identifier(std::string_view text);

// (byte offset of the value, host text) per call of `name` whose object argument's first
// accepted key holds a quoted absolute URL.
std::vector<std::pair<size_t, std::string>> client_link_urls(std::string_view text,
                                                             std::string_view name, bool need_new,
                                                             std::span<const std::string_view> keys);
// Stable sort by offset, drop repeated offsets, offsets turned into 0-based lines.
std::vector<std::pair<uint32_t, std::string>> sort_dedup_links(
    std::string_view text, std::vector<std::pair<size_t, std::string>> links);

// ---- client operations ----
// GRAPHQL_OPERATION "graphql_op:{name}" nodes of the file's hook, client and request calls and
// of its named gql-tagged templates, under `file_node`. Report lines go to `lines`.
ExtractedNodes extract_operations(std::string_view source, std::string_view path, graph::NodeId file_node,
                                  graph::RepoId repo_id, code_guard::FileGuard& guard,
                                  std::vector<std::string>& lines, const NeedlePresence* needles = nullptr);
// The name after "query ", "mutation " or "subscription " at the start of the trimmed text.
std::optional<std::string> operation_header_name(std::string_view text);

// ---- GraphQL document and C# string readers ----
// The matching closer of the '(', '[' or '{' at `open`; double-quoted strings and '#'
// comments are text. None when a closer comes with nothing open or the text ends first.
std::optional<size_t> skip_balanced(std::string_view text, size_t open);
// Past an argument list at `pos` and the directives after it, with the ignored characters.
std::optional<size_t> skip_variables_and_directives(std::string_view text, size_t pos);
// The first root field of a document (past an alias and "__" fields), or none.
std::optional<std::string> first_root_field(std::string_view text);
// The double-quoted string opened just before `pos` (escapes of quotes, backslash, n, r, t
// decoded) and the position after its closing quote; none when a line feed or the end comes first.
std::optional<std::pair<std::string, size_t>> read_double_quoted(std::string_view text, size_t pos);
struct CsString {
  enum class Kind : uint8_t { Text, NoText, NotAString };
  Kind kind = Kind::NotAString;
  std::string text;  // Text only
  size_t end = 0;    // after the literal (Text, NoText)
};
// A C# string literal at `pos` read up to `limit`: regular, verbatim ('@'), raw (three or
// more quotes); an interpolated one ('$') gives NoText.
CsString read_csharp_string(std::string_view text, size_t pos, size_t limit);
// The position of the next "*/" at or after `pos` that ends before `limit`.
std::optional<size_t> find_block_comment_end(std::string_view text, size_t pos, size_t limit);
// Whether a C# char literal, comment or string literal starts at `offset`, and its end.
std::pair<bool, size_t> skip_csharp_literal_or_comment(std::string_view text, size_t len, size_t offset);
// Only these bytes can start what the skipper steps over.
constexpr bool may_open_literal(char c) { return c == '\'' || c == '"' || c == '/' || c == '$' || c == '@'; }
// The literal's text when a ',' or '}' is the next non-blank byte after it.
std::optional<std::string> keep_if_followed_by_separator(const CsString& s, std::string_view text);

// ---- schemas in code ----
enum class ResolverImport : uint8_t { none, nestjs, type_graphql, strawberry, graphene, hotchocolate };
struct ResolverScan {
  std::vector<ResolverRecord> records;  // roots, then fields, by line
  std::vector<std::string> roots;
  uint64_t total = 0, fields = 0, rejected_lang = 0, rejected_import = 0, rejected_position = 0;
  ResolverImport import = ResolverImport::none;
};
// Code-first resolvers: decorated methods of NestJS and type-graphql classes, strawberry and
// graphene classes, HotChocolate classes.
ResolverScan scan_code_first_resolvers(std::string_view text, std::string_view language,
                                       const NeedlePresence* needles = nullptr);
// Roots (in order) and fields into `out`: records by line, root names, field count.
void assemble(ResolverScan& out, std::vector<ResolverRecord> roots, std::vector<ResolverRecord> fields);
// The C# branch: needle count, import gate, misplaced needles, roots and fields.
ResolverScan scan_csharp_resolvers(std::string_view text, const NeedlePresence* needles = nullptr);
uint64_t count_misplaced_decorators(std::span<const std::string_view> lines);
// Resolver nodes of schema text embedded in code and of code-first resolvers; debug lines go
// to `lines`.
ExtractedNodes extract_schemas(std::string_view text, std::string_view language, graph::NodeId file_node,
                               graph::RepoId repo_id, std::vector<std::string>& lines,
                               const NeedlePresence* needles = nullptr);

// ---- Python resolver classes (strawberry, graphene) ----
enum class RootType : uint8_t { Query, Mutation, Subscription };
std::string_view root_type_name(RootType r);
struct PythonRootClass {
  RootType root = RootType::Query;
  uint32_t line = 0;
  bool operator==(const PythonRootClass&) const = default;
};
struct RootsAndFields {
  std::vector<ResolverRecord> roots;   // one per root type, at its first class line
  std::vector<ResolverRecord> fields;  // by line
};
// The root classes and their fields of a file importing strawberry or graphene.
RootsAndFields python_resolvers(std::span<const std::string_view> lines, ResolverImport import);
std::vector<PythonRootClass> find_python_root_classes(std::span<const std::string_view> lines, ResolverImport import);
// "class Query", "class Mutation" or "class Subscription" at the start: the root and the rest.
std::optional<std::pair<RootType, std::string_view>> python_class_root_name(std::string_view line);
// The name of a (possibly async) function defined by the line.
std::optional<std::string_view> python_def_name(std::string_view line);
// (name, value) of an assigned (possibly annotated) class attribute.
std::optional<std::pair<std::string_view, std::string_view>> python_class_attribute(std::string_view line);
// The text after "strawberry.field", "strawberry.mutation" or "strawberry.subscription".
std::optional<std::string_view> strawberry_field_rest(std::string_view text);
// The quoted plain identifier given as `name=` directly inside the call whose argument text
// starts on line `k`, continued on up to 32 more lines.
std::optional<std::string> python_name_argument(std::span<const std::string_view> lines, size_t k,
                                                std::string_view args);
// The explicit name, else the member name in camel case when `camel`.
std::string python_field_name(std::string_view member, const std::optional<std::string>& explicit_name, bool camel);
// The field a "resolve_" method of a member line resolves.
std::optional<std::string_view> graphene_resolver_field(std::string_view line);
// The content of a quoted text at the start.
std::optional<std::string_view> unquote(std::string_view text);
// ASCII letters, digits and '_', not empty, no digit first.
bool plain_identifier(std::string_view text);

// ---- C# resolver classes (HotChocolate) ----
struct CSharpMember {
  enum class Kind : uint8_t { Block, Statement, Arrow };
  Kind kind = Kind::Statement;
  size_t body_start = 0, body_end = 0;  // the braces of a block
  size_t header_start = 0, header_end = 0;
};
struct CSharpAttribute {
  std::string_view name;  // no namespace, no "Attribute" suffix
  std::string_view args;  // trimmed text after the name
};
struct CSharpRootClass {
  RootType root = RootType::Query;
  std::string_view name;
  size_t header = 0;  // after the attribute lists
  size_t body_start = 0, body_end = 0;
  bool is_static = false;
};
// The text with comments, string and char literals and preprocessor lines blanked (line
// feeds kept).
std::string mask_csharp(std::string_view text);
// Root classes in [start, end) at nesting `depth`, namespaces and nested classes included.
void find_csharp_root_classes(std::string_view text, std::string_view masked, size_t start, size_t end,
                              unsigned depth, std::vector<CSharpRootClass>& out);
// The declarations of [start, end) of the masked text.
std::vector<CSharpMember> split_csharp_members(std::string_view masked, size_t start, size_t end);
// The attributes of the lists that open the header [start, end), and where the lists end.
std::pair<std::vector<CSharpAttribute>, size_t> read_csharp_attribute_lists(std::string_view text,
                                                                             std::string_view masked,
                                                                             size_t start, size_t end);
// The text after `keyword` and the Unicode white space that must follow it.
std::optional<std::string_view> strip_keyword(std::string_view text, std::string_view keyword);

std::optional<std::pair<size_t, size_t>> string_literal_at(std::string_view text, size_t p);
std::optional<std::pair<size_t, size_t>> string_literal_before(std::string_view text, size_t marker);
std::optional<size_t> type_defs_value_start(std::string_view text, size_t after);
size_t skip_space_and_block_comment(std::string_view text, size_t p);

}  // namespace vesk::parsers::code::extractors::graphql
