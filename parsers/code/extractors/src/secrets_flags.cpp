// The secret-store and feature-flag rule tables and their one scanner. A rule costs one
// presence lookup unless its needle occurs; each package hint is searched at most once per call,
// with ASCII letters folded (no lower-cased copy); argument lists are read within a 2048-byte
// window.
#include "vesk/parsers/code/extractors/secrets_flags.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::secrets_flags {
namespace {

using config::ConfigEntry;
using config::ConfigExtraction;
using config::ConfigKind;

// A call whose closing bracket lies outside this window counts as unreadable and gives no hit.
constexpr size_t kArgWindow = 2048;

constexpr bool ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// ASCII only: a byte of a non-ASCII letter ends a name here.
constexpr bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// The backtick is included for JavaScript template strings and Go raw strings.
constexpr bool quote(char c) { return c == '"' || c == '\'' || c == '`'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view ltrim(std::string_view s) {
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  return s;
}

// The index of the quote closing the run opened at `open` (a backslash skips the byte after
// it), within `s`; npos when none.
size_t closing_quote(std::string_view s, size_t open) {
  // Only the same quote character closes the run, so the apostrophe in "it's" is passed over.
  char q = s[open];
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\') { ++i; continue; }
    if (s[i] == q) return i;
  }
  return std::string_view::npos;
}

std::string strip(std::string_view s, bool leading, bool trailing) {
  while (leading && !s.empty() && s.front() == '/') s.remove_prefix(1);
  while (trailing && !s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}
// Joins with exactly one slash: "/secret/" and "/app/db" give "secret/app/db". Slashes at the end
// of the key are kept.
std::string mounted(std::string_view mount, std::string_view key) {
  return fmt::format("{}/{}", strip(mount, true, true), strip(key, true, false));
}

// Hints must be written in lower case, because scan_rules folds only the source text before
// comparing. One hint out of a list is enough to enable a rule.
constexpr std::string_view kVaultHints[] = {"hvac", "vault"};
constexpr std::string_view kAwsHints[] = {"secretsmanager", "secrets-manager"};
constexpr std::string_view kGcpHints[] = {"secretmanager"};
constexpr std::string_view kAzureHints[] = {"keyvault"};
constexpr std::string_view kLdHints[] = {"launchdarkly", "ldclient"};
constexpr std::string_view kOfHints[] = {"openfeature"};
constexpr std::string_view kUnleashHints[] = {"unleash"};
constexpr std::string_view kFlagsmithHints[] = {"flagsmith"};
// Split's Python/JS/Go/Ruby packages are "splitio"; the Java SDK's packages are "io.split.*".
constexpr std::string_view kSplitHints[] = {"splitio", "io.split"};

// The rules keep spans over these arrays, which therefore need static storage. Names are matched
// with their case, hence separate lists for "name" and "Name".
constexpr std::string_view kPath[] = {"path"};
constexpr std::string_view kName[] = {"name"};
constexpr std::string_view kNameUpper[] = {"Name"};
constexpr std::string_view kSecretId[] = {"SecretId"};
constexpr std::string_view kMountPoint[] = {"mount_point"};
constexpr std::string_view kMountPointCamel[] = {"mountPoint"};
constexpr std::span<const std::string_view> kNone{};

// Puts the arguments into the rule's member order, where the mount keywords come before the
// normalizer. Rules without a separate mount argument leave `mounts` empty.
constexpr SecretFlagRule secret(SecretKeyArg key, std::string_view needle, std::string_view provider,
                                std::span<const std::string_view> hints, Normalize n,
                                std::span<const std::string_view> mounts = kNone) {
  return {key, needle, provider, hints, mounts, n};
}

// Rules are tried in table order, so hits come out in that order too. A needle without a
// parenthesis, such as "GetSecretValueInput", names a type, and opener() finds its bracket.
// ReadWithContext takes its key from index 1 because a context comes first.
constexpr SecretFlagRule kSecretRules[] = {
    secret(ArgKey{0}, ".read(", "vault", kVaultHints, vault_logical_path),
    secret(ArgKey{0}, ".Logical().Read(", "vault", kVaultHints, vault_logical_path),
    secret(ArgKey{1}, ".Logical().ReadWithContext(", "vault", kVaultHints, vault_logical_path),
    secret(KeywordOrArgKey{kPath}, ".read_secret_version(", "vault", kVaultHints, keep_key, kMountPoint),
    secret(KeywordOrArgKey{kPath}, ".read_secret(", "vault", kVaultHints, keep_key, kMountPoint),
    secret(KeywordOrArgKey{kPath}, ".ReadSecretAsync(", "vault", kVaultHints, keep_key, kMountPointCamel),
    secret(ChainedKey{1, ".Get("}, ".KVv2(", "vault", kVaultHints, keep_key),
    secret(ChainedKey{1, ".Get("}, ".KVv1(", "vault", kVaultHints, keep_key),
    secret(ChainedKey{0, ".read("}, ".kv(", "vault", kVaultHints, keep_key),
    secret(KeywordKey{kSecretId}, ".get_secret_value(", "aws_sm", kAwsHints, aws_secret_name),
    secret(KeywordKey{kSecretId}, ".getSecretValue(", "aws_sm", kAwsHints, aws_secret_name),
    secret(KeywordKey{kSecretId}, "GetSecretValueCommand(", "aws_sm", kAwsHints, aws_secret_name),
    secret(KeywordKey{kSecretId}, "GetSecretValueInput", "aws_sm", kAwsHints, aws_secret_name),
    secret(KeywordKey{kSecretId}, "GetSecretValueRequest", "aws_sm", kAwsHints, aws_secret_name),
    secret(ArgKey{0}, ".secretId(", "aws_sm", kAwsHints, aws_secret_name),
    secret(ArgKey{0}, ".withSecretId(", "aws_sm", kAwsHints, aws_secret_name),
    secret(KeywordOrArgKey{kName}, ".access_secret_version(", "gcp_sm", kGcpHints, gcp_secret_name),
    secret(KeywordOrArgKey{kName}, ".accessSecretVersion(", "gcp_sm", kGcpHints, gcp_secret_name),
    secret(KeywordKey{kNameUpper}, "AccessSecretVersionRequest", "gcp_sm", kGcpHints, gcp_secret_name),
    secret(KeywordOrArgKey{kName}, ".get_secret(", "azure_kv", kAzureHints, keep_key),
    secret(ArgKey{0}, ".getSecret(", "azure_kv", kAzureHints, keep_key),
    secret(KeywordOrArgKey{kName}, ".GetSecret(", "azure_kv", kAzureHints, keep_key),
    secret(KeywordOrArgKey{kName}, ".GetSecretAsync(", "azure_kv", kAzureHints, keep_key),
};
// Adding or removing a rule means changing this number as well, so that a row cannot vanish
// unnoticed.
static_assert(std::size(kSecretRules) == 23);

// Flag keys are used as written and have no mount, so a row needs just needle, provider and hints,
// plus a key position when it is not the first argument.
constexpr SecretFlagRule flag(std::string_view needle, std::string_view provider,
                              std::span<const std::string_view> hints, SecretKeyArg key = ArgKey{0}) {
  return {key, needle, provider, hints, kNone, keep_key};
}

// "Variation(" has no leading dot, so it also matches at the end of longer names such as
// "BoolVariation(". Rows with ArgKey{1} are for calls that take a context first, and the "split"
// rows look at the second argument before the first.
constexpr SecretFlagRule kFlagRules[] = {
    flag(".variation(", "launchdarkly", kLdHints),
    flag("Variation(", "launchdarkly", kLdHints),
    flag(".variation_detail(", "launchdarkly", kLdHints),
    flag(".variationDetail(", "launchdarkly", kLdHints),
    flag("VariationDetail(", "launchdarkly", kLdHints),
    flag(".getBooleanValue(", "openfeature", kOfHints),
    flag(".getStringValue(", "openfeature", kOfHints),
    flag(".getNumberValue(", "openfeature", kOfHints),
    flag(".getIntegerValue(", "openfeature", kOfHints),
    flag(".getDoubleValue(", "openfeature", kOfHints),
    flag(".getObjectValue(", "openfeature", kOfHints),
    flag(".getBooleanDetails(", "openfeature", kOfHints),
    flag(".get_boolean_value(", "openfeature", kOfHints),
    flag(".get_string_value(", "openfeature", kOfHints),
    flag(".get_integer_value(", "openfeature", kOfHints),
    flag(".get_float_value(", "openfeature", kOfHints),
    flag(".get_object_value(", "openfeature", kOfHints),
    flag(".GetBooleanValue(", "openfeature", kOfHints),
    flag(".GetBooleanValueAsync(", "openfeature", kOfHints),
    flag(".GetStringValueAsync(", "openfeature", kOfHints),
    flag(".GetIntegerValueAsync(", "openfeature", kOfHints),
    flag(".GetDoubleValueAsync(", "openfeature", kOfHints),
    flag(".BooleanValue(", "openfeature", kOfHints, ArgKey{1}),
    flag(".StringValue(", "openfeature", kOfHints, ArgKey{1}),
    flag(".IntValue(", "openfeature", kOfHints, ArgKey{1}),
    flag(".FloatValue(", "openfeature", kOfHints, ArgKey{1}),
    flag(".ObjectValue(", "openfeature", kOfHints, ArgKey{1}),
    flag(".isEnabled(", "unleash", kUnleashHints),
    flag(".is_enabled(", "unleash", kUnleashHints),
    flag(".IsEnabled(", "unleash", kUnleashHints),
    flag(".is_enabled?(", "unleash", kUnleashHints),
    flag(".getVariant(", "unleash", kUnleashHints),
    flag(".get_variant(", "unleash", kUnleashHints),
    flag(".GetVariant(", "unleash", kUnleashHints),
    flag(".hasFeature(", "flagsmith", kFlagsmithHints),
    flag(".has_feature(", "flagsmith", kFlagsmithHints),
    flag(".is_feature_enabled(", "flagsmith", kFlagsmithHints),
    flag(".isFeatureEnabled(", "flagsmith", kFlagsmithHints),
    flag(".IsFeatureEnabled(", "flagsmith", kFlagsmithHints),
    flag(".getValue(", "flagsmith", kFlagsmithHints),
    flag(".get_feature_value(", "flagsmith", kFlagsmithHints),
    flag(".getFeatureValue(", "flagsmith", kFlagsmithHints),
    flag(".GetFeatureValue(", "flagsmith", kFlagsmithHints),
    flag(".getTreatment(", "split", kSplitHints, SecondOrFirstKey{}),
    flag(".get_treatment(", "split", kSplitHints, SecondOrFirstKey{}),
    flag(".getTreatmentWithConfig(", "split", kSplitHints, SecondOrFirstKey{}),
    flag(".get_treatment_with_config(", "split", kSplitHints, SecondOrFirstKey{}),
    flag(".Treatment(", "split", kSplitHints, SecondOrFirstKey{}),
};
static_assert(std::size(kFlagRules) == 48);

// Built at compile time from both tables, so a new rule's needle is included without further work.
// A presence index passed to the scanner has to know these needles, or the rule is skipped.
constexpr auto kNeedles = [] {
  std::array<std::string_view, std::size(kSecretRules) + std::size(kFlagRules)> a{};
  size_t i = 0;
  for (const auto& r : kSecretRules) a[i++] = r.needle;
  for (const auto& r : kFlagRules) a[i++] = r.needle;
  return a;
}();

// A missing argument and one that is not a plain literal both give nullopt, so computed keys are
// not reported.
std::optional<std::string> arg_literal(const CallArgs& call, size_t index) {
  if (index >= call.args.size()) return std::nullopt;
  if (auto v = complete_literal(call.args[index])) return std::string(*v);
  return std::nullopt;
}

// The key of one occurrence whose arguments open at `open`.
std::optional<std::string> key_of(std::string_view text, size_t open, const CallArgs& call,
                                  const SecretKeyArg& key) {
  // call.end counts from the opening bracket to just past the closing one, so two bytes less is
  // the inside: "(a, b)" has an end of 6 and an inside of 4 bytes.
  std::string_view inner = text.substr(open + 1, call.end - 2);
  if (const auto* a = std::get_if<ArgKey>(&key)) return arg_literal(call, a->index);
  if (const auto* k = std::get_if<KeywordKey>(&key)) return named_arg_literal(inner, k->names);
  // The keyword form wins; the first argument is used only when no named literal is found.
  if (const auto* k = std::get_if<KeywordOrArgKey>(&key)) {
    if (auto v = named_arg_literal(inner, k->names)) return v;
    return arg_literal(call, 0);
  }
  // With two literals the second is the key, as in getTreatment("user", "flag"). The first serves
  // when the second is absent or not a literal.
  if (std::holds_alternative<SecondOrFirstKey>(key)) {
    if (call.args.size() >= 2)
      if (auto v = arg_literal(call, 1)) return v;
    return arg_literal(call, 0);
  }
  // ChainedKey is what remains after the tests above. std::get throws for a different alternative,
  // so a new kind of key needs its own branch before this line.
  const auto& c = std::get<ChainedKey>(key);
  auto mount = arg_literal(call, 0);
  if (!mount) return std::nullopt;
  // Continues just past the first call's closing bracket. White space is allowed there, so a chain
  // broken over several lines still matches, but the next text must be exactly `next`.
  size_t i = open + call.end;
  while (i < text.size() && ws(text[i])) ++i;
  if (text.substr(i, c.next.size()) != c.next) return std::nullopt;
  // `next` ends in "(", so its last byte is the opening bracket. For .KVv2("secret").Get(ctx,
  // "app/db") the mount is "secret", argument 1 is "app/db", and the key becomes "secret/app/db".
  size_t next_open = i + c.next.size() - 1;
  auto next = split_call_args(text.substr(next_open));
  if (!next) return std::nullopt;
  auto path = arg_literal(*next, c.index);
  if (!path) return std::nullopt;
  return mounted(*mount, *path);
}

// Where the arguments of the occurrence ending at `after` open, or npos.
size_t opener(std::string_view text, std::string_view needle, size_t after) {
  // The needle already includes the bracket, which is its last byte.
  if (needle.ends_with('(')) return after - 1;
  size_t i = after;
  while (i < text.size() && ws(text[i])) ++i;
  if (i >= text.size()) return std::string_view::npos;
  // Covers an object initializer after empty parentheses, as in C# "new GetSecretValueRequest() {
  // SecretId = ... }": the braces hold the values. Without a brace the empty parentheses
  // themselves are returned below.
  if (text.substr(i, 2) == "()") {
    size_t j = i + 2;
    while (j < text.size() && ws(text[j])) ++j;
    if (j < text.size() && text[j] == '{') return j;
  }
  // Another character here means the type is only mentioned, and the occurrence is dropped.
  return text[i] == '(' || text[i] == '{' ? i : std::string_view::npos;
}

// Shared path for secrets and flags: scan under a fresh guard, append the guard's report line if
// there is one, then turn the hits into config keys. Only flags also record where each key is
// read.
ConfigExtraction run(std::string_view text, std::string_view path, graph::NodeId parent, graph::RepoId repo,
                     code_guard::FileGuard& file, const NeedlePresence* presence,
                     std::vector<std::string>& lines, bool flags) {
  code_guard::CodeGuard guard = code_guard::make_code_guard(file);
  (void)path;
  auto hits = scan_rules(text, flags ? flag_rules() : secret_rules(), guard, presence);
  if (auto line = code_guard::guard_line(flags ? "flags" : "secrets", guard)) lines.push_back(std::move(*line));
  if (!flags) return config::emit_config_keys(collect_hits(secret_entries(hits), false), parent, repo);
  std::vector<ConfigEntry> entries;
  std::vector<config::ConfigReadSite> sites;
  for (auto& h : hits) {
    // The key and provider are moved out of the hit; its offset is a plain number and can still be
    // read below.
    ConfigEntry e{std::move(h.key), std::nullopt, std::move(h.provider), ConfigKind::flag, false, false};
    // The node id must be computed before the entry is moved into the list. An entry whose key is
    // not valid gets no read site but is still passed on.
    if (config::is_valid_config_key(e.kind, e))
      sites.push_back(
          {graph::node_id(repo, graph::NodeKind::CONFIG_KEY, config::config_key_id(e.kind, e)), h.offset});
    entries.push_back(std::move(e));
  }
  ConfigExtraction out = config::emit_config_keys(collect_hits(std::move(entries), false), parent, repo);
  // Set after emit_config_keys has built the result, replacing whatever `reads` held.
  out.reads = std::move(sites);
  return out;
}

}  // namespace

std::span<const SecretFlagRule> secret_rules() { return kSecretRules; }
std::span<const SecretFlagRule> flag_rules() { return kFlagRules; }
std::span<const std::string_view> rule_needles() { return kNeedles; }

// The whole argument must be one literal. "a" + x fails because the closing quote is not the last
// byte, and a prefixed string such as f"..." fails on its first byte. Escapes stay as written, and
// an empty literal gives an empty view.
std::optional<std::string_view> complete_literal(std::string_view arg) {
  arg = trim(arg);
  if (arg.size() < 2 || !quote(arg[0])) return std::nullopt;
  if (closing_quote(arg, 0) != arg.size() - 1) return std::nullopt;
  return arg.substr(1, arg.size() - 2);
}

// `text` must start at the opening bracket. The arguments are untrimmed views into `text`, and
// `end` is the offset just past the closing bracket.
std::optional<CallArgs> split_call_args(std::string_view text) {
  if (text.empty() || (text[0] != '(' && text[0] != '[' && text[0] != '{')) return std::nullopt;
  std::string_view s = text.substr(0, kArgWindow);
  CallArgs out;
  // Depth becomes 1 at the first byte, which is the opening bracket; the first argument starts
  // right after it.
  size_t depth = 0, start = 1;
  bool comma = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote(c)) {
      // Jumps to the closing quote, so brackets and commas inside literals do not count. An
      // unclosed literal makes the whole call unreadable.
      i = closing_quote(s, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // Brackets are counted without matching their kinds. The count cannot drop below zero,
      // because the first byte raised it to 1 and reaching 0 returns.
      if (--depth == 0) {
        std::string_view last = s.substr(start, i - start);
        // "()" gives no arguments, while "(a,)" gives two with the second one blank: once a comma
        // has been seen, the last piece is kept even if empty.
        if (!trim(last).empty() || comma) out.args.push_back(last);
        out.end = i + 1;
        return out;
      }
    } else if (c == ',' && depth == 1) {
      // Only commas at the outer level separate arguments; those in nested calls, lists or objects
      // stay within their argument.
      out.args.push_back(s.substr(start, i - start));
      start = i + 1;
      comma = true;
    }
  }
  return std::nullopt;
}

// Finds name = "x", "name": "x" and wrapped values such as Name: aws.String("x"). Names are tried
// in order, and an occurrence that fails a test is skipped in favour of the next one.
std::optional<std::string> named_arg_literal(std::string_view s, std::span<const std::string_view> names) {
  for (auto name : names) {
    // An empty name would be found at every position without moving on, and the loop below would
    // not end.
    if (name.empty()) continue;
    for (size_t p = s.find(name); p != std::string_view::npos; p = s.find(name, p + name.size())) {
      size_t i = p + name.size();
      char before = p > 0 ? s[p - 1] : '\0';
      // Refuses a match in the middle of a longer word, such as "name" in "username".
      if (p > 0 && ident_byte(before)) continue;
      // A quoted key must close with the same quote right after the name. An unquoted one must end
      // there, so "path" does not match "pathname".
      if (p > 0 && (before == '"' || before == '\'')) {
        if (i >= s.size() || s[i] != before) continue;
        ++i;
      } else if (i < s.size() && ident_byte(s[i])) {
        continue;
      }
      while (i < s.size() && ws(s[i])) ++i;
      if (i >= s.size() || (s[i] != ':' && s[i] != '=')) continue;
      // A doubled sign is a comparison "==" or a scope "::", not an assignment.
      if (i + 1 < s.size() && s[i + 1] == s[i]) continue;
      // Ampersands before the value are dropped, so that the address of a literal or wrapper is
      // read like the value itself.
      std::string_view v = ltrim(s.substr(i + 1));
      while (!v.empty() && v.front() == '&') v.remove_prefix(1);
      // Unwraps one call around the value when the text before the parenthesis is a plain dotted
      // name: aws.String("db") leaves "db") to be read. A parenthesis inside a quoted value does
      // not qualify, as the quote before it fails the test.
      if (size_t paren = v.find('('); paren != std::string_view::npos && paren >= 1) {
        bool callee = true;
        for (char c : v.substr(0, paren)) callee = callee && (ident_byte(c) || c == '.');
        if (callee) v = ltrim(v.substr(paren + 1));
      }
      if (v.empty() || !quote(v[0])) continue;
      size_t close = closing_quote(v, 0);
      if (close == std::string_view::npos) continue;
      std::string_view rest = ltrim(v.substr(close + 1));
      // The literal has to be the whole value, so "db-" + env is refused. The end of the text also
      // counts as an end, since callers pass the arguments without their closing bracket.
      if (!rest.empty() && std::string_view(")],;}").find(rest[0]) == std::string_view::npos) continue;
      return std::string(v.substr(1, close - 1));
    }
  }
  return std::nullopt;
}

// Hits are grouped by rule, and within a rule they are in text order. Each offset is where the
// needle starts, not where the key does.
std::vector<SecretFlagHit> scan_rules(std::string_view text, std::span<const SecretFlagRule> rules,
                                      code_guard::CodeGuard& guard, const NeedlePresence* presence) {
  std::vector<SecretFlagHit> hits;
  // A hint occurs in the lower-cased text exactly when it occurs in the text with ASCII letters
  // folded: searched so, without a copy, and each hint at most once per call.
  std::vector<std::pair<std::string_view, bool>> seen;
  // Results are remembered by hint text, so rules sharing a package do not search again. Only the
  // source side is folded.
  auto hinted = [&](std::string_view hint) {
    for (const auto& [h, found] : seen)
      if (h == hint) return found;
    auto it = std::search(text.begin(), text.end(), hint.begin(), hint.end(),
                          [](char a, char b) { return vesk::text::ascii_lower(a) == b; });
    seen.emplace_back(hint, it != text.end());
    return seen.back().second;
  };
  for (const auto& rule : rules) {
    // Without a presence index the needle is searched for directly. With one, a needle it does not
    // report costs no search of the text.
    size_t at = presence ? (presence->has(rule.needle) ? text.find(rule.needle) : std::string_view::npos)
                         : text.find(rule.needle);
    if (at == std::string_view::npos) continue;
    bool any_hint = false;
    // Stops asking after the first hint found, so later alternatives are not searched needlessly.
    for (auto h : rule.package_hints) any_hint = any_hint || hinted(h);
    if (!any_hint) continue;
    for (; at != std::string_view::npos; at = text.find(rule.needle, at + rule.needle.size())) {
      // The guard decides by offset whether an occurrence counts; a refused one only moves the
      // search on to the next.
      if (!code_guard::admits(guard, at)) continue;
      size_t open = opener(text, rule.needle, at + rule.needle.size());
      if (open == std::string_view::npos) continue;
      auto call = split_call_args(text.substr(open));
      if (!call) continue;
      auto key = key_of(text, open, *call, rule.key);
      if (!key) continue;
      // The mount may be a named argument of the same call: path="app/db" with mount_point="kv"
      // gives "kv/app/db". When it is missing or not a literal, the key stays without a mount.
      if (!rule.mount_keywords.empty())
        if (auto mount = named_arg_literal(text.substr(open + 1, call->end - 2), rule.mount_keywords))
          key = mounted(*mount, *key);
      // The normalizer runs on the joined key and may reject it, which drops the hit.
      auto normal = rule.normalize(*key);
      if (!normal) continue;
      hits.push_back({std::move(*normal), std::string(rule.provider), at});
    }
  }
  return hits;
}

// Gives rules that need no change a function with the same signature as the other normalizers.
std::optional<std::string> keep_key(std::string_view key) { return std::string(key); }

// "/secret/app" becomes "secret/app", while a key with no slash left is refused. Since ".read(" is
// such a common needle, this drops calls whose argument is a single word.
std::optional<std::string> vault_logical_path(std::string_view key) {
  while (!key.empty() && key.front() == '/') key.remove_prefix(1);
  if (key.find('/') == std::string_view::npos) return std::nullopt;
  return std::string(key);
}

// For a full ARN the part after ":secret:" is the name, including any suffix it carries:
// "arn:aws:secretsmanager:region:account:secret:db-x" gives "db-x". Plain names, and ARNs without
// that marker, are returned unchanged.
std::optional<std::string> aws_secret_name(std::string_view key) {
  constexpr std::string_view kSecret = ":secret:";
  if (key.starts_with("arn:"))
    if (size_t at = key.find(kSecret); at != std::string_view::npos) return std::string(key.substr(at + kSecret.size()));
  return std::string(key);
}

// Drops the version, so reads of different versions share one key:
// "projects/p/secrets/db/versions/3" becomes "projects/p/secrets/db". Without the marker the whole
// key is kept.
std::optional<std::string> gcp_secret_name(std::string_view key) {
  return std::string(key.substr(0, key.find("/versions/")));
}

// Copies the strings, as the hits are only borrowed here; the flag path in run() moves them
// instead.
std::vector<ConfigEntry> secret_entries(const std::vector<SecretFlagHit>& hits) {
  std::vector<ConfigEntry> out;
  out.reserve(hits.size());
  for (const auto& h : hits) out.push_back({h.key, std::nullopt, h.provider, ConfigKind::secret, false, false});
  return out;
}

// Sets the same `defines` value on every record, overwriting what was there. run() passes false,
// as its hits are uses of a key and not definitions.
std::vector<ConfigEntry> collect_hits(std::vector<ConfigEntry> records, bool defines) {
  for (auto& r : records) r.defines = defines;
  return records;
}

ConfigExtraction extract_secrets(std::string_view text, std::string_view path, graph::NodeId parent,
                                 graph::RepoId repo, code_guard::FileGuard& file, const NeedlePresence* presence,
                                 std::vector<std::string>& lines) {
  return run(text, path, parent, repo, file, presence, lines, false);
}

ConfigExtraction extract_flags(std::string_view text, std::string_view path, graph::NodeId parent,
                               graph::RepoId repo, code_guard::FileGuard& file, const NeedlePresence* presence,
                               std::vector<std::string>& lines) {
  return run(text, path, parent, repo, file, presence, lines, true);
}

// Builds one summary line over many results, skipping null pointers. The counts are of distinct
// ids, so a key used in several results counts once.
std::optional<std::string> report(std::span<const ConfigExtraction* const> results, std::string_view source) {
  constexpr std::string_view kSecret = "config:secret:", kFlag = "config:flag:";
  std::set<std::string> secrets, providers, flags, defs;
  for (const auto* r : results) {
    if (!r) continue;
    for (const auto& e : r->edges) {
      // An edge holds only a node id, so the key text is looked up in the same result's navigation
      // data; targets without a name are not counted.
      const std::string* id = graph::qname_of(r->nav, e.to);
      if (!id) continue;
      std::string_view t = *id;
      if (t.starts_with(kSecret)) {
        secrets.emplace(t);
        std::string_view rest = t.substr(kSecret.size());
        // The provider is the part before the first slash: "config:secret:vault/app/db" counts
        // under "vault". For flags, the edge category decides whether the id is a definition or a
        // use, and one id may count as both.
        providers.emplace(rest.substr(0, rest.find('/')));
      } else if (t.starts_with(kFlag)) {
        (e.category == graph::EdgeCategory::DEFINES_CONFIG ? defs : flags).emplace(t);
      }
    }
  }
  // With nothing to count there is no line at all, rather than one full of zeros.
  if (secrets.empty() && flags.empty() && defs.empty()) return std::nullopt;
  return fmt::format("[secrets] refs={} providers={} flags={} flag_defs={} src={}", secrets.size(),
                     providers.size(), flags.size(), defs.size(), source);
}

}  // namespace vesk::parsers::code::extractors::secrets_flags
