// Schemas of contract documents flattened into field rows. Local "$ref" pointers are followed
// a bounded number of hops; a step budget, a row limit and depth limits bound every walk, and
// the active reference chain stops recursive types after one expansion.
#include <algorithm>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// Flattens schemas and example values into rows named by path, such as "pets[].name".
// flatten_schema resolves references, peels arrays, writes a row, then gathers properties and
// calls itself for each; flatten_examples does the same for sample values, without references.
// Both draw on the budget and the truncated flag of one SchemaResolver. Its chain holds the
// references now being expanded, and whoever extends it must cut it back to its former length.
constexpr uint32_t kMaxHops = 8;
// Array levels peeled in one call. A fifth nested array is not opened and shows as type "array"
// under a name ending in "[][][][]".
constexpr uint32_t kArrayLevels = 4;
// Objects at depths 0 to 3 are opened, so a.b.c.d gets a row but its own properties do not. The
// same limit bounds nested allOf parts.
constexpr uint32_t kObjectDepth = 3;
// Unions at depths 0 and 1 spell out their inline members; at depth 2 those members become "any".
constexpr uint32_t kUnionDepth = 2;

const DocValue* scalar_member(const DocValue& v, std::string_view key) {
  const DocValue* m = get(v, key);
  return m && m->is_scalar() ? m : nullptr;
}

// Accepts a leading '+' and leading zeros. The check before the multiplication rejects a number
// that would overflow size_t instead of letting it wrap to a valid index.
std::optional<size_t> list_index(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  size_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    size_t d = static_cast<size_t>(c - '0');
    if (n > (SIZE_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// The caller has already checked for the leading '#'. The text is split at slashes before a token
// is decoded, so a key containing an escaped slash stays one token. A missing key, a bad index or
// a step into a scalar gives nullptr.
const DocValue* follow_pointer(const DocValue& root, std::string_view ref) {
  if (ref == "#") return &root;
  if (ref.size() < 2 || ref[1] != '/') return nullptr;
  std::string_view rest = ref.substr(2);
  const DocValue* at = &root;
  while (true) {
    size_t slash = rest.find('/');
    std::string token = decode_pointer_token(rest.substr(0, slash));
    if (at->is_map()) {
      at = get(*at, token);
    } else if (at->is_list()) {
      auto i = list_index(token);
      at = i && *i < at->items.size() ? &at->items[*i] : nullptr;
    } else {
      at = nullptr;
    }
    if (!at) return nullptr;
    if (slash == std::string_view::npos) return at;
    rest = rest.substr(slash + 1);
  }
}

// Compares the reference texts as written, so two spellings of one target count as different; the
// step budget still bounds such a walk.
bool shares_ref(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

// A scalar or list "type" decides alone, so ["array","null"] is an array; "items" counts only when
// there is no such type.
bool is_array_schema(const DocValue& s) {
  if (!s.is_map()) return false;
  const DocValue* type = get(s, "type");
  if (type && type->is_scalar()) return type->text == "array";
  if (type && type->is_list())
    return std::any_of(type->items.begin(), type->items.end(),
                       [](const DocValue& e) { return e.is_scalar() && e.text == "array"; });
  return get(s, "items") != nullptr;
}

// truncated is set when a row is really dropped, not when the list just becomes full.
void push_field_row(SchemaResolver& r, std::vector<FieldRow>& rows, FieldRow row) {
  if (rows.size() < kRowLimit) rows.push_back(std::move(row));
  else r.truncated = true;
}

bool take_step(SchemaResolver& r) {
  if (r.budget == 0) {
    r.truncated = true;
    return false;
  }
  --r.budget;
  return true;
}

std::string child_name(const std::string& prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : fmt::format("{}.{}", prefix, name);
}

std::string last_segment(std::string_view ref) {
  size_t slash = ref.rfind('/');
  return std::string(slash == std::string_view::npos ? ref : ref.substr(slash + 1));
}

std::string type_list_texts(const DocValue& list) {
  std::string out;
  for (const auto& e : list.items) {
    if (!e.is_scalar()) continue;
    if (!out.empty()) out += '|';
    out += e.text;
  }
  return out;
}

// A referenced member is shown by its last segment and not followed, so a union that refers back
// to itself cannot loop here.
std::string union_member_texts(const DocValue& list, uint32_t depth) {
  std::string out;
  for (size_t i = 0; i < list.items.size(); ++i) {
    const DocValue& m = list.items[i];
    if (i) out += '|';
    if (const DocValue* ref = scalar_member(m, "$ref"))
      out += last_segment(ref->text);
    else
      out += depth < kUnionDepth ? schema_type_text(m, depth + 1) : "any";
  }
  return out;
}

// Properties keep the order in which they were found and point into the document; unresolved holds
// the references of allOf parts that could not be followed.
struct Collected {
  std::vector<std::pair<std::string, const DocValue*>> properties;
  std::vector<std::string> required;
  std::vector<std::string> unresolved;
};

// Merges a schema with its allOf parts. Its own properties are taken first and a name already
// present is kept, so the schema's own definition wins over one from a part. Required names are
// pooled, so a part may require a property defined elsewhere.
void collect_properties(SchemaResolver& r, const DocValue& schema, Collected& c,
                        uint32_t depth) {
  if (!take_step(r)) return;
  if (const DocValue* props = get(schema, "properties"); props && props->is_map())
    for (const auto& [name, value] : props->members)
      if (std::none_of(c.properties.begin(), c.properties.end(),
                       [&](const auto& p) { return p.first == name; }))
        c.properties.emplace_back(name, &value);
  if (const DocValue* req = get(schema, "required"); req && req->is_list())
    for (const auto& e : req->items)
      if (e.is_scalar()) c.required.push_back(e.text);
  const DocValue* all = get(schema, "allOf");
  if (depth > kObjectDepth || !all || !all->is_list()) return;
  for (const auto& part : all->items) {
    std::vector<std::string> hops;
    SchemaRef got = r.resolve(part, hops);
    if (auto* u = std::get_if<Unresolved>(&got)) {
      c.unresolved.push_back(u->ref);
      continue;
    }
    // A part already being expanded is skipped, which stops a schema that lists itself in allOf.
    if (shares_ref(hops, r.chain)) continue;
    size_t keep = r.chain.size();
    r.chain.insert(r.chain.end(), hops.begin(), hops.end());
    collect_properties(r, *std::get<const DocValue*>(got), c, depth + 1);
    r.chain.resize(keep);
  }
}

std::vector<const DocValue*> list_items_of(const std::vector<const DocValue*>& samples) {
  std::vector<const DocValue*> out;
  for (const DocValue* s : samples)
    if (s->is_list())
      for (const auto& e : s->items) out.push_back(&e);
  return out;
}

}  // namespace

// Percent escapes are decoded before tildes, so "%7E1" becomes "~1" and then "/". An incomplete
// escape is copied as it stands.
std::string decode_pointer_token(std::string_view token) {
  std::string t(token);
  if (token.find('%') != std::string_view::npos) {
    std::string d;
    for (size_t i = 0; i < token.size(); ++i) {
      int hi = 0, lo = 0;
      if (token[i] == '%' && i + 2 < token.size() &&
          (hi = vesk::json::hex_digit(token[i + 1])) >= 0 &&
          (lo = vesk::json::hex_digit(token[i + 2])) >= 0) {
        d += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        d += token[i];
      }
    }
    // If decoding gives invalid UTF-8, as "%FF" does, the token keeps its original spelling.
    if (vesk::text::valid_utf8(d)) t = std::move(d);
  }
  return unescape_pointer_tildes(t);
}

// "~1" has to be replaced before "~0": "~01" passes the first loop unchanged and becomes "~1" in
// the second. In the opposite order it would end up as "/".
std::string unescape_pointer_tildes(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '~' && i + 1 < t.size() && t[i + 1] == '1') out += '/', ++i;
    else out += t[i];
  }
  std::string fin;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '~' && i + 1 < out.size() && out[i + 1] == '0') fin += '~', ++i;
    else fin += out[i];
  }
  return fin;
}

// Follows "$ref" until a value without one is reached; keys beside a "$ref" are ignored.
// References followed are appended to hops, even if a later one fails. A local pointer without a
// target, or a null root, counts as external too.
SchemaRef SchemaResolver::resolve(const DocValue& value, std::vector<std::string>& hops) {
  const DocValue* at = &value;
  for (uint32_t hop = 0; hop < kMaxHops; ++hop) {
    const DocValue* ref = at->is_map() ? scalar_member(*at, "$ref") : nullptr;
    if (!ref) return at;
    std::string_view t = vesk::text::trim(ref->text);
    const DocValue* target = nullptr;
    if (!t.empty() && t[0] == '#' && root) target = follow_pointer(*root, t);
    if (!target) {
      refs_external += 1;
      return Unresolved{ref->text};
    }
    refs_resolved += 1;
    hops.push_back(ref->text);
    at = target;
  }
  // Reached after eight followed hops. A reference to itself ends here: eight counted as resolved,
  // one as external.
  if (const DocValue* ref = at->is_map() ? scalar_member(*at, "$ref") : nullptr) {
    refs_external += 1;
    return Unresolved{ref->text};
  }
  return at;
}

// The followed references are dropped, so a walk started from the result does not have them in its
// chain.
SchemaRef SchemaResolver::resolve_alone(const DocValue& value) {
  std::vector<std::string> hops;
  return resolve(value, hops);
}

// An unresolved schema is kept as a single "$ref" row, and one without rows is not listed. The
// first message of a name wins, which keeps the names usable as JSON keys.
void SchemaResolver::add_message(std::vector<MessageFields>& list, std::string name,
                                 const std::optional<SchemaRef>& schema) {
  if (!schema) return;
  std::vector<FieldRow> rows;
  if (auto* u = std::get_if<Unresolved>(&*schema)) {
    rows.push_back({"$ref", u->ref, false});
  } else {
    flatten_schema(*std::get<const DocValue*>(*schema), "", false, 0, rows);
    if (rows.empty()) return;
  }
  for (const auto& m : list)
    if (m.name == name) return;
  list.push_back({std::move(name), std::move(rows)});
}

void SchemaResolver::flatten_schema(const DocValue& schema, std::string prefix, bool required,
                                    uint32_t depth, std::vector<FieldRow>& rows) {
  if (!take_step(*this)) return;
  std::vector<std::string> hops;
  SchemaRef got = resolve(schema, hops);
  if (auto* u = std::get_if<Unresolved>(&got)) {
    push_field_row(*this, rows, {prefix.empty() ? "$ref" : prefix, u->ref, required});
    return;
  }
  const DocValue* s = std::get<const DocValue*>(got);
  // Each level adds "[]" to the name: "tags" holding arrays of arrays of strings becomes
  // "tags[][]". The items share hops with the outer schema, so recursion through an array is
  // noticed as well.
  for (uint32_t level = 0; level < kArrayLevels && is_array_schema(*s); ++level) {
    prefix += "[]";
    const DocValue* items = get(*s, "items");
    if (!items) {
      push_field_row(*this, rows, {prefix, "any", required});
      return;
    }
    SchemaRef item = resolve(*items, hops);
    if (auto* u = std::get_if<Unresolved>(&item)) {
      push_field_row(*this, rows, {prefix, u->ref, required});
      return;
    }
    s = std::get<const DocValue*>(item);
  }
  bool object = is_object_schema(*s);
  // A top-level object gets no row, since its properties stand for it. Another top-level value is
  // named "$".
  if (object && prefix.empty()) {
    if (depth > kObjectDepth) return;
  } else {
    push_field_row(*this, rows,
                   {prefix.empty() ? "$" : prefix, schema_type_text(*s, 0), required});
    if (!object || depth > kObjectDepth) return;
  }
  // Checked after the row was written, so a recursive field still shows up but is not opened
  // again.
  if (shares_ref(hops, chain)) return;
  size_t keep = chain.size();
  chain.insert(chain.end(), hops.begin(), hops.end());
  Collected c;
  collect_properties(*this, *s, c, 0);
  for (const auto& ref : c.unresolved)
    push_field_row(*this, rows, {child_name(prefix, "$ref"), ref, false});
  for (const auto& [name, value] : c.properties) {
    if (truncated) break;
    bool req = std::find(c.required.begin(), c.required.end(), name) != c.required.end();
    flatten_schema(*value, child_name(prefix, name), req, depth + 1, rows);
  }
  // Cutting the chain back lets a sibling property expand the same type again.
  chain.resize(keep);
}

// Merges samples of one position: [{"id":1},{"id":2,"name":"x"}] gives rows for "[]", "[].id" and
// "[].name". The first sample decides the type, and no row is marked required because examples
// cannot show it.
void SchemaResolver::flatten_examples(std::vector<const DocValue*> samples, std::string prefix,
                                      uint32_t depth, std::vector<FieldRow>& rows) {
  if (!take_step(*this)) return;
  for (uint32_t level = 0; level < kArrayLevels && !samples.empty() && samples[0]->is_list();
       ++level) {
    prefix += "[]";
    samples = list_items_of(samples);
  }
  // An empty array leaves no samples, so its element type is "any".
  if (samples.empty()) {
    push_field_row(*this, rows, {prefix, "any", false});
    return;
  }
  const DocValue& first = *samples[0];
  std::string type = first.is_map() ? "object" : first.is_list() ? "array" : std::string(first.type);
  if (first.is_map() && prefix.empty()) {
    if (depth > kObjectDepth) return;
  } else {
    push_field_row(*this, rows, {prefix.empty() ? "$" : prefix, type, false});
    if (!first.is_map() || depth > kObjectDepth) return;
  }
  // The views point at member names inside the document. Keys keep the order of first appearance,
  // which fixes the order of the rows.
  std::vector<std::string_view> keys;
  for (const DocValue* s : samples) {
    if (!s->is_map()) continue;
    for (const auto& m : s->members)
      if (std::find(keys.begin(), keys.end(), m.first) == keys.end()) keys.push_back(m.first);
  }
  for (std::string_view key : keys) {
    if (truncated) break;
    std::vector<const DocValue*> values;
    for (const DocValue* s : samples)
      if (const DocValue* v = s->is_map() ? get(*s, key) : nullptr) values.push_back(v);
    flatten_examples(std::move(values), child_name(prefix, key), depth + 1, rows);
  }
}

// As with arrays, a scalar or list "type" decides alone; the three other keys matter only without
// one.
bool is_object_schema(const DocValue& schema) {
  if (!schema.is_map()) return false;
  const DocValue* type = get(schema, "type");
  if (type && type->is_scalar()) return type->text == "object";
  if (type && type->is_list())
    return std::any_of(type->items.begin(), type->items.end(),
                       [](const DocValue& e) { return e.is_scalar() && e.text == "object"; });
  return get(schema, "properties") || get(schema, "allOf") || get(schema, "additionalProperties");
}

// Builds a short type text: a string with format "date" and nullable true gives
// "string(date)|null". "oneOf" and "anyOf" are spelled out only when there is neither "type" nor
// "properties".
std::string schema_type_text(const DocValue& schema, uint32_t depth) {
  if (!schema.is_map() || schema.members.empty()) return "any";
  const DocValue* type = get(schema, "type");
  if (!type && !get(schema, "properties")) {
    for (std::string_view word : {"oneOf", "anyOf"}) {
      const DocValue* u = get(schema, word);
      if (u && u->is_list()) return fmt::format("{}<{}>", word, union_member_texts(*u, depth));
    }
  }
  std::string base;
  if (type && type->is_scalar() && !type->text.empty()) base = type->text;
  else if (type && type->is_list()) base = type_list_texts(*type);
  else base = is_object_schema(schema) ? "object" : get(schema, "items") ? "array" : "any";
  if (const DocValue* f = scalar_member(schema, "format"); f && !f->text.empty())
    base = fmt::format("{}({})", base, f->text);
  if (const DocValue* n = scalar_member(schema, "nullable"); n && n->text == "true")
    base += "|null";
  return base;
}

}  // namespace vesk::parsers::code::extractors::contracts
