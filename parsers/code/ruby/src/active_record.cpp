// ActiveRecord: model classes into DATA_ENTITY nodes with their declared tables, and query
// calls on model constants inside methods into ACCESSES_DATA edges.
#include <algorithm>

#include "state.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::ruby {
namespace {

// Constants of the language and of the framework itself: never models, never receivers of a
// model query.
constexpr std::string_view kRubyBuiltinConstants[] = {
    "Dir",    "ENV",    "Set",     "Time",   "Date",         "Math",     "File",
    "JSON",   "Hash",   "Rails",   "Array",  "Float",        "Range",    "Kernel",
    "Logger", "String", "Struct",  "Integer", "DateTime",    "ActiveRecord", "ApplicationRecord",
};

// Names are matched exactly, so a method outside this list, such as `order`, records nothing when
// called on a constant.
constexpr std::string_view kActiveRecordQueries[] = {
    "all",     "find",     "last",      "where",      "first",      "pluck",
    "count",   "create",   "find_by",   "exists?",    "create!",    "find_by!",
    "find_each", "update_all", "delete_all", "destroy_all", "find_or_create_by",
    "find_or_initialize_by",
};

template <size_t N>
bool ruby_listed(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

}  // namespace

// Yields the trimmed text of a string literal, or nullopt for another node kind or a blank string.
// Escape sequences keep their source spelling and are not decoded.
std::optional<std::string> static_string(TSNode n, const RubyParseState& st) {
  if (!st.is(n, Kind::String)) return std::nullopt;
  std::string out;
  bool plain = true;
  each_named_kid(st, n, [&](TSNode c) {
    Kind k = st.kind(c);
    if (k == Kind::StringContent || k == Kind::EscapeSequence) {
      out.append(st.text(c));
    } else {
      // Any other child, such as an interpolation, makes the value unknown until run time: "users"
      // is returned, but "#{prefix}_users" gives nullopt rather than the partial "_users".
      plain = false;
    }
  });
  if (!plain) return std::nullopt;
  std::string_view t = trim_ws(out);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Only the superclass written on the class itself is checked, so `class Admin < User` is not
// recorded even when User is a model.
void record_model(TSNode cls, std::string_view class_name, NodeId class_id, RubyParseState& st) {
  TSNode super = st.field(cls, st.g->f.superclass);
  if (!present(super)) return;
  std::string_view base = st.text(first_named_kid(st, super));
  while (base.starts_with("::")) base.remove_prefix(2);
  if (base != "ActiveRecord::Base" && base != "ApplicationRecord") return;
  // Only the last segment names the entity: Billing::Invoice becomes Invoice, the same name
  // `record_query` reads from a bare `Invoice` receiver.
  size_t sep = class_name.rfind("::");
  std::string_view entity = sep == std::string_view::npos ? class_name : class_name.substr(sep + 2);
  if (entity.empty() || ruby_listed(kRubyBuiltinConstants, entity)) return;

  std::optional<std::string> table;
  bool abstract = false;
  std::vector<TSNode> kids;
  named_kids(st, st.field(cls, st.g->f.body), kids);
  // Only direct children of the class body count, and they must assign through `self`. A later
  // static table name replaces an earlier one; a computed one leaves it in place.
  for (TSNode a : kids) {
    if (!st.is(a, Kind::Assignment)) continue;
    TSNode left = st.field(a, st.g->f.left);
    if (!st.is(left, Kind::Call) || !st.is(st.field(left, st.g->f.receiver), Kind::Self)) continue;
    std::string_view m = st.text(st.field(left, st.g->f.method));
    TSNode right = st.field(a, st.g->f.right);
    if (m == "table_name") {
      if (auto v = static_string(right, st)) table = std::move(v);
    } else if (m == "abstract_class") {
      abstract = st.is(right, Kind::True);
    }
  }
  // Leaving here, before the counters and `entity_ids` change, keeps an abstract base class out of
  // the record entirely.
  if (abstract) return;

  // `record_query` builds its id from the same "sql" qname and node kind; change both together or
  // queries and models stop meeting on one node.
  std::string qname = data_entity_qname("sql", entity);
  NodeId id = graph::node_id("code", st.repo, graph::NodeKind::DATA_ENTITY, qname);
  std::optional<graph::Cell> cell;
  if (table) {
    cell = table_cell_json(*table, "activerecord");
    ++st.table_cell_count;
  }
  ++st.model_count;
  if (!st.entity_ids.insert(id).second) {
    // A query earlier in the file made the node: the model's own facts upgrade it.
    for (graph::Node& n : st.out.nodes) {
      if (n.id != id) continue;
      n.confidence = graph::Confidence::Strong;
      if (cell) n.cells.push_back(std::move(*cell));
      break;
    }
  } else {
    std::vector<graph::Cell> cells;
    if (cell) cells.push_back(std::move(*cell));
    add_node(st.out, st.repo, graph::NodeKind::DATA_ENTITY, entity, qname, class_id,
             std::move(cells));
  }
  // Added on both paths, so a node first made by a query is still tied to its class.
  add_edge(st.out, class_id, id, graph::EdgeCategory::DEFINES);
}

// The receiver must be a bare constant. In `User.where(x).first` the outer call has a call as its
// receiver and is skipped; the inner `User.where(x)` is the one that qualifies.
void record_query(TSNode call, NodeId caller, RubyParseState& st) {
  TSNode recv = st.field(call, st.g->f.receiver);
  if (!st.is(recv, Kind::Constant)) return;
  std::string_view name = st.text(recv);
  if (name.empty() || ruby_listed(kRubyBuiltinConstants, name)) return;
  if (!ruby_listed(kActiveRecordQueries, st.text(st.field(call, st.g->f.method)))) return;
  std::string qname = data_entity_qname("sql", name);
  NodeId id = graph::node_id("code", st.repo, graph::NodeKind::DATA_ENTITY, qname);
  // When the entity is already known the insert fails, so a model's node is neither duplicated nor
  // lowered to Medium.
  if (st.entity_ids.insert(id).second) {
    add_node(st.out, st.repo, graph::NodeKind::DATA_ENTITY, name, qname, caller);
    st.out.nodes.back().confidence = graph::Confidence::Medium;
  }
  // One edge per caller and entity: `User.find` and `User.where` in one method give a single edge,
  // while another method gets its own.
  if (st.access_pairs.insert({caller, id}).second)
    add_edge(st.out, caller, id, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium);
}

}  // namespace vesk::parsers::code::ruby
