// Avro schemas: every named type (record, enum, fixed) wherever it is declared, with the
// field rows of records. Walks are bounded in depth (32) and count (500 types, 500 fields).
#include <set>

#include <fmt/format.h>

#include "schemas/schema_model.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/extractors/doc_json.hpp"

namespace vesk::parsers::code::extractors::schemas {
namespace {

using doc_json::JsonNode;
using JK = JsonNode::Kind;

constexpr uint32_t kMaxDepth = 32;
constexpr size_t kMaxDecls = 500;
constexpr size_t kMaxFields = 500;

struct AvroField {
  std::string name;
  std::optional<std::string> type;
  bool has_default = false;
};

// One named type found by the walk. The parent is an index into the same vector and means
// something only with has_parent, since 0 is also a valid index. The kind views a string literal,
// so it does not depend on the JSON tree.
struct AvroDecl {
  bool has_parent = false;
  size_t parent = 0;
  std::string full_name, name, ns;
  std::vector<AvroField> fields;
  bool truncated = false;
  std::string_view kind;
  uint32_t start_line = 0, end_line = 0;
};

const JsonNode* text_member(const JsonNode& n, std::string_view key) {
  const JsonNode* m = get(n, key);
  return m && m->kind == JK::Text ? m : nullptr;
}

std::string qualify_name(std::string_view ns, std::string_view name) {
  return ns.empty() ? std::string(name) : fmt::format("{}.{}", ns, name);
}

// A dotted name carries its own namespace and overrides the rest: "a.b.User" gives "a.b" and
// "User" even beside a namespace member. Otherwise the object's own namespace applies, then the
// inherited one. A name ending in a dot leaves no simple name and yields nullopt.
std::optional<std::pair<std::string, std::string>> avro_name_and_namespace(
    const JsonNode& obj, std::string_view inherited) {
  const JsonNode* name = text_member(obj, "name");
  if (!name) return std::nullopt;
  std::string ns, simple;
  if (size_t dot = name->text.rfind('.'); dot != std::string::npos) {
    ns = name->text.substr(0, dot);
    simple = name->text.substr(dot + 1);
  } else {
    simple = name->text;
    const JsonNode* n = text_member(obj, "namespace");
    ns = n ? n->text : std::string(inherited);
  }
  if (simple.empty()) return std::nullopt;
  return std::pair{std::move(ns), std::move(simple)};
}

// Primitives and names that already hold a dot stay as written; other names are placed in the
// current namespace, so "User" inside "a.b" becomes "a.b.User".
std::string avro_named_type_text(std::string_view name, std::string_view ns) {
  static constexpr std::string_view kPrimitives[] = {"null",  "boolean", "int",   "long",
                                                     "float", "double",  "bytes", "string"};
  for (auto p : kPrimitives)
    if (name == p) return std::string(name);
  if (name.find('.') != std::string_view::npos) return std::string(name);
  return qualify_name(ns, name);
}

// Renders a type as one line of text, or nullopt if a needed part cannot be read. A union joins
// its branches with a bar, so ["null","string"] gives "null|string", and an array of strings gives
// "array<string>".
std::optional<std::string> avro_type_text(const JsonNode& v, std::string_view ns, uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (v.kind == JK::Text) return avro_named_type_text(v.text, ns);
  if (v.kind == JK::Array) {
    std::string out;
    for (size_t i = 0; i < v.items.size(); ++i) {
      auto t = avro_type_text(v.items[i], ns, depth + 1);
      // One unreadable branch drops the whole union, so a partial union is never shown as the full
      // type.
      if (!t) return std::nullopt;
      if (i) out += '|';
      out += *t;
    }
    return out;
  }
  if (v.kind == JK::Bare) return std::nullopt;
  const JsonNode* t = get(v, "type");
  if (!t) return std::nullopt;
  std::optional<std::string> out;
  if (t->kind == JK::Object || t->kind == JK::Array) {
    out = avro_type_text(*t, ns, depth + 1);
  } else if (t->kind == JK::Text) {
    if (t->text == "map" || t->text == "array") {
      const JsonNode* inner = get(v, t->text == "map" ? "values" : "items");
      if (auto it = inner ? avro_type_text(*inner, ns, depth + 1) : std::nullopt)
        out = fmt::format("{}<{}>", t->text, *it);
    } else if (t->text == "record" || t->text == "enum" || t->text == "fixed") {
      // A type declared in place is shown by its qualified name only; its own fields are gathered
      // by collect_avro_decls.
      if (auto nn = avro_name_and_namespace(v, ns)) out = qualify_name(nn->first, nn->second);
    } else {
      out = avro_named_type_text(t->text, ns);
    }
  }
  if (out)
    if (const JsonNode* logical = text_member(v, "logicalType"))
      out = fmt::format("{}({})", *out, logical->text);
  return out;
}

void avro_fields(const JsonNode* value, std::string_view ns, uint32_t depth, AvroDecl& d) {
  if (!value || value->kind != JK::Array) return;
  for (const auto& e : value->items) {
    if (e.kind != JK::Object || e.members.empty()) continue;
    const JsonNode* name = text_member(e, "name");
    if (!name) continue;
    // Checked only once another named field is at hand, so exactly 500 fields are not marked
    // truncated, while a 501st sets the mark and ends the walk.
    if (d.fields.size() >= kMaxFields) {
      d.truncated = true;
      return;
    }
    AvroField f{name->text, std::nullopt, get(e, "default") != nullptr};
    // A field whose type cannot be rendered is still kept, just without a type.
    if (const JsonNode* t = get(e, "type")) f.type = avro_type_text(*t, ns, depth + 1);
    d.fields.push_back(std::move(f));
  }
}

// Walks the tree in preorder, adding a named type before the types declared inside its fields, so
// a parent's index is always lower than its children's. Arrays and unnamed wrappers pass the
// namespace and parent through unchanged; a named type replaces both for what lies within it.
void collect_avro_decls(const JsonNode& v, std::string_view ns, bool has_parent, size_t parent,
                        uint32_t depth, std::vector<AvroDecl>& out) {
  if (depth > kMaxDepth || out.size() >= kMaxDecls) return;
  if (v.kind == JK::Array) {
    for (const auto& e : v.items) collect_avro_decls(e, ns, has_parent, parent, depth + 1, out);
    return;
  }
  if (v.kind != JK::Object || v.members.empty()) return;
  const JsonNode* type = get(v, "type");
  bool named = type && type->kind == JK::Text &&
               (type->text == "record" || type->text == "enum" || type->text == "fixed") &&
               text_member(v, "name");
  if (named) {
    auto nn = avro_name_and_namespace(v, ns);
    if (!nn) return;
    AvroDecl d;
    d.has_parent = has_parent, d.parent = parent;
    d.ns = nn->first, d.name = nn->second;
    d.full_name = qualify_name(d.ns, d.name);
    d.kind = type->text == "record" ? "record" : type->text == "enum" ? "enum" : "fixed";
    d.start_line = v.start_line, d.end_line = v.end_line;
    if (d.kind == "record") avro_fields(get(v, "fields"), d.ns, depth, d);
    // Copied before d is moved into the vector, because the nested walk still needs the namespace.
    std::string decl_ns = d.ns;
    out.push_back(std::move(d));
    // An index rather than a pointer, since the recursive calls push to the same vector and may
    // reallocate it.
    size_t self = out.size() - 1;
    // Only the field types are searched for nested declarations. This loop is separate from
    // avro_fields, so types inside fields beyond the 500 limit are still found.
    if (const JsonNode* fields = get(v, "fields"); fields && fields->kind == JK::Array)
      for (const auto& e : fields->items)
        if (e.kind == JK::Object && !e.members.empty())
          if (const JsonNode* ft = get(e, "type"))
            collect_avro_decls(*ft, decl_ns, true, self, depth + 1, out);
    return;
  }
  // An object that is not itself a named type may hide declarations in an array's items, a map's
  // values or a nested type, so all three are searched.
  if (const JsonNode* items = get(v, "items")) collect_avro_decls(*items, ns, has_parent, parent, depth + 1, out);
  if (const JsonNode* values = get(v, "values")) collect_avro_decls(*values, ns, has_parent, parent, depth + 1, out);
  if (type && (type->kind == JK::Object || type->kind == JK::Array))
    collect_avro_decls(*type, ns, has_parent, parent, depth + 1, out);
}

// Builds one row, such as {"name":"id","type":"long","default":true}. The default records only
// that one is present, not its value.
std::string avro_field_json(const AvroField& f) {
  std::string t = "{\"name\":" + vesk::json::quote(f.name);
  if (f.type) t += ",\"type\":" + vesk::json::quote(*f.type);
  if (f.has_default) t += ",\"default\":true";
  t += '}';
  return t;
}

}  // namespace

// Collects the declarations, then emits one message node for each distinct full name. Text that
// does not parse gives an empty result.
SchemaExtraction extract_avro(std::string_view text, std::string_view path,
                              graph::NodeId file_node, graph::RepoId repo) {
  SchemaExtraction out;
  auto top = doc_json::read_lined_json(text);
  if (!top) return out;
  std::vector<AvroDecl> decls;
  collect_avro_decls(*top, "", false, 0, 0, decls);
  std::vector<graph::NodeId> ids;
  std::set<std::string> emitted;
  for (const auto& d : decls) {
    std::string qname = "message:avro:" + d.full_name;
    // The id is stored before the duplicate check so that ids stays aligned with decls; skipping
    // it for a duplicate would shift every later parent lookup. A repeated full name yields the
    // same id, so children of the repeat attach to the first one's node.
    ids.push_back(graph::node_id(repo, graph::NodeKind::MESSAGE_TYPE, qname));
    if (!emitted.insert(d.full_name).second) continue;
    std::string ns = d.ns.empty() ? "" : fmt::format(",\"namespace\":\"{}\"", escape_json_text(d.ns));
    std::vector<graph::Cell> cells{
        position_cell(path, d.start_line, d.end_line),
        graph::json_cell(graph::CellType::ORIGIN,
                         fmt::format("{{\"provenance\":\"contract\",\"source\":\"avro\","
                                     "\"decl\":\"{}\"{}}}",
                                     d.kind, ns))};
    if (d.kind == "record") {
      std::vector<std::string> rows;
      for (const auto& f : d.fields) rows.push_back(avro_field_json(f));
      cells.push_back(schema_fields_cell("avro", rows, {}, d.truncated));
      out.with_fields += 1;
      out.fields += rows.size();
    }
    // Parents come earlier in decls, so their ids are already stored here. A top-level type hangs
    // from the file node instead.
    bool nested = d.has_parent && d.parent < ids.size();
    emit_message(out, qname, d.name, std::move(cells), nested ? ids[d.parent] : file_node, nested,
                 repo);
    if (d.kind == "enum") out.enums += 1;
    else if (d.kind == "fixed") out.fixed += 1;
    else out.messages += 1;
  }
  // The file gets its position cell only if at least one type was emitted, so JSON without Avro
  // types leaves no trace.
  if (!out.nodes.empty()) out.file_cells.push_back(file_position_cell(text, path));
  return out;
}

}  // namespace vesk::parsers::code::extractors::schemas
