// Reading declared rule entries of CONSTRAINT cells into DeclaredRule records.
#include "vesk/parsers/code/rule_entry.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {
namespace {

using nlohmann::json;

// The pointer refers into `obj` and is good only while `obj` lives unchanged. A value that is no
// object yields nullptr just as a missing key does, while a key holding JSON null yields a
// non-null pointer.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Optional fields go through this test, so leaving a key out and writing null mean the same.
// Required fields test the type directly, and null fails there.
bool absent(const json* v) { return v == nullptr || v->is_null(); }

std::string not_a_string(std::string_view key) {
  return fmt::format("`{}` must be a string", key);
}

// A JSON integer in [0, 2^32). Numbers written with a fraction or exponent (2.5, 3.0) are
// floats to the reader and fail, so a rank is always written as a plain integer.
std::optional<uint32_t> read_rank(const json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  // The JSON library keeps signed and unsigned integers apart and `is_number_integer` accepts
  // both, so each is range-checked in its own type before narrowing: 4294967295 passes, 4294967296
  // fails instead of wrapping to 0.
  if (v->is_number_unsigned()) {
    uint64_t n = v->get<uint64_t>();
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(n);
  }
  int64_t n = v->get<int64_t>();
  if (n < 0 || n > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// Kind names match exactly, case included. An unknown kind and a known kind with a bad field both
// give nullopt, so the caller cannot tell them apart.
std::optional<RuleKind> read_kind(const json& e, std::string_view kind) {
  if (kind == "forbid_edge" || kind == "allow") {
    auto from = entry_text(e, "from");
    auto to = entry_text(e, "to");
    if (!from || !to) return std::nullopt;
    if (kind == "allow") return RuleAllow{std::move(*from), std::move(*to)};
    return RuleForbidEdge{std::move(*from), std::move(*to)};
  }
  if (kind == "no_cycle") {
    const json* scope = member(e, "scope");
    // Without a scope the rule keeps its default one. A given scope is stored as written, neither
    // trimmed nor checked for being blank, unlike the fields read by `entry_text`.
    if (absent(scope)) return RuleNoCycle{};
    if (!scope->is_string()) return std::nullopt;
    return RuleNoCycle{scope->get<std::string>()};
  }
  if (kind == "invariant") {
    auto text = entry_text(e, "text");
    if (!text) return std::nullopt;
    return RuleInvariant{std::move(*text)};
  }
  if (kind == "component") {
    auto name = entry_text(e, "name");
    auto paths = entry_string_list(e, "paths");
    if (!name || !paths) return std::nullopt;
    return RuleComponent{std::move(*name), std::move(*paths)};
  }
  if (kind == "layer") {
    auto name = entry_text(e, "name");
    if (!name) return std::nullopt;
    auto rank = read_rank(member(e, "rank"));
    if (!rank) return std::nullopt;
    auto components = entry_string_list(e, "components");
    if (!components) return std::nullopt;
    const json* strict = member(e, "strict");
    bool is_strict = false;
    // Left out or null means not strict; any other non-boolean, such as the string "true", rejects
    // the whole layer.
    if (!absent(strict)) {
      if (!strict->is_boolean()) return std::nullopt;
      is_strict = strict->get<bool>();
    }
    return RuleLayer{std::move(*name), std::move(*components), *rank, is_strict};
  }
  return std::nullopt;
}

}  // namespace

// Reads a required text: "  core " gives "core", and a blank string counts as missing.
std::optional<std::string> entry_text(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string_view t = trim_ws(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  // The trimmed view points into the JSON value's own string, so the result has to be a copy.
  return std::string(t);
}

// Keeps three outcomes apart: an empty optional for a missing or null key, the untrimmed string,
// or an error message for any other type.
std::expected<std::optional<std::string>, std::string> entry_str(const json& obj,
                                                                 std::string_view key) {
  const json* v = member(obj, key);
  if (absent(v)) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(not_a_string(key));
  return std::optional<std::string>(v->get<std::string>());
}

// All or nothing: one non-string or blank element, as in ["a", " "], discards the list, and an
// empty array is refused too.
std::optional<std::vector<std::string>> entry_string_list(const json& obj,
                                                          std::string_view key) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_array() || v->empty()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const json& el : *v) {
    if (!el.is_string()) return std::nullopt;
    std::string_view t = trim_ws(el.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    out.emplace_back(t);
  }
  return out;
}

// A blank string is false, like a missing key; only a wrong type is an error.
std::expected<bool, std::string> entry_has_text(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  if (absent(v)) return false;
  if (!v->is_string()) return std::unexpected(not_a_string(key));
  return !trim_ws(v->get_ref<const std::string&>()).empty();
}

// An entry is read whole or not at all: a bad kind, category, id, source or decl gives nullopt.
std::optional<DeclaredRule> rule_from_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const json* kind_v = member(entry, "kind");
  if (kind_v == nullptr || !kind_v->is_string()) return std::nullopt;
  auto kind = read_kind(entry, kind_v->get_ref<const std::string&>());
  if (!kind) return std::nullopt;

  std::vector<std::string> categories;
  const json* cats = member(entry, "categories");
  if (!absent(cats)) {
    if (!cats->is_array()) return std::nullopt;
    for (const json& c : *cats) {
      if (!c.is_string()) return std::nullopt;
      categories.push_back(c.get<std::string>());
    }
  }
  auto id = entry_text(entry, "id");
  if (!id) return std::nullopt;
  auto source = entry_text(entry, "source");
  if (!source) return std::nullopt;
  auto decl = entry_str(entry, "decl");
  // This tests for the error only. A missing `decl` passes and is stored as an empty optional.
  if (!decl) return std::nullopt;

  DeclaredRule rule{std::move(*id), std::move(*source), std::move(*decl), std::move(categories),
                    std::move(*kind), std::nullopt};
  // A value of the wrong type here is skipped and the rule still stands.
  if (const json* why = member(entry, "ignored"); why && why->is_string()) rule.ignored = why->get<std::string>();
  // Has to follow the line above, since `unread` can be true only once `ignored` is set.
  if (const json* u = member(entry, "unread"); u && u->is_boolean()) rule.unread = rule.ignored && u->get<bool>();
  return rule;
}

}  // namespace vesk::parsers::code
