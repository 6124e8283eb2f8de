// The working record of one Java parse and the steps that fill it. Nothing here outlives
// one call of parse_file; every step writes only into the JavaWalk it is given.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "vesk/parsers/code/injection_counters.hpp"
#include "grammar.hpp"

namespace vesk::parsers::code::java {

using graph::NodeId;
using graph::RepoId;

// The kinds of declarative HTTP client interfaces.
enum class ClientKind : uint8_t { Feign = 0, HttpExchange = 1, MicroProfile = 2, Retrofit = 3 };

struct DeclarativeClient {
  ClientKind kind = ClientKind::Feign;
  std::string base_path;            // "/base/users"; may be empty
  std::optional<std::string> host;  // "stock:9000"
};

// The client family of a request built in a method body; the first three are counted.
enum class ClientFamily : uint8_t { Jdk = 0, OkHttp = 1, Apache = 2, Other = 255 };

// A reference to a member of a type, resolved once the whole file is walked.
struct MemberRef {
  std::string name;                          // RED
  std::optional<std::string> qualifier;      // Color of Color.RED
  std::optional<std::string> enclosing_enum; // enum qname, for a bare constant name
  NodeId from = 0;
  uint32_t line = 0;
};

struct AnnotationRef {
  std::string name;  // simple name: "GetMapping" for @org.x.GetMapping
  TSNode node{};
};

// What the member walkers know of the type they are in.
struct TypeScope {
  std::string qname;
  std::string route_prefix;  // "/orders"; empty when none
  NodeId id = 0;
  NodeId module = 0;
  std::optional<DeclarativeClient> client;
  std::optional<std::string> enum_qname;
  bool stereotype = false;
  uint8_t lombok_mode = 2;  // 0 required-args constructor, 1 all-args constructor, 2 none
};

// Given to the body walk of a method declared in an enum.
struct EnumScope {
  std::string enum_qname;
  // The enum's constants by name, shared with the walk: every method of the enum reads them.
  const std::map<std::string, NodeId>* constants = nullptr;
  std::unordered_set<std::string> locals;  // names the method declares; they hide constants
};

// Types nested deeper than this are passed over: the type walk recurses once per level, and
// each level's CODE cell repeats the text of all levels inside it.
inline constexpr uint32_t kMaxTypeNesting = 128;

// Receiver texts of call sites are kept up to this many bytes: each call of a chain of n calls
// holds the text of the calls before it, so whole texts would cost n * n bytes.
inline constexpr size_t kMaxReceiverText = 1024;

struct JavaWalk {
  // nodes, edges, imports, calls, unresolved and nav of the result
  graph::FileParse out;
  // The file's text, held once: declaration CODE cells are pieces of it.
  graph::CellData::Buffer text;
  // The start of every POSITION text of the file, up to the start line: the path is escaped once.
  std::string position_head;
  std::vector<MemberRef> pending_member_refs;
  std::unordered_set<NodeId> endpoint_seen;
  std::set<std::pair<NodeId, std::string>> injection_seen;
  std::map<std::string, std::map<std::string, NodeId>> enum_constants;  // enum qname -> name -> id
  std::map<std::string, std::vector<std::string>> enum_qnames;  // simple name -> enum qnames
  std::set<std::tuple<std::optional<std::string>, std::string, NodeId>> member_ref_seen;
  uint64_t clients_jdk = 0, clients_okhttp = 0, clients_apache = 0;
  uint64_t declarative_types = 0;
  uint64_t declarative_feign = 0, declarative_exchange = 0, declarative_microprofile = 0,
           declarative_retrofit = 0;
  uint64_t routes_suppressed = 0;
  uint64_t enums = 0, enum_constant_count = 0, enum_methods = 0, const_bodies = 0;
  uint64_t jpa_entities = 0, jpa_table_cells = 0;
  uint32_t type_depth = 0;  // type declarations being walked, the current one included
  // The member a body loop is about to walk, with its parent and earlier named siblings: its
  // doc comment is then read from them instead of from the tree (asking the tree for parents
  // and siblings re-descends from the root each time). Only read for that very node.
  struct MemberSite {
    TSNode node{};
    TSNode parent{};
    std::span<const TSNode> before;
  };
  MemberSite member_site;
  // Offsets of "HttpMethod." in the source, found on first need; empty and unused when the
  // source is not valid UTF-8 as a whole (then each argument's own text is read).
  std::optional<std::vector<size_t>> http_method_marks;
  bool source_utf8 = true;
  bool imports_jdk_http = false, imports_okhttp = false, imports_apache_http = false,
       imports_retrofit = false, imports_feign = false;
  // Members the file imports one by one with `import static a.B.m`, each with the types it
  // imports it from: an unqualified call of a name one type gives is that import's; of a name
  // two give (overloads of `assertThat`), the argument types decide, which no name tells.
  std::map<std::string, std::set<std::string>, std::less<>> static_imports;
};

// The doc comment of a declaration (doc_comment's result), read from `walk.member_site`
// when it names `decl`.
std::optional<std::string> member_doc(TSNode decl, std::string_view src, const JavaWalk& walk);
// CODE, POSITION and, when documented, DOC of a declaration (decl_cells' cells).
std::vector<graph::Cell> member_cells(TSNode decl, std::string_view src, std::string_view path,
                                      const JavaWalk& walk);
// As member_cells, with the declaration's doc comment (member_doc's result) already read.
std::vector<graph::Cell> member_cells(TSNode decl, std::string_view src, std::string_view path,
                                      const JavaWalk& walk, std::optional<std::string> doc);
// Fills walk.position_head for `path`.
void set_position_head(std::string_view path, JavaWalk& walk);
// Records the member `kids[i]` of `parent` as the next one walked.
inline void set_member_site(JavaWalk& walk, TSNode parent, std::span<const TSNode> kids,
                            size_t i) {
  walk.member_site = {kids[i], parent, kids.first(i)};
}

// ---- syntax helpers (syntax.cpp) ----
inline TSNode field(TSNode n, std::string_view name) {
  if (auto f = fld_named(name)) return field_of(java_grammar(), n, *f);
  return field_node(n, name);
}
inline bool present(TSNode n) { return !ts_node_is_null(n); }
// Node text, empty when not valid UTF-8.
inline std::string_view text(TSNode n, std::string_view src) { return node_utf8(n, src); }
inline uint32_t row(TSNode n) { return start_row(n); }
// The text after the last of `seps` (a single trailing separator ignored), trimmed.
std::string_view after_last_sep(std::string_view s, std::string_view seps);
// The text before the first '<', then after the last '.' or ':', trimmed.
std::string_view simple_type_name(std::string_view s);
std::string_view strip_quotes(std::string_view s);

// ---- annotation readers (annotations.cpp) ----
std::vector<AnnotationRef> annotations_of(TSNode decl, std::string_view src);
TSNode annotation_element(TSNode annotation, std::string_view key, std::string_view src);
std::optional<std::string> element_string(TSNode value, std::string_view src);
std::string string_literal_text(TSNode n, std::string_view src);
std::optional<std::string> annotation_path_argument(TSNode args, std::string_view src);
std::optional<std::string_view> first_verb_word(std::string_view text);
std::optional<std::string_view> exchange_verb(std::string_view name);
std::optional<std::string_view> jaxrs_verb(std::string_view name);
struct HostPath {
  std::optional<std::string> host;
  std::string path;
};
HostPath url_host_path(std::string_view text);
std::optional<std::string> annotation_string_argument(TSNode annotation,
                                                      std::initializer_list<std::string_view> keys,
                                                      std::string_view src);
TSNode first_named_child(TSNode n);

// ---- routes, injections and client calls (helpers.cpp) ----
uint64_t method_routes(TSNode decl, std::string_view src, NodeId handler, RepoId repo,
                       std::string_view prefix, JavaWalk& walk);
void parameter_injections(TSNode params, std::string_view src, NodeId from, NodeId module,
                          InjectionShape shape, JavaWalk& walk);
void record_injection(NodeId from, NodeId module, std::string_view name, InjectionShape shape,
                      uint32_t line, JavaWalk& walk);
void client_call_endpoint(TSNode call, std::string_view method, TSNode url, ClientFamily family,
                          std::string_view src, NodeId caller, RepoId repo,
                          std::string_view path, JavaWalk& walk);

// ---- declarations (types.cpp) ----
bool walk_type_declaration(TSNode decl, std::string_view src, std::string_view path,
                           std::string_view scope, NodeId parent, NodeId module, RepoId repo,
                           JavaWalk& walk);
uint64_t walk_member(TSNode member, std::string_view src, std::string_view path, RepoId repo,
                     const TypeScope& scope, JavaWalk& walk);
uint64_t walk_enum_body(TSNode body, std::string_view src, std::string_view path, RepoId repo,
                        const TypeScope& scope, JavaWalk& walk);

// ---- dependency injection (injection.cpp) ----
struct InjectionMarks {
  bool stereotype = false;
  uint8_t lombok_mode = 2;
};
InjectionMarks injection_marks(TSNode decl, std::string_view src, NodeId type_id, NodeId module,
                               JavaWalk& walk);
void constructor_injection(TSNode ctor, std::string_view src, const TypeScope& scope,
                           JavaWalk& walk);
void field_injection(TSNode field_decl, std::string_view src, const TypeScope& scope,
                     JavaWalk& walk);
std::optional<std::string> injectable_type_name(TSNode type, std::string_view src);
bool has_annotation_token(std::string_view text, std::string_view annotation);
std::optional<std::string_view> modifiers_text(TSNode decl, std::string_view src);
bool has_modifier_keyword(TSNode decl, std::string_view keyword);

// ---- persistence (persistence.cpp) ----
void mark_entity(TSNode decl, std::string_view name, std::string_view src, NodeId type_id,
                 RepoId repo, JavaWalk& walk);
void mark_repository(TSNode decl, std::string_view src, NodeId type_id, RepoId repo,
                     JavaWalk& walk);

// ---- declarative clients (declarative.cpp) ----
std::optional<DeclarativeClient> detect_declarative_client(TSNode decl, std::string_view src,
                                                           const JavaWalk& walk);
void client_endpoints(const std::vector<AnnotationRef>& annotations,
                      const DeclarativeClient& client, std::string_view src,
                      std::string_view path, NodeId method, RepoId repo, JavaWalk& walk);

// ---- methods and bodies (methods.cpp, body.cpp) ----
uint64_t walk_method(TSNode node, std::string_view src, std::string_view path,
                     std::string_view owner_qname, NodeId owner, RepoId repo,
                     std::string_view route_prefix, const std::optional<DeclarativeClient>& client,
                     const std::optional<std::string>& enum_qname, JavaWalk& walk);
void walk_method_body(TSNode body, std::string_view src, NodeId method, RepoId repo,
                      std::string_view path, const EnumScope* scope, JavaWalk& walk);

}  // namespace vesk::parsers::code::java
