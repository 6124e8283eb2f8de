// The operations of JSON OpenAPI and AsyncAPI documents, listed from the plain tree with the
// line of each key. All keys of one object are located in one forward pass over the text, so
// a document of thousands of paths is read about once.
#include <algorithm>
#include <unordered_map>

#include "contracts/contract_model.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

using Accept = bool (*)(const std::string& key, const PlainValue& value, std::string& word);

// Lists the operations of OpenAPI and AsyncAPI documents by pairing the parsed tree with the raw
// text: the tree supplies members and values, the text supplies their offsets. A rule function
// picks the members of an object that matter, and the locating pass then finds them. Outer objects
// are located first, because their offset and end bound the search for the members inside them.
// The finished list goes to an emitter together with a second, schema-capable reading of the text,
// which is made only when there are operations to describe.
constexpr std::string_view kMethods[] = {"get", "put", "post", "delete",
                                          "patch", "head", "options", "trace"};

bool path_rule(const std::string& k, const PlainValue& v, std::string&) {
  return !k.empty() && k[0] == '/' && v.is_object();
}
// Case is ignored and the lower-case form is left in word, so "GET" and "get" both give "get". The
// value may be of any type.
bool method_rule(const std::string& k, const PlainValue&, std::string& word) {
  std::string low = k;
  for (char& c : low) c = vesk::text::ascii_lower(c);
  for (auto m : kMethods)
    if (low == m) {
      word = low;
      return true;
    }
  return false;
}
bool object_rule(const std::string&, const PlainValue& v, std::string&) { return v.is_object(); }
bool channel_rule(const std::string& k, const PlainValue& v, std::string&) {
  return !k.empty() && v.is_object();
}
// Unlike HTTP methods, the two actions must match exactly, and their value must be an object.
bool action_rule(const std::string& k, const PlainValue& v, std::string& word) {
  if ((k != "publish" && k != "subscribe") || !v.is_object()) return false;
  word = k;
  return true;
}

bool colon_follows(std::string_view t, size_t i) {
  i = skip_white_space(t, i);
  return i < t.size() && t[i] == ':';
}

// Every member the rule accepts, located in [from, to) and ordered by position. The inner
// objects (methods of a path, actions of a channel) are searched up to their owner's end
// only, so a key the text spells with other escapes costs one owner's span, not the rest of
// the document for every owner.
std::vector<LocatedEntry> locate(std::string_view text, const PlainValue& obj, size_t from,
                                 Accept rule, size_t to = std::string_view::npos) {
  std::vector<LocatedEntry> entries;
  std::unordered_map<std::string, size_t> wanted;  // needle -> entry
  for (const auto& [k, v] : obj.members) {
    LocatedEntry e;
    if (!rule(k, v, e.word)) continue;
    e.key = k;
    e.value = &v;
    // Stored quoted and escaped so it can be compared directly with a raw slice of the text. If a
    // key occurs twice, the map keeps the first entry and the later one stays unfound.
    wanted.emplace(vesk::json::quote(k), entries.size());
    entries.push_back(std::move(e));
  }
  // Counts the keys still to find, which lets the scan stop at the last one.
  size_t left = wanted.size();
  // The window starts at offset 0 and is cut only at the end, so positions in it are also
  // positions in the text.
  std::string_view window = text.substr(0, std::min(to, text.size()));
  // A start at the end of the text, which callers pass when the owner was not found, leaves every
  // entry unfound rather than matching keys elsewhere.
  if (from <= window.size() && is_char_boundary(text, from)) {
    for (size_t p = window.find('"', from); left && p != std::string_view::npos;
         p = window.find('"', p + 1)) {
      size_t q = p + 1;
      while (q < window.size() && window[q] != '"') q += window[q] == '\\' ? 2 : 1;
      // The step of two over an escape may jump past the end, hence the comparison with >=. An
      // unclosed string ends the scan.
      if (q >= window.size()) break;
      auto it = wanted.find(std::string(text.substr(p, q - p + 1)));
      if (it == wanted.end() || !colon_follows(text, q + 1)) continue;
      auto& e = entries[it->second];
      // Only the first occurrence sets the offset, and left drops once for each entry.
      if (!e.found) e.found = true, e.offset = p, --left;
    }
  }
  // Must follow the scan, since the map holds indexes into the unsorted list. Found entries come
  // first by offset and the rest by key, which keeps the order stable between runs.
  std::sort(entries.begin(), entries.end(), [](const LocatedEntry& a, const LocatedEntry& b) {
    if (a.found != b.found) return a.found;
    if (a.found && a.offset != b.offset) return a.offset < b.offset;
    return a.key < b.key;
  });
  // An entry ends where the next found one begins. With keys at 100 and 400 in a text of 900
  // bytes, the ends are 400 and 900; unfound entries also get the text's size.
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i].end = i + 1 < entries.size() && entries[i + 1].found ? entries[i + 1].offset
                                                                    : text.size();
  return entries;
}

// Falls back to offset 0, so a key that cannot be located means searching from the start of the
// text.
size_t key_offset(std::string_view text, std::string_view key) {
  return find_json_key(text, 0, text.size(), key).value_or(0);
}

const PlainValue* string_member(const PlainValue& v, std::string_view key) {
  const PlainValue* m = get(v, key);
  return m && m->is_string() ? m : nullptr;
}

std::optional<std::string> non_empty_string(const PlainValue& v, std::string_view key) {
  const PlainValue* m = string_member(v, key);
  if (!m || m->text.empty()) return std::nullopt;
  return m->text;
}

// Prefers the inner key's own line, then the line of the owner, then 0. An inner key at or past
// the owner's end is not taken as its own.
uint32_t inner_line(const std::vector<size_t>& lines, const LocatedEntry& outer,
                    const LocatedEntry& inner) {
  if (inner.found && inner.offset < outer.end) return line_of(lines, inner.offset);
  if (outer.found) return line_of(lines, outer.offset);
  return 0;
}

std::optional<DocValue> second_reading(std::string_view text) {
  return doc_json::read_doc_value_json(drop_bom(text));
}

}  // namespace

// Exactly one slash joins the parts and runs of slashes shrink to one: "/api/" and "//users" give
// "/api/users", "v1" and "/users" give "/v1/users", and two empty parts give "/".
std::string join_base_path(std::string_view base, std::string_view key) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string t(base);
  if (!key.starts_with('/')) t += '/';
  t += key;
  std::string out;
  for (char c : t)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
  return out;
}

std::optional<std::string> channel_ref_name(std::string_view text) {
  std::string_view t = vesk::text::trim(text);
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
    t = t.substr(1, t.size() - 2);
  constexpr std::string_view kPrefix = "#/channels/";
  if (!t.starts_with(kPrefix) || t.size() == kPrefix.size()) return std::nullopt;
  std::string_view rest = t.substr(kPrefix.size());
  // Tested before unescaping, because a raw slash points deeper than a channel while an escaped
  // one is part of its name: "#/channels/user~1signup" gives "user/signup".
  if (rest.find('/') != std::string_view::npos) return std::nullopt;
  return unescape_pointer_tildes(rest);
}

// Keeps the first operation for each pair of action and channel, in list order, and then cuts the
// list to the limit. The pair is copied into the set before the operation is moved away.
void dedup_async_operations(std::vector<AsyncApiOperation>& ops) {
  std::vector<AsyncApiOperation> kept;
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& op : ops)
    if (seen.emplace(op.action, op.channel).second) kept.push_back(std::move(op));
  if (kept.size() > kMaxOperations) kept.resize(kMaxOperations);
  ops = std::move(kept);
}

void list_openapi_json(std::string_view text, const PlainValue& root,
                       const std::vector<size_t>& lines, ContractExtraction& out,
                       std::string_view path, graph::NodeId file, graph::RepoId repo) {
  std::vector<OpenApiOperation> ops;
  const PlainValue* paths = get(root, "paths");
  if ((get(root, "openapi") || get(root, "swagger")) && paths && paths->is_object()) {
    std::string base;
    const PlainValue* servers = get(root, "servers");
    const PlainValue* url = servers && servers->is_array() && !servers->items.empty()
                                ? string_member(servers->items[0], "url")
                                : nullptr;
    // The first server's url takes precedence; basePath is read only when there is no such string,
    // not when the url yields an empty base.
    if (url) base = base_path_of(url->text);
    else if (const PlainValue* bp = string_member(root, "basePath")) base = base_path_of(bp->text);
    auto path_entries = locate(text, *paths, key_offset(text, "paths"), path_rule);
    for (const auto& pe : path_entries) {
      // The search stops at this path's end, so a method key of the next path is not credited to
      // this one.
      auto methods = locate(text, *pe.value, pe.found ? pe.offset : text.size(), method_rule, pe.end);
      for (const auto& me : methods) {
        if (ops.size() >= kMaxOperations) {
          // Past the limit the loop goes on only to count what was dropped.
          ++out.ops_left_out;
          continue;
        }
        OpenApiOperation op;
        op.method = me.word;
        for (char& c : op.method) c = vesk::text::ascii_upper(c);
        op.path = join_base_path(base, pe.key);
        // The key is kept as written because the emitter looks the path item up by it; the joined
        // path would not match the tree.
        op.raw_path = pe.key;
        op.operation_id = non_empty_string(*me.value, "operationId");
        op.line = inner_line(lines, pe, me);
        ops.push_back(std::move(op));
      }
    }
  }
  std::optional<DocValue> tree;
  if (!ops.empty()) tree = second_reading(text);
  emit_openapi_operations(out, std::move(ops), tree ? &*tree : nullptr, path, file, repo);
}

void list_asyncapi_json(std::string_view text, const PlainValue& root,
                        const std::vector<size_t>& lines, ContractExtraction& out,
                        std::string_view path, graph::NodeId file, graph::RepoId repo) {
  std::vector<AsyncApiOperation> ops;
  const PlainValue* version = string_member(root, "asyncapi");
  const PlainValue* channels = get(root, "channels");
  if (channels && !channels->is_object()) channels = nullptr;
  // Compares the part before the first dot, so "2.6.0" gives "2". Any string version other than 3
  // is read in the version 2 layout, and a version that is not a string yields no operations.
  if (version && version->text.substr(0, version->text.find('.')) != "3") {
    if (channels) {
      auto entries = locate(text, *channels, key_offset(text, "channels"), channel_rule);
      for (const auto& ce : entries)
        for (const auto& ae :
             locate(text, *ce.value, ce.found ? ce.offset : text.size(), action_rule, ce.end))
          ops.push_back({ce.key, non_empty_string(*ae.value, "operationId"), std::string(asyncapi2_side(ae.word)),
                         inner_line(lines, ce, ae), ae.word});
    }
  } else if (version) {
    const PlainValue* operations = get(root, "operations");
    if (operations && operations->is_object()) {
      for (const auto& oe :
           locate(text, *operations, key_offset(text, "operations"), object_rule)) {
        const PlainValue* action = string_member(*oe.value, "action");
        if (!action || (action->text != "send" && action->text != "receive")) continue;
        const PlainValue* ch = get(*oe.value, "channel");
        const PlainValue* ref = ch ? string_member(*ch, "$ref") : nullptr;
        auto name = ref ? channel_ref_name(ref->text) : std::nullopt;
        // The channel must be a direct reference into "#/channels/"; operations without one are
        // skipped.
        if (!name) continue;
        std::string channel = *name;
        if (const PlainValue* item = channels ? get(*channels, *name) : nullptr) {
          // A non-empty address replaces the channel's key as its name. An empty or null address
          // drops the operation, while a missing one leaves the key in use.
          if (const PlainValue* addr = get(*item, "address")) {
            if (addr->is_string() && !addr->text.empty()) channel = addr->text;
            else if (addr->is_string() || addr->type == PlainValue::Type::Null) continue;
          }
        }
        // Version 3 already states the application's side, so send becomes publish and receive
        // becomes subscribe without the swap used for version 2. The operation's key serves as its
        // id.
        ops.push_back({std::move(channel), oe.key,
                       action->text == "send" ? "publish" : "subscribe",
                       oe.found ? line_of(lines, oe.offset) : 0});
      }
    }
  }
  dedup_async_operations(ops);
  // The emitter gets a pointer into this tree, so it must stay alive until that call returns.
  std::optional<DocValue> tree;
  if (!ops.empty()) tree = second_reading(text);
  emit_asyncapi_operations(out, std::move(ops), tree ? &*tree : nullptr, path, file, repo);
}

}  // namespace vesk::parsers::code::extractors::contracts
