// Names of secrets: which key names mark a secret, and how surely.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {

constexpr std::string_view kSecretWords[] = {
    "SECRET",     "PASSWORD",   "PASSWD",      "TOKEN", "APIKEY", "API_KEY", "PRIVATE_KEY",
    "CREDENTIAL", "ACCESS_KEY", "SESSION_KEY", "SALT",  "SIGNING",
};

// Two words naming a key together ("secret key", "API key", "private  key"): the second is
// KEY(S), which alone names nothing, and the pair holds a secret word.
std::optional<size_t> phrase_key_end(std::string_view s, size_t i, size_t first_len) {
  size_t j = skip_blanks(s, i + first_len);
  if (j == i + first_len || j >= s.size() || (s[j] | 0x20) != 'k') return std::nullopt;
  size_t second = token_run(s, j);
  std::string_view word = s.substr(j, second);
  if (!text::iequals(word, "key") && !text::iequals(word, "keys")) return std::nullopt;
  std::string joined = text::ascii_upper(s.substr(i, first_len)) + "_KEY";
  for (char& c : joined)
    if (c == '-') c = '_';
  for (auto w : kSecretWords)
    if (joined.find(w) != std::string::npos) return j + second;
  return std::nullopt;
}

// The last part of a key names the secret itself (`api_key`, `password`), not something about
// it (`password_reset`).
bool names_the_secret(const std::vector<std::string>& parts) {
  return !parts.empty() && (parts.back() == "KEY" || parts.back() == "KEYS" || is_secret_key_name(parts.back()));
}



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

bool listed(std::span<const std::string_view> words, std::string_view part) {
  return std::find(words.begin(), words.end(), part) != words.end();
}

// Words before a last KEY that make it a credential's name on their own (signingKey,
// MASTER_KEY); any other (storageKey, accessorKey, SORT_KEY) names one only by its value.
constexpr std::string_view kCredentialKeyQualifiers[] = {
    "API",  "SECRET", "PRIVATE", "ACCESS", "SIGNING", "SIGN",   "ENCRYPTION", "ENCRYPT", "MASTER",
    "SESSION", "AUTH", "CLIENT", "LICENSE", "APP",    "SERVICE", "ADMIN",     "HMAC",    "JWT",
    "AES",  "RSA",    "CRYPTO",  "WEBHOOK", "SSH",    "GPG",    "PGP",        "DEPLOY",  "SHARED",
    "DECRYPTION", "DECRYPT", "CIPHER", "LOGIN", "ROOT", "SERVER", "USER", "ACCOUNT", "SUBSCRIPTION",
};

bool qualifies_a_credential(std::string_view part) {
  // A token is also named for how it is carried or renewed (a bearer, refresh or personal token).
  constexpr std::string_view kTokenQualifiers[] = {"BEARER", "REFRESH", "PERSONAL", "OAUTH", "OAUTH2", "BOT", "PAT"};
  return listed(kCredentialKeyQualifiers, part) || listed(kTokenQualifiers, part);
}

// Every secret word and name part holds one of these, in any case: a name holding none is
// refused before the allocating checks below, which most names of code would otherwise pay.
constexpr std::string_view kSecretStems[] = {"secret", "pass", "pw", "token", "key", "cred", "salt", "sign"};

bool may_name_a_secret(std::string_view key) {
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = char(key[i] | 0x20);
    if (c != 's' && c != 'p' && c != 't' && c != 'k' && c != 'c') continue;
    for (std::string_view stem : kSecretStems) {
      if (stem.front() != c || i + stem.size() > key.size()) continue;
      size_t k = 1;
      while (k < stem.size() && char(key[i + k] | 0x20) == stem[k]) ++k;
      if (k == stem.size()) return true;
    }
  }
  return false;
}

// A secret word glued to one of these names a tool or a process, not a credential
// (TOKENIZER, tokenized, SECRETSMANAGER, passwordless).
constexpr std::string_view kToolTails[] = {"IZ", "MANAGER", "LESS"};

// Whether the secret word at `at` in the upper-cased key runs on into a tool's name.
bool tool_word(std::string_view k, size_t at, std::string_view word) {
  size_t end = at + word.size();
  if (end < k.size() && k[end] == 'S') ++end;
  const std::string_view tail = k.substr(end);
  return std::any_of(std::begin(kToolTails), std::end(kToolTails),
                     [&](std::string_view t) { return tail.starts_with(t); });
}

// The secret word occurs in the key other than as a tool's name.
bool holds_secret_word(std::string_view k, std::string_view word) {
  for (size_t at = k.find(word); at != std::string_view::npos; at = k.find(word, at + 1))
    if (!tool_word(k, at, word)) return true;
  return false;
}

// Last parts that make a credential's name the name of something about it (TOKEN_TYPE,
// TOKEN_EXPIRY_SECONDS, PASSWORD_MIN_LENGTH): its value in code is a setting, not the secret,
// unless it looks like one.
constexpr std::string_view kAboutParts[] = {
    "TYPE",    "TYPES",   "KIND",    "EXPIRY", "EXPIRES", "EXPIRATION", "SECONDS", "SECS",
    "MINUTES", "HOURS",   "DAYS",    "MS",     "TTL",     "TIMEOUT",    "LIFETIME", "LENGTH",
    "LEN",     "SIZE",    "COUNT",   "MIN",    "MAX",     "LIMIT",      "NAME",     "FIELD",
    "HEADER",  "PARAM",   "LABEL",   "PLACEHOLDER", "FORMAT", "ENABLED", "REQUIRED", "MODE",
    "STYLE",   "ALGORITHM", "ALG",   "METHOD", "METHODS", "ENDPOINT", "URL",     "URI",      "PATH",
    "MASK",    "HINT",    "TABLE",   "ERR",    "ERROR",   "ERRORS",     "STATUS",  "STRATEGY", "SCOPE",
    "SCOPES",  "ID",      "IDS",     "ISSUER", "AUDIENCE", "CONFIG",    "PROVIDER", "EVENT",   "MESSAGE",
    "TEXT",    "TITLE",   "DESCRIPTION", "PROMPT", "RESET",  "UPDATE",  "REQUEST",    "CREATE",  "DELETE",
};

// Words before a last KEY that say it keys how tokens are signed or sealed, not a claim.
constexpr std::string_view kSigningQualifiers[] = {
    "SECRET",  "PRIVATE", "PUBLIC", "SIGNING", "SIGN",   "ENCRYPTION", "ENCRYPT", "DECRYPTION", "DECRYPT",
    "MASTER",  "HMAC",    "AES",    "RSA",     "CRYPTO", "SHARED",     "CIPHER",  "VERIFY",     "VERIFICATION",
    "API",     "ACCESS",  "AUTH",   "SESSION", "APP",    "SERVICE",    "SERVER",  "ROOT",       "ADMIN",
    "LOGIN",   "WEBHOOK", "CLIENT", "REFRESH", "ID",     "TOKEN",
};

// A KEY that names a claim of a token (JWT_ACCOUNT_KEY = "acct", JWT_USER_KEY = "uid"): JWT
// or CLAIM beside a word that names what the claim holds, none saying how tokens are signed.
bool claim_key(const std::vector<std::string>& parts) {
  bool claim = false, subject = false;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == "JWT" || p == "CLAIM" || p == "CLAIMS") claim = true;
    else if (listed(kSigningQualifiers, p)) return false;
    else subject = true;
  }
  return claim && subject;
}



// A name whose last part says it holds a key or a name (TOKEN_KEY, passwordField, SECRET_NAME),
// no word before it making a credential of it (API_KEY, SECRET_KEY).
bool names_a_key(std::string_view key) {
  if (key.empty()) return false;
  const std::vector<std::string> parts = vesk::text::name_parts(key);
  if (parts.size() < 2) return false;
  constexpr std::string_view kHolders[] = {"KEY", "KEYS", "NAME", "FIELD", "PARAM", "HEADER", "LABEL",
                                           "CLAIM", "COOKIE", "ATTRIBUTE", "PROPERTY", "PREFIX", "OPTION"};
  if (std::find(std::begin(kHolders), std::end(kHolders), parts.back()) == std::end(kHolders)) return false;
  if (parts.back() != "KEY" && parts.back() != "KEYS") return true;
  for (size_t k = 0; k + 1 < parts.size(); ++k)
    if (listed(kCredentialKeyQualifiers, parts[k])) return false;
  return true;
}

}  // namespace vesk::code_domain::redaction

namespace vesk::code_domain {

bool is_token68_char(char c) {
  using namespace redaction;
  return text::is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
         c == '/' || c == '=';
}

bool is_base64_char(char c) {
  using namespace redaction;
  return text::is_alnum(c) || c == '+' || c == '/' || c == '=';
}

KeyStrength secret_key_strength(std::string_view key) {
  using namespace redaction;
  if (!may_name_a_secret(key)) return KeyStrength::none;
  std::string k = text::ascii_upper(key);
  for (char& c : k)
    if (c == '-') c = '_';
  const std::vector<std::string> parts = vesk::text::name_parts(key);
  const bool about = parts.size() >= 2 && listed(kAboutParts, parts.back());
  const KeyStrength named = about ? KeyStrength::by_value : KeyStrength::named;
  for (auto w : kSecretWords)
    if (holds_secret_word(k, w)) return named;
  if (parts.empty()) return KeyStrength::none;
  for (const auto& p : parts)
    if (listed(kSecretParts, p)) return named;
  if (listed(kSecretLastParts, parts.back())) return KeyStrength::named;
  if (parts.size() < 2 || !listed(kSecretLastOfManyParts, parts.back())) return KeyStrength::none;
  if (claim_key(parts)) return KeyStrength::by_value;
  // The word right before KEY says what it keys: USER_META_KEY keys a user's meta, not a login.
  if (listed(kCredentialKeyQualifiers, parts[parts.size() - 2])) return KeyStrength::named;
  return KeyStrength::by_value;
}

bool is_secret_key_name(std::string_view key) {
  using namespace redaction;
  return secret_key_strength(key) != KeyStrength::none;
}

}  // namespace vesk::code_domain
