// The working record of one Clojure parse, the grammar kinds and fields the steps compare, and
// the steps' entry points. Nothing here outlives one call of parse_file.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::clojure {

using graph::NodeId;
using graph::RepoId;

// The named grammar kinds the steps tell apart; every other kind reads Other.
enum class Kind : uint8_t {
  Other = 0,
  List,      // list_lit
  Symbol,    // sym_lit
  Keyword,   // kwd_lit
  String,    // str_lit
  Number,    // num_lit
  Vector,    // vec_lit
  Map,       // map_lit
  Quoting,   // quoting_lit
  AnonFn,    // anon_fn_lit
  Meta,      // meta_lit, old_meta_lit
};

struct Fields {
  TSFieldId value = 0, name = 0, ns = 0;
};

// Built once per process from the grammar's symbol and field names.
struct Grammar {
  std::vector<Kind> kinds;  // by TSSymbol
  Fields f;
};
const Grammar& grammar();

// Which places of a form may carry its doc text.
enum class Family : uint8_t { Def, Defn, Defprotocol, Ns };

struct ClojureParse {
  // ---- inputs ----
  std::string_view source;
  graph::CellData::Buffer source_text;  // `source` held once: CODE cells are pieces of it
  std::string_view path;
  std::string position_head;  // position_json_head(path)
  std::string module;
  RepoId repo = 0;
  NodeId module_id = 0;
  const Grammar* g = nullptr;

  // ---- records ----
  graph::FileParse out;
  std::unordered_map<std::string, std::string> aliases;  // "http" -> "clj-http.client"
  std::unordered_set<NodeId> endpoint_ids;

  // ---- counts ----
  uint64_t clj_http_calls = 0, hato_calls = 0, docstrings_attached = 0, ns_docstrings = 0;

  // ---- scratch ----
  std::vector<TSNode> stack;
  mutable ReusableCursor cursor;  // never held across a call that reads children
  mutable ReusableCursor head_cursor;   // first_symbol and def_name only
  mutable ReusableCursor value_cursor;  // each_value_child only

  // ---- syntax layer ----
  Kind kind(TSNode n) const {
    if (ts_node_is_null(n) || !ts_node_is_named(n)) return Kind::Other;
    TSSymbol s = ts_node_symbol(n);
    return s < g->kinds.size() ? g->kinds[s] : Kind::Other;
  }
  bool is(TSNode n, Kind k) const { return kind(n) == k; }
  TSNode field(TSNode n, TSFieldId id) const {
    if (ts_node_is_null(n) || id == 0) return TSNode{};
    return ts_node_child_by_field_id(n, id);
  }
  // The node's source text; empty when its bytes are not valid UTF-8.
  std::string_view text(TSNode n) const { return node_utf8(n, source); }
};

inline bool present(TSNode n) { return !ts_node_is_null(n); }

// Calls f(child) for each "value" child of `n` (a form's elements, head included; never its
// metadata), in source order; f must not ask for value children itself.
template <class F>
void each_value_child(const ClojureParse& st, TSNode n, F&& f) {
  if (ts_node_is_null(n) || st.g->f.value == 0) return;
  TSTreeCursor* cur = st.value_cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return;
  do {
    if (ts_tree_cursor_current_field_id(cur) == st.g->f.value) f(ts_tree_cursor_current_node(cur));
  } while (ts_tree_cursor_goto_next_sibling(cur));
}
std::vector<TSNode> value_children(TSNode n, const ClojureParse& st);
// The first named symbol child of a list, or a null node.
TSNode first_symbol(TSNode list, const ClojureParse& st);
// A symbol as written without its metadata: "ns/name" or "name" (the text of
// `^:private slugify` is "slugify").
std::string_view symbol_text(TSNode sym, const ClojureParse& st);
// The head of a list: its first named symbol child, without metadata.
std::optional<std::string_view> form_head(TSNode list, const ClojureParse& st);
// The name of a definition: its second named symbol child, without metadata.
std::optional<std::string_view> def_name(TSNode form, const ClojureParse& st);
// The text between a string literal's quotes; none when it is not properly quoted.
std::optional<std::string_view> string_content(TSNode string, const ClojureParse& st);

// ---- docstrings (docstrings.cpp) ----
std::optional<std::string> docstring(TSNode form, Family family, const ClojureParse& st);
// Unescaped, white space collapsed, cut to 500 bytes; none when nothing is left.
std::optional<std::string> clean_docstring(std::string_view raw);

// ---- HTTP clients (http_clients.cpp) ----
void record_client_calls(TSNode form, NodeId caller, ClojureParse& st);
std::optional<std::string_view> verb_of(std::string_view name);
struct UrlText {
  std::string text;
  bool dynamic = false;
  bool operator==(const UrlText&) const = default;
};
UrlText render_format(std::string_view format);

// ---- routes (routes.cpp) ----
void scan_routes(ClojureParse& st);

}  // namespace vesk::parsers::code::clojure
