// Secret-store and feature-flag reads in code: calls of Vault, AWS Secrets Manager, Google
// Secret Manager and Azure Key Vault clients, and flag evaluations of LaunchDarkly,
// OpenFeature, Unleash, Flagsmith and Split, each by a literal key, as CONFIG_KEY reads
// through the configuration core. Only the reference (provider and key) is kept: no secret
// value is read or stored. One byte scanner over a constant rule table (23 secret rows, 48
// flag rows); hits in comments and strings of Rust and Python files are dropped by the code
// guard. Pure; never fails; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/parsers/code/extractors/config.hpp"

namespace vesk::parsers::code::extractors {
namespace code_guard {
struct CodeGuard;
}
}  // namespace vesk::parsers::code::extractors

namespace vesk::parsers::code::extractors::secrets_flags {

using Normalize = std::optional<std::string> (*)(std::string_view key);

// Where the key sits among the call's arguments.
struct ArgKey {
  size_t index = 0;
};
struct KeywordKey {
  std::span<const std::string_view> names;
};
struct KeywordOrArgKey {
  std::span<const std::string_view> names;
};
struct SecondOrFirstKey {};
struct ChainedKey {
  size_t index = 0;
  std::string_view next;  // the needle of the chained call, ending in "("
};
using SecretKeyArg = std::variant<ArgKey, KeywordKey, KeywordOrArgKey, SecondOrFirstKey, ChainedKey>;

struct SecretFlagRule {
  SecretKeyArg key;
  std::string_view needle;    // case-sensitive
  std::string_view provider;
  std::span<const std::string_view> package_hints;   // lower case; one must occur
  std::span<const std::string_view> mount_keywords;  // usually empty
  Normalize normalize;
};

struct SecretFlagHit {
  std::string key;
  std::string provider;
  uint64_t offset = 0;  // of the needle
  bool operator==(const SecretFlagHit&) const = default;
};

std::span<const SecretFlagRule> secret_rules();  // 23 rows
std::span<const SecretFlagRule> flag_rules();    // 48 rows
// Every needle of both tables, for the file's presence pass.
std::span<const std::string_view> rule_needles();

// Hits in rule order, then text order. `presence`: the file's needle pass, or none.
std::vector<SecretFlagHit> scan_rules(std::string_view text, std::span<const SecretFlagRule> rules,
                                      code_guard::CodeGuard& guard, const NeedlePresence* presence = nullptr);

struct CallArgs {
  std::vector<std::string_view> args;  // raw, untrimmed
  size_t end = 0;                      // just behind the matching closer
};
// `text` starts with "(", "[" or "{"; at most 2048 bytes are read.
std::optional<CallArgs> split_call_args(std::string_view text);
// The raw value of the first keyword argument or object field of `names` set to a literal.
std::optional<std::string> named_arg_literal(std::string_view text, std::span<const std::string_view> names);
// The raw content of a complete string literal argument (trimmed), else none.
std::optional<std::string_view> complete_literal(std::string_view arg);

std::optional<std::string> keep_key(std::string_view key);
std::optional<std::string> vault_logical_path(std::string_view key);
std::optional<std::string> aws_secret_name(std::string_view key);
std::optional<std::string> gcp_secret_name(std::string_view key);

// Secret hits as references: key, no value, the provider as source, kind secret.
std::vector<config::ConfigEntry> secret_entries(const std::vector<SecretFlagHit>& hits);
// The records with one defines flag, order kept.
std::vector<config::ConfigEntry> collect_hits(std::vector<config::ConfigEntry> records, bool defines);

// `lines` receives the "[code-guard] secrets|flags" line when the guard dropped hits.
config::ConfigExtraction extract_secrets(std::string_view text, std::string_view path, graph::NodeId parent,
                                         graph::RepoId repo, code_guard::FileGuard& file,
                                         const NeedlePresence* presence, std::vector<std::string>& lines);
// As extract_secrets; `reads` holds one site per hit whose key the core accepts.
config::ConfigExtraction extract_flags(std::string_view text, std::string_view path, graph::NodeId parent,
                                       graph::RepoId repo, code_guard::FileGuard& file,
                                       const NeedlePresence* presence, std::vector<std::string>& lines);

// "[secrets] refs={} providers={} flags={} flag_defs={} src={}" (the caller appends " path="),
// or none when no result holds a secret or flag edge.
std::optional<std::string> report(std::span<const config::ConfigExtraction* const> results,
                                  std::string_view source);

}  // namespace vesk::parsers::code::extractors::secrets_flags
