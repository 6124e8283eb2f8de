// Reading rules: keys are matched exactly in document order and the first failing key ends
// the read, so the message always names the first problem a reader of the file meets.
#include "read_config.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>

#include "text.hpp"
#include "vesk/engine/overlay/toml.hpp"

namespace vesk::engine::overlay {
namespace {

using toml::Type;
using toml::Value;
using Step = std::expected<void, ReadError>;

// Yields an unexpected that converts both to Step and to any expected<T, ReadError>, so each
// reader can return it directly. may_declare_rules keeps its default of true here; read_config
// settles it once the whole document is known.
std::unexpected<ReadError> error_at(uint64_t offset, std::string message) {
  return std::unexpected(ReadError{std::move(message), offset});
}

// Writes a float in fixed notation, so 1e3 becomes "1000" and then "1000.0"; the added ".0" keeps
// a whole float from reading like an integer in a message. NaN and the infinities return early so
// that they never get that suffix.
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The widest fixed forms of a double need well over 300 characters, because tiny values are
  // written with all their leading zeros. A buffer cut down to the size of scientific notation
  // would fall back to std::to_string.
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s = ec == std::errc() ? std::string(buf, ptr) : std::to_string(d);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// How a found value is named in "invalid type" messages.
std::string describe(const Value& v) {
  switch (v.type) {
    case Type::BOOLEAN:
      return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
    case Type::INTEGER:
      return "integer `" + std::to_string(v.integer) + "`";
    case Type::FLOAT:
      return "floating point `" + format_float(v.number) + "`";
    case Type::STRING:
      return "string " + quote_value(v.text);
    case Type::ARRAY:
      return "sequence";
    case Type::TABLE:
    case Type::DATE_TIME:
      return "map";
  }
  return "map";
}

// The offset is where the offending value begins, not its key. For a table opened by a header that
// is the opening bracket of the header.
std::unexpected<ReadError> invalid_type(const Value& v, std::string_view expected) {
  return error_at(v.span.begin,
                  "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

// Gives "`a`" for one key, "`a` or `b`" for two, and "one of `a`, `b`, `c`" from three on. The
// order is that of the key array, so reordering an array also changes the messages.
std::string key_list(std::span<const std::string_view> keys) {
  auto tick = [](std::string_view k) { return "`" + std::string(k) + "`"; };
  if (keys.size() == 1) return tick(keys[0]);
  if (keys.size() == 2) return tick(keys[0]) + " or " + tick(keys[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + tick(keys[i]);
  return out;
}

std::unexpected<ReadError> unknown_field(uint64_t offset, std::string_view key,
                                         std::span<const std::string_view> keys) {
  return error_at(offset, "unknown field `" + std::string(key) + "`, expected " + key_list(keys));
}

// Leaves `out` untouched when the type is wrong, so a default already in the record survives a
// failed read.
Step read_string(const Value& v, std::string& out) {
  if (v.type != Type::STRING) return invalid_type(v, "a string");
  out = v.text;
  return {};
}

// Reads into a local first, so `out` becomes engaged only on success. An empty string in the text
// still counts as present and is not turned into nullopt.
Step read_opt_string(const Value& v, std::optional<std::string>& out) {
  std::string s;
  if (auto r = read_string(v, s); !r) return r;
  out = std::move(s);
  return {};
}

Step read_bool(const Value& v, bool& out) {
  if (v.type != Type::BOOLEAN) return invalid_type(v, "a boolean");
  out = v.boolean;
  return {};
}

// Replaces what `out` held. When an element is not a string the error points at that element, and
// `out` is left with the strings before it.
Step read_strings(const Value& v, std::vector<std::string>& out) {
  if (v.type != Type::ARRAY) return invalid_type(v, "a sequence");
  out.clear();
  for (const auto& item : v.items) {
    if (item.type != Type::STRING) return invalid_type(item, "a string");
    out.push_back(item.text);
  }
  return {};
}

// The sign is tested before the cast, since -1 would otherwise turn into 18446744073709551615.
// Zero is a valid index.
Step read_index(const Value& v, std::optional<uint64_t>& out) {
  if (v.type != Type::INTEGER) return invalid_type(v, "usize");
  if (v.integer < 0)
    return error_at(v.span.begin,
                    "invalid value: integer `" + std::to_string(v.integer) + "`, expected usize");
  out = static_cast<uint64_t>(v.integer);
  return {};
}

// Takes two spellings: the plain string `"human"`, or a table with that name as its single key, `{
// human = {} }`. Both go through by_name, so an unknown name gives the same message, placed at the
// string in one case and at the key in the other.
Step read_origin(const Value& v, Origin& out) {
  static constexpr std::string_view kVariants[] = {"llm", "human"};
  auto by_name = [&](std::string_view name, uint64_t offset) -> Step {
    if (name == "llm") {
      out = Origin::LLM;
    } else if (name == "human") {
      out = Origin::HUMAN;
    } else {
      return error_at(
          offset, "unknown variant `" + std::string(name) + "`, expected " + key_list(kVariants));
    }
    return {};
  };
  if (v.type == Type::STRING) return by_name(v.text, v.span.begin);
  if (v.type != Type::TABLE) return error_at(v.span.begin, "wanted string or table");
  // Both branches refuse an empty table; the form only picks the wording, one for an inline `{}`
  // and another for a table made by a header or a dotted key.
  if (v.entries.empty()) {
    if (v.form == toml::Form::VALUE)
      return error_at(v.span.begin, "wanted exactly 1 element, found 0 elements");
    return error_at(v.span.begin, "expected table with exactly 1 entry, found empty table");
  }
  if (v.entries.size() > 1)
    return error_at(v.span.begin, "wanted exactly 1 element, more than 1 element");
  const auto& e = v.entries.front();
  // The name is checked before its payload, so `{ robot = 1 }` is reported as an unknown variant
  // and not as a wrong type.
  if (auto r = by_name(e.key, e.key_span.begin); !r) return r;
  // A unit variant carries nothing: `{ human = {} }` or `{ human = [] }`.
  bool empty = (e.value.type == Type::TABLE && e.value.entries.empty()) ||
               (e.value.type == Type::ARRAY && e.value.items.empty());
  if (!empty) return invalid_type(e.value, "unit variant");
  return {};
}

// One record kind: its keys in list order, which are required, and how to read key i.
template <class T>
struct RecordSpec {
  std::string_view name;  // "EdgeDecl"
  // Views over the constexpr arrays below, which have static storage, so a spec may be copied and
  // returned freely. A key's position here is the index handed to `field`.
  std::span<const std::string_view> keys;
  // Runs parallel to `keys` and is indexed up to keys.size(), so the two must have equal length;
  // `spec` enforces that at compile time.
  std::span<const bool> required;
  Step (*field)(T&, size_t, const Value&);
};

// Reads one record from either shape: a table is matched by key name, an array by position. `["a",
// "b", "c"]` read as an EdgeDecl thus fills from, to and category. Optional fields that are absent
// keep the defaults of T.
template <class T>
std::expected<T, ReadError> read_record(const Value& v, const RecordSpec<T>& spec) {
  T rec{};
  const std::string expectation = "struct " + std::string(spec.name);
  // A date-time is treated as a map holding one private key, so it fails as an unknown field
  // rather than as a wrong type. This matches describe, which calls a date-time a map.
  if (v.type == Type::DATE_TIME)
    return unknown_field(v.span.begin, "$__toml_private_datetime", spec.keys);
  if (v.type == Type::TABLE) {
    std::vector<bool> seen(spec.keys.size(), false);
    for (const auto& e : v.entries) {
      size_t i = 0;
      while (i < spec.keys.size() && spec.keys[i] != e.key) ++i;
      if (i == spec.keys.size()) return unknown_field(e.key_span.begin, e.key, spec.keys);
      // Entries are read in document order and the first failure returns at once, so a wrongly
      // typed or unknown key is reported ahead of a missing one.
      if (auto r = spec.field(rec, i, e.value); !r) return std::unexpected(r.error());
      seen[i] = true;
    }
    // Runs only after every entry was accepted. If several required keys are absent, the first in
    // list order is named, and the offset is the start of the record because there is no key to
    // point at.
    for (size_t i = 0; i < spec.keys.size(); ++i)
      if (spec.required[i] && !seen[i])
        return error_at(v.span.begin, "missing field `" + std::string(spec.keys[i]) + "`");
    return rec;
  }
  if (v.type == Type::ARRAY) {
    for (size_t i = 0; i < spec.keys.size(); ++i) {
      if (i < v.items.size()) {
        if (auto r = spec.field(rec, i, v.items[i]); !r) return std::unexpected(r.error());
      } else if (spec.required[i]) {
        // Here `i` is the position that could not be filled. An EdgeDecl given as `["a"]` fills
        // index 0, finds nothing for the required index 1, and reports "invalid length 1, expected
        // struct EdgeDecl with 5 elements".
        return error_at(v.span.begin, "invalid length " + std::to_string(i) + ", expected " +
                                          expectation + " with " +
                                          std::to_string(spec.keys.size()) + " elements");
      }
    }
    return rec;
  }
  return invalid_type(v, expectation);
}

// ---- the records ----

constexpr std::string_view kWalkKeys[] = {"skip", "tests"};
constexpr bool kWalkRequired[] = {false, false};
// As in the other field functions, `i` is an index into the matching key array. The last key takes
// the fall-through branch, which is sound because read_record never passes an index at or beyond
// the number of keys.
Step walk_field(WalkConfig& r, size_t i, const Value& v) {
  return i == 0 ? read_strings(v, r.skip) : read_strings(v, r.tests);
}

constexpr std::string_view kEntryKeys[] = {"qnames"};
constexpr bool kEntryRequired[] = {false};
// There is a single key, so the index is ignored. Unlike read_strings this keeps the byte span of
// every name next to its text, and it appends, relying on read_record having started from a fresh
// record.
Step entry_field(EntrypointsConfig& r, size_t, const Value& v) {
  if (v.type != Type::ARRAY) return invalid_type(v, "a sequence");
  for (const auto& item : v.items) {
    if (item.type != Type::STRING) return invalid_type(item, "a string");
    r.qnames.push_back({item.text, {item.span.begin, item.span.end}});
  }
  return {};
}

constexpr std::string_view kProjectKeys[] = {"path", "label"};
constexpr bool kProjectRequired[] = {true, false};
Step project_field(ProjectDecl& r, size_t i, const Value& v) {
  return i == 0 ? read_string(v, r.path) : read_opt_string(v, r.label);
}

constexpr std::string_view kRoutePrefixKeys[] = {"scope", "prefix", "origin"};
constexpr bool kRoutePrefixRequired[] = {true, true, false};
Step route_prefix_field(RoutePrefixDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.scope);
    case 1:
      return read_string(v, r.prefix);
    default: {
      // Goes through a local, and r.origin is assigned even when the read fails; read_record then
      // returns the error and drops the record. With no `origin` key this case never runs and
      // r.origin keeps its default.
      Origin o = Origin::LLM;
      Step step = read_origin(v, o);
      r.origin = o;
      return step;
    }
  }
}

// The order is tied to the case numbers in wrapper_field: a key inserted in the middle shifts
// every later case and the flags in kWrapperRequired. It is also the element order when a wrapper
// is written as an array.
constexpr std::string_view kWrapperKeys[] = {"call",       "receiver", "kind",      "method",
                                             "method_arg", "path_arg", "topic_arg", "broker",
                                             "flavor",     "name_arg", "languages", "origin"};
constexpr bool kWrapperRequired[] = {true,  false, true,  false, false, false,
                                     false, false, false, false, false, false};
Step wrapper_field(WrapperDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.call);
    case 1:
      return read_bool(v, r.receiver);
    case 2:
      return read_string(v, r.kind);
    case 3:
      return read_opt_string(v, r.method);
    case 4:
      return read_index(v, r.method_arg);
    case 5:
      return read_index(v, r.path_arg);
    case 6:
      return read_index(v, r.topic_arg);
    case 7:
      return read_opt_string(v, r.broker);
    case 8:
      return read_opt_string(v, r.flavor);
    case 9:
      return read_index(v, r.name_arg);
    case 10:
      return read_strings(v, r.languages);
    default:
      return read_origin(v, r.origin);
  }
}

constexpr std::string_view kEdgeKeys[] = {"from", "to", "category", "note", "origin"};
constexpr bool kEdgeRequired[] = {true, true, true, false, false};
Step edge_field(EdgeDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.from);
    case 1:
      return read_string(v, r.to);
    case 2:
      return read_string(v, r.category);
    case 3:
      return read_opt_string(v, r.note);
    default:
      return read_origin(v, r.origin);
  }
}

constexpr std::string_view kConstraintKeys[] = {"id",    "kind",   "from", "to",    "categories",
                                                "scope", "anchor", "text", "origin"};
// Only `id` and `kind` are demanded at this stage. Whether a given kind also needs `from`, `to` or
// another field is not checked while reading.
constexpr bool kConstraintRequired[] = {true,  true,  false, false, false,
                                        false, false, false, false};
Step constraint_field(ConstraintDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.id);
    case 1:
      return read_string(v, r.kind);
    case 2:
      return read_opt_string(v, r.from);
    case 3:
      return read_opt_string(v, r.to);
    case 4:
      return read_strings(v, r.categories);
    case 5:
      return read_opt_string(v, r.scope);
    case 6:
      return read_opt_string(v, r.anchor);
    case 7:
      return read_opt_string(v, r.text);
    default:
      return read_origin(v, r.origin);
  }
}

// There is no `origin` key here, so writing one in a decision is refused as an unknown field.
constexpr std::string_view kDecisionKeys[] = {"id", "anchor", "scope", "title", "status", "text"};
constexpr bool kDecisionRequired[] = {true, false, false, false, false, false};
Step decision_field(DecisionDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.id);
    case 1:
      return read_opt_string(v, r.anchor);
    case 2:
      return read_opt_string(v, r.scope);
    case 3:
      return read_opt_string(v, r.title);
    case 4:
      return read_opt_string(v, r.status);
    default:
      return read_opt_string(v, r.text);
  }
}

constexpr std::string_view kNoteKeys[] = {"id", "anchor", "text", "by"};
constexpr bool kNoteRequired[] = {false, true, true, false};
Step note_field(NoteDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_opt_string(v, r.id);
    case 1:
      return read_string(v, r.anchor);
    case 2:
      return read_string(v, r.text);
    default:
      return read_opt_string(v, r.by);
  }
}

constexpr std::string_view kComponentKeys[] = {"name", "paths", "anchor", "text", "origin"};
// Required means that the key is present: `paths = []` passes this reader, and so does an empty
// `components` in a layer.
constexpr bool kComponentRequired[] = {true, true, false, false, false};
Step component_field(ComponentDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.name);
    case 1:
      return read_strings(v, r.paths);
    case 2:
      return read_opt_string(v, r.anchor);
    case 3:
      return read_opt_string(v, r.text);
    default:
      return read_origin(v, r.origin);
  }
}

constexpr std::string_view kLayerKeys[] = {"name", "components", "strict"};
constexpr bool kLayerRequired[] = {true, true, false};
Step layer_field(LayerDecl& r, size_t i, const Value& v) {
  switch (i) {
    case 0:
      return read_string(v, r.name);
    case 1:
      return read_strings(v, r.components);
    default:
      return read_bool(v, r.strict);
  }
}

// Reads an array of records, whether built from `[[edge]]` headers or written inline. A
// single-bracket `[edge]` is a table and fails with "invalid type: map, expected a sequence". The
// first bad item ends the section, with the earlier records already in `out`.
template <class T>
Step read_section(const Value& v, const RecordSpec<T>& spec, std::vector<Spanned<T>>& out) {
  if (v.type != Type::ARRAY) return invalid_type(v, "a sequence");
  for (const auto& item : v.items) {
    auto rec = read_record(item, spec);
    if (!rec) return std::unexpected(rec.error());
    // For an item opened by a header this span covers the header only, not the body below it.
    out.push_back({std::move(*rec), {item.span.begin, item.span.end}});
  }
  return {};
}

// N is deduced from both arrays, so a key list and a required list of different lengths do not
// compile. T is named by the caller and must fit the field function.
template <class T, size_t N>
constexpr RecordSpec<T> spec(std::string_view name, const std::string_view (&keys)[N],
                             const bool (&required)[N], Step (*field)(T&, size_t, const Value&)) {
  return {name, keys, required, field};
}

// Positions are the case numbers of read_root_field, with `layer` taking the default branch. A new
// section needs a new case, and if it is appended after `layer`, that default has to move as well.
constexpr std::string_view kRootKeys[] = {
    "version", "walk",       "project",  "entrypoints", "constants", "route_prefix", "wrapper",
    "edge",    "constraint", "decision", "note",        "component", "layer"};

Step read_root_field(VeskConfig& c, size_t i, const Value& v) {
  switch (i) {
    case 0:
      if (v.type != Type::INTEGER) return invalid_type(v, "u32");
      // The range is checked on the signed 64-bit value before narrowing; 4294967296 would
      // otherwise wrap to 0.
      if (v.integer < 0 || v.integer > 4294967295LL)
        return error_at(v.span.begin,
                        "invalid value: integer `" + std::to_string(v.integer) + "`, expected u32");
      c.version = static_cast<uint32_t>(v.integer);
      return {};
    case 1: {
      auto r = read_record(v, spec<WalkConfig>("WalkConfig", kWalkKeys, kWalkRequired, walk_field));
      if (!r) return std::unexpected(r.error());
      c.walk = std::move(*r);
      return {};
    }
    case 2:
      return read_section(
          v, spec<ProjectDecl>("ProjectDecl", kProjectKeys, kProjectRequired, project_field),
          c.project);
    case 3: {
      auto r = read_record(
          v, spec<EntrypointsConfig>("EntrypointsConfig", kEntryKeys, kEntryRequired, entry_field));
      if (!r) return std::unexpected(r.error());
      c.entrypoints = std::move(*r);
      return {};
    }
    case 4:
      if (v.type != Type::TABLE) return invalid_type(v, "a map");
      // Key names are free here, so no unknown-field check applies, but each value must be a
      // string. A dotted `a.b = "x"` makes `a` a table and is refused.
      for (const auto& e : v.entries) {
        if (e.value.type != Type::STRING) return invalid_type(e.value, "a string");
        c.constants[e.key] = {e.value.text, {e.value.span.begin, e.value.span.end}};
      }
      return {};
    case 5:
      return read_section(v,
                          spec<RoutePrefixDecl>("RoutePrefixDecl", kRoutePrefixKeys,
                                                kRoutePrefixRequired, route_prefix_field),
                          c.route_prefix);
    case 6:
      return read_section(
          v, spec<WrapperDecl>("WrapperDecl", kWrapperKeys, kWrapperRequired, wrapper_field),
          c.wrapper);
    case 7:
      return read_section(v, spec<EdgeDecl>("EdgeDecl", kEdgeKeys, kEdgeRequired, edge_field),
                          c.edge);
    case 8:
      return read_section(v,
                          spec<ConstraintDecl>("ConstraintDecl", kConstraintKeys,
                                               kConstraintRequired, constraint_field),
                          c.constraint);
    case 9:
      return read_section(
          v, spec<DecisionDecl>("DecisionDecl", kDecisionKeys, kDecisionRequired, decision_field),
          c.decision);
    case 10:
      return read_section(v, spec<NoteDecl>("NoteDecl", kNoteKeys, kNoteRequired, note_field),
                          c.note);
    case 11:
      return read_section(
          v,
          spec<ComponentDecl>("ComponentDecl", kComponentKeys, kComponentRequired, component_field),
          c.component);
    default:
      return read_section(v, spec<LayerDecl>("LayerDecl", kLayerKeys, kLayerRequired, layer_field),
                          c.layer);
  }
}

}  // namespace

// Reads every top-level entry even after a failure, then returns either the full config or the one
// error that comes earliest in the text. A partly filled config is never returned.
std::expected<VeskConfig, ReadError> read_config(std::string_view text) {
  auto doc = toml::read(text);
  // A syntax error leaves may_declare_rules at true, since there are no entries from which to tell
  // what the text declares.
  if (!doc) return std::unexpected(ReadError{doc.error().message, doc.error().offset});
  // Sections interleave in the text ([[edge]], [walk], [[edge]] ...), so the first failure in
  // document order is the earliest of each section's first failure.
  VeskConfig config;
  std::optional<ReadError> first;
  auto consider = [&](ReadError e) {
    // Entries are ordered by first appearance, so a later entry can hold the earlier failure. With
    // a good `[[edge]]` at 0, a bad `[walk]` at 50 and a bad `[[edge]]` at 90, edge reports 90
    // first and walk then replaces it with 50. On equal offsets the first one stays.
    if (!first || e.offset.value_or(0) < first->offset.value_or(0)) first = std::move(e);
  };
  for (const auto& e : doc->entries) {
    size_t i = 0;
    while (i < std::size(kRootKeys) && kRootKeys[i] != e.key) ++i;
    if (i == std::size(kRootKeys)) {
      consider(unknown_field(e.key_span.begin, e.key, kRootKeys).error());
      continue;
    }
    if (auto r = read_root_field(config, i, e.value); !r) consider(std::move(r.error()));
  }
  if (first) {
    // Decided over all top-level keys, not just the failing one: a mistyped value in `[walk]`
    // still yields true when the document also holds a valid `[[constraint]]`. parse_text uses the
    // flag to record the refused file among its ignored rules.
    first->may_declare_rules = false;
    for (const auto& e : doc->entries) {
      const bool known = std::find(std::begin(kRootKeys), std::end(kRootKeys), e.key) != std::end(kRootKeys);
      if (!known || e.key == "constraint" || e.key == "component" || e.key == "layer") first->may_declare_rules = true;
    }
    return std::unexpected(std::move(*first));
  }
  return config;
}

}  // namespace vesk::engine::overlay
