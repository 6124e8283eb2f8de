// The working record of one Python parse and the small syntax layer every step reads the
// tree through. Nothing here outlives one call of parse_file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::python {

using graph::NodeId;

// The grammar kinds the parser tells apart; every other named kind reads Other.
enum class Kind : uint8_t {
  Other = 0,
  Module,
  ExpressionStatement,
  Assignment,
  ImportStatement,
  ImportFromStatement,
  DottedName,
  AliasedImport,
  RelativeImport,
  WildcardImport,
  ClassDefinition,
  FunctionDefinition,
  DecoratedDefinition,
  Decorator,
  Identifier,
  Attribute,
  Call,
  KeywordArgument,
  String,
  StringContent,
  Interpolation,
  Comment,
  TypedParameter,
  TypedDefaultParameter,
  DefaultParameter,
  Type,
  GenericType,
  TypeParameter,
  UnionType,
  BinaryOperator,
  Subscript,
  None,
  True,
  List,
  Tuple,
  Count,
};

// Field ids of the grammar, looked up once per parse.
struct Fields {
  TSFieldId name = 0, body = 0, superclasses = 0, parameters = 0, return_type = 0, left = 0,
            right = 0, type = 0, value = 0, subscript = 0, object = 0, attribute = 0, function = 0,
            arguments = 0, module_name = 0, alias = 0, operator_ = 0;
};

// A call waiting for in-file binding.
struct PendingCall {
  std::optional<NodeId> enclosing_class;  // the class whose method holds the call
  graph::CallQualifier qualifier;
  NodeId caller = 0;
  uint32_t line = 0;  // 0-based row of the call
};

struct PairHash {
  size_t operator()(const std::pair<NodeId, NodeId>& p) const noexcept {
    return std::hash<NodeId>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};
struct MemberKeyHash {
  size_t operator()(const std::pair<NodeId, std::string>& p) const noexcept {
    return std::hash<NodeId>{}(p.first) ^ (std::hash<std::string>{}(p.second) << 1);
  }
};

// Hashes text of any string type alike, so a set of strings is searched with a view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A type read from an annotation or a constructor: the class name and whether it came from a
// dotted reference (models.User gives {"User", true}).
struct TypeName {
  std::string name;
  bool dotted = false;
};

// What the readers of a body walk look for: its calls, or also the attributes reached through
// self and the assignments to them (a method's readers).
enum class WalkReads : uint8_t { Calls, CallsAndSelf };

// A node of a body walk with its kind.
struct WalkNode {
  TSNode node;
  Kind kind;
};

struct ParseContext {
  // ---- inputs ----
  std::string_view source;  // the bytes of `buf`
  graph::CellData::Buffer buf;  // the file's text, shared by its CODE cells
  std::string_view path;
  std::string_view module;  // module qname, e.g. pkg::mod
  graph::RepoId repo = 0;
  NodeId module_id = 0;
  std::string path_json;  // the path escaped for a JSON string
  std::string position_head;  // position_json_head(path): a POSITION payload up to its rows
  std::string file_position;  // the POSITION payload {"file":path} of nodes placed by file alone
  bool source_is_utf8 = true;

  // ---- grammar tables ----
  std::span<const Kind> kind_of_symbol;  // indexed by TSSymbol; lives for the process
  Fields f;

  // ---- records ----
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::ImportStmt> imports;
  std::vector<graph::ImportStmt> block_imports;  // imports inside module-level blocks
  std::vector<PendingCall> pending_calls;
  std::vector<graph::UnresolvedRef> unresolved;
  graph::ParseReport report;
  graph::CodeNav nav;

  // ---- tables ----
  std::unordered_map<std::string, NodeId> module_functions;
  std::unordered_map<std::string, NodeId> classes;
  std::unordered_map<std::pair<NodeId, std::string>, NodeId, MemberKeyHash> methods;
  std::unordered_map<NodeId, std::vector<std::string>> bases;
  std::unordered_map<NodeId, std::unordered_set<std::string, TextHash, std::equal_to<>>>
      class_attributes;
  std::unordered_set<NodeId> property_methods;
  std::unordered_set<NodeId> endpoint_ids;
  std::unordered_map<std::string, NodeId> table_entities;
  std::unordered_set<std::pair<NodeId, NodeId>, PairHash> data_accesses;
  std::unordered_set<NodeId> django_entities;
  std::unordered_map<std::string, std::string> router_prefixes;
  std::unordered_map<std::pair<NodeId, std::string>, uint8_t, MemberKeyHash> member_type_priority;
  std::unordered_set<std::string> class_names;
  bool django_imported = false;
  unsigned function_depth = 0;  // nesting of the function being extracted

  // ---- counters ----
  uint64_t models = 0;
  uint64_t implicit_tables = 0;
  uint64_t queries = 0;
  uint64_t composed_routes = 0;
  // Classes nested in a class make no node: counted, with their methods, so the loss is said.
  uint64_t nested_classes = 0;
  uint64_t nested_methods = 0;
  // Definitions under a module-level block (`if TYPE_CHECKING:`, `try:`) make no node either:
  // counted the same way.
  uint64_t block_classes = 0;
  uint64_t block_functions = 0;
  uint64_t block_methods = 0;

  // Ascending byte offsets of every '(' and of every "self" in the source (the second listed
  // on first need, by list_self_words): body walks read them to pass over subtrees that hold
  // no call and no attribute reached through self.
  std::vector<uint32_t> open_parens;
  std::vector<uint32_t> self_words;
  bool self_words_listed = false;

  mutable ReusableCursor cursor;  // never held across a call that reads children
  mutable std::vector<WalkNode> walk_path;  // body_walk_order's open nodes
  std::vector<WalkNode> walk_order;  // the body walk of a function, kept for its capacity

  // ---- syntax layer ----
  Kind kind(TSNode n) const {
    if (ts_node_is_null(n) || !ts_node_is_named(n)) return Kind::Other;
    TSSymbol s = ts_node_symbol(n);
    return s < kind_of_symbol.size() ? kind_of_symbol[s] : Kind::Other;
  }
  bool is(TSNode n, Kind k) const { return kind(n) == k; }
  // The kind of a node known to be named and not null.
  Kind named_kind(TSNode n) const {
    TSSymbol s = ts_node_symbol(n);
    return s < kind_of_symbol.size() ? kind_of_symbol[s] : Kind::Other;
  }
  TSNode field(TSNode n, TSFieldId id) const {
    if (ts_node_is_null(n) || id == 0) return TSNode{};
    return ts_node_child_by_field_id(n, id);
  }
  // The source bytes of the node; empty when they are not valid UTF-8.
  std::string_view text(TSNode n) const;
  std::string str(TSNode n) const { return std::string(text(n)); }
};

// A list of syntax nodes that keeps its first eight entries inline: most nodes have few
// children, and reading them must not allocate each time.
class NodeList {
 public:
  void push_back(TSNode n) {
    if (heap_.empty() && size_ < kInline) {
      inline_[size_++] = n;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + size_);
    heap_.push_back(n);
    ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const TSNode* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
  const TSNode* begin() const { return data(); }
  const TSNode* end() const { return data() + size_; }
  const TSNode& operator[](size_t i) const { return data()[i]; }
  operator std::span<const TSNode>() const { return {data(), size_}; }

 private:
  static constexpr size_t kInline = 8;
  std::array<TSNode, kInline> inline_{};
  size_t size_ = 0;
  std::vector<TSNode> heap_;
};

inline bool is_null(TSNode n) {
  return ts_node_is_null(n);
}
inline uint32_t row(TSNode n) {
  return ts_node_start_point(n).row;
}

// Named children in source order, read with the context's cursor.
NodeList named_children(const ParseContext& ctx, TSNode n);
// As named_children, each ERROR node among them read through (its own named children in its
// place, depth first): the declarations the grammar built inside a region it could not parse
// stay in the scope around it.
NodeList declaration_children(const ParseContext& ctx, TSNode n);
// The named children that sit under field `fid` (fields may repeat, e.g. a subscript's indices).
NodeList field_children(const ParseContext& ctx, TSNode n, TSFieldId fid);
// First named child, or a null node.
TSNode first_named_child(TSNode n);

// Pushes the named children of `n` onto `stack` first to last (so a pop visits them last to
// first), read with one cursor.
void push_named_children(const ParseContext& ctx, std::vector<TSNode>& stack, TSNode n);

using vesk::text::valid_utf8;

// Shared reference append used by every step that records an UnresolvedRef.
void add_ref(ParseContext& ctx, NodeId from, std::string name, graph::EdgeCategory cat,
             uint32_t line);

}  // namespace vesk::parsers::code::python
