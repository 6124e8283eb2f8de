// Declared architecture rules read from the entry objects of CONSTRAINT cells, and the
// typed member readers the cells sidecar's entry validation shares.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesk::parsers::code {

struct RuleForbidEdge {
  std::string from, to;
  bool operator==(const RuleForbidEdge&) const = default;
};
struct RuleNoCycle {
  std::optional<std::string> scope;
  bool operator==(const RuleNoCycle&) const = default;
};
struct RuleInvariant {
  std::string text;
  bool operator==(const RuleInvariant&) const = default;
};
struct RuleComponent {
  std::string name;
  std::vector<std::string> paths;  // never empty
  bool operator==(const RuleComponent&) const = default;
};
struct RuleLayer {
  std::string name;
  std::vector<std::string> components;  // never empty
  uint32_t rank = 0;
  bool strict = false;
  bool operator==(const RuleLayer&) const = default;
};
struct RuleAllow {
  std::string from, to;
  bool operator==(const RuleAllow&) const = default;
};
using RuleKind =
    std::variant<RuleForbidEdge, RuleNoCycle, RuleInvariant, RuleComponent, RuleLayer, RuleAllow>;

struct DeclaredRule {
  std::string id;
  std::string source;
  std::optional<std::string> decl;
  std::vector<std::string> categories;  // edge category names as written (untrimmed)
  RuleKind kind;
  // Why the build could not apply the declared rule (a dropped or orphaned overlay stanza):
  // the check reports it as an error and evaluates nothing.
  std::optional<std::string> ignored;
  // The rule file it came from was ignored whole (unreadable, or not a version this reads):
  // no gate passes on it.
  bool unread = false;
  bool operator==(const DeclaredRule&) const = default;
};

// The trimmed text of a non-blank string member; none otherwise.
std::optional<std::string> entry_text(const nlohmann::json& obj, std::string_view key);
// A string member unchanged; none when absent or null; "`{key}` must be a string" otherwise.
std::expected<std::optional<std::string>, std::string> entry_str(const nlohmann::json& obj,
                                                                 std::string_view key);
// A non-empty array of non-blank strings, trimmed; none in every other case.
std::optional<std::vector<std::string>> entry_string_list(const nlohmann::json& obj,
                                                          std::string_view key);
// Whether a string member is non-blank; "`{key}` must be a string" for a non-string.
std::expected<bool, std::string> entry_has_text(const nlohmann::json& obj,
                                                std::string_view key);

// One entry -> a rule, or none when it is not a well-formed rule (nothing is reported).
std::optional<DeclaredRule> rule_from_entry(const nlohmann::json& entry);

}  // namespace vesk::parsers::code
