// Configuration facts in YAML files, by four independent line passes that each react only to
// their own shapes: container env blocks and secret references (Kubernetes), compose
// environment blocks, Secret manifests, and top-level flags lists (Flipt). Secrets are kept as
// references (provider k8s and the secret's name); no secret value is read.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::config {
namespace {

struct Line {
  std::string_view t;  // trimmed
  size_t indent = 0;   // bytes of leading white space
};

Line line_of(std::string_view raw) {
  std::string_view start = vesk::text::trim_start(raw);
  return {vesk::text::trim_end(start), raw.size() - start.size()};
}

// Every single and double quote removed from both ends.
std::string_view unquote(std::string_view s) {
  auto q = [](char c) { return c == '\'' || c == '"'; };
  while (!s.empty() && q(s.front())) s.remove_prefix(1);
  while (!s.empty() && q(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view after(std::string_view s, std::string_view prefix) {
  return unquote(vesk::text::trim(s.substr(prefix.size())));
}

ConfigEntry entry(std::string_view key, std::optional<std::string> value, std::string_view source, ConfigKind kind,
                  bool defines) {
  return {std::string(key), std::move(value), std::string(source), kind, defines, false};
}

enum class RefMode : uint8_t { none, secret, other };
struct RefKey {
  std::string_view text;
  bool secret;
};
constexpr RefKey kRefKeys[] = {{"secretKeyRef:", true},    {"secretRef:", true},  {"configMapKeyRef:", false},
                               {"configMapRef:", false},   {"fieldRef:", false},  {"resourceFieldRef:", false}};

// Comment and blank lines belong to no block: they never end one.
bool no_content(std::string_view t) { return t.empty() || t.starts_with('#'); }

// A block opened by a key at `indent` (the key's own column, past a list dash) holds the lines
// deeper than the key, and list items whose dash stands at the key's column.
bool inside_block(std::string_view t, size_t i, size_t indent) {
  return i > indent || (i == indent && t.starts_with('-'));
}

// Pass 1: variables of container env blocks (list or mapping form), and secret references
// anywhere.
void container_env(std::string_view text, std::vector<ConfigEntry>& vars, std::vector<ConfigEntry>& refs) {
  bool in_env = false;
  size_t env_indent = 0, cur_indent = 0, ref_indent = 0;
  std::optional<size_t> map_indent;  // the mapping form's key column
  bool cur = false, first = false;
  RefMode mode = RefMode::none;
  for_each_line(text, [&](std::string_view raw) {
    auto [t, i] = line_of(raw);
    if (no_content(t)) return;
    std::string_view k = t;
    size_t ki = i;
    if (t.size() >= 2 && t.starts_with("- ")) k = t.substr(2), ki = i + 2;
    if (k.starts_with("env:") && k.ends_with(':')) {
      in_env = true, env_indent = ki, cur = false, first = true, map_indent.reset(), mode = RefMode::none;
      return;
    }
    if (in_env && !inside_block(t, i, env_indent)) in_env = false, cur = false;
    if (mode != RefMode::none) {
      if (ki <= ref_indent) {
        mode = RefMode::none;
      } else {
        if (mode == RefMode::secret && k.starts_with("name:"))
          refs.push_back(entry(after(k, "name:"), std::nullopt, "k8s", ConfigKind::secret, false));
        return;
      }
    }
    for (const auto& ref : kRefKeys) {
      if (!k.starts_with(ref.text)) continue;
      std::string_view r = vesk::text::trim(k.substr(ref.text.size()));
      if (r.empty()) {
        mode = ref.secret ? RefMode::secret : RefMode::other, ref_indent = ki;
      } else if (ref.secret && r.size() >= 2 && r.front() == '{' && r.back() == '}') {
        std::string_view inner = r.substr(1, r.size() - 2);
        for (size_t start = 0;;) {
          size_t comma = inner.find(',', start);
          std::string_view part = vesk::text::trim(inner.substr(start, comma == inner.npos ? inner.npos : comma - start));
          if (part.starts_with("name:")) {
            refs.push_back(entry(after(part, "name:"), std::nullopt, "k8s", ConfigKind::secret, false));
            break;
          }
          if (comma == inner.npos) break;
          start = comma + 1;
        }
      }
      return;
    }
    if (!in_env) return;
    if (first) {
      first = false;
      if (!t.starts_with('-')) map_indent = i;
    }
    if (map_indent) {
      // Mapping form: `NAME: value` at the block's key column.
      size_t colon = t.find(':');
      if (i != *map_indent || colon == t.npos) return;
      std::string_view key = unquote(vesk::text::trim(t.substr(0, colon)));
      // A variable has a name of identifier bytes and a value on its line; a key over a nested
      // mapping (`open:` of a Helm values file) is none.
      bool name = !key.empty() && !(key[0] >= '0' && key[0] <= '9') &&
                  std::all_of(key.begin(), key.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                  });
      if (name && !vesk::text::trim(t.substr(colon + 1)).empty())
        vars.push_back(entry(key, clean_value(t.substr(colon + 1)), "k8s", ConfigKind::env, true));
      return;
    }
    if (k.size() <= 4) return;
    if (k.starts_with("name:")) {
      std::string_view name = after(k, "name:");
      if (name.empty()) return;
      vars.push_back(entry(name, std::nullopt, "k8s", ConfigKind::env, true));
      cur = true, cur_indent = ki;
    } else if (k.starts_with("value:") && cur && i == cur_indent && !vars.back().value) {
      vars.back().value = clean_value(k.substr(6));
    }
  });
}

// Pass 2: compose environment blocks, in list or mapping form.
void compose_env(std::string_view text, std::vector<ConfigEntry>& vars) {
  bool in_block = false, list = false;
  size_t block_indent = 0;
  for_each_line(text, [&](std::string_view raw) {
    auto [t, i] = line_of(raw);
    if (t == "environment:") {
      in_block = true, block_indent = i, list = false;
      return;
    }
    if (!in_block || no_content(t)) return;
    if (!inside_block(t, i, block_indent)) {
      in_block = false;
      return;
    }
    std::string_view key;
    std::optional<std::string> value;
    if (t.starts_with("- ")) {
      list = true;
      std::string_view item = t.substr(2);
      size_t eq = item.find('=');
      key = vesk::text::trim(item.substr(0, eq));
      if (eq != item.npos) value = clean_value(item.substr(eq + 1));
    } else {
      size_t colon = t.find(':');
      if (list || colon == t.npos) return;
      key = vesk::text::trim(t.substr(0, colon));
      value = clean_value(t.substr(colon + 1));
    }
    if (!key.empty()) vars.push_back(entry(key, std::move(value), "compose", ConfigKind::env, true));
  });
}

// Pass 3: Secret and SealedSecret manifests, one per document.
void secret_manifests(std::string_view text, std::vector<ConfigEntry>& out) {
  auto document = [&](std::string_view doc) {
    bool secret = false, meta = false;
    std::optional<size_t> child;
    std::optional<std::string_view> name;
    for_each_line(doc, [&](std::string_view raw) {
      auto [t, i] = line_of(raw);
      if (t.empty() || t.starts_with('#')) return;
      if (i == 0) {
        meta = t == "metadata:";
        if (t.size() > 4 && t.starts_with("kind:")) {
          std::string_view kind = after(t, "kind:");
          secret = kind == "Secret" || kind == "SealedSecret";
        }
        return;
      }
      if (!meta || name) return;
      if (!child) child = i;
      if (i == *child && t.starts_with("name:")) name = after(t, "name:");
    });
    if (secret && name) out.push_back(entry(*name, std::nullopt, "k8s", ConfigKind::secret, true));
  };
  for (size_t start = 0;;) {
    size_t sep = text.find("\n---", start);
    document(text.substr(start, sep == text.npos ? text.npos : sep - start));
    if (sep == text.npos) break;
    start = sep + 4;
  }
}

// Pass 4: the keys of the items of a top-level flags list.
void flag_definitions(std::string_view text, std::vector<ConfigEntry>& out) {
  bool in_flags = false, in_item = false;
  std::optional<size_t> item_indent;
  size_t field = 0;
  for_each_line(text, [&](std::string_view raw) {
    auto [t, i] = line_of(raw);
    if (t.empty() || t.starts_with('#')) return;
    if (i == 0 && !t.starts_with('-')) {
      in_flags = t == "flags:", item_indent.reset(), in_item = false;
      return;
    }
    if (!in_flags) return;
    if (t.starts_with('-')) {
      if (item_indent && *item_indent != i) return;
      std::string_view rest = vesk::text::trim_start(t.substr(1));
      item_indent = i, field = i + 1 + (t.size() - 1 - rest.size()), in_item = true;
      if (rest.starts_with("key:")) out.push_back(entry(after(rest, "key:"), std::nullopt, "flipt", ConfigKind::flag, true));
    } else if (in_item && i == field && t.starts_with("key:")) {
      out.push_back(entry(after(t, "key:"), std::nullopt, "flipt", ConfigKind::flag, true));
    }
  });
}

}  // namespace

ConfigExtraction extract_yaml(std::string_view text, graph::NodeId file, graph::RepoId repo) {
  std::vector<ConfigEntry> k8s_vars, compose_vars, refs, manifests, flags;
  container_env(text, k8s_vars, refs);
  compose_env(text, compose_vars);
  secret_manifests(text, manifests);
  flag_definitions(text, flags);
  std::vector<ConfigEntry> all = std::move(k8s_vars);
  for (auto* group : {&compose_vars, &refs, &manifests, &flags})
    for (auto& e : *group) all.push_back(std::move(e));
  ConfigExtraction out = emit_config_keys(std::move(all), file, repo);
  const ConfigExtraction* one[] = {&out};
  if (auto line = secrets_flags::report(one, "yaml")) out.lines.push_back(std::move(*line));
  return out;
}

}  // namespace vesk::parsers::code::extractors::config
