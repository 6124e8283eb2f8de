// The configuration core: key tests, .NET settings derived from A__B variables, one node per
// key id with at most one ENV cell, one edge per key and direction, and the summary lines.
// Values are withheld whenever the key names a credential or the value carries one; what is
// kept is redacted and cut, so no secret reaches a cell, a layout or an answer.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/config.hpp"

namespace vesk::parsers::code::extractors::config {
namespace {

using vesk::text::ascii_lowered;
using vesk::text::ascii_uppered;
using vesk::text::iequals;

// Counted in characters by truncate_chars, not in bytes. A value cut at this limit is also marked
// redacted.
constexpr size_t kValueChars = 200;

// Matched anywhere in the upper-cased key, so entries must be upper case, and TOKEN_TTL counts as
// secret as much as TOKEN.
constexpr std::string_view kSecretWords[] = {
    "SECRET", "PASSWORD", "PASSWD", "TOKEN", "APIKEY", "API_KEY", "PRIVATE_KEY", "CREDENTIAL",
    "ACCESS_KEY", "SESSION_KEY", "SALT", "SIGNING"};
constexpr std::string_view kConnectionCredentials[] = {"PASSWORD=", "PWD=", "ACCOUNTKEY=",
                                                       "SHAREDACCESSKEY=", "SECRET="};
// Key endings that name a credential though no secret word is in them (SMTP_PASS, DB_PWD,
// REDIS_AUTH, SENDGRID_KEY, SENTRY_DSN, Stripe:api-key).
constexpr std::string_view kCredentialEndings[] = {"KEY", "PASS", "PWD", "AUTH", "DSN"};

constexpr bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool env_ident_byte(char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; }

// Accepts 1 to 128 bytes. The empty test must come before k[0] is read; a leading digit fails, so
// 2FA_MODE is no variable name.
bool is_env_name(std::string_view k) {
  return !k.empty() && k.size() <= 128 && (ascii_letter(k[0]) || k[0] == '_') &&
         std::all_of(k.begin(), k.end(), env_ident_byte);
}

std::string_view first_segment(std::string_view key) { return key.substr(0, key.find(':')); }
// `seps` is a set of single characters, not one separator string. A key without any of them is its
// own last segment.
std::string_view last_segment(std::string_view key, std::string_view seps) {
  size_t at = key.find_last_of(seps);
  return at == std::string_view::npos ? key : key.substr(at + 1);
}

bool holds_connection_credential(std::string_view value) {
  std::string up = ascii_uppered(value);
  for (auto part : kConnectionCredentials)
    if (up.find(part) != std::string::npos) return true;
  return false;
}

// One hit is enough to withhold. The key is tested before the value, so an entry with no value can
// be withheld by its name alone.
bool value_withheld(const ConfigEntry& e) {
  const std::string& key = e.key;
  if (is_secret_like_key(key) || code_domain::is_secret_key_name(key)) return true;
  // Only the ending of the last segment counts: SMTP_PASS gives PASS and matches, while for
  // PASS_COUNT this test sees COUNT and does not.
  std::string last = ascii_uppered(last_segment(key, "_:"));
  for (auto end : kCredentialEndings)
    if (last.ends_with(end)) return true;
  if (e.value && holds_connection_credential(*e.value)) return true;
  if (e.kind == ConfigKind::setting) {
    std::string_view first = first_segment(key);
    if (first.size() == 17 && iequals(first, "ConnectionStrings")) return true;
    // Split at colons only, so underscores stay inside the segment: Azure:Blob_ConnectionString is
    // tested as blob_connectionstring.
    std::string low = ascii_lowered(last_segment(key, ":"));
    if (low.ends_with("key") || low.find("connectionstring") != std::string::npos) return true;
  }
  return false;
}

// "scheme://user:pw@rest" -> "scheme://***@rest".
std::optional<std::string> mask_url_password(std::string_view v) {
  size_t scheme = v.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  size_t start = scheme + 3;
  size_t end = v.find_first_of("/?#", start);
  std::string_view authority = v.substr(start, end == std::string_view::npos ? v.npos : end - start);
  // The last @ is taken, so a password that itself holds an @ is masked whole.
  size_t at = authority.rfind('@');
  // Nothing is masked when there is no user part, or when it is a bare user name without a colon.
  if (at == std::string_view::npos || at == 0 ||
      authority.substr(0, at).find(':') == std::string_view::npos)
    return std::nullopt;
  return fmt::format("{}***{}", v.substr(0, start), v.substr(start + at));
}

// Needs e.value to be set unless the key is withheld, since it is dereferenced below;
// emit_config_keys checks this before the call.
std::string value_cell(const ConfigEntry& e) {
  std::string source = escape_json_text(e.source);
  if (value_withheld(e)) return fmt::format(R"({{"source":"{}","redacted":true}})", source);
  std::string v = *e.value;
  bool redacted = false;
  if (auto masked = mask_url_password(v)) v = std::move(*masked), redacted = true;
  // Redaction runs before the cut. The other way round, a secret crossing the limit could be
  // shortened into something the redactor no longer recognises, and its first part would be kept.
  if (auto r = code_domain::redact(v); r.count > 0) v = std::move(r.text), redacted = true;
  std::string cut = code_domain::truncate_chars(v, kValueChars);
  // Compared with the uncut text and not with kValueChars, because 200 characters can take more
  // than 200 bytes.
  if (cut.size() < v.size()) v = std::move(cut), redacted = true;
  return fmt::format(R"({{"value":"{}","source":"{}","redacted":{}}})", escape_json_text(v), source,
                     redacted ? "true" : "false");
}

std::string withheld_cell(const ConfigEntry& e) {
  return fmt::format(R"({{"source":"{}","redacted":true}})", escape_json_text(e.source));
}

// The settings key a variable such as Logging__LogLevel__Default overrides.
std::optional<std::string> derived_setting(const ConfigEntry& e) {
  // Only a definition overrides a setting; code that merely reads the variable yields no settings
  // key.
  if (!e.defines || e.kind != ConfigKind::env || !is_env_name(e.key)) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view k = e.key;
  // Logging__LogLevel__Default gives three pieces and ends as Logging:LogLevel:Default. Matching
  // goes left to right, so A___B splits into A and _B.
  for (size_t start = 0;;) {
    size_t at = k.find("__", start);
    pieces.push_back(k.substr(start, at == std::string_view::npos ? k.npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  if (pieces.size() < 2) return std::nullopt;
  std::string out;
  for (auto p : pieces) {
    // A leading, trailing or doubled separator leaves an empty piece, so a name such as __INIT__
    // yields no setting.
    if (p.empty()) return std::nullopt;
    if (!out.empty()) out.push_back(':');
    out.append(p);
  }
  return out;
}

// Sources other than dotenv and dockerfile, such as k8s and compose, share the YAML emitter. Each
// result must begin with "extractor:", because emit_config_keys strips that many characters for
// its summary line.
std::string_view override_emitter(std::string_view source) {
  if (source == "dotenv") return "extractor:dotenv";
  if (source == "dockerfile") return "extractor:dockerfile";
  return "extractor:yaml";
}

}  // namespace

bool is_secret_like_key(std::string_view key) {
  std::string up = ascii_uppered(key);
  for (auto w : kSecretWords)
    if (up.find(w) != std::string::npos) return true;
  return false;
}

// Control bytes become spaces, so the cell stays on one line. The cast matters where char is
// signed: without it, UTF-8 bytes from 0x80 up would be negative and turn into spaces too.
std::string escape_json_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (static_cast<unsigned char>(c) < 0x20) out.push_back(' ');
    else out.push_back(c);
  }
  return out;
}

// Secrets carry their source in the id, so equal names from two providers stay two nodes. Other
// kinds leave it out, so the same variable from dotenv and compose shares one id.
std::string config_key_id(ConfigKind kind, const ConfigEntry& e) {
  std::string_view word = CONFIG_KIND_WORDS[static_cast<size_t>(kind)];
  if (kind == ConfigKind::secret) return fmt::format("config:{}:{}/{}", word, e.source, e.key);
  return fmt::format("config:{}:{}", word, e.key);
}

bool is_valid_config_key(ConfigKind kind, const ConfigEntry& e) {
  std::string_view k = e.key;
  switch (kind) {
    case ConfigKind::env:
      return is_env_name(k);
    case ConfigKind::flag: {
      if (k.size() < 2 || k.size() > 64 || !(ascii_letter(k[0]) || ascii_digit(k[0]))) return false;
      bool punct = false;
      for (char c : k) {
        bool p = c == '-' || c == '.' || c == '_';
        if (!(ascii_letter(c) || ascii_digit(c) || p)) return false;
        punct = punct || p;
      }
      // Names of two or three characters need punctuation: abc is refused, a-b and beta pass.
      return k.size() > 3 || punct;
    }
    case ConfigKind::setting: {
      if (k.empty() || k.size() > 128) return false;
      // Each colon-separated segment must be non-empty, so A::B, :A and A: are refused, while
      // Endpoints:0:Url passes.
      for (size_t start = 0;;) {
        size_t at = k.find(':', start);
        std::string_view seg = k.substr(start, at == std::string_view::npos ? k.npos : at - start);
        if (seg.empty()) return false;
        for (char c : seg)
          if (!(env_ident_byte(c) || c == '-' || c == '.')) return false;
        if (at == std::string_view::npos) return true;
        start = at + 1;
      }
    }
    case ConfigKind::secret: {
      if (e.source.empty() || k.empty() || k.ends_with('/')) return false;
      // The limit of 200 is in decoded characters; next_char moves `i` past each one.
      size_t chars = 0;
      for (size_t i = 0; i < k.size();) {
        int32_t cp = vesk::text::next_char(k, i);
        ++chars;
        // A negative code point fails the first comparison, so it also makes the key invalid.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || vesk::text::is_white_space(uint32_t(cp)))
          return false;
        // The cast keeps only the low byte, so U+0122 would look like a double quote; the cp <
        // 0x80 test keeps such characters allowed.
        if (std::string_view("\"$%'\\`{}").find(char(cp)) != std::string_view::npos && cp < 0x80)
          return false;
      }
      return chars <= 200;
    }
  }
  return false;
}

// Works in two passes: the first adds a derived setting right after its variable, the second
// merges entries by id into nodes, cells and edges. Results follow input order, and the first
// value found for an id wins.
ConfigExtraction emit_config_keys(std::vector<ConfigEntry> entries, graph::NodeId parent,
                                  graph::RepoId repo) {
  std::vector<ConfigEntry> work;
  work.reserve(entries.size());
  for (auto& e : entries) {
    // Whatever the caller put here is discarded; only settings derived below carry the flag.
    e.env_override = false;
    // Must run before the move on the next line, which empties the entry's key.
    auto setting = derived_setting(e);
    work.push_back(std::move(e));
    if (setting) {
      // This reference points into `work`. The new entry is built in full from it before push_back
      // can reallocate, and it is not used afterwards.
      const ConfigEntry& from = work.back();
      work.push_back({std::move(*setting), from.value, from.source, ConfigKind::setting, true, true});
    }
  }
  ConfigExtraction out;
  // Maps an id to its index in out.nodes. Indexes stay valid while that vector grows, which
  // pointers would not.
  std::unordered_map<std::string, size_t> at;
  // Node index plus direction, so a key both defined and read under this parent gets two edges,
  // and repeats add none.
  std::set<std::pair<size_t, bool>> drawn;
  uint64_t defined = 0, valued = 0, redacted = 0, overrides = 0;
  std::string_view first_emitter;
  for (const auto& e : work) {
    if (!is_valid_config_key(e.kind, e)) continue;
    std::optional<std::string> cell;
    // Secrets and flags get a cell even when only referenced; variables and settings need a
    // definition with a value.
    if (e.kind == ConfigKind::secret || e.kind == ConfigKind::flag) cell = withheld_cell(e);
    else if (e.defines && e.value) cell = value_cell(e);
    std::string id_text = config_key_id(e.kind, e);
    bool env_def = e.defines && e.kind == ConfigKind::env;
    auto [it, fresh] = at.try_emplace(id_text, out.nodes.size());
    bool attached = false;
    if (fresh) {
      graph::NodeId id = graph::node_id(repo, graph::NodeKind::CONFIG_KEY, id_text);
      graph::Node node{id, repo, graph::Confidence::Medium, {}};
      if (cell) node.cells.push_back(graph::json_cell(graph::CellType::ENV, *cell)), attached = true;
      out.nodes.push_back(std::move(node));
      std::string name = e.kind == ConfigKind::secret ? e.source + "/" + e.key : e.key;
      graph::define(out.nav, id, name, id_text, graph::NodeKind::CONFIG_KEY, parent);
      // Only the entry that creates the node can raise this count, so a repeated variable counts
      // once.
      defined += env_def;
    } else if (cell && out.nodes[it->second].cells.empty()) {
      // Lets a later definition supply a missing value: after A= and A=1 the cell holds 1, and a
      // further A=2 changes nothing.
      out.nodes[it->second].cells.push_back(graph::json_cell(graph::CellType::ENV, *cell));
      attached = true;
    }
    if (attached && env_def) {
      ++valued;
      // The search cannot be fooled by the value itself, since its quotes were escaped and the
      // plain sequence is written only by the cell templates.
      redacted += cell->find("\"redacted\":true") != std::string::npos;
    }
    // Comes after the cell step, so a duplicate can still fill an empty node though it draws no
    // edge and counts no override.
    if (!drawn.insert({it->second, e.defines}).second) continue;
    graph::Edge edge{parent, out.nodes[it->second].id,
                     e.defines ? graph::EdgeCategory::DEFINES_CONFIG : graph::EdgeCategory::READS_CONFIG,
                     graph::Confidence::Medium, {}};
    if (e.env_override) {
      code_domain::Evidence ev;
      ev.emitter = std::string(override_emitter(e.source));
      ev.rule = "dotnet_env_override";
      code_domain::set_evidence(edge, ev);
      // The view refers to a string literal, so it outlives the entries. The summary names the
      // source of the first override only.
      if (overrides++ == 0) first_emitter = override_emitter(e.source);
    }
    out.edges.push_back(std::move(edge));
  }
  if (defined > 0)
    out.lines.push_back(fmt::format("[config] defined={} valued={} redacted={}", defined, valued, redacted));
  if (overrides > 0) {
    std::string_view source = first_emitter;
    source.remove_prefix(std::string_view("extractor:").size());
    out.lines.push_back(fmt::format("[config] env overrides -> settings={} source={}", overrides, source));
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::config
