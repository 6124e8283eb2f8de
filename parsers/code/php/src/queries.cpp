// Literal values of PHP expressions, and the data access of static calls: Eloquent model
// queries (User::where(...)) and database facade tables (DB::table('orders')).
#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

// Reads text out of PHP string nodes and turns static calls into data entities and access edges.
// query_access drives the second part: the method name selects db_facade_table for table() or
// static_call_model for the names listed here, and either one returns an entity name or nothing.
// Both resolve the class part against the scope holding the call's byte offset, so st.scopes, with
// its use maps and model names, has to be filled first.
constexpr std::string_view kQueryMethods[] = {
    "where",         "whereIn",        "whereNotIn",     "whereNull",    "whereNotNull",
    "whereBetween",  "whereHas",       "whereKey",       "orWhere",      "firstWhere",
    "find",          "findOrFail",     "findMany",       "findOrNew",    "first",
    "firstOrFail",   "firstOrCreate",  "firstOrNew",     "updateOrCreate", "all",
    "get",           "create",         "forceCreate",    "insert",       "upsert",
    "destroy",       "query",          "with",           "withCount",    "withTrashed",
    "onlyTrashed",   "has",            "doesntHave",     "select",       "orderBy",
    "latest",        "oldest",         "paginate",       "simplePaginate", "cursorPaginate",
    "count",         "exists",         "pluck",          "chunk",        "cursor",
    "sum",           "max",            "min",            "avg"};
// Adding or dropping a name breaks the build until this number is changed with it.
static_assert(std::size(kQueryMethods) == 49);

// Consulted only for names that resolve under a Models namespace. In namespace App\Models an
// unimported Cache resolves to App\Models\Cache and would otherwise pass for a model.
constexpr std::string_view kFacades[] = {"Route", "DB",      "Cache", "Log",   "Auth",
                                         "Config", "Storage", "Http",  "Mail",  "Queue",
                                         "Event", "Gate",    "Session", "Schema", "Validator"};

// Compared with the resolved name. Plain DB matches \DB and a DB in code without a namespace; an
// unimported DB inside namespace App resolves to App\DB and does not match.
constexpr std::string_view kDbFacades[] = {"DB", "Illuminate\\Support\\Facades\\DB",
                                           "Illuminate\\Database\\Capsule\\Manager"};

bool is_qualified_or_imported(const NamespaceScope& scope, std::string_view t) {
  t = trim_ws(t);
  // A leading backslash counts too, so \User is qualified. The use map is keyed in lower case,
  // hence the lowered lookup below.
  if (t.find('\\') != std::string_view::npos) return true;
  return scope.uses.contains(ascii_lower(t));
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> db_facade_table(TSNode call, std::string_view scope_text,
                                           const NamespaceScope& scope, std::string_view src) {
  std::string r = resolve_class_name(scope, scope_text);
  bool facade = false;
  for (std::string_view f : kDbFacades) facade = facade || eq_ascii_ci(r, f);
  if (!facade) return std::nullopt;
  TSNode value = argument_value(nth_argument(field(call, "arguments"), 0));
  if (!present(value)) return std::nullopt;
  auto lit = plain_string_literal(value, src);
  if (!lit) return std::nullopt;
  // Only the first word is the table, so 'orders as o' gives orders. A blank literal has no words
  // and gives nothing.
  std::vector<std::string_view> words = split_ws(*lit);
  if (words.empty()) return std::nullopt;
  std::string_view w = words.front();
  // The name must look like an identifier, with dots allowed after the first character:
  // shop.orders passes, while 2024_log and order-items are dropped.
  if (w.empty() || !(w[0] == '_' || ascii_letter(w[0]))) return std::nullopt;
  for (char c : w)
    if (!(ascii_letter(c) || ascii_digit(c) || c == '_' || c == '.')) return std::nullopt;
  return std::string(w);
}

std::optional<std::string> static_call_model(std::string_view scope_text,
                                             const NamespaceScope& scope) {
  std::string r = resolve_class_name(scope, scope_text);
  size_t cut = r.rfind('\\');
  std::string ns = cut == std::string::npos ? std::string() : r.substr(0, cut);
  std::string short_name = cut == std::string::npos ? r : r.substr(cut + 1);
  if (short_name.empty()) return std::nullopt;
  // The added backslashes make Models match as a whole segment, at either end too: App\Models and
  // Models match, App\MyModels does not.
  if (("\\" + ns + "\\").find("\\Models\\") != std::string::npos) {
    bool facade = false;
    if (short_name.size() <= 15)
      for (std::string_view f : kFacades) facade = facade || eq_ascii_ci(short_name, f);
    // An import or a written path shows that the model is meant, so App\Models\Event::find() is
    // kept while a bare Event::find() in that namespace is not.
    if (facade && !is_qualified_or_imported(scope, scope_text)) return std::nullopt;
    return short_name;
  }
  // Outside a Models namespace, a bare name counts if this scope's model set has it. Imported and
  // qualified names are refused because they may name a different class with the same short name.
  if (!is_qualified_or_imported(scope, scope_text) &&
      scope.models.contains(ascii_lower(scope_text)))
    return std::string(scope_text);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> string_literal_text(TSNode n, std::string_view src) {
  std::string out;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (ts_node_is_named(c)) out += text(c, src);
  });
  if (!out.empty()) return out;
  // Reached when no named child gave text, as for ''. Stripping the quotes then yields an empty
  // string, not nullopt.
  std::string_view t = text(n, src);
  while (t.starts_with('\'')) t.remove_prefix(1);
  while (t.ends_with('\'')) t.remove_suffix(1);
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  return std::string(t);
}

// Each interpolated part becomes one kPlaceholder, so "users/$id/posts" keeps its shape around the
// gap. Escape sequences stay as written in the source, undecoded.
std::optional<std::string> encapsed_text(TSNode n, std::string_view src) {
  std::string out;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return;
    std::string_view k = ts_node_type(c);
    if (k == "string_content" || k == "escape_sequence") {
      out += text(c, src);
    } else {
      out += kPlaceholder;
    }
  });
  return out;
}

// Interpolation gives nullopt, so a caller never takes a placeholder for part of a real name. An
// empty double-quoted string has no child to clear the flag and counts as plain.
std::optional<std::string> plain_string_literal(TSNode n, std::string_view src) {
  std::string_view k = kind(n);
  if (k == "string") return string_literal_text(n, src);
  if (k != "encapsed_string") return std::nullopt;
  bool plain = true;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return;
    std::string_view ck = ts_node_type(c);
    plain = plain && (ck == "string_content" || ck == "escape_sequence");
  });
  if (!plain) return std::nullopt;
  return encapsed_text(n, src);
}

TSNode nth_argument(TSNode arguments, size_t n) {
  if (!present(arguments) || n >= ts_node_named_child_count(arguments)) return TSNode{};
  return ts_node_named_child(arguments, static_cast<uint32_t>(n));
}

TSNode argument_value(TSNode n) {
  if (!present(n) || kind(n) != "argument") return n;
  TSNode label = field(n, "name");
  TSNode out{};
  for_each_child(n, [&](TSNode c, TSFieldId) {
    // For a named argument such as table: 'orders' the label is a named child as well and must be
    // passed over to reach the value.
    if (!ts_node_is_named(c) || (present(label) && ts_node_eq(c, label))) return true;
    out = c;
    return false;
  });
  return out;
}

void query_access(TSNode call, NodeId caller, PhpParseState& st) {
  TSNode scope_node = field(call, "scope"), name_node = field(call, "name");
  std::string_view sk = kind(scope_node);
  // A call on a variable, or with a computed method name, has no fixed name to resolve and is
  // ignored.
  if ((sk != "name" && sk != "relative_name" && sk != "qualified_name") ||
      kind(name_node) != "name")
    return;
  std::string_view scope_text = trim_ws(text(scope_node, st.src));
  std::string_view method = text(name_node, st.src);
  const NamespaceScope& scope = st.scopes[scope_at(st, ts_node_start_byte(call))];
  std::optional<std::string> entity;
  // A table call never falls through to the model path, so User::table('x') records nothing.
  if (eq_ascii_ci(method, "table")) {
    entity = db_facade_table(call, scope_text, scope, st.src);
  } else {
    bool query = false;
    for (std::string_view q : kQueryMethods) query = query || eq_ascii_ci(method, q);
    if (!query) return;
    entity = static_call_model(scope_text, scope);
  }
  if (!entity) return;
  std::string qname;
  NodeId id = data_entity_id(*entity, st.repo, qname);
  ++st.queries;
  // Ten queries on User share one node, and only the first caller is handed to define.
  if (st.emitted_ids.insert(id).second) {
    st.out.nodes.push_back(graph::Node{id, st.repo, graph::Confidence::Medium, {}});
    graph::define(st.out.nav, id, *entity, qname, graph::NodeKind::DATA_ENTITY, caller);
  }
  // One edge per caller and entity, however many calls there are; st.queries has already counted
  // this one.
  if (st.access_pairs.insert({caller, id}).second)
    add_edge(st.out, caller, id, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium);
}

}  // namespace vesk::parsers::code::php
