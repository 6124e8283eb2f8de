// OpenAPI and AsyncAPI operations listed from YAML by line scans; schemas come later from
// the document tree.
#include <map>

#include "contracts/yaml_model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// An indentation not fixed yet.
constexpr size_t kUnfixed = SIZE_MAX;

// Matched against the lowercased key, so `GET:` opens an operation too, while path-level keys such
// as `parameters` or `summary` open none.
constexpr std::string_view kYamlMethods[] = {"get",   "put",   "post",   "head",
                                              "patch", "trace", "delete", "options"};

// Rows are zero-based indexes into raw_lines, held at UINT32_MAX instead of wrapping.
uint32_t row(size_t i) { return i > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(i); }

bool top_level(std::string_view line) { return is_significant(line) && indentation(line) == 0; }

// The first significant line after `from`, or none.
std::optional<size_t> next_significant(const std::vector<std::string_view>& lines, size_t from) {
  for (size_t i = from + 1; i < lines.size(); ++i)
    if (is_significant(lines[i])) return i;
  return std::nullopt;
}

std::optional<std::string_view> url_value(std::string_view t) {
  size_t colon = t.find(':');
  if (colon == std::string_view::npos || vesk::text::trim(t.substr(0, colon)) != "url")
    return std::nullopt;
  return t.substr(colon + 1);
}

// The first top-level `servers:` or `basePath:` line in file order decides. A `servers:` block
// without a url gives an empty base and does not fall through to a later `basePath:`.
std::string yaml_base_path(const std::vector<std::string_view>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!top_level(lines[i])) continue;
    std::string_view t = vesk::text::trim(lines[i]);
    if (t == "servers:") {
      for (size_t j = i + 1; j < lines.size(); ++j) {
        if (!is_significant(lines[j])) continue;
        if (indentation(lines[j]) == 0) break;
        std::string_view s = vesk::text::trim(lines[j]);
        std::optional<std::string_view> url;
        // `- url: /v1` needs its dash removed before the key can match; a url that follows another
        // field of the item, as after `- description: x`, stands on its own line and is matched by
        // the second try.
        if (s.starts_with("- ")) url = url_value(s.substr(2));
        if (!url) url = url_value(s);
        if (url) return base_path_of(*url);
      }
      return {};
    }
    if (t.starts_with("basePath:")) return base_path_of(t.substr(9));
  }
  return {};
}

std::string lower(std::string_view s) { return vesk::text::ascii_lowered(s); }
std::string upper(std::string_view s) { return vesk::text::ascii_uppered(s); }

bool is_empty_address(std::string_view v) { return v.empty() || v == "~" || v == "null"; }

}  // namespace

// One pass driven by indentation: P is that of the path keys, MI that of the open method key. With
// `/users:` at 2, `get:` at 4 and `operationId: list` at 6, the lines set `current`, push a GET
// and then fill in its id. A return to indentation 0 ends the block.
std::vector<OpenApiOperation> scan_openapi_yaml(std::string_view content, uint64_t& left_out) {
  std::vector<OpenApiOperation> ops;
  auto lines = raw_lines(content);
  std::optional<size_t> paths;
  // Only a bare `paths:` line matches; with a value on the same line there is no block to scan and
  // the result is empty.
  for (size_t i = 0; i < lines.size() && !paths; ++i)
    if (top_level(lines[i]) && vesk::text::trim(lines[i]) == "paths:") paths = i;
  if (!paths) return ops;
  auto first = next_significant(lines, *paths);
  if (!first || indentation(lines[*first]) == 0) return ops;
  size_t P = indentation(lines[*first]);
  std::string base = yaml_base_path(lines);
  std::optional<std::string> current;
  bool in_op = false;
  size_t MI = 0;
  for (size_t i = *first; i < lines.size(); ++i) {
    if (!is_significant(lines[i])) continue;
    size_t N = indentation(lines[i]);
    if (N == 0) break;
    // Must run before the line is classified: a sibling `post:` at the same indentation first
    // closes the open `get:` and is then read as a method itself.
    if (in_op && N <= MI) in_op = false;
    std::string_view t = vesk::text::trim(lines[i]);
    size_t colon = t.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view K = trim_unquote(t.substr(0, colon));
    if (N == P) {
      // A key at path level that does not start with a slash, such as an `x-` extension, clears
      // `current`, so methods nested under it are not credited to the previous path.
      current = !K.empty() && K[0] == '/' ? std::optional<std::string>(K) : std::nullopt;
    } else if (N < P) {
      continue;
    } else if (in_op) {
      std::string_view id = value_after_colon(lines[i]);
      // Once an operation has been left out, ops.back() is the last kept one and not the one being
      // read, so ids are no longer written; otherwise a dropped operation's id would replace a
      // kept one's.
      if (K == "operationId" && !id.empty() && left_out == 0) ops.back().operation_id = std::string(id);
    } else if (current && !K.empty()) {
      std::string low = lower(K);
      bool method = false;
      for (auto m : kYamlMethods) method = method || low == m;
      if (!method) continue;
      in_op = true;
      // A dropped operation still sets in_op and MI, so keys nested inside it that happen to be
      // called `get` or `delete` are not counted as further operations.
      if (ops.size() >= kMaxOperations) {
        ++left_out;
        MI = N;
        continue;
      }
      ops.push_back({upper(K), join_base_path(base, *current), *current, std::nullopt, row(i)});
      MI = N;
    }
  }
  return ops;
}

// The major version picks the layout: `3.0.0` is cut at the first point to `3` and reads the
// `operations` block; anything else, a missing version included, is read as publish and subscribe
// keys under `channels`.
std::vector<AsyncApiOperation> scan_asyncapi_yaml(std::string_view content) {
  std::vector<AsyncApiOperation> ops;
  auto lines = raw_lines(content);
  bool v3 = false;
  for (auto line : lines) {
    if (!top_level(line)) continue;
    auto kv = split_key_value(line);
    if (kv && kv->first == "asyncapi" && is_version_value(kv->second)) {
      std::string_view v = value_after_colon(line);
      v3 = v.substr(0, v.find('.')) == "3";
      break;
    }
  }
  if (!v3) {
    auto L = find_top_level_key(lines, "channels");
    auto first = L ? next_significant(lines, *L) : std::nullopt;
    if (!first || indentation(lines[*first]) == 0) return ops;
    size_t C = indentation(lines[*first]);
    std::optional<std::string> channel;
    // The first line below a channel fixes op_ind and the first line below an operation fixes
    // body_ind; lines at another indentation are ignored at that level. With a channel at 2 and
    // `publish:` at 4, only lines at 4 can open an operation there.
    size_t op_ind = kUnfixed, body_ind = kUnfixed;
    bool open = false;
    size_t OL = 0;
    for (size_t i = *first; i < lines.size(); ++i) {
      if (!is_significant(lines[i])) continue;
      size_t N = indentation(lines[i]);
      if (N == 0) break;
      if (open && N <= OL) open = false;
      if (N < C) continue;
      if (N == C) {
        auto kv = split_key_value(lines[i]);
        channel = kv && !kv->first.empty() ? std::optional<std::string>(kv->first) : std::nullopt;
        // Forgotten at each channel, because sibling channels may indent their bodies differently.
        op_ind = kUnfixed;
        continue;
      }
      if (!open) {
        if (!channel || (op_ind != kUnfixed && op_ind != N)) continue;
        op_ind = N;
        auto kv = split_key_value(lines[i]);
        // Only a key with nothing after it opens an operation, since its body is then read from
        // the deeper lines.
        if (kv && (kv->first == "publish" || kv->first == "subscribe") && kv->second.empty()) {
          if (ops.size() >= kMaxOperations) break;
          ops.push_back({*channel, std::nullopt, std::string(asyncapi2_side(kv->first)), row(i),
                         std::string(kv->first)});
          open = true;
          OL = N;
          body_ind = kUnfixed;
        }
        continue;
      }
      if (body_ind == kUnfixed) body_ind = N;
      if (body_ind != N) continue;
      auto kv = split_key_value(lines[i]);
      std::string_view id = value_after_colon(lines[i]);
      // The first non-empty id at body level wins; one nested deeper, say inside `message:`, was
      // already passed over by the body_ind check.
      if (kv && kv->first == "operationId" && !ops.back().operation_id && !id.empty())
        ops.back().operation_id = std::string(id);
    }
    dedup_async_operations(ops);
    return ops;
  }
  auto P = find_top_level_key(lines, "operations");
  auto first = P ? next_significant(lines, *P) : std::nullopt;
  if (!first || indentation(lines[*first]) == 0) return ops;
  size_t OI = indentation(lines[*first]);
  // Channel table: channel key -> address (none when empty, "~" or "null"); first wins.
  std::vector<std::pair<std::string, std::optional<std::string>>> table;
  if (auto CL = find_top_level_key(lines, "channels")) {
    auto cfirst = next_significant(lines, *CL);
    if (cfirst && indentation(lines[*cfirst]) > 0) {
      size_t C = indentation(lines[*cfirst]);
      std::optional<std::string> ch;
      size_t field = kUnfixed;
      for (size_t i = *cfirst; i < lines.size(); ++i) {
        if (!is_significant(lines[i])) continue;
        size_t N = indentation(lines[i]);
        if (N == 0) break;
        if (N < C) continue;
        auto kv = split_key_value(lines[i]);
        if (N == C) {
          // A channel without an address line gets no table row, which differs from a row holding
          // no address: `finish` keeps the key as the channel in the first case and drops the
          // operation in the second.
          ch = kv ? std::optional<std::string>(kv->first) : std::nullopt;
          field = kUnfixed;
          continue;
        }
        if (!ch || (field != kUnfixed && field != N)) continue;
        field = N;
        if (kv && kv->first == "address") {
          std::string_view a = value_after_colon(lines[i]);
          table.emplace_back(*ch, is_empty_address(a) ? std::nullopt : std::optional<std::string>(a));
        }
      }
    }
  }
  // The operation being read. `channel` and `action` may come in either order, so it is emitted
  // only when the next operation starts or the block ends. `awaiting` means a bare `channel:` was
  // seen at indentation CL and its `$ref` is expected on deeper lines.
  struct Pending {
    std::string key;
    uint32_t line = 0;
    std::optional<std::string> channel, action;
    size_t field = kUnfixed;
    bool awaiting = false;
    size_t CL = 0;
  };
  std::optional<Pending> pending;
  // Emits the pending operation if it has both action and channel. A reference to `signup` whose
  // table row says `user/signup` is recorded under `user/signup`; the first matching row decides.
  auto finish = [&] {
    if (!pending || !pending->action || !pending->channel) return;
    std::string channel = *pending->channel;
    for (const auto& [k, addr] : table)
      if (k == channel) {
        if (!addr) return;
        channel = *addr;
        break;
      }
    if (ops.size() >= kMaxOperations) return;
    ops.push_back({channel, pending->key, *pending->action, pending->line});
  };
  for (size_t i = *first; i < lines.size(); ++i) {
    if (!is_significant(lines[i])) continue;
    size_t N = indentation(lines[i]);
    if (N == 0) break;
    // Runs before the field checks so that an `action:` following the nested `$ref` is read as a
    // field instead of being swallowed by the awaiting branch.
    if (pending && pending->awaiting && N <= pending->CL) pending->awaiting = false;
    if (N < OI) continue;
    auto kv = split_key_value(lines[i]);
    if (N == OI) {
      finish();
      pending.reset();
      if (kv) {
        Pending p;
        p.key = std::string(kv->first);
        p.line = row(i);
        pending = std::move(p);
      }
      continue;
    }
    if (!pending || !kv) continue;
    if (pending->awaiting) {
      if (N > pending->CL && kv->first == "$ref" && !pending->channel) {
        auto name = channel_ref_name(kv->second);
        if (name) pending->channel = *name;
      }
      continue;
    }
    if (pending->field != kUnfixed && pending->field != N) continue;
    pending->field = N;
    if (kv->first == "channel") {
      if (!kv->second.empty()) {
        auto target = flow_ref_target(kv->second);
        auto name = target ? channel_ref_name(*target) : std::nullopt;
        // A one-line value that yields no channel name leaves the channel unset, and `finish` then
        // drops the operation.
        pending->channel = name;
      } else {
        pending->awaiting = true;
        pending->CL = N;
      }
    } else if (kv->first == "action") {
      std::string_view a = value_after_colon(lines[i]);
      // Maps the version 3 verbs to the version 2 words. Any other value clears the action, so the
      // operation is not emitted.
      pending->action = a == "send"      ? std::optional<std::string>("publish")
                        : a == "receive" ? std::optional<std::string>("subscribe")
                                         : std::nullopt;
    }
  }
  // The last operation has no following sibling to trigger its emission.
  finish();
  dedup_async_operations(ops);
  return ops;
}

}  // namespace vesk::parsers::code::extractors::contracts
