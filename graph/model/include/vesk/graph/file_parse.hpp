// The per-file parse record every language parser returns and the parse cache stores, and
// CodeNav, the symbol table keyed by node id that parsers and extractors fill. Variant
// numbers and field orders are the serialised form: changing them changes the cache format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "vesk/graph/records.hpp"
#include "vesk/graph/id_map.hpp"

namespace vesk::graph {

// ---- imports ----
struct ImportModule {  // variant 0: a whole module, maybe under a local alias
  std::string path;
  std::optional<std::string> alias;
  // The parser knows the path names no package of the repository (a Go import that no go.mod
  // module of it holds: the standard library, another module), so it binds no project file.
  bool outside = false;
  // A Java on-demand import (`import com.b.*;`, path com::b): the types of that package are
  // seen by their simple names where neither the file, its package nor a single-type import
  // names them.
  bool on_demand = false;
  bool operator==(const ImportModule&) const = default;
};
struct ImportSymbol {  // variant 1: one name taken from a module
  std::string module;
  std::string name;
  std::optional<std::string> alias;
  uint32_t level = 0;  // leading dots of a relative import ("from ..x import y" is 2)
  bool operator==(const ImportSymbol&) const = default;
};
using ImportTarget = std::variant<ImportModule, ImportSymbol>;

struct ImportStmt {
  std::string from_module;  // qname of the importing module
  ImportTarget target;
  uint32_t line = 0;  // 0-based row
  bool operator==(const ImportStmt&) const = default;
};

// ---- calls ----
struct QBare {  // 0: foo()
  std::string name;
  bool operator==(const QBare&) const = default;
};
struct QSelfMethod {  // 1: this.foo() / self.foo()
  std::string name;
  bool operator==(const QSelfMethod&) const = default;
};
struct QSuperMethod {  // 2: super.foo()
  std::string name;
  bool operator==(const QSuperMethod&) const = default;
};
struct QAttribute {  // 3: base.foo() with a plain-name receiver
  std::string base;
  std::string name;
  bool operator==(const QAttribute&) const = default;
};
struct QComplexReceiver {  // 4: a().b.foo(): receiver holds the full receiver text
  std::string receiver;
  std::string name;
  bool operator==(const QComplexReceiver&) const = default;
};
using CallQualifier = std::variant<QBare, QSelfMethod, QSuperMethod, QAttribute, QComplexReceiver>;

// The callee name of any qualifier ("foo" in every example above).
const std::string& qualifier_name(const CallQualifier& q);

// A call's argument count where the parser does not give it (a language that counts none, an
// argument list holding a pack expansion, a call read back from the graph store).
inline constexpr uint16_t kArgsUnknown = UINT16_MAX;

struct CallSite {
  NodeId from = 0;  // enclosing function/method, or the MODULE node for top-level code
  CallQualifier qualifier;
  uint32_t line = 0;  // 0-based row
  // The arguments the call passes (trailing closures counted), or kArgsUnknown. The parse
  // cache keeps it; the graph store does not, as no step after the build reads it.
  uint16_t args = kArgsUnknown;
  // A bare call of a local or a parameter in scope where the call stands (a lambda, a
  // function pointer, a `std::function`): it calls that, nothing outside its caller. Kept by
  // the parse cache like `args`.
  bool names_local = false;
  bool operator==(const CallSite&) const = default;
};

struct UnresolvedRef {
  NodeId from = 0;
  NodeId from_module = 0;  // module-level node the reference is made under
  CallQualifier qualifier;
  EdgeCategory category{};  // of the edge to draw once bound
  uint32_t line = 0;      // 0-based row
  bool operator==(const UnresolvedRef&) const = default;
};

// ---- navigation facts ----
struct MountPrefix {  // 0
  std::string prefix;
  bool operator==(const MountPrefix&) const = default;
};
struct MountParam {  // 1: parameter `index` of function `fn_qname`, extended by `suffix`
  std::string fn_qname;
  uint32_t index = 0;
  std::string suffix;
  bool operator==(const MountParam&) const = default;
};
// A MountField whose owner is kConstOwner + a package path ("const:app::constants", field
// "APIPrefix") is a group on that package's string constant, which the graph pass reads.
inline constexpr std::string_view kConstOwner = "const:";
struct MountField {  // 2: the router in struct field owner.field, extended by `suffix`
  std::string owner;
  std::string field;
  std::string suffix;
  bool operator==(const MountField&) const = default;
};
using Mount = std::variant<MountPrefix, MountParam, MountField>;

struct FactDeclaresFn {  // 0
  std::string ns, name;
  bool operator==(const FactDeclaresFn&) const = default;
};
struct FactUsingNamespace {  // 1
  std::string within, ns;
  bool operator==(const FactUsingNamespace&) const = default;
};
struct FactUsingName {  // 2
  std::string within, ns, name;
  bool operator==(const FactUsingName&) const = default;
};
// A callee spelled kRangeCallee + L ("range:routers") is each function a body appends to the
// package list L the call's loop ranges over (`for _, f := range routers { f(v1) }`).
inline constexpr std::string_view kRangeCallee = "range:";
struct FactMountArg {  // 3
  uint32_t line = 0;
  std::string callee;
  uint32_t arg = 0;
  Mount mount;
  bool operator==(const FactMountArg&) const = default;
};
struct FactFieldMount {  // 4
  std::string owner, field;
  Mount mount;
  bool operator==(const FactFieldMount&) const = default;
};
struct FactInternalFn {  // 5
  std::string name;
  bool operator==(const FactInternalFn&) const = default;
};
struct FactClientHost {  // 6
  std::string via, host;
  uint32_t line = 0;
  bool operator==(const FactClientHost&) const = default;
};
struct FactClientBase {  // 7
  std::string via, expr;
  uint32_t line = 0;
  bool operator==(const FactClientBase&) const = default;
};
struct FactValueLiteral {  // 8
  std::string name, value;
  bool operator==(const FactValueLiteral&) const = default;
};
struct FactAbstract {  // 9
  bool operator==(const FactAbstract&) const = default;
};
struct FactUrlPrefix {  // 10: member or constant name, as written
  std::string key;
  bool operator==(const FactUrlPrefix&) const = default;
};
// Go: a type alias of the file (name "ID", shape the type text). Scala: an alias of a package
// object (name its full path "cats::Hash", shape the type path as written "cats.kernel.Hash").
struct FactTypeAlias {  // 11
  std::string name, shape;
  bool operator==(const FactTypeAlias&) const = default;
};
struct FactPackage {  // 12: the package a file declares into ("okhttp3::internal")
  std::string ns;
  bool operator==(const FactPackage&) const = default;
};
struct FactTemplate {  // 13: a C++ function or class declared as a template
  bool operator==(const FactTemplate&) const = default;
};
// A C++ namespace alias (`namespace py = pybind11;`) in scope `within` (empty at file scope):
// `name` stands for the namespace `ns` as written there.
struct FactNamespaceAlias {  // 14
  std::string within, name, ns;
  bool operator==(const FactNamespaceAlias&) const = default;
};
// Go: a function value a body of the file appends to a package list (`routers =
// append(routers, registerUser)` gives list "routers", fn "registerUser"; "pkg.F" as written).
struct FactListAppend {  // 15
  std::string list, fn;
  bool operator==(const FactListAppend&) const = default;
};
// 16: a test case a test macro makes, named by its title (`TEST_CASE("to_hex")`): a literal,
// so no call binds to it by that name.
struct FactTestCase {
  bool operator==(const FactTestCase&) const = default;
};
// Go, on a STRUCT: a field whose type another package of the repository names, as written
// (`SystemApiGroup system.ApiGroup` gives field "SystemApiGroup", type "system.ApiGroup"; an
// embedded `system.ApiGroup` gives field "ApiGroup"). The member types keep the bare name; the
// receiver typing reads the package through the struct's file's imports.
struct FactFieldType {  // 17
  std::string field, type;
  bool operator==(const FactFieldType&) const = default;
};
using NavFact = std::variant<FactDeclaresFn, FactUsingNamespace, FactUsingName, FactMountArg,
                             FactFieldMount, FactInternalFn, FactClientHost, FactClientBase,
                             FactValueLiteral, FactAbstract, FactUrlPrefix, FactTypeAlias,
                             FactPackage, FactTemplate, FactNamespaceAlias, FactListAppend, FactTestCase,
                             FactFieldType>;

// The symbol table of a file (and of a repository once merged). Iteration order of the maps
// carries no meaning: never let output depend on it. The five per-node tables are IdMaps (a
// repository holds one entry per node in each).
struct CodeNav {
  IdMap<std::string> names;
  IdMap<std::string> qnames;
  IdMap<NodeKind> kinds;
  IdMap<NodeId> parents;
  IdMap<std::vector<NodeId>> children;
  std::unordered_map<NodeId, std::unordered_map<std::string, std::string>> member_types;
  std::unordered_map<NodeId, std::unordered_map<std::string, std::string>> local_types;
  std::unordered_map<NodeId, std::vector<NavFact>> facts;
  std::unordered_map<NodeId, std::string> return_types;  // Go functions only
  std::unordered_map<NodeId, std::string> signatures;    // Go functions only

  bool operator==(const CodeNav&) const = default;
};

// Registers a node: name, qname and kind replace earlier entries; with a parent, the id is
// appended to the parent's children (not de-duplicated).
void define(CodeNav& nav, NodeId id, std::string_view name, std::string_view qname,
            NodeKind kind, std::optional<NodeId> parent);
// Empty member or type text stores nothing; a later write replaces.
void add_member_type(CodeNav& nav, NodeId type_id, std::string_view member,
                     std::string_view type_text);
// Empty name stores nothing; a conflicting second type empties the entry for good.
void add_local_type(CodeNav& nav, NodeId fn_id, std::string_view local,
                    std::string_view type_text);
// Appends unless a structurally equal fact is already there. The search is linear in the
// node's facts: a caller adding many facts to one node uses a NavFactSet.
void add_nav_fact(CodeNav& nav, NodeId id, NavFact fact);

// The facts already added to one node's list, by hash, so adding a fact to a long list costs
// constant time. It holds indexes into the list: only facts added through it may join that
// list while it is in use.
struct NavFactSet {
  NodeId id = 0;
  std::unordered_multimap<uint64_t, uint32_t> at;  // hash -> index in nav.facts[id]
};
uint64_t nav_fact_hash(const NavFact& fact);
// As add_nav_fact for `set.id`; true when the list grew.
bool add_nav_fact(CodeNav& nav, NavFactSet& set, NavFact fact);
void set_go_text_a(CodeNav& nav, NodeId id, std::string_view text);  // return_types
void set_go_text_b(CodeNav& nav, NodeId id, std::string_view text);  // signatures

// Lookups that treat a missing entry as absent.
std::optional<NodeKind> kind_of(const CodeNav& nav, NodeId id);
const std::string* name_of(const CodeNav& nav, NodeId id);
const std::string* qname_of(const CodeNav& nav, NodeId id);
std::optional<NodeId> parent_of(const CodeNav& nav, NodeId id);
// Whether the node is a test case named by its title (it carries FactTestCase): a name index
// that binds calls leaves it out.
bool is_titled_test(const CodeNav& nav, NodeId id);

// The nearest MODULE at or above `id` along the parent map (cycle-guarded).
std::optional<NodeId> enclosing_module(const CodeNav& nav, NodeId id);

// Moves a fragment into `nav`: names, qnames, kinds and parents take the fragment's value;
// children lists are appended (not de-duplicated). The fragment's member/local types, facts
// and Go texts are dropped with it; callers that need those add them to `nav` directly.
void merge_from(CodeNav& nav, CodeNav&& other);

// What a parser says about one file beside its records: summary lines for the build's log (in
// the order made, no newline) and counts of injection references by shape. The file job takes
// it out of the record before the record is cached, so a reused file reports nothing.
struct ParseReport {
  std::vector<std::string> lines;
  std::array<uint64_t, 16> injections{};
  // What the parse left out beside unread lines, one text per loss in the form of a parse
  // error ("deep.cc: 1 scope(s) nested deeper than 128 skipped with all they hold (cpp)").
  // The build adds them to its parse_errors and never caches the record of a file with a
  // loss, so every build names it.
  std::vector<std::string> losses;
  bool operator==(const ParseReport&) const = default;
};

// Framework tallies of one Kotlin file (all zero for other languages). The build sums them
// over one repository's records for the Kotlin summary lines, so a summary counts the files
// of its own build only.
struct KotlinCounts {
  uint64_t stereotypes = 0;            // classes with a stereotype annotation
  uint64_t spring_routes = 0;          // annotation routes
  uint64_t composed = 0;               // annotation routes composed with a class prefix
  uint64_t injects = 0;                // injection references
  uint64_t entities = 0;               // data entities
  uint64_t repos = 0;                  // Spring Data repository edges
  uint64_t ktor_ast_routes = 0;        // distinct Ktor route labels found in the tree
  uint64_t ktor_handled_by = 0;        // Ktor route -> function edges
  uint64_t ktor_text_scan = 0;         // distinct routes a plain text scan would find
  uint64_t retrofit_endpoints = 0;     // Retrofit interface endpoints
  uint64_t components = 0;             // Android component classes
  uint64_t spring_clients = 0;         // RestTemplate / WebClient / RestClient calls
  uint64_t ktor_client_endpoints = 0;  // Ktor client calls

  KotlinCounts& operator+=(const KotlinCounts& o);
  bool operator==(const KotlinCounts&) const = default;
};

// Lines of a file the grammar could not read where declarations may be lost: rows 0-based,
// both ends inside ({3, 7} is lines 4 to 8).
struct UnreadRows {
  uint32_t first = 0;
  uint32_t last = 0;
  auto operator<=>(const UnreadRows&) const = default;
};

struct FileParse {
  std::vector<Node> nodes;  // every node registered for the file, its MODULE among them
  std::vector<Edge> edges;
  std::vector<ImportStmt> imports;
  // Python imports inside module-level blocks (`if TYPE_CHECKING:`, `try:`), in file order:
  // they draw no IMPORTS edge of their own, but a name a package binds there is one it passes
  // on to the files that import it by that name.
  std::vector<ImportStmt> block_imports;
  std::vector<CallSite> calls;
  std::vector<UnresolvedRef> unresolved;
  CodeNav nav;
  std::unordered_set<NodeId> accessors;  // methods read like properties (Python @property)
  // Declaration lines inside syntax errors that no node holds, in file order: the build names
  // them with the file among its parse errors, so the loss is never silent. Cached with the
  // record, so a reused file names them too.
  std::vector<UnreadRows> unread;
  ParseReport report;
  KotlinCounts kotlin;

  bool operator==(const FileParse&) const = default;
};

// Turns the CODE text cells of `fp`'s nodes that are a piece of `source` (found on the first
// row their POSITION names) into pieces of one buffer holding `source`, so a file's
// declarations share its text instead of each holding a copy; a MODULE text equal to the
// whole source becomes that buffer, else a copy is made only if the texts found outweigh it.
// Bytes never change; cells not found stay as they are. Returns the number of cells shared.
// `shared`, when it holds exactly the bytes `source` views (the same memory), is the buffer
// used instead of a copy, and the pieces of a parser's own copy of the whole file move onto
// it, so the file's text is held once by the caller and the record together.
size_t share_code_text(FileParse& fp, std::string_view source,
                       const CellData::Buffer& shared = nullptr);

// Moves the texts that `fp`'s node and edge cells hold in blocks of their own into one buffer
// for the record, each cell becoming a piece of it: one allocation per file instead of one per
// position or comment, without the allocator's head and rounding on each. Bytes never change.
// Returns the number of cells moved.
size_t pool_cell_blocks(FileParse& fp);

}  // namespace vesk::graph
