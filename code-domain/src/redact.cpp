// Three redaction passes, each a left-to-right scan over the output of the one before:
// private-key blocks, URL user-info, then a cursor over word starts for tokens,
// Authorization credentials and secret-named assignments.
#include "vesk/code_domain/redact.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "text.hpp"

namespace vesk::code_domain {

namespace {

constexpr std::string_view kMask = "***";

struct VendorPrefix {
  std::string_view prefix;
  size_t least_tail;
};
// Published credential prefixes; no row is a prefix of another.
constexpr VendorPrefix kVendorPrefixes[] = {
    {"sk_live_", 8},     // Stripe live secret key
    {"sk_test_", 8},     // Stripe test secret key
    {"rk_live_", 8},     // Stripe live restricted key
    {"rk_test_", 8},     // Stripe test restricted key
    {"whsec_", 16},      // Stripe webhook signing secret
    {"ghp_", 20},        // GitHub personal access token (classic)
    {"gho_", 20},        // GitHub OAuth access token
    {"ghu_", 20},        // GitHub user-to-server token
    {"ghs_", 20},        // GitHub server-to-server token
    {"ghr_", 20},        // GitHub refresh token
    {"github_pat_", 20}, // GitHub fine-grained personal access token
    {"glpat-", 16},      // GitLab personal access token
    {"xoxb-", 10},       // Slack bot token
    {"xoxp-", 10},       // Slack user token
    {"xoxa-", 10},       // Slack workspace app token
    {"xoxr-", 10},       // Slack refresh token
    {"xoxs-", 10},       // Slack session token
    {"xapp-", 10},       // Slack app-level token
    {"sk-", 20},         // AI API secret keys
    {"AIza", 30},        // Google API key
    {"npm_", 30},        // npm access token
    {"pypi-", 30},       // PyPI API token
    {"AKIA", 16},        // AWS access key id (long-term)
    {"ASIA", 16},        // AWS access key id (temporary)
};
static_assert(std::size(kVendorPrefixes) == 24);

constexpr std::string_view kSecretWords[] = {
    "SECRET",     "PASSWORD",   "PASSWD",      "TOKEN", "APIKEY", "API_KEY", "PRIVATE_KEY",
    "CREDENTIAL", "ACCESS_KEY", "SESSION_KEY", "SALT",  "SIGNING",
};

constexpr bool is_ws(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
constexpr bool is_token_char(char c) { return text::is_alnum(c) || c == '_' || c == '-'; }
constexpr bool is_word_char(char c) { return text::is_alnum(c) || c == '_'; }

size_t token_run(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && is_token_char(s[j])) ++j;
  return j - i;
}

// Pass 1: "-----BEGIN ... PRIVATE KEY-----" up to the closing "-----END ...-----".
std::string redact_key_blocks(std::string_view s, uint64_t& count) {
  constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t b = s.find(kBegin, pos);
    if (b == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    size_t label_start = b + kBegin.size();
    size_t close = s.find(kDashes, label_start);
    if (close == std::string_view::npos) {
      out.append(s.substr(pos, label_start - pos));
      pos = label_start;
      continue;
    }
    std::string_view label = s.substr(label_start, close - label_start);
    if (label.size() >= 11 && label.ends_with("PRIVATE KEY")) {
      out.append(s.substr(pos, b - pos));
      out.append(kMask);
      ++count;
      size_t e = s.find(kEnd, close + kDashes.size());
      size_t e_close =
          e == std::string_view::npos ? e : s.find(kDashes, e + kEnd.size());
      // An unclosed block drops the whole rest: no part of the key may survive.
      if (e_close == std::string_view::npos) return out;
      pos = e_close + kDashes.size();
      continue;
    }
    out.append(s.substr(pos, label_start - pos));
    pos = label_start;
  }
}

constexpr bool is_scheme_char(char c) {
  return text::is_alnum(c) || c == '+' || c == '-' || c == '.';
}
constexpr bool ends_url(char c) {
  switch (c) {
    case '"': case '\'': case '`': case ',': case '<': case '>':
    case '(': case ')': case '[': case ']': case '{': case '}':
      return true;
    default:
      return is_ws(c);
  }
}

// Pass 2: "scheme://user:password@host" loses its user-info.
std::string redact_urls(std::string_view s, uint64_t& count) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;  // everything before pos is copied
  while (true) {
    size_t sep = s.find("://", pos);
    if (sep == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    size_t run = sep;
    while (run > pos && is_scheme_char(s[run - 1])) --run;
    while (run < sep && !text::is_alpha(s[run])) ++run;
    bool has_scheme = run < sep;
    size_t end = sep + 3;
    while (end < s.size() && !ends_url(s[end])) ++end;
    if (has_scheme) {
      if (auto changed = redact_url_userinfo(s.substr(run, end - run))) {
        out.append(s.substr(pos, run - pos));
        out.append(*changed);
        ++count;
        pos = end;
        continue;
      }
    }
    out.append(s.substr(pos, end - pos));
    pos = end;
  }
}

// The end of a secret found at `i` by one of the cursor rules, or 0 when none applies;
// [secret_start, end) is replaced.
struct Hit {
  size_t start = 0, end = 0;
};

// The first bytes of the vendor prefixes: a word starting with any other byte is no token.
constexpr std::array<bool, 256> kVendorFirst = [] {
  std::array<bool, 256> t{};
  for (const auto& v : kVendorPrefixes) t[static_cast<unsigned char>(v.prefix.front())] = true;
  return t;
}();

std::optional<Hit> vendor_token(std::string_view s, size_t i) {
  if (!kVendorFirst[static_cast<unsigned char>(s[i])]) return std::nullopt;
  for (const auto& v : kVendorPrefixes) {
    if (s[i] != v.prefix.front()) continue;  // most words start with no prefix's letter
    if (s.substr(i).starts_with(v.prefix)) {
      size_t tail = token_run(s, i + v.prefix.size());
      if (tail >= v.least_tail) return Hit{i, i + v.prefix.size() + tail};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Hit> json_web_token(std::string_view s, size_t i) {
  if (!s.substr(i).starts_with("eyJ")) return std::nullopt;
  size_t j = i;
  for (size_t least : {size_t{10}, size_t{4}}) {
    size_t n = token_run(s, j);
    if (n < least || j + n >= s.size() || s[j + n] != '.') return std::nullopt;
    j += n + 1;
  }
  j += token_run(s, j);
  return Hit{i, j};
}

std::optional<Hit> auth_credential(std::string_view s, size_t i) {
  // Both schemes start with 'b' in either case.
  if ((s[i] | 0x20) != 'b') return std::nullopt;
  for (std::string_view scheme : {std::string_view("bearer"), std::string_view("basic")}) {
    if (s.size() - i <= scheme.size() || !text::iequals(s.substr(i, scheme.size()), scheme))
      continue;
    size_t j = i + scheme.size();
    if (s[j] != ' ') continue;
    while (j < s.size() && s[j] == ' ') ++j;
    bool bearer = scheme == "bearer";
    size_t k = j;
    bool not_lower = false;
    while (k < s.size() && (bearer ? is_token68_char(s[k]) : is_base64_char(s[k]))) {
      if (!(s[k] >= 'a' && s[k] <= 'z')) not_lower = true;
      ++k;
    }
    if (k - j < 8 || (!bearer && !not_lower)) continue;
    return Hit{j, k};
  }
  return std::nullopt;
}

constexpr bool ends_bare_value(char c) {
  switch (c) {
    case ',': case '"': case '\'': case '`': case ';': case '&':
    case ')': case '}': case ']': case '<': case '>':
      return true;
    default:
      return is_ws(c);
  }
}

std::optional<Hit> secret_assignment(std::string_view s, size_t i) {
  if (!(text::is_alpha(s[i]) || s[i] == '_')) return std::nullopt;
  size_t key_len = token_run(s, i);
  size_t j = i + key_len;
  if (j < s.size() && (s[j] == '\'' || s[j] == '"')) ++j;
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
  if (j >= s.size()) return std::nullopt;
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  if (s[j] == ':' && at(j + 1) == '=') j += 2;
  else if (s[j] == ':' && at(j + 1) != ':') j += 1;
  else if (s[j] == '=' && at(j + 1) == '>') j += 2;
  else if (s[j] == '=' && at(j + 1) != '=' && at(j + 1) != '~') j += 1;
  else return std::nullopt;
  // Named last: the assignment shape above is cheaper to refuse than the key name.
  if (!is_secret_key_name(s.substr(i, key_len))) return std::nullopt;
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
  size_t start = j, end = j;
  if (j < s.size() && (s[j] == '"' || s[j] == '\'' || s[j] == '`')) {
    char q = s[j];
    start = end = j + 1;
    while (end < s.size() && s[end] != q && s[end] != '\n') ++end;
  } else {
    while (end < s.size() && !ends_bare_value(s[end])) ++end;
  }
  std::string_view value = s.substr(start, end - start);
  if (value.empty() || value == kMask) return std::nullopt;
  return Hit{start, end};
}

// Pass 3.
std::string redact_tokens(std::string_view s, uint64_t& count) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0, i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    bool word_start = b < 0x80 && (i == 0 || !is_word_char(s[i - 1]));
    std::optional<Hit> hit;
    if (word_start) {
      hit = vendor_token(s, i);
      if (!hit) hit = json_web_token(s, i);
      if (!hit) hit = auth_credential(s, i);
      if (!hit) hit = secret_assignment(s, i);
    }
    if (!hit) {
      ++i;
      continue;
    }
    out.append(s.substr(copied, hit->start - copied));
    out.append(kMask);
    ++count;
    copied = i = hit->end;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

bool is_token68_char(char c) {
  return text::is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
         c == '/' || c == '=';
}
bool is_base64_char(char c) { return text::is_alnum(c) || c == '+' || c == '/' || c == '='; }

namespace {

// Name parts that name a credential whatever stands around them (ADMIN_PASSPHRASE,
// dbCredentials, SESSION_SECRETS), and the short forms that do so only as the last part of
// a name (SMTP_PW, S3_CREDS, SENDGRID_KEY, apiKey): first, "pass_through", "key_id" and a
// bare "key" name no credential. PW, PASS and CRED alone do.
constexpr std::string_view kSecretParts[] = {
    "PASSWD", "PASSWORD", "PASSWORDS", "PASSPHRASE", "CREDENTIAL", "CREDENTIALS",
    "SECRET", "SECRETS",  "TOKEN",     "TOKENS",
};
constexpr std::string_view kSecretLastParts[] = {"PW", "PWD", "PASS", "CRED", "CREDS"};
constexpr std::string_view kSecretLastOfManyParts[] = {"KEY", "KEYS"};

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool listed(std::span<const std::string_view> words, std::string_view part) {
  return std::find(words.begin(), words.end(), part) != words.end();
}

// The parts of a name split at '_', '-', '.', ':' and camel-case humps ("apiPw" -> api Pw,
// "APIKey" -> API Key), upper-cased.
std::vector<std::string> name_parts(std::string_view key) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c == '_' || c == '-' || c == '.' || c == ':') {
      if (!parts.back().empty()) parts.emplace_back();
      continue;
    }
    bool hump = is_upper(c) && i > 0 &&
                (is_lower_or_digit(key[i - 1]) ||
                 (is_upper(key[i - 1]) && i + 1 < key.size() && key[i + 1] >= 'a' && key[i + 1] <= 'z'));
    if (hump && !parts.back().empty()) parts.emplace_back();
    parts.back().push_back(vesk::text::ascii_upper(c));
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace

bool is_secret_key_name(std::string_view key) {
  std::string k = text::ascii_upper(key);
  for (char& c : k)
    if (c == '-') c = '_';
  for (auto w : kSecretWords)
    if (k.find(w) != std::string::npos) return true;
  const std::vector<std::string> parts = name_parts(key);
  if (parts.empty()) return false;
  for (const auto& p : parts)
    if (listed(kSecretParts, p)) return true;
  return listed(kSecretLastParts, parts.back()) ||
         (parts.size() > 1 && listed(kSecretLastOfManyParts, parts.back()));
}

namespace {

// The URL with "***" for its user-info; none when it has none, it is already masked, or
// (`need_colon`) it holds no ':'.
std::optional<std::string> mask_userinfo(std::string_view url, bool need_colon) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  size_t auth_start = sep + 3;
  size_t auth_end = url.find_first_of("/?#", auth_start);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  std::string_view authority = url.substr(auth_start, auth_end - auth_start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view userinfo = authority.substr(0, at);
  if (userinfo == kMask) return std::nullopt;
  if (need_colon && userinfo.find(':') == std::string_view::npos) return std::nullopt;
  std::string out(url.substr(0, auth_start));
  out.append(kMask);
  out.append(url.substr(auth_start + at));
  return out;
}

}  // namespace

std::optional<std::string> redact_url_userinfo(std::string_view url) {
  return mask_userinfo(url, true);
}

Redacted redact_request_url(std::string_view url) {
  Redacted r = redact(url);
  if (auto masked = mask_userinfo(r.text, false)) {
    r.text = std::move(*masked);
    ++r.count;
  }
  return r;
}

Redacted redact(std::string_view text) {
  Redacted r;
  // A pass whose marker is absent copies its input unchanged: it is not run.
  std::string a, b;
  std::string_view after_keys = text;
  if (text.find("-----BEGIN ") != std::string_view::npos)
    after_keys = a = redact_key_blocks(text, r.count);
  std::string_view after_urls = after_keys;
  if (after_keys.find("://") != std::string_view::npos)
    after_urls = b = redact_urls(after_keys, r.count);
  r.text = redact_tokens(after_urls, r.count);
  return r;
}

std::string truncate_chars(std::string_view s, size_t n) {
  return std::string(text::first_chars(s, n));
}

std::string summary_line(std::string_view s) {
  std::string_view first = s.substr(0, s.find_first_of("\r\n"));
  std::string cut = truncate_chars(redact(first).text, 120);
  // A cut through "***" leaves "**", which reads as a fresh value: drop back until clean.
  while (!cut.empty() && redact(cut).count > 0) {
    size_t i = cut.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(cut[i]) & 0xC0) == 0x80) --i;
    cut.resize(i);
  }
  return cut;
}

}  // namespace vesk::code_domain
