// JSON Schema documents: the root object type and the named object definitions under it.
#include <set>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "schemas/schema_model.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/doc_json.hpp"

namespace vesk::parsers::code::extractors::schemas {
namespace {

using doc_json::JsonNode;

// The host of the JSON Schema project's site, looked for in a "$schema" value.
constexpr std::string_view kSchemaHost = "json-schema.org";
// Detection looks at the first 8192 bytes and no further, so a marker that appears later in a
// large document does not count.
constexpr size_t kHead = 8192;
// The cap covers the root as well: with a root node present, at most 255 definitions are added.
constexpr size_t kMaxNodes = 256;

size_t skip_ws(std::string_view t, size_t i) { return contracts::skip_white_space(t, i); }

// Each occurrence of `key`, with the offset just past its colon (and white space), in turn.
template <class F>
bool any_key_value(std::string_view head, std::string_view key, F&& test) {
  // This is a text search, not a parse, so `key` must carry its own quotes. A hit with no colon
  // after it, such as the same word used as a string value, is passed over and the search goes on
  // one byte later.
  for (size_t p = head.find(key); p != std::string_view::npos; p = head.find(key, p + 1)) {
    size_t i = skip_ws(head, p + key.size());
    if (i >= head.size() || head[i] != ':') continue;
    if (test(skip_ws(head, i + 1))) return true;
  }
  return false;
}

// Accepts 1 to 128 bytes: an ASCII letter or underscore first, then letters, digits, underscores,
// dots and hyphens. Titles with spaces fail here, which sends root_name on to its next source.
bool is_identifier(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s.substr(1))
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  return true;
}

// The suffixes are tried once each, in this order, so "user.schema.json" becomes "user" while
// "user.json.schema" keeps its inner ".json". A name that is nothing but a suffix comes back
// empty.
std::string strip_schema_suffix(std::string_view name) {
  for (std::string_view suffix : {".json", ".schema"})
    if (name.size() >= suffix.size() &&
        vesk::text::iequals(name.substr(name.size() - suffix.size()), suffix))
      name.remove_suffix(suffix.size());
  return std::string(name);
}

// Either sign is enough: the text "object" as the type, or an object under "properties". A type
// given as an array, such as ["object","null"], therefore counts only when properties are present.
bool is_object_schema(const JsonNode& n) {
  if (n.kind != JsonNode::Kind::Object) return false;
  const JsonNode* type = get(n, "type");
  if (type && type->kind == JsonNode::Kind::Text && type->text == "object") return true;
  const JsonNode* props = get(n, "properties");
  return props && props->kind == JsonNode::Kind::Object;
}

// Tries the title, then the last path segment of "$id", then the file name. The first two must
// pass is_identifier; the file name is taken as it is and may come out empty, which the caller has
// to check.
std::string root_name(const JsonNode& top, std::string_view path) {
  if (!top.members.empty()) {
    const JsonNode* title = get(top, "title");
    if (title && title->kind == JsonNode::Kind::Text && is_identifier(title->text))
      return title->text;
    const JsonNode* id = get(top, "$id");
    if (id && id->kind == JsonNode::Kind::Text) {
      std::string_view t = id->text;
      // Query and fragment go first, so that a trailing slash in front of them is exposed to the
      // next loop. For example "schemas/order.schema.json#" gives "order.schema.json" after the
      // slash cut and "order" after the suffix cut.
      t = t.substr(0, t.find_first_of("?#"));
      while (!t.empty() && t.back() == '/') t.remove_suffix(1);
      size_t slash = t.rfind('/');
      if (slash != std::string_view::npos) t = t.substr(slash + 1);
      std::string name = strip_schema_suffix(t);
      if (is_identifier(name)) return name;
    }
  }
  // Both separators are searched for, so Windows paths yield their last segment too.
  size_t sep = path.find_last_of("/\\");
  return strip_schema_suffix(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// `decl` is written into the JSON without escaping, so callers must pass plain words; the two
// calls below pass "object" and "def". The "$id" comes from the document and is quoted.
std::vector<graph::Cell> json_schema_cells(const JsonNode& schema, std::string_view decl,
                                           std::string_view path) {
  std::string id;
  // With a missing or non-text "$id" the string stays empty, and the ORIGIN cell has no "id" key
  // at all.
  if (const JsonNode* i = get(schema, "$id"); i && i->kind == JsonNode::Kind::Text)
    id = ",\"id\":" + vesk::json::quote(i->text);
  return {position_cell(path, schema.start_line, schema.end_line),
          graph::json_cell(graph::CellType::ORIGIN,
                           fmt::format("{{\"provenance\":\"contract\",\"source\":\"jsonschema\","
                                       "\"decl\":\"{}\"{}}}",
                                       decl, id))};
}

}  // namespace

// A cheap test made without parsing: the text must open with a brace, then either name the schema
// host under "$schema" or show both an object type and a "properties" key.
bool is_json_schema(std::string_view text) {
  std::string_view t = contracts::drop_bom(text);
  size_t first = skip_ws(t, 0);
  if (first >= t.size() || t[first] != '{') return false;
  // The cut may fall inside a UTF-8 character. The loop steps back while the first excluded byte
  // is a continuation byte (binary 10xxxxxx), so `head` ends on a character boundary.
  size_t end = std::min(t.size(), kHead);
  while (end > 0 && end < t.size() && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
  std::string_view head = t.substr(0, end);
  bool named = any_key_value(head, "\"$schema\"", [&](size_t i) {
    // When the value's closing quote lies beyond the head, the rest of the head is taken as the
    // value.
    if (i >= head.size() || head[i] != '"') return false;
    size_t close = head.find('"', i + 1);
    std::string_view value = head.substr(i + 1, close == std::string_view::npos ? close : close - i - 1);
    return value.find(kSchemaHost) != std::string_view::npos;
  });
  if (named) return true;
  // The fallback for documents without the host. The two keys may sit at different depths, since
  // only their presence in the head is tested.
  bool object = any_key_value(head, "\"type\"", [&](size_t i) {
    return head.substr(i).starts_with("\"object\"");
  });
  return object && any_key_value(head, "\"properties\"", [](size_t) { return true; });
}

SchemaExtraction extract_json_schema(std::string_view text, std::string_view path,
                                     graph::NodeId file_node, graph::RepoId repo) {
  SchemaExtraction out;
  std::string_view body = contracts::drop_bom(text);
  auto top = doc_json::read_lined_json(body);
  if (!top || top->kind != JsonNode::Kind::Object) return out;
  // The presence of one of these root keys is enough to turn the document away, whatever its
  // value. API descriptions of these kinds can hold schemas too, but get no nodes here.
  for (const auto& [k, v] : top->members)
    if (k == "openapi" || k == "swagger" || k == "asyncapi") return out;
  std::string root = root_name(*top, path);
  if (root.empty()) return out;
  // Holds the qualified names already used. A document may have both "definitions" and "$defs",
  // and a name found in both is emitted once, from the block that comes first.
  std::set<std::string> emitted;
  graph::NodeId root_id = 0;
  bool has_root = false;
  // A root that is not an object schema gets no node, though its definitions are still read. They
  // then hang from the file node, and no DEFINES edge is made for them.
  if (is_object_schema(*top)) {
    std::string qname = fmt::format("message:jsonschema:{}", root);
    root_id = emit_message(out, qname, root, json_schema_cells(*top, "object", path), file_node,
                           false, repo);
    has_root = true;
    // The name is moved from here, so this has to come after emit_message has read it.
    emitted.insert(std::move(qname));
    out.messages += 1;
  }
  for (const auto& [k, defs] : top->members) {
    if ((k != "definitions" && k != "$defs") || defs.kind != JsonNode::Kind::Object) continue;
    for (const auto& [name, schema] : defs.members) {
      // The jump leaves both loops at once, and the file's position cell is still added for the
      // nodes made so far.
      if (out.nodes.size() >= kMaxNodes) goto done;
      if (!is_identifier(name) || !is_object_schema(schema)) continue;
      // The root name keeps definitions of different documents apart: "Address" under root "Order"
      // becomes "message:jsonschema:Order.Address", with "Address" as its short name.
      std::string qname = fmt::format("message:jsonschema:{}.{}", root, name);
      if (!emitted.insert(qname).second) continue;
      emit_message(out, qname, name, json_schema_cells(schema, "def", path),
                   has_root ? root_id : file_node, has_root, repo);
      out.defs += 1;
    }
  }
done:
  // A document that yields no node leaves the result wholly empty, so the file gets no position
  // cell either.
  if (!out.nodes.empty()) out.file_cells.push_back(file_position_cell(body, path));
  return out;
}

}  // namespace vesk::parsers::code::extractors::schemas
