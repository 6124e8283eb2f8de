// The per-file accumulator every walk of the TypeScript parser writes into, the parse
// context the walks share, and the declarations of the walks themselves. Nothing here
// outlives one call of parse_file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::parsers::code::typescript {

using graph::Confidence;
using graph::NodeId;
using graph::RepoId;

// How a URL argument was resolved; byte values are part of the candidate record.
enum class ArgSource : uint8_t { LITERAL = 0, WRAPPER = 1, METHOD = 2, LOCAL = 3, FIELD = 4 };

inline constexpr std::string_view kUnresolved = "<unresolved>";
// "${…}": the placeholder a template substitution leaves in a URL text.
inline constexpr std::string_view kPlaceholder = "${\xE2\x80\xA6}";

struct UrlArg {
  std::string text;                        // "/api/users/${…}" or "<unresolved>"
  std::optional<std::string> templ;        // "/api/users/${id}" when a substitution occurred
  std::optional<std::string> wrapper;      // buildUrl in buildUrl('/x')
  std::optional<std::string> wrapper_of;   // api in this.api.url('/x')
  Confidence confidence = Confidence::Weak;
  ArgSource source = ArgSource::LITERAL;
};

struct HttpCallCandidate {
  std::optional<NodeId> cls;
  std::string method;  // "GET"
  std::string path;    // normalised path, may hold "${…}" or be "<unresolved>"
  std::string file;
  std::optional<std::string> receiver_name;   // api in api.get(url)
  std::optional<std::string> receiver_field;  // http in this.http.get(url)
  std::optional<std::string> raw;             // text before normalisation, when it changed
  std::optional<std::string> templ;
  std::optional<std::string> wrapper;
  std::optional<std::string> wrapper_of;
  NodeId from = 0;
  uint64_t line = 0;  // 1-based
  uint64_t col = 0;   // 1-based byte column
  Confidence confidence = Confidence::Weak;
  ArgSource source = ArgSource::LITERAL;
};

struct ClassFieldCall {
  std::string callee;    // inject in svc = inject(Service)
  std::string argument;  // Service
  std::optional<std::pair<std::string, std::string>> inferred;  // (svc, Service)
  NodeId owner = 0;
  NodeId module = 0;
  uint32_t line = 0;
};

struct MemberAccess {
  std::string object;    // Status in Status.Active
  std::string property;  // Active
  NodeId from = 0;
  uint32_t line = 0;
};

struct MethodRef {
  std::string name;  // onClick in this.onClick, "#" kept
  NodeId from = 0;
  NodeId cls = 0;
  uint32_t line = 0;  // smallest row seen
};

struct UrlPrefixRef {
  std::string text;  // apiPrefix, "#" kept
  NodeId from = 0;
  uint64_t start = 0;  // byte offset
};

struct TypeOrmState {
  std::unordered_set<NodeId> entity_ids;
  std::set<std::pair<NodeId, NodeId>> entity_links;
  uint64_t entities = 0;
  uint64_t table_cells = 0;
  uint64_t repo_calls = 0;
  bool imports_typeorm = false;
  bool imports_any_typeorm = false;
};

struct PairHash {
  template <class A, class B>
  size_t operator()(const std::pair<A, B>& p) const {
    size_t h = std::hash<A>{}(p.first);
    return h ^ (std::hash<B>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

struct Acc {
  std::optional<NodeId> module_id;
  std::optional<RepoId> repo;
  std::string path;

  std::vector<graph::Node> nodes;  // MODULE first
  std::vector<graph::Edge> edges;
  std::vector<graph::ImportStmt> imports;
  std::vector<graph::UnresolvedRef> unresolved;
  std::vector<std::pair<std::optional<NodeId>, graph::CallSite>> calls;
  graph::CodeNav nav;
  graph::ParseReport report;

  std::vector<HttpCallCandidate> http_calls;
  std::vector<ClassFieldCall> class_fields;
  std::vector<MemberAccess> member_accesses;
  std::vector<MethodRef> method_refs;
  std::vector<UrlPrefixRef> url_prefix_refs;

  TypeOrmState typeorm;

  std::unordered_map<std::string, NodeId> function_ids;
  std::unordered_map<std::pair<NodeId, std::string>, NodeId, PairHash> class_members;
  std::unordered_map<std::string, NodeId> enum_ids;
  std::unordered_map<std::pair<std::string, std::string>, NodeId, PairHash> enum_members;
  std::map<NodeId, uint32_t> arity;  // ordered: URL-builder candidates go by ascending id
  std::unordered_map<std::pair<NodeId, std::string>, std::string, PairHash> member_types;
  std::unordered_set<NodeId> accessor_methods;
  std::set<std::tuple<std::string, NodeId, std::string>> member_access_keys;
  std::unordered_map<std::pair<NodeId, std::string>, size_t, PairHash> method_ref_index;

  uint64_t field_fn_arrow = 0;
  uint64_t field_fn_function = 0;
  uint64_t field_fn_calls = 0;
  uint64_t field_fn_shadowed = 0;
  uint64_t abstract_classes = 0;
  uint64_t abstract_methods = 0;
  // Names a top-level `const x = require('m')` binds, with the module: a module as an import
  // binds it, for the receiver test of client calls (a CommonJS file has no import statement).
  std::unordered_map<std::string, std::string> required_names;
  // How the file's text uses each name (called, a JSX element, read through a member, …),
  // by pieces of the source: read once, when a top-level value computed through a callback
  // asks how the file uses it.
  std::optional<std::unordered_map<std::string_view, uint8_t>> name_uses;
  // Top-level functions and classes the statement walk makes no node for, counted so that
  // none is left out in silence: assigned to a member (`exports.f = function`), a default
  // export without a name, a generator declaration, a class held in a variable.
  uint64_t unread_assigned = 0;
  uint64_t unread_default = 0;
  uint64_t unread_generators = 0;
  uint64_t unread_class_values = 0;
  uint64_t unread_object_members = 0;  // functions of a top-level object literal
  uint64_t state_call_fields = 0;
  uint64_t state_signal_fields = 0;
  uint64_t state_calls = 0;
};

// Field ids of the grammar in use (the TypeScript and TSX dialects number them alike, but
// nothing here relies on that).
struct Fields {
  TSFieldId source = 0, declaration = 0, name = 0, alias = 0, value = 0, body = 0,
            parameters = 0, parameter = 0, kind = 0, type = 0, pattern = 0, decorator = 0,
            function = 0, arguments = 0, type_arguments = 0, object = 0, property = 0,
            constructor = 0, key = 0, left = 0, right = 0, initializer = 0, return_type = 0;
};
Fields fields_of(const TSLanguage* lang);

// An ancestor chain, nearest first, built on the callers' stacks and in the body walk's
// arena: the runtime's parent and sibling lookups re-descend from the root each time, so
// walks carry their ancestors instead of asking for them.
struct Anc {
  TSNode node;
  const Anc* up = nullptr;
};

// Where a node sits among its parent's named children, and where that parent sits in turn
// (up is null when the parent is the root). Doc comments are read from these lists.
struct Site {
  TSNode parent;
  const std::vector<TSNode>* kids = nullptr;
  size_t index = 0;
  const Site* up = nullptr;
  TSNode node() const { return (*kids)[index]; }
};

// One declaration of a name in a block (see the URL const lookup).
struct BlockDecl {
  uint32_t stmt_end = 0;  // end byte of the declaring statement
  bool binding = false;   // a `const name = value` the lookup may follow
  TSNode value{}, declarator{}, declaration{}, statement{};
};
using BlockIndex = std::unordered_map<std::string, std::vector<BlockDecl>>;
struct BlockKey {
  uint32_t start = 0, end = 0;
  TSSymbol symbol = 0;
  bool operator==(const BlockKey&) const = default;
};
struct BlockKeyHash {
  size_t operator()(const BlockKey& k) const {
    return (static_cast<size_t>(k.start) << 32) ^ k.end ^ (static_cast<size_t>(k.symbol) << 16);
  }
};

// What every walk needs besides the accumulator.
struct Ctx {
  std::string_view src;  // the bytes of `buf`
  graph::CellData::Buffer buf;  // the file's text, shared by its CODE cells
  bool src_valid_utf8 = true;  // when true, no node text needs its own UTF-8 check
  Fields f;
  std::string_view path;
  std::string_view module_qname;
  NodeId module_id = 0;
  RepoId repo = 0;
  // Per-parse cache of block declarations, filled lazily by the URL const lookup.
  mutable std::unordered_map<BlockKey, BlockIndex, BlockKeyHash> block_index;
  // Per-parse memo of the first string literal search, by node (TSNode::id): nested calls
  // (fetch(fetch(...))) search the same subtrees again, quadratic in the depth without it.
  mutable std::unordered_map<const void*, std::optional<TSNode>> first_string;
  // The file's top-level statements, and what the declarator rules look up among them (made
  // on first use).
  const std::vector<TSNode>* top = nullptr;
  mutable std::shared_ptr<struct TopIndex> top_index;
};

// ---- declarator kinds (declarator_kind.cpp) ----
// What a declarator's evidence says its value is: the function it was given, a value built from
// it, or nothing either way.
enum class ValueKind : uint8_t { unknown, function, value };
// What a declared type says (`(a: A) => B`, `{ value: boolean }`, a type of the file's own).
ValueKind declared_type_kind(const Ctx& c, TSNode type);
// What a call's callee returns: a library wrapper known to return the function it is given, a
// library call known to build a value, or a function of the file whose returns tell.
ValueKind callee_kind(const Ctx& c, TSNode call);
// How the file uses a name: called, constructed, a JSX element or handler (a function) against
// read through a member or spread (a value).
ValueKind use_kind(const Ctx& c, std::string_view name, Acc& acc);
// Whether the file opens with the 'use server' directive, whose exports are all server actions
// (async functions, however they are built).
bool server_action_module(const Ctx& c);
// A call of a member of a value (`x.y(cb)`, `z.string().refine(cb)`) builds a value, unless the
// chain is a styled-component factory or its member a known wrapper; a member of a repository
// module or a trigger (`on…`) tells nothing.
ValueKind member_chain_kind(const Ctx& c, TSNode call);
// What the type or the uses of the other declarators the same callee builds in the file say
// (`users = createTable(…)` read as `users.id` tells for `posts = createTable(…)`); nothing when
// they disagree or the call's result depends on its arguments (`pipe`, `produce`).
ValueKind sibling_kind(const Ctx& c, TSNode call, Acc& acc);
// `pipe(N.Ord, contramap(…))` given a value first is a value; `flow(f, g)` and a `pipe` of a
// composing library tell nothing.
ValueKind pipe_kind(const Ctx& c, TSNode call);

// ---- statements (statements.cpp) ----
void walk_statement(const Ctx& c, const Site& site, Acc& acc);
void record_arity(const Ctx& c, NodeId id, TSNode fn, Acc& acc);
std::optional<std::string> type_base_name(const Ctx& c, TSNode type);

// ---- classes (classes.cpp) ----
// `unnamed`: the name a class without one of its own takes (`export default class extends X`).
void class_declaration(const Ctx& c, const Site& site, NodeId parent, Acc& acc,
                       std::string_view unnamed = {});
std::optional<TSNode> find_constructor(const Ctx& c, TSNode body);
std::optional<std::string> annotation_type_name(const Ctx& c, TSNode annotation);
std::unordered_set<std::string> inject_aliases(const std::vector<graph::ImportStmt>& imports);

// ---- decorators and injection (decorators.cpp) ----
std::optional<std::string> decorator_name(const Ctx& c, TSNode decorator);
void entity_step(const Ctx& c, TSNode cls, TSNode cls_parent, std::string_view class_name,
                 NodeId class_id, Acc& acc);
void inject_repository_links(const Ctx& c, TSNode node, NodeId owner, Acc& acc);
void constructor_injection(const Ctx& c, TSNode cls, TSNode cls_parent, TSNode body,
                           NodeId class_id, NodeId parent, Acc& acc);

// ---- body walk (body_walk.cpp) ----
// `outer` holds the ancestors of `body`, nearest first, up to the root.
void members_and_calls(const Ctx& c, TSNode body, const Anc* outer, NodeId from,
                       std::optional<NodeId> cls, Acc& acc);

// ---- URL arguments (url_args.cpp) ----
// `up` holds the ancestors of `n`, nearest first.
UrlArg resolve_url_arg(const Ctx& c, TSNode n, const Anc* up, bool allow);

// ---- HTTP and TypeORM calls (http_calls.cpp) ----
// `call` is the node of `call_anc`.
void http_client_step(const Ctx& c, const Anc& call_anc, NodeId from, std::optional<NodeId> cls,
                      Acc& acc);
void typeorm_step(const Ctx& c, TSNode call, NodeId from, Acc& acc);
std::optional<std::string> entity_argument(const Ctx& c, TSNode args);
void link_data_entity(std::string_view entity, NodeId from, Acc& acc);

// ---- finish (finish.cpp, bind_refs.cpp, url_prefix.cpp) ----
std::string_view framework_tag(std::string_view path);
void bind_intra_file_calls(Acc& acc, graph::FileParse& fp, std::string_view tag);
void link_method_refs(Acc& acc, graph::FileParse& fp, std::string_view tag);
void link_enum_members(Acc& acc, graph::FileParse& fp,
                       const std::unordered_set<std::string>& imported);
void inject_fn_refs(Acc& acc, graph::FileParse& fp);
void url_builder_prefixes(Acc& acc, graph::FileParse& fp);
Result<graph::FileParse> finish(Acc acc);

// ---- cells (parse_file.cpp) ----
// CODE, POSITION and (when `doc` is set) DOC cells of a node.
std::vector<graph::Cell> node_cells(const Ctx& c, std::optional<TSNode> outer, TSNode node,
                                    std::optional<std::string> doc);
// Named children collected once, so sibling walks cost one step each.
std::vector<TSNode> named_kids(TSNode n);
// The doc comment of site.node(): its own preceding comments, else (when it starts its
// parent, or is the parent's first named child) those before the parent.
std::optional<std::string> doc_comment_at(const Ctx& c, const Site& site);
// [lead..., site.parent, site.up->parent, ...] into `buf`; returns its head.
const Anc* ancestors_of(std::initializer_list<TSNode> lead, const Site* site,
                        std::vector<Anc>& buf);

}  // namespace vesk::parsers::code::typescript
