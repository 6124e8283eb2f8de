// The secret mask's shared reading primitives and the interface between its files: the
// passes over blocks and URLs, the names of secrets, the readable shapes, the statement reader,
// the rules of code and of prose. Private to the mask.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"
#include "vesk/code_domain/redact.hpp"

namespace vesk::code_domain::redaction {

constexpr std::string_view kMask = "***";

constexpr bool is_ws(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
constexpr bool is_token_char(char c) { return text::is_alnum(c) || c == '_' || c == '-'; }
[[gnu::always_inline]] constexpr bool is_word_char(char c) { return text::is_alnum(c) || c == '_'; }
constexpr bool is_upper_ascii(char c) { return c >= 'A' && c <= 'Z'; }

inline size_t token_run(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && is_token_char(s[j])) ++j;
  return j - i;
}

// The end of a secret found at `i` by one of the cursor rules, or 0 when none applies;
// [secret_start, end) is replaced.
struct Hit {
  size_t start = 0, end = 0;
};

constexpr bool ends_bare_value(char c) {
  switch (c) {
    case ',': case '"': case '\'': case '`': case ';': case '&':
    case ')': case '}': case ']': case '<': case '>':
      return true;
    default:
      return is_ws(c);
  }
}

std::optional<Hit> literal_at(std::string_view s, size_t j, int depth = 0);

// Past an interpolation opening at s[k] inside a literal quoted by q (`${…}`, Ruby's and
// Elixir's `#{…}` in double quotes, Swift's `\(…)`), its brackets and the literals nested in
// it balanced on the line; k when none opens there or it never closes on its line, so the
// byte reads as text.
inline size_t past_interpolation(std::string_view s, size_t k, char q, int depth) {
  if (k + 1 >= s.size() || depth >= 4) return k;
  const char c = s[k], n = s[k + 1];
  const bool opens = (c == '$' && n == '{') || (c == '#' && n == '{' && q == '"') || (c == '\\' && n == '(');
  if (!opens) return k;
  const char open = n, close = n == '{' ? '}' : ')';
  int level = 0;
  for (size_t e = k + 1; e < s.size() && s[e] != '\n' && e - k < 1024; ++e) {
    const char ch = s[e];
    if (ch == '"' || ch == '\'' || ch == '`') {
      auto inner = literal_at(s, e, depth + 1);
      if (!inner) return k;
      e = inner->end;
    } else if (ch == open) {
      ++level;
    } else if (ch == close && --level == 0) {
      return e + 1;
    }
  }
  return k;
}

// A quoted literal opening at s[j]: the span of its content, up to the same quote or the
// end of its line, an interpolation read whole (`'a_${b.replaceAll('-', '_')}'`); none when
// s[j] opens no literal or the literal never closes.
inline std::optional<Hit> literal_at(std::string_view s, size_t j, int depth) {
  if (j >= s.size() || (s[j] != '"' && s[j] != '\'' && s[j] != '`')) return std::nullopt;
  char q = s[j];
  size_t end = j + 1;
  while (end < s.size() && s[end] != q && s[end] != '\n') {
    const char c = s[end];
    if ((c == '$' || c == '#' || c == '\\') && end + 1 < s.size() && (s[end + 1] == '{' || s[end + 1] == '(')) {
      if (const size_t past = past_interpolation(s, end, q, depth); past > end) {
        end = past;
        continue;
      }
    }
    if (c == '\\' && end + 1 < s.size() && s[end + 1] != '\n') ++end;
    ++end;
  }
  if (end >= s.size() || s[end] != q) return std::nullopt;
  return Hit{j + 1, end};
}

// A span worth masking: a value that is neither empty nor already "***".
inline bool maskable(std::string_view s, const Hit& h) {
  return h.end > h.start && s.substr(h.start, h.end - h.start) != kMask;
}

inline size_t skip_blanks(std::string_view s, size_t j) {
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
  return j;
}

inline size_t skip_blanks_back(std::string_view s, size_t j) {
  while (j > 0 && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
  return j;
}

// Past the line end at k (`\n`, `\r\n` or a lone `\r`), or k where none is.
inline size_t past_line_end(std::string_view s, size_t k) {
  if (k < s.size() && s[k] == '\r') ++k;
  if (k < s.size() && s[k] == '\n' && (k == 0 || s[k - 1] != '\n')) ++k;
  return k;
}

inline size_t skip_space(std::string_view s, size_t j) {
  while (j < s.size() && is_ws(s[j])) ++j;
  return j;
}

inline size_t skip_space_back(std::string_view s, size_t j) {
  while (j > 0 && is_ws(s[j - 1])) --j;
  return j;
}

inline bool word_at(std::string_view s, size_t j, std::string_view w) {
  return s.substr(j).starts_with(w) && (j + w.size() >= s.size() || !is_word_char(s[j + w.size()]));
}

// Where the line holding i starts, looked for at most `reach` bytes back; none past that (a
// minified line), so a word's look at its line costs no more than the reach.
inline std::optional<size_t> line_start(std::string_view s, size_t i, size_t reach) {
  const size_t from = i > reach ? i - reach : 0;
  const size_t nl = s.substr(from, i - from).find_last_of("\n\r");
  if (nl != std::string_view::npos) return from + nl + 1;
  return from == 0 ? std::optional<size_t>(0) : std::nullopt;
}

struct VendorPrefix {
  std::string_view prefix;
  size_t least_tail;
};
// Published credential prefixes; no row is a prefix of another.
inline constexpr VendorPrefix kVendorPrefixes[] = {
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

// The prefixes each first byte may start, as bits of kVendorPrefixes: a word starting with a
// byte of no prefix is no token, and one starting with 's' tries only the prefixes of 's'.
static_assert(std::size(kVendorPrefixes) <= 32);
inline constexpr std::array<uint32_t, 256> kVendorFirst = [] {
  std::array<uint32_t, 256> t{};
  for (size_t k = 0; k < std::size(kVendorPrefixes); ++k)
    t[static_cast<unsigned char>(kVendorPrefixes[k].prefix.front())] |= uint32_t{1} << k;
  return t;
}();
inline bool may_start_vendor_token(unsigned char b) { return kVendorFirst[b] != 0; }

// Passes 1 and 2, and the token rules of the cursor (blocks.cpp).
std::string redact_key_blocks(std::string_view s, uint64_t& count);
std::string redact_urls(std::string_view s, uint64_t& count);
std::optional<Hit> vendor_token(std::string_view s, size_t i);
std::optional<Hit> json_web_token(std::string_view s, size_t i);
std::optional<Hit> auth_credential(std::string_view s, size_t i, bool code);

// Names of secrets (names.cpp).
bool may_name_a_secret(std::string_view key);
bool names_a_key(std::string_view key);
bool names_the_secret(const std::vector<std::string>& parts);
std::optional<size_t> phrase_key_end(std::string_view s, size_t i, size_t first_len);
bool listed(std::span<const std::string_view> words, std::string_view part);
// A name part before a last KEY or TOKEN that makes it a credential's name (API, ACCESS, AUTH).
bool qualifies_a_credential(std::string_view part);

// The readable shapes (shapes.cpp).
bool plain_value(std::string_view v);
bool number_value(std::string_view v);
bool switch_value(std::string_view v);
bool placeholder_value(std::string_view v);
bool never_secret(std::string_view v);
bool credential_run(std::string_view v);
bool readable_in_code(std::string_view v);
bool names_a_secret_itself(std::string_view v);
bool names_a_name(std::string_view key);
bool name_value(std::string_view v);
bool key_like(std::string_view v);
bool loose_name(std::string_view v);
bool loose_secret(std::string_view v);
bool computed_value(std::string_view s, const Hit& h);
bool file_reference(std::string_view v);
bool kept_by_value(KeyStrength strength, bool code, std::string_view s, const Hit& h, std::string_view key = {});

// The statement reader (statement.cpp).
// A call or indexer met in a value: its callee's last name, where it ends, and the spans of
// the arguments that are quoted literals as a whole, with their argument numbers.
struct CallShape {
  std::string_view name;  // "getenv" of os.getenv(...), "GetValue" of GetValue<string>(...)
  size_t end = 0;         // just past the closing bracket
  bool indexer = false;
  struct Arg {
    size_t index = 0;
    Hit content;
    std::string_view name;  // "default" of default="x"; empty for a positional argument
  };
  std::vector<Arg> literals;
  std::vector<size_t> args;  // where each argument starts, blanks before it included
};

// Calls spanning more than this are not read as calls (the value is taken as a bare word).
constexpr size_t kCallScan = 4096;

// A literal that may span lines, at j behind the letters of its kind: a triple-quoted text
// ("""x""", '''x'''), Rust's raw r#"x"#, a backquoted text holding a line break, or a heredoc
// (Ruby's <<~ID, <<-ID, <<ID, PHP's <<<ID, the name quoted or not). Its content and where its
// closing quotes (a heredoc's opener) end; none for other text.
struct WideLiteral {
  Hit content;
  size_t after = 0;
};

// As far as a call's arguments are read: a longer text is not taken for one literal.
constexpr size_t kWideScan = 4096;

// A name at i (its run ending at e) standing in a list of names that one statement assigns
// (`email, username, password = …`, `a, b := …`): its place in the list and where the values
// start. None for other text, and for a list reaching further back than a short line.
struct TupleTarget {
  size_t index = 0;
  size_t values = 0;
};

std::optional<CallShape> call_at(std::string_view s, size_t j);
std::optional<Hit> prefixed_literal(std::string_view s, size_t j);
std::optional<WideLiteral> wide_literal(std::string_view s, size_t j);
bool is_conversion(std::span<const std::string_view> names, std::string_view name);
std::optional<Hit> value_literal(std::string_view s, size_t j, size_t* ends = nullptr);
std::optional<Hit> sole_field_literal(std::string_view s, size_t j);
std::optional<Hit> enclosing_literal(std::string_view s, size_t i);
std::optional<Hit> enclosing_block(std::string_view s, size_t i);
void push_lines(std::vector<Hit>& out, std::string_view s, const Hit& h);
std::optional<WideLiteral> whole_value(std::string_view s, size_t j, bool operand = false);
std::optional<size_t> assignment_operator(std::string_view s, size_t j);
std::optional<size_t> initializer_after_type(std::string_view s, size_t j);
std::optional<TupleTarget> tuple_target(std::string_view s, size_t i, size_t e);
std::optional<size_t> tuple_value(std::string_view s, size_t j, size_t index);
// Where the value of a statement starts after its operator at j: past blanks and past the line
// breaks the statement runs on over before its value (a trailing operator, a backslash, an
// opening bracket around a literal), within a few lines; j past blanks otherwise.
size_t value_start(std::string_view s, size_t j, CodeSyntax syntax = CodeSyntax::any);
// Past a comment opening at j in the syntax family (`// …`, `/* … */` on its line, `# …`,
// `; …`) up to its line's end; j where none opens.
size_t past_comment(std::string_view s, size_t j, CodeSyntax syntax);
// Past the line breaks, blank lines and comment lines from j (which stands at a line's end) to
// the next line holding code, within `reach` bytes; j where none is in reach.
size_t past_layout(std::string_view s, size_t j, CodeSyntax syntax, size_t reach);
// The literals joined to the one whose closing quote ends before k into one text (`"a" +⏎ "b"`,
// Lua's `..`, adjacent literals, over lines only where an operator or the bracket around them
// joins them): empty when none is, or when code joins them too (`"a" + name`).
std::vector<Hit> joined_literals(std::string_view s, size_t k, CodeSyntax syntax, bool bracketed);
// Where each argument of a call written without brackets starts, the rest of the line from j.
std::vector<size_t> command_arguments(std::string_view s, size_t j);

// Rules of prose (prose.cpp).
std::optional<Hit> linked_value(std::string_view s, size_t j, std::string_view key);
// The password a login sentence gives after its login word at i ("Log in as `admin` / `x`.",
// "The default login is admin:x", "Credentials: `admin` / `x`").
std::optional<Hit> login_pair(std::string_view s, size_t i);
// The password an HTTP client's user option gives on a command line (`curl -u admin:x`), the
// option's name at i.
std::optional<Hit> command_credential(std::string_view s, size_t i);
// The Markdown table being read: its last row and the columns its header names a secret in.
struct TableHeader {
  size_t last_row = 0;  // the first pipe of the last table line read
  size_t row_end = 0;   // where that line ends; 0 before any
  // A column whose header names a secret; `by_value` when the header alone does not say its
  // cells are credentials (a bare "Token"), so that only a cell reading as one is masked.
  struct Column {
    size_t index = 0;
    bool by_value = false;
  };
  std::vector<Column> secret_columns;
};
// The cells of the table row whose first pipe is at i that stand under a header naming a secret
// (`| admin | a@b.c | x |` under `| Role | Email | Password |`), the rows read in text order.
std::vector<Hit> table_row(std::string_view s, size_t i, TableHeader& table);
std::vector<Hit> prose_binding(std::string_view s, size_t i);
std::optional<Hit> glued_password(std::string_view s, size_t i);

// A call, constructor or fill whose callee, type, label or target field names a credential, at
// its callee's last name i: the literal that holds its secret by position and kind (the last of
// a user/secret pair, the value of a secret-named label, the key of a key's constructor, the
// text typed into a password field, the secret of a `user:secret` text encoded to base64).
std::optional<Hit> credential_call(std::string_view s, size_t i);

// The cursor over words (code.cpp): pass 3.
std::string redact_tokens(std::string_view s, uint64_t& count, bool code, CodeSyntax syntax = CodeSyntax::any);

}  // namespace vesk::code_domain::redaction
