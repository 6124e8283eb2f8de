// Redaction of secrets in free text bound for snapshots, sidecars and cells: private-key
// blocks, credentials in URLs, vendor tokens, JSON Web Tokens, Authorization credentials
// and values of secret-named keys become "***"; every other byte is kept as it was.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::code_domain {

struct Redacted {
  std::string text;
  uint64_t count = 0;  // replacements made; 0 means the text is unchanged
  bool operator==(const Redacted&) const = default;
};

// Free text; in Markdown, a fence of program code is read as code (`redact_code`), and a sentence
// or table row naming a password, a login or a key masks the value it gives.
Redacted redact(std::string_view text);
// The same over code (`API_TOKEN = "…"`, `password: string`): a secret name's value is masked
// only where it is a literal; a bare word after it is code (a name, a type, an expression) and
// stays, as does a call, whose config-read defaults are masked. A literal the statement binds to
// a secret name otherwise (a setter named for it, a key beside it, a comparison, a macro) is
// masked too, unless its shape reads as no secret (a label, a sentence, a path, a key). The
// statement is the unit, whatever line breaks it holds, and a call that takes credentials (a
// login, a basic-auth setter, a hasher, a signer) is given the secret's value.
Redacted redact_code(std::string_view text);
// The syntax family a program's text is read in: what opens a comment line between a name and
// its value (`//` and `/*`, `#`, `;`), and the entries only one family writes (Clojure's
// `{:password "…"}`). `any` reads every family's comment lines, as text of an unknown language.
enum class CodeSyntax : uint8_t { any, c_like, hash_comments, lisp };
// The family of a language's name as files carry it ("python", "c_cpp", "typescript"), or of a
// Markdown fence's info word ("py", "kotlin", "clj"); `any` for another.
CodeSyntax code_syntax_of_language(std::string_view language);
// The family of a file by its extension ("app/settings.py"); `any` for another.
CodeSyntax code_syntax_of_path(std::string_view path);
Redacted redact_code(std::string_view text, CodeSyntax syntax);
// One URL ("scheme://user:pw@host/..."): the URL with "***" in place of a user-info that
// holds a ':', or none when it stays as it is.
std::optional<std::string> redact_url_userinfo(std::string_view url);
// A URL a program requests: `redact`, and its user-info masked even without a ':' (a bare
// "https://TOKEN@host" is a credential in a request, unlike "ssh://git@host" in prose).
Redacted redact_request_url(std::string_view url);
// Holds SECRET, PASSWORD, TOKEN, API_KEY, ... once '-' reads as '_' and letters are upper;
// or one of its parts (split at '_', '-', '.', ':' and camel humps) is PASSPHRASE,
// CREDENTIAL(S), SECRET(S), TOKEN(S), ..., or its last part is PW, PWD, PASS, CRED(S), or
// KEY(S) after another part (SMTP_PW, S3_CREDS, apiKey; not a bare "key").
bool is_secret_key_name(std::string_view key);
// How a secret-looking name marks its value: `named` whatever the value is (API_TOKEN,
// signingKey); `by_value` for a last KEY after words that name no credential (storageKey,
// SORT_KEY), whose value in code is masked unless it is a plain word ("email",
// 'album-table-columns'), as a property key or a column name is.
enum class KeyStrength : uint8_t { none, by_value, named };
KeyStrength secret_key_strength(std::string_view key);
bool is_token68_char(char c);
bool is_base64_char(char c);
// The first line, redacted, cut to at most 120 characters without cutting into a secret.
std::string summary_line(std::string_view text);
// The first n Unicode scalar values.
std::string truncate_chars(std::string_view text, size_t n);

}  // namespace vesk::code_domain
