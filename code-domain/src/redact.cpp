// Three redaction passes, each a left-to-right scan over the output of the one before:
// private-key blocks, URL user-info, then a cursor over word starts for tokens,
// Authorization credentials and secret-named assignments.
#include "vesk/code_domain/redact.hpp"

#include <algorithm>
#include <array>
#include <bit>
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
[[gnu::always_inline]] constexpr bool is_word_char(char c) { return text::is_alnum(c) || c == '_'; }
constexpr bool is_upper_ascii(char c) { return c >= 'A' && c <= 'Z'; }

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

// The prefixes each first byte may start, as bits of kVendorPrefixes: a word starting with a
// byte of no prefix is no token, and one starting with 's' tries only the prefixes of 's'.
static_assert(std::size(kVendorPrefixes) <= 32);
constexpr std::array<uint32_t, 256> kVendorFirst = [] {
  std::array<uint32_t, 256> t{};
  for (size_t k = 0; k < std::size(kVendorPrefixes); ++k)
    t[static_cast<unsigned char>(kVendorPrefixes[k].prefix.front())] |= uint32_t{1} << k;
  return t;
}();

std::optional<Hit> vendor_token(std::string_view s, size_t i) {
  for (uint32_t bits = kVendorFirst[static_cast<unsigned char>(s[i])]; bits != 0; bits &= bits - 1) {
    const VendorPrefix& v = kVendorPrefixes[std::countr_zero(bits)];
    if (s.size() - i > 1 && s[i + 1] != v.prefix[1]) continue;
    if (s.substr(i).starts_with(v.prefix)) {
      size_t tail = token_run(s, i + v.prefix.size());
      if (tail >= v.least_tail) return Hit{i, i + v.prefix.size() + tail};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Hit> json_web_token(std::string_view s, size_t i) {
  if (s[i] != 'e' || !s.substr(i).starts_with("eyJ")) return std::nullopt;
  size_t j = i;
  for (size_t least : {size_t{10}, size_t{4}}) {
    size_t n = token_run(s, j);
    if (n < least || j + n >= s.size() || s[j + n] != '.') return std::nullopt;
    j += n + 1;
  }
  j += token_run(s, j);
  return Hit{i, j};
}

// In code, a scheme word followed by a plain word is prose in a string ("Basic Information
// Service"): a credential there holds a digit, a symbol or a capital after its first letter.
bool plain_word(std::string_view w) {
  for (size_t k = 0; k < w.size(); ++k)
    if (!text::is_alpha(w[k]) || (k > 0 && w[k] >= 'A' && w[k] <= 'Z')) return false;
  return true;
}

std::optional<Hit> auth_credential(std::string_view s, size_t i, bool code) {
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
      // Lower-case words joined by '/' are prose ("Basic username/password credentials").
      if (!(s[k] >= 'a' && s[k] <= 'z') && s[k] != '/') not_lower = true;
      ++k;
    }
    if (k - j < 8 || (!bearer && !not_lower)) continue;
    if (code && plain_word(s.substr(j, k - j))) continue;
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

// A quoted literal opening at s[j]: the span of its content, up to the same quote or the
// end of its line; none when s[j] opens no literal or the literal never closes.
std::optional<Hit> literal_at(std::string_view s, size_t j) {
  if (j >= s.size() || (s[j] != '"' && s[j] != '\'' && s[j] != '`')) return std::nullopt;
  char q = s[j];
  size_t end = j + 1;
  while (end < s.size() && s[end] != q && s[end] != '\n') {
    if (s[end] == '\\' && end + 1 < s.size() && s[end + 1] != '\n') ++end;
    ++end;
  }
  if (end >= s.size() || s[end] != q) return std::nullopt;
  return Hit{j + 1, end};
}

// A span worth masking: a value that is neither empty nor already "***".
bool maskable(std::string_view s, const Hit& h) {
  return h.end > h.start && s.substr(h.start, h.end - h.start) != kMask;
}

size_t skip_blanks(std::string_view s, size_t j) {
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
  return j;
}

size_t skip_blanks_back(std::string_view s, size_t j) {
  while (j > 0 && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
  return j;
}

// A switch word, a sentence or a placeholder (`<not set>`): text no secret takes, whatever
// names it or falls back to it.
bool never_secret(std::string_view v);

// Past `() ->` or `() =>` of a supplier that opens `rest` at k, or 0 when none does.
size_t supplier_body(std::string_view rest, size_t k) {
  k = skip_blanks(rest, k);
  if (!rest.substr(std::min(k, rest.size())).starts_with("()")) return 0;
  k = skip_blanks(rest, k + 2);
  const std::string_view arrow = rest.substr(std::min(k, rest.size()));
  if (!arrow.starts_with("->") && !arrow.starts_with("=>")) return 0;
  return skip_blanks(rest, k + 2);
}

// Past the parameter list of a closure that opens `rest` at k (`|_|`, `||`, `|e: VarError|`),
// or 0 when none does.
size_t closure_body(std::string_view rest, size_t k) {
  k = skip_blanks(rest, k);
  if (k >= rest.size() || rest[k] != '|') return 0;
  const size_t close = rest.find('|', k + 1);
  if (close == std::string_view::npos || close - k > 64 || rest.substr(k, close - k).find('\n') != std::string_view::npos)
    return 0;
  size_t body = skip_blanks(rest, close + 1);
  if (body < rest.size() && rest[body] == '{') body = skip_blanks(rest, body + 1);
  return body;
}

// Method names that give a fallback by their words (`orEmpty().ifEmpty { "x" }`,
// `withDefault("x")`, `getOrDefault`): OR, ELSE, DEFAULT or FALLBACK, or IF before EMPTY,
// BLANK, NULL or NONE.
bool fallback_method_name(std::string_view name) {
  const std::vector<std::string> parts = vesk::text::name_parts(name);
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& p = parts[k];
    if (p == "OR" || p == "ELSE" || p == "DEFAULT" || p == "FALLBACK") return true;
    if (p == "IF" && k + 1 < parts.size() &&
        (parts[k + 1] == "EMPTY" || parts[k + 1] == "BLANK" || parts[k + 1] == "NULL" || parts[k + 1] == "NONE"))
      return true;
  }
  return false;
}

// Past `.m()` calls that take nothing (`.orEmpty()`, `.trim()`, at most four) and the opening of
// a fallback method's argument (`.ifEmpty(`, a supplier or closure inside it) or block
// (`.ifEmpty {`, the brace kept as the last byte passed) that `rest` starts with; 0 when none.
size_t fallback_method(std::string_view rest) {
  auto method = [&](size_t k, size_t& name_end) {
    if (k >= rest.size() || rest[k] != '.') return false;
    name_end = k + 1;
    while (name_end < rest.size() && is_word_char(rest[name_end])) ++name_end;
    return name_end > k + 1;
  };
  size_t k = 0, e = 0;
  for (int calls = 0; calls < 4 && method(k, e) && rest.substr(e).starts_with("()"); ++calls) k = skip_blanks(rest, e + 2);
  if (!method(k, e) || !fallback_method_name(rest.substr(k + 1, e - k - 1))) return 0;
  const size_t open = skip_blanks(rest, e);
  if (open >= rest.size()) return 0;
  if (rest[open] == '{') return open + 1;
  if (rest[open] != '(') return 0;
  const size_t arg = skip_blanks(rest, open + 1);
  if (size_t body = supplier_body(rest, arg)) return body;
  if (size_t body = closure_body(rest, arg)) return body;
  return arg;
}

// Every literal argument after the key.
constexpr uint8_t kAfterKey = 0xFF;

// A config read: the callee's last name, the argument that names the key and the one that
// holds its default.
struct ReadCall {
  std::string_view name;
  uint8_t key = 0;
  uint8_t fallback = kAfterKey;
};
// os.getenv("K", "d"), os.environ.get("K", "d"), ENV.fetch("K", "d"),
// System.getProperty("k", "d"), getOrDefault("K", "d"), GetValue<T>("K", "d"),
// System.get_env("K", "d"), env('K', 'd'), config("K", "d") (python-decouple), env.str("K", "d"),
// String.fromEnvironment('K', defaultValue: 'd'); Go's flag.String("k", "d", "usage") and
// its Var and shorthand forms, whose last argument is the usage text; viper.SetDefault("k", "d").
constexpr ReadCall kReadCalls[] = {
    {"getenv"},       {"get"},        {"fetch"},   {"getProperty"},     {"getOrDefault"},
    {"GetValue"},     {"get_env"},    {"env"},     {"config"},          {"str"},
    {"fromEnvironment"}, {"String", 0, 1}, {"StringVar", 1, 2}, {"StringP", 0, 2}, {"StringVarP", 1, 3},
    {"SetDefault", 0, 1},
};

const ReadCall* read_call(std::string_view name) {
  for (const ReadCall& r : kReadCalls)
    if (r.name == name) return &r;
  return nullptr;
}

// Named arguments that give a read's default whatever the callee: config("K", default="d"),
// fromEnvironment('K', defaultValue: 'd'), GetValue("K", defaultValue: "d").
constexpr std::string_view kDefaultNames[] = {"default", "defaultValue", "default_value"};

bool is_default_name(std::string_view name) {
  return std::find(std::begin(kDefaultNames), std::end(kDefaultNames), name) != std::end(kDefaultNames);
}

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

// `callee(args)` or `callee[key]` starting at j: the callee is a path of names joined by '.',
// "::" or "->", optionally with one generic list; none when j starts no such shape.
std::optional<CallShape> call_at(std::string_view s, size_t j) {
  auto name_char = [](char c) { return text::is_alnum(c) || c == '_' || c == '$'; };
  size_t k = j, name_start = j;
  if (k >= s.size() || !(text::is_alpha(s[k]) || s[k] == '_' || s[k] == '$')) return std::nullopt;
  while (true) {
    name_start = k;
    while (k < s.size() && name_char(s[k])) ++k;
    if (k == name_start) return std::nullopt;
    if (k < s.size() && s[k] == '.') ++k;
    else if (s.substr(k).starts_with("::") || s.substr(k).starts_with("->")) k += 2;
    else break;
  }
  CallShape c;
  c.name = s.substr(name_start, k - name_start);
  if (k < s.size() && s[k] == '<') {  // a generic list: GetValue<string>
    int depth = 0;
    size_t limit = std::min(s.size(), k + 256);
    for (; k < limit; ++k) {
      char ch = s[k];
      if (ch == '<') ++depth;
      else if (ch == '>' && --depth == 0) break;
      else if (ch == '\n' || ch == '"' || ch == '\'' || ch == ';' || ch == '(') return std::nullopt;
    }
    if (k >= limit) return std::nullopt;
    ++k;
  }
  k = skip_blanks(s, k);
  if (k >= s.size() || (s[k] != '(' && s[k] != '[')) return std::nullopt;
  c.indexer = s[k] == '[';
  c.args.push_back(k + 1);
  // The arguments, brackets and quotes balanced; a literal counts when it is a whole argument.
  std::vector<char> open{s[k] == '(' ? ')' : ']'};
  size_t arg = 0, limit = std::min(s.size(), k + kCallScan);
  bool arg_started = false;
  std::string_view arg_name;  // of a named argument whose value comes next
  for (++k; k < limit;) {
    char ch = s[k];
    // A named argument ("default=", "defaultValue:"): its value is whole like a positional one.
    if (open.size() == 1 && !arg_started && arg_name.empty() && (text::is_alpha(ch) || ch == '_')) {
      size_t e = k;
      while (e < limit && (text::is_alnum(s[e]) || s[e] == '_')) ++e;
      const size_t op = skip_blanks(s, e);
      const bool named = op + 1 < s.size() && ((s[op] == '=' && s[op + 1] != '=') || (s[op] == ':' && s[op + 1] != ':'));
      if (named) {
        arg_name = s.substr(k, e - k);
        k = skip_blanks(s, op + 1);
        continue;
      }
    }
    if (ch == '"' || ch == '\'' || ch == '`') {
      auto lit = literal_at(s, k);
      if (!lit) return std::nullopt;
      size_t after = skip_blanks(s, lit->end + 1);
      while (after < s.size() && (s[after] == '\n' || s[after] == '\r')) after = skip_blanks(s, after + 1);
      bool whole = open.size() == 1 && !arg_started && after < s.size() &&
                   (s[after] == ',' || s[after] == open.back());
      if (whole) c.literals.push_back({arg, *lit, arg_name});
      arg_started = true;
      k = lit->end + 1;
      continue;
    }
    if (ch == '(' || ch == '[' || ch == '{') {
      open.push_back(ch == '(' ? ')' : ch == '[' ? ']' : '}');
    } else if (ch == ')' || ch == ']' || ch == '}') {
      if (ch != open.back()) return std::nullopt;
      open.pop_back();
      if (open.empty()) {
        c.end = k + 1;
        return c;
      }
    } else if (ch == ',' && open.size() == 1) {
      ++arg;
      c.args.push_back(k + 1);
      arg_started = false;
      arg_name = {};
      ++k;
      continue;
    } else if (is_ws(ch)) {
      ++k;
      continue;
    }
    arg_started = true;
    ++k;
  }
  return std::nullopt;
}

// A default worth masking: maskable, and text a secret could be.
bool default_literal(std::string_view s, const Hit& h) {
  return maskable(s, h) && !never_secret(s.substr(h.start, h.end - h.start));
}

size_t skip_space(std::string_view s, size_t j);

// A quoted literal at j, also behind the letters that mark its kind (b"x", rb'x', @"x", u"x").
std::optional<Hit> prefixed_literal(std::string_view s, size_t j) {
  size_t k = j;
  while (k < s.size() && k - j < 2 && std::string_view("bBrRuUfF@$").find(s[k]) != std::string_view::npos) ++k;
  return literal_at(s, k);
}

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

// A heredoc opened at j: its body is the lines after the opener's line up to the one that holds
// its name alone (PHP's may end the statement: `EOT;`), looked for within the wide reach.
std::optional<WideLiteral> heredoc_at(std::string_view s, size_t j) {
  if (!s.substr(j).starts_with("<<")) return std::nullopt;
  size_t k = j + 2;
  if (k < s.size() && (s[k] == '<' || s[k] == '~' || s[k] == '-')) ++k;
  const char quote = k < s.size() && (s[k] == '\'' || s[k] == '"') ? s[k] : '\0';
  if (quote) ++k;
  size_t e = k;
  if (e >= s.size() || !(is_upper_ascii(s[e]) || s[e] == '_')) return std::nullopt;
  while (e < s.size() && e - k < 64 && (is_upper_ascii(s[e]) || text::is_digit(s[e]) || s[e] == '_')) ++e;
  const std::string_view name = s.substr(k, e - k);
  size_t after = e;
  if (quote) {
    if (after >= s.size() || s[after] != quote) return std::nullopt;
    ++after;
  }
  if (after < s.size() && is_word_char(s[after])) return std::nullopt;
  const std::string_view window = s.substr(after, kWideScan);
  const size_t body = window.find('\n');
  if (body == std::string_view::npos) return std::nullopt;
  for (size_t line = body + 1; line < window.size();) {
    const size_t nl = std::min(window.find('\n', line), window.size());
    const std::string_view t = text::trim(window.substr(line, nl - line));
    if (t.starts_with(name) && (t.size() == name.size() || (t.size() == name.size() + 1 && std::string_view(";,)").find(t.back()) != std::string_view::npos)))
      return WideLiteral{{after + body + 1, after + line}, after};
    line = nl + 1;
  }
  return std::nullopt;
}

std::optional<WideLiteral> wide_literal(std::string_view s, size_t j) {
  if (j < s.size() && s[j] == '<') return heredoc_at(s, j);
  size_t k = j;
  while (k < s.size() && k - j < 2 && std::string_view("bBrRuUfF@$").find(s[k]) != std::string_view::npos) ++k;
  if (k >= s.size()) return std::nullopt;
  auto closed = [&](size_t open, std::string_view close) -> std::optional<WideLiteral> {
    const size_t e = s.substr(std::min(open, s.size()), kWideScan).find(close);
    if (e == std::string_view::npos) return std::nullopt;
    return WideLiteral{{open, open + e}, open + e + close.size()};
  };
  if (k > j && (s[k - 1] == 'r' || s[k - 1] == 'R') && s[k] == '#') {
    size_t h = k;
    while (h < s.size() && h - k < 8 && s[h] == '#') ++h;
    if (h >= s.size() || s[h] != '"') return std::nullopt;
    std::string close(1, '"');
    close.append(h - k, '#');
    return closed(h + 1, close);
  }
  for (std::string_view q : {std::string_view("\"\"\""), std::string_view("'''")})
    if (s.substr(k).starts_with(q)) return closed(k + 3, q);
  if (s[k] == '`' && k == j) {
    auto w = closed(k + 1, "`");
    if (w && s.substr(w->content.start, w->content.end - w->content.start).find('\n') != std::string_view::npos) return w;
  }
  return std::nullopt;
}

// Callees that only change a text's type: the literal they are given is the value
// (Go's []byte("x"), bytes("x", "utf-8"), Buffer.from("x"), Encoding.UTF8.GetBytes("x"),
// new TextEncoder().encode("x"), String::from("x")).
constexpr std::string_view kConversions[] = {"bytes", "bytearray", "from", "GetBytes", "encode", "SecretStr", "string",
                                             "SecretString", "FromBase64String", "b64decode"};
// Methods that do the same to the literal they are called on ("x".getBytes(), "x".toByteArray()).
constexpr std::string_view kTextConversions[] = {"getBytes", "toByteArray", "encodeToByteArray", "toCharArray",
                                                 "encode", "as_bytes", "to_string", "to_owned", "into", "freeze",
                                                 "b", "trimIndent", "as_ref", "to_vec", "strip", "trim", "chomp", "squish"};

bool is_conversion(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The literal a conversion call starting at j is given as its first argument; none for other
// text.
std::optional<Hit> converted_literal(std::string_view s, size_t j) {
  for (std::string_view slice : {std::string_view("[]byte("), std::string_view("[]rune(")})
    if (s.substr(j).starts_with(slice)) {
      auto lit = prefixed_literal(s, skip_space(s, j + slice.size()));
      if (!lit || skip_space(s, lit->end + 1) >= s.size() || s[skip_space(s, lit->end + 1)] != ')') return std::nullopt;
      return lit;
    }
  if (s.substr(j).starts_with("new ")) j = skip_blanks(s, j + 4);
  for (int step = 0; step < 3; ++step) {
    auto c = call_at(s, j);
    if (!c || c->indexer) return std::nullopt;
    if (is_conversion(kConversions, c->name)) {
      for (const auto& a : c->literals)
        if (a.index == 0 && a.name.empty()) return a.content;
      return std::nullopt;
    }
    // A call taking nothing that the conversion is chained to (`new TextEncoder().encode("x")`).
    if (c->end >= s.size() || s[c->end] != '.' || skip_space(s, c->args.front()) + 1 != c->end) return std::nullopt;
    j = c->end + 1;
  }
  return std::nullopt;
}

// The literal that is the whole value starting at j: quoted, converted by a call around it or
// a method on it, and followed by what ends a value (`,`, a closing bracket, `;`, a line's end),
// whose place `ends` receives.
std::optional<Hit> value_literal(std::string_view s, size_t j, size_t* ends = nullptr) {
  j = skip_blanks(s, j);
  std::optional<Hit> lit = prefixed_literal(s, j);
  size_t after = 0;
  if (lit) {
    after = lit->end + 1;
    if (after < s.size() && s[after] == '.') {
      size_t e = after + 1;
      while (e < s.size() && is_word_char(s[e])) ++e;
      if (!is_conversion(kTextConversions, s.substr(after + 1, e - after - 1))) return std::nullopt;
      after = e;
      if (after < s.size() && s[after] == '(') {
        const size_t close = s.find_first_of(")\n", after);
        if (close == std::string_view::npos || s[close] != ')') return std::nullopt;
        after = close + 1;
      }
    }
  } else {
    lit = converted_literal(s, j);
    if (!lit) return std::nullopt;
    after = s.find(')', lit->end + 1);
    if (after == std::string_view::npos) return std::nullopt;
    ++after;
  }
  after = skip_blanks(s, after);
  if (after < s.size() && std::string_view(",)]};\r\n").find(s[after]) == std::string_view::npos) return std::nullopt;
  if (ends) *ends = after;
  return lit;
}

// The one value of a composite literal at j (`jwtware.SigningKey{Key: []byte("x")}`,
// `&Secret{"x"}`): a type's braces holding a single field or element, which is then the value.
// None for other text, or braces holding more.
std::optional<Hit> sole_field_literal(std::string_view s, size_t j) {
  size_t k = j < s.size() && s[j] == '&' ? j + 1 : j;
  const size_t name = k;
  while (k < s.size() && (is_word_char(s[k]) || s[k] == '.')) ++k;
  if (k == name || k >= s.size() || s[k] != '{') return std::nullopt;
  size_t v = skip_blanks(s, k + 1);
  size_t e = v;
  while (e < s.size() && is_word_char(s[e])) ++e;
  if (e > v && e < s.size() && s[e] == ':' && (e + 1 >= s.size() || s[e + 1] != ':')) {
    // A field named for what it holds (`Key:`, `Value:`) or for a secret; another (`Type: "bearer"`)
    // is something about it.
    const std::string_view field = s.substr(v, e - v);
    if (field != "Key" && field != "Value" && field != "Data" && !is_secret_key_name(field)) return std::nullopt;
    v = skip_blanks(s, e + 1);
  }
  size_t end = 0;
  auto lit = value_literal(s, v, &end);
  return lit && end < s.size() && s[end] == '}' ? lit : std::nullopt;
}

// A step at j that carries a value on unchanged: a member taking nothing (`.presence`,
// `.orEmpty()`, `?.trim()`) or a non-null assertion (`!!`, `!.`); where it ends, or 0.
size_t carrying_step(std::string_view s, size_t j) {
  if (s.substr(j).starts_with("!!")) return j + 2;
  if (s.substr(j).starts_with("!.") || s.substr(j).starts_with("?.")) ++j;
  if (j >= s.size() || s[j] != '.') return 0;
  size_t e = j + 1;
  while (e < s.size() && is_word_char(s[e])) ++e;
  if (e == j + 1) return 0;
  const size_t after = skip_blanks(s, e);
  // Kotlin's `?.takeIf { it.isNotBlank() }` keeps the value or gives null: a block on one line.
  const std::string_view name = s.substr(j + 1, e - j - 1);
  if ((name == "takeIf" || name == "takeUnless") && after < s.size() && s[after] == '{') {
    const size_t close = s.find_first_of("}\n\"'`", after);
    return close != std::string_view::npos && s[close] == '}' && close - after < 256 ? close + 1 : 0;
  }
  if (after < s.size() && s[after] == '(') {
    const size_t close = skip_blanks(s, after + 1);
    return close < s.size() && s[close] == ')' ? close + 1 : 0;
  }
  return after < s.size() && (s[after] == '{' || s[after] == '<') ? 0 : e;
}

// Where an operand starting at j ends: a call or indexer (`GetEnvironmentVariable("B")`,
// `ENV["B"]`) or a path of names (`process.env.B`); 0 when none starts there.
size_t operand_end(std::string_view s, size_t j) {
  if (auto c = call_at(s, j)) return c->end;
  size_t e = j;
  while (e < s.size()) {
    if (is_word_char(s[e]) || s[e] == '$' || s[e] == '.') ++e;
    else if (s.substr(e).starts_with("::") || s.substr(e).starts_with("->")) e += 2;
    else break;
  }
  return e;
}

// The call or indexer chained at j to a read that takes no key, which names the key:
// `["K"]`, `.get("K")`, `.getOrDefault("K", "x")`, `.getOrElse("K", () -> "x")`. Where it ends and
// the default it holds after its key; none when j starts no such step.
struct KeyedStep {
  size_t end = 0;
  std::optional<Hit> fallback;
};

std::optional<KeyedStep> keyed_step(std::string_view s, size_t j) {
  // A key names a setting: a word or a path of words (`DB_PASSWORD`, `db.password`, `Jwt:Key`).
  auto names_a_setting = [&](const Hit& k) {
    if (k.end == k.start || k.end - k.start > 128 || !(text::is_alpha(s[k.start]) || s[k.start] == '_')) return false;
    for (size_t x = k.start; x < k.end; ++x)
      if (!is_token_char(s[x]) && s[x] != '.' && s[x] != ':' && s[x] != '/') return false;
    return true;
  };
  if (s[j] == '[') {
    auto key = literal_at(s, skip_blanks(s, j + 1));
    if (!key || !names_a_setting(*key)) return std::nullopt;
    const size_t close = skip_blanks(s, key->end + 1);
    if (close >= s.size() || s[close] != ']') return std::nullopt;
    return KeyedStep{close + 1, std::nullopt};
  }
  if (s.substr(j).starts_with("?.")) ++j;
  if (s[j] != '.') return std::nullopt;
  auto call = call_at(s, j + 1);
  if (!call || call->indexer) return std::nullopt;
  auto key = std::find_if(call->literals.begin(), call->literals.end(),
                          [](const CallShape::Arg& a) { return a.name.empty() && a.index == 0; });
  if (key == call->literals.end() || !names_a_setting(key->content)) return std::nullopt;
  KeyedStep step{call->end, std::nullopt};
  for (const auto& a : call->literals)
    if (((a.name.empty() && a.index > 0) || is_default_name(a.name)) && default_literal(s, a.content)) {
      step.fallback = a.content;
      return step;
    }
  // A default given by a supplier or a lambda after the key.
  const size_t comma = skip_blanks(s, key->content.end + 1);
  if (comma < s.size() && s[comma] == ',') {
    const size_t arg = skip_blanks(s, comma + 1);
    size_t body = supplier_body(s, arg);
    if (!body) body = closure_body(s, arg);
    if (!body && arg < s.size() && s[arg] == '{') body = skip_blanks(s, arg + 1);
    if (body)
      if (auto lit = literal_at(s, body); lit && default_literal(s, *lit)) step.fallback = *lit;
  }
  return step;
}

// Past a test at j of the read against nothing (`!= null`, `== ""`, `!== undefined`, `is not
// None`); 0 when none starts there.
size_t compared_to_nothing(std::string_view s, size_t j) {
  const std::string_view rest = s.substr(j);
  size_t op = 0;
  if (rest.starts_with("!==") || rest.starts_with("===")) op = 3;
  else if (rest.starts_with("!=") || rest.starts_with("==")) op = 2;
  else if (rest.starts_with("is not ")) op = 7;
  else if (rest.starts_with("is ")) op = 3;
  if (op == 0) return 0;
  const size_t a = skip_blanks(s, j + op);
  for (std::string_view w : {"null", "nil", "None", "undefined", "NULL", "\"\"", "''", "0"}) {
    const size_t e = a + w.size();
    if (s.substr(a).starts_with(w) && (e >= s.size() || !is_word_char(s[e]))) return e;
  }
  return 0;
}

bool word_at(std::string_view s, size_t j, std::string_view w) {
  return s.substr(j).starts_with(w) && (j + w.size() >= s.size() || !is_word_char(s[j + w.size()]));
}

// The literal a conditional gives where the read of `key` it tests gives nothing: `? read : "x"`,
// `? "x" : read`, Python's `read if <test of the key> else "x"`, and the `else "x"` of Kotlin's
// `if (<test of the key>) read else "x"`. A branch that holds the key is the read's own; a
// conditional whose branches name no read (`show ? "text" : "password"`) gives nothing.
std::optional<Hit> conditional_fallback(std::string_view s, size_t j, std::string_view key) {
  auto holds_key = [&](size_t a, size_t b) { return b > a && s.substr(a, b - a).find(key) != std::string_view::npos; };
  auto fallback_at = [&](size_t k) -> std::optional<Hit> {
    auto lit = literal_at(s, skip_blanks(s, k));
    return lit && default_literal(s, *lit) ? lit : std::nullopt;
  };
  const std::string_view rest = s.substr(j);
  if (rest.starts_with("?") && !rest.starts_with("??") && !rest.starts_with("?.") && !rest.starts_with("?:")) {
    const size_t a = skip_blanks(s, j + 1);
    if (auto lit = literal_at(s, a)) {
      const size_t colon = skip_blanks(s, lit->end + 1);
      if (colon >= s.size() || s[colon] != ':') return std::nullopt;
      const size_t b = skip_blanks(s, colon + 1);
      return holds_key(b, operand_end(s, b)) && default_literal(s, *lit) ? lit : std::nullopt;
    }
    const size_t e = operand_end(s, a);
    const size_t colon = skip_blanks(s, e);
    if (!holds_key(a, e) || colon + 1 >= s.size() || s[colon] != ':' || s[colon + 1] == ':') return std::nullopt;
    return fallback_at(colon + 1);
  }
  if (word_at(s, j, "if")) {
    // Python's conditional: the `else` of this line, outside literals and brackets.
    int depth = 0;
    for (size_t k = j + 2; k < s.size() && k - j < 512 && s[k] != '\n'; ++k) {
      const char c = s[k];
      if (c == '"' || c == '\'' || c == '`') {
        auto lit = literal_at(s, k);
        if (!lit) return std::nullopt;
        k = lit->end;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (--depth < 0) return std::nullopt;
      } else if (depth == 0 && !is_word_char(s[k - 1]) && word_at(s, k, "else")) {
        return holds_key(j + 2, k) ? fallback_at(k + 4) : std::nullopt;
      }
    }
    return std::nullopt;
  }
  if (word_at(s, j, "else")) {
    // The line before names the key in the test and in the branch, after an `if`.
    const size_t nl = s.rfind('\n', j);
    const std::string_view head = s.substr(nl == std::string_view::npos ? 0 : nl + 1, j - (nl == std::string_view::npos ? 0 : nl + 1));
    const size_t first = head.find(key);
    const size_t cond = head.find("if");
    if (first == std::string_view::npos || cond == std::string_view::npos || cond > first ||
        head.find(key, first + key.size()) == std::string_view::npos)
      return std::nullopt;
    return fallback_at(j + 4);
  }
  return std::nullopt;
}

// The literal that stands in for a read when it gives nothing (`?? "x"`, `|| "x"`, `?: "x"`,
// `or "x"`, `.unwrap_or("x")`, `.orElse("x")`, `.getOrElse("x")`), found past what carries the
// read's value on from position j: the brackets that close calls around it
// (`Optional.ofNullable(read).orElse("x")`), members taking nothing (`.presence`, `.orEmpty()`,
// `?.trim()`, `!!`) and other reads an operator tries first (`A ?? B ?? "x"`). After a read call
// itself also a block that gives it (Ruby's `ENV.fetch("K") { "x" }`); after one that takes no key
// (`System.getenv()`) the call or indexer chained to it names the key, and its default or what
// falls back after it is the read's (`System.getenv().getOrDefault("K", "x")`). Where the read's
// `key` is known, also the literal of a conditional that tests the read (`read != null ? read :
// "x"`). None without one.
std::optional<Hit> fallback_literal(std::string_view s, size_t j, bool after_read = false, bool keyless = false,
                                    std::string_view key = {}) {
  bool block_ok = after_read;
  // A conditional falls back for the read only where it tests the read itself, not a member of it
  // or another operand (`StringLiteral === token.type ? 'x' : token.value`).
  bool direct = true;
  for (int step = 0; step < 8; ++step) {
    j = skip_blanks(s, j);
    for (int closing = 0; closing < 8 && j < s.size() && s[j] == ')'; ++closing) j = skip_blanks(s, j + 1);
    if (j >= s.size()) return std::nullopt;
    if (!key.empty() && direct) {
      if (size_t e = compared_to_nothing(s, j)) {
        j = e;
        block_ok = false;
        continue;
      }
      if (s[j] == '?' || s[j] == 'i' || s[j] == 'e')
        if (auto lit = conditional_fallback(s, j, key)) return lit;
    }
    if (keyless) {
      keyless = false;
      if (auto keyed = keyed_step(s, j)) {
        if (keyed->fallback) return keyed->fallback;
        j = keyed->end;
        block_ok = true;
        continue;
      }
    }
    if (size_t e = carrying_step(s, j)) {
      j = e;
      block_ok = direct = false;
      continue;
    }
    std::string_view rest = s.substr(j);
    size_t op = 0;
    bool block = false, binary = false;
    if (rest.starts_with("??") || rest.starts_with("||") || rest.starts_with("?:")) op = 2, binary = true;
    else if (rest.starts_with("or ") || rest.starts_with("or\t")) op = 2, binary = true;
    else if (rest.starts_with(".unwrap_or(")) op = 11;
    else if (rest.starts_with(".unwrap_or_else(")) op = closure_body(rest, 16);
    else if (rest.starts_with(".orElse(")) op = 8;
    else if (rest.starts_with(".getOrElse(")) op = 11;
    else if (rest.starts_with(".orElseGet(")) op = supplier_body(rest, 11);
    else if (rest.starts_with(".")) {
      op = fallback_method(rest);
      block = op > 0 && rest[op - 1] == '{';
      if (block) op = skip_blanks(rest, op);
    } else if (block_ok && rest.starts_with("{")) {
      block = true;
      op = skip_blanks(rest, 1);
      if (op < rest.size() && rest[op] == '|') op = closure_body(rest, op);
    }
    if (op == 0) return std::nullopt;
    size_t at = skip_blanks(s, j + op);
    // Rust's owned forms of the same literal: String::from("x"), "x".to_string().
    if (s.substr(std::min(at, s.size())).starts_with("String::from(")) at = skip_blanks(s, at + 13);
    auto lit = literal_at(s, at);
    if (binary && (!lit || lit->end == lit->start)) {
      // Another operand tried before the fallback: `GetEnvironmentVariable("B") ?? "x"`, or the
      // empty text a chain goes on from (`(process.env.K ?? "").trim() || "x"`).
      const size_t e = lit ? lit->end + 1 : operand_end(s, at);
      if (e <= at) return std::nullopt;
      j = e;
      block_ok = direct = false;
      continue;
    }
    if (!lit || !maskable(s, *lit) || never_secret(s.substr(lit->start, lit->end - lit->start))) return std::nullopt;
    if (block) {
      const size_t close = skip_blanks(s, lit->end + 1);
      if (close >= s.size() || s[close] != '}') return std::nullopt;
    }
    return lit;
  }
  return std::nullopt;
}

// A call that gives its first argument that holds a value: Go's cmp.Or, SQL-style Coalesce,
// lodash's defaultTo, any helper named for its default, fallback or else (withDefault,
// fallbackTo, requireNonNullElse) or for the first value there is (firstNonNull); a read call's
// own default is its own argument, not this.
bool exact_coalescing(std::string_view name) {
  return name == "Or" || name.starts_with("Coalesce") || name.starts_with("coalesce") || name == "nvl" ||
         name == "ifNull";
}
bool coalescing(std::string_view name) {
  if (exact_coalescing(name)) return true;
  if (name.size() < 7 || read_call(name)) return false;
  const std::vector<std::string> parts = vesk::text::name_parts(name);
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& p = parts[k];
    if (p == "DEFAULT" || p == "FALLBACK" || p == "ELSE") return true;
    if (p == "FIRST" && k + 1 < parts.size() && parts[k + 1] == "NON") return true;
  }
  return false;
}

// The arguments a coalescing call falls back to: every one of cmp.Or's; after the first of a
// helper named for its default, whose first argument is what it reads (`defaultTo(v, "d")`,
// `GetEnvOrDefault("AUTH_TOKEN", "d")`).
bool coalesced(std::string_view name, size_t index) { return index > 0 || exact_coalescing(name); }

// The first bytes of the coalescing names, so most words never reach the name's words.
constexpr bool may_coalesce(char c) {
  return c == 'O' || c == 'C' || c == 'c' || c == 'n' || c == 'i' || c == 'd' || c == 'D' || c == 'f' ||
         c == 'F' || c == 'w' || c == 'W' || c == 'u' || c == 'g';
}

// Java's requireNonNullElse and Objects.toString: the coalescing names of the two first bytes
// that start most words of code, looked at only when the word starts so.
bool may_give_null_default(std::string_view s, size_t i) {
  return (s[i] == 'r' && s.substr(i).starts_with("requireNonNull")) || (s[i] == 't' && s.substr(i).starts_with("toString"));
}

// A read that takes no key and gives every setting (`System.getenv()`, `System.getProperties()`,
// `Environment.GetEnvironmentVariables()`): a read call or one named for the environment or the
// settings, called with nothing. The key comes in the call or indexer chained after it.
bool keyless_read(std::string_view s, const CallShape& c) {
  if (c.indexer || !c.literals.empty()) return false;
  size_t open = c.end >= 1 ? c.end - 1 : 0;
  while (open > 0 && is_ws(s[open - 1])) --open;
  if (open == 0 || s[open - 1] != '(') return false;
  if (read_call(c.name)) return true;
  for (const std::string& p : vesk::text::name_parts(c.name))
    if (p == "ENV" || p == "ENVIRONMENT" || p == "PROPERTIES" || p == "CONFIG" || p == "SETTINGS" ||
        p == "VARIABLES")
      return true;
  return false;
}

// The defaults a read call holds (its default argument, or every literal argument after its
// key; a named default of any call) and the fallback after it, in text order.
void read_defaults(std::string_view s, const CallShape& c, std::vector<Hit>& out) {
  const ReadCall* read = c.indexer ? nullptr : read_call(c.name);
  for (const auto& a : c.literals) {
    const bool positional = read && a.name.empty() &&
                            (read->fallback == kAfterKey ? a.index > read->key : a.index == read->fallback);
    if ((positional || (!c.indexer && is_default_name(a.name))) && default_literal(s, a.content)) out.push_back(a.content);
  }
  if (coalescing(c.name))
    for (const auto& a : c.literals)
      if (a.name.empty() && coalesced(c.name, a.index) && default_literal(s, a.content)) out.push_back(a.content);
  if (auto f = fallback_literal(s, c.end, read != nullptr, keyless_read(s, c))) out.push_back(*f);
}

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

// The end of an assignment operator at j (":=", ":" not "::", "=>", "=" not "==" or "=~"),
// or none.
std::optional<size_t> assignment_operator(std::string_view s, size_t j) {
  if (j >= s.size()) return std::nullopt;
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  if (s[j] == ':' && at(j + 1) == '=') return j + 2;
  if (s[j] == ':' && at(j + 1) != ':') return j + 1;
  if (s[j] == '=' && at(j + 1) == '>') return j + 2;
  if (s[j] == '=' && at(j + 1) != '=' && at(j + 1) != '~') return j + 1;
  return std::nullopt;
}

// Secret-named keys: the value assigned to one, or the literal that stands in when the read of
// one gives nothing. A value that is a call or an indexer is code, not a secret: it stays as
// written, but the defaults it holds for a config read are masked.
// In code, the '=' that follows a type annotation on the same line ("apiKey: string = 'x'"),
// outside brackets and quotes; none when the line assigns nothing.
std::optional<size_t> initializer_after_type(std::string_view s, size_t j) {
  int depth = 0;
  for (size_t k = j; k < s.size() && s[k] != '\n'; ++k) {
    char c = s[k];
    if (c == '"' || c == '\'' || c == '`') {
      auto lit = literal_at(s, k);
      if (!lit) return std::nullopt;
      k = lit->end;
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' || c == '>') {
      if (c == '>' && k > j && s[k - 1] == '=') return std::nullopt;  // "=>"
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' || c == ';') {
      if (depth == 0) return std::nullopt;
    } else if (c == '=' && depth == 0) {
      if (k + 1 < s.size() && (s[k + 1] == '=' || s[k + 1] == '>')) return std::nullopt;
      return k + 1;
    }
  }
  return std::nullopt;
}

bool may_name_a_secret(std::string_view key);
bool key_like(std::string_view v);

// A value a name marked only by its last KEY keeps in code: a word or a few joined by '-', '_',
// '.' or spaces, without digits or a run of capitals ("email", "album-table-columns",
// "createdAt"), as a column or storage key is; a credential holds digits or mixed runs.
bool plain_value(std::string_view v) {
  if (v.empty()) return false;
  bool letter = false;
  for (size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    if (text::is_alpha(c)) {
      letter = true;
      if (k > 0 && is_upper_ascii(c) && is_upper_ascii(v[k - 1])) return false;
    } else if (c != '-' && c != '_' && c != '.' && c != ' ') {
      return false;
    }
  }
  return letter;
}

// A literal that reads as a number ("3600", "-1", "0.5").
bool number_value(std::string_view v) {
  if (v.starts_with('-')) v.remove_prefix(1);
  bool digit = false, dot = false;
  for (char c : v) {
    if (text::is_digit(c)) digit = true;
    else if (c == '.' && !dot) dot = true;
    else return false;
  }
  return digit;
}

// A switch word ("true", "off", "none"): a flag's setting, never a credential.
bool switch_value(std::string_view v) {
  constexpr std::string_view kWords[] = {"true", "false", "yes", "no", "on", "off",
                                         "null", "none", "nil", "undefined"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](std::string_view w) { return text::iequals(v, w); });
}

// A sentence: words of letters joined by single spaces, opening with a capital or closing
// with a stop ("Invalid or expired token.", "Show the key"), as a message or a label is.
bool sentence_value(std::string_view v) {
  size_t words = 0, letters = 0;
  bool placeholder = false, number = false;
  for (size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    const bool word_start = k == 0 || v[k - 1] == ' ';
    // A format placeholder (`{0}`, `{name}`, `%s`) or a number standing as a word of its own
    // ("at least {0} characters", "at least 8 characters").
    if (word_start && (c == '{' || c == '%' || text::is_digit(c))) {
      size_t e = k + 1;
      if (c == '{') {
        while (e < v.size() && e - k <= 32 && (is_word_char(v[e]) || v[e] == ':')) ++e;
        if (e >= v.size() || v[e] != '}') return false;
        ++e;
      } else if (c == '%') {
        if (e >= v.size() || !text::is_alpha(v[e])) return false;
        ++e;
      } else {
        while (e < v.size() && text::is_digit(v[e])) ++e;
      }
      if (e < v.size() && std::string_view(" .,!?:;)").find(v[e]) == std::string_view::npos) return false;
      (c == '{' || c == '%' ? placeholder : number) = true;
      k = e - 1;
      continue;
    }
    if (text::is_alpha(c)) {
      if (k == 0 || v[k - 1] == ' ' || v[k - 1] == '(') ++words;
      ++letters;
    } else if (c == ' ') {
      if (k == 0 || v[k - 1] == ' ') return false;
    } else if (std::string_view(".,!?:;'()-").find(c) == std::string_view::npos) {
      return false;
    }
  }
  if (words < 2 || letters < 4) return false;
  const bool stop = std::string_view(".!?:").find(v.back()) != std::string_view::npos;
  // A number among capitalised words may be a passphrase ("Summer 2024 Rocks"); a message that
  // holds one says so with a placeholder or its closing stop.
  // A hint in lower case after its first word ("At least 8 characters") is a message as well.
  const bool lower_tail = std::none_of(v.begin() + 1, v.end(), is_upper_ascii);
  if (number && !placeholder) return words >= 3 && (stop || lower_tail);
  return is_upper_ascii(v.front()) || stop;
}

// A longer message: five or more words with spaces between them, four of them words of
// letters, and no word mixing letters with digits ("Length should be 8-70 characters and
// include: 1 digit"), whatever its digits and signs; a passphrase of a few words is shorter.
bool message_value(std::string_view v) {
  size_t tokens = 0, words = 0;
  for (size_t k = 0; k < v.size();) {
    while (k < v.size() && v[k] == ' ') ++k;
    if (k >= v.size()) break;
    size_t e = k;
    bool letter = false, digit = false, other = false;
    while (e < v.size() && v[e] != ' ') {
      const char c = v[e++];
      if (text::is_alpha(c)) letter = true;
      else if (text::is_digit(c)) digit = true;
      else if (std::string_view(".,!?:;'()-/\"").find(c) == std::string_view::npos) other = true;
    }
    if ((letter && digit) || other) return false;
    ++tokens;
    if (letter && e - k >= 2) ++words;
    k = e;
  }
  return tokens >= 5 && words >= 4;
}

// A rule list: two or more lower-case rules joined by '|', each perhaps with ':' and its
// arguments ("required|min:6", "nullable|string|max:255").
bool rule_list_value(std::string_view v) {
  if (v.size() > 256 || v.find('|') == std::string_view::npos) return false;
  size_t rules = 0;
  for (size_t k = 0; k <= v.size();) {
    const size_t e = std::min(v.find('|', k), v.size());
    const std::string_view r = v.substr(k, e - k);
    const size_t colon = std::min(r.find(':'), r.size());
    if (colon < 2 || !std::all_of(r.begin(), r.begin() + colon, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
      return false;
    if (!std::all_of(r.begin() + colon, r.end(),
                     [](char c) { return text::is_alnum(c) || std::string_view(":,._-").find(c) != std::string_view::npos; }))
      return false;
    ++rules;
    k = e + 1;
  }
  return rules >= 2;
}

// A duration ("24h", "15m", "1h30m", "500ms", "7d"): numbers each followed by a unit.
bool duration_value(std::string_view v) {
  if (v.empty() || v.size() > 16 || !text::is_digit(v.front())) return false;
  for (size_t k = 0; k < v.size();) {
    size_t e = k;
    while (e < v.size() && text::is_digit(v[e])) ++e;
    if (e == k) return false;
    size_t u = e;
    while (u < v.size() && text::is_alpha(v[u])) ++u;
    const std::string_view unit = v.substr(e, u - e);
    constexpr std::string_view kUnits[] = {"ns", "us", "ms", "s", "m", "h", "d", "w", "y", "sec", "min"};
    if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits)) return false;
    k = u;
  }
  return true;
}

// An identifier of code: lower-case words of two to fourteen letters joined by '_', '-' or '.',
// a leading '_' allowed ("same-origin", "client_secret_basic", "_two_factor_provider").
bool identifier_value(std::string_view v) {
  while (!v.empty() && v.front() == '_') v.remove_prefix(1);
  if (!key_like(v)) return false;
  // Words, not a token's run of letters (`tok_live_abcdefghijklmnop`).
  size_t run = 0;
  for (char c : v) {
    run = text::is_alpha(c) ? run + 1 : 0;
    if (run > 14) return false;
  }
  return true;
}

// An enum-like token in capitals and digits ("RS256", "HS512", "A256GCM"), as an algorithm or
// a mode is named.
bool enum_token_value(std::string_view v) {
  if (v.size() < 2 || v.size() > 12 || !is_upper_ascii(v.front())) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return is_upper_ascii(c) || text::is_digit(c) || c == '_'; });
}

// A type's name: capitalised words (digits only between two of them), or a lone capital before
// one ("IToken", "KeyLike", "Uint8Array").
bool type_name_value(std::string_view v) {
  if (v.size() < 3 || v.size() > 48 || !is_upper_ascii(v.front())) return false;
  size_t words = 0;
  for (size_t k = 0; k < v.size();) {
    if (text::is_digit(v[k])) {
      size_t e = k;
      while (e < v.size() && text::is_digit(v[e])) ++e;
      if (k == 0 || e >= v.size() || !text::is_alpha(v[k - 1]) || !is_upper_ascii(v[e])) return false;
      k = e;
      continue;
    }
    if (!is_upper_ascii(v[k])) return false;
    size_t e = k + 1;
    while (e < v.size() && v[e] >= 'a' && v[e] <= 'z') ++e;
    ++words;
    k = e;
  }
  return words >= 2;
}

// What a quote pair spans in code that is no literal: a template that computes its text
// (`badpassword-${id}`), or the code between two literals that a key inside the first one
// seemed to open ('?apiKey=' . $user->api_key . '&f=json').
bool computed_value(std::string_view s, const Hit& h) {
  const std::string_view v = s.substr(h.start, h.end - h.start);
  if (h.start > 0 && s[h.start - 1] == '`' && v.find("${") != std::string_view::npos) return true;
  const std::string_view t = text::trim(v);
  auto joins = [](std::string_view x) { return x.size() >= 2 && (x[0] == '.' || x[0] == '+') && is_ws(x[1]); };
  return t.size() < v.size() && (joins(t) || (t.size() >= 2 && (t.back() == '.' || t.back() == '+') && is_ws(t[t.size() - 2])));
}

// Words a sample puts where a value goes: YOUR_API_KEY, your-token, password_here,
// "put your unique phrase here", a run of x (xxxxxxxx).
bool filler_value(std::string_view v) {
  if (v.size() < 3 || v.size() > 64) return false;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c == 'x' || c == 'X' || c == '-' || c == '_'; }) &&
      std::count_if(v.begin(), v.end(), [](char c) { return c == 'x' || c == 'X'; }) >= 3)
    return true;
  std::vector<std::string> words;
  for (size_t k = 0; k < v.size();) {
    if (!text::is_alpha(v[k])) {
      ++k;
      continue;
    }
    size_t e = k + 1;
    while (e < v.size() && text::is_alpha(v[e]) && !(is_upper_ascii(v[e]) && !is_upper_ascii(v[e - 1]))) ++e;
    words.push_back(text::ascii_lower(v.substr(k, e - k)));
    k = e;
  }
  return std::find(words.begin(), words.end(), "your") != words.end() || (words.size() >= 2 && words.back() == "here");
}

// A placeholder that stands where a value would be: `<not set>`, `<your-token>`, YOUR_API_KEY.
bool placeholder_value(std::string_view v) {
  if (filler_value(v)) return true;
  if (v.size() < 3 || v.size() > 64 || v.front() != '<' || v.back() != '>') return false;
  return v.substr(1, v.size() - 2).find_first_of("<>\"'`") == std::string_view::npos;
}

// Last parts that make a name the name of a name (apiKeyHeader, TOKEN_PARAM, PASSWORD_FIELD):
// its value is a header, parameter or field name (`X-API-Key`), letters joined by '-', '_'
// or '.', whatever their case.
constexpr std::string_view kNameParts[] = {"HEADER", "HEADERS", "PARAM", "FIELD", "NAME", "LABEL", "CLAIM"};

bool names_a_name(std::string_view key) {
  if (key.empty()) return false;
  const std::vector<std::string> parts = vesk::text::name_parts(key);
  return parts.size() >= 2 && std::find(std::begin(kNameParts), std::end(kNameParts), parts.back()) != std::end(kNameParts);
}

// A literal that spells its own name (AccessToken = "access_token", API_TOKEN = "API_TOKEN"):
// the name a setting or field is kept under, not its value.
bool spells_name(std::string_view key, std::string_view v) {
  if (key.empty() || v.empty() || v.size() > 64) return false;
  if (!std::all_of(v.begin(), v.end(), [](char c) { return is_word_char(c) || c == '-' || c == '.'; })) return false;
  return vesk::text::name_parts(key) == vesk::text::name_parts(v);
}

bool name_value(std::string_view v) {
  if (v.empty() || v.size() > 64 || !text::is_alpha(v.front()) || !text::is_alpha(v.back())) return false;
  for (size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    if (text::is_alpha(c)) continue;
    if ((c != '-' && c != '_' && c != '.') || !text::is_alpha(v[k - 1])) return false;
  }
  return true;
}

// A secret name's literal is kept where it cannot be the secret: a switch word, a sentence or
// a placeholder whatever the name, a computed text in code; a plain word or a
// number after a name that names a secret only by its value (storageKey, TOKEN_TYPE,
// TOKEN_EXPIRY_SECONDS, JWT_ACCOUNT_KEY), and a header or field name after one named for it
// (apiKeyHeader = 'X-API-Key').
bool never_secret(std::string_view v) {
  return switch_value(v) || sentence_value(v) || message_value(v) || placeholder_value(v) || rule_list_value(v) ||
         duration_value(v);
}

// A run that reads as a credential rather than a word: six or more characters mixing letters
// with digits, or a capital after lower-case letters inside one word ("Tk9Qz", "hunter22").
bool credential_run(std::string_view v) {
  if (v.size() < 6) return false;
  bool letter = false, digit = false, hump = false;
  for (size_t k = 0; k < v.size(); ++k) {
    if (text::is_alpha(v[k])) letter = true;
    else if (text::is_digit(v[k])) digit = true;
    if (k > 1 && is_upper_ascii(v[k]) && v[k - 1] >= 'a' && v[k - 1] <= 'z' && text::is_digit(v[k - 2])) hump = true;
  }
  return (letter && digit) || hump;
}

// Shapes code gives a readable text whatever names it: punctuation without a letter or digit
// (a character table, "/"), a capitalised label ("Password"), a path of words
// ("prod/db/credentials", "/var/run"), a URL without user-info, and a template whose fixed text
// holds no credential (`Bearer ${t}`, "token-{}").
bool readable_in_code(std::string_view v) {
  if (v.empty()) return false;
  // A public key or a certificate; a private key block is the first pass's.
  if (const std::string_view t = text::trim(v); t.starts_with("-----BEGIN ") && t.find("PRIVATE") == std::string_view::npos)
    return true;
  if (std::none_of(v.begin(), v.end(), [](char c) { return text::is_alnum(c); })) return true;
  if (v.size() >= 2 && v.size() <= 32 && is_upper_ascii(v[0]) &&
      std::all_of(v.begin() + 1, v.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return true;
  // Runs of at least two word characters (`alnum`: also capitals and digits) joined by `joins`.
  auto word_parts = [](std::string_view w, std::string_view joins, bool alnum) {
    size_t parts = 0, run = 0;
    for (char c : w) {
      if ((c >= 'a' && c <= 'z') || (alnum && text::is_alnum(c))) {
        ++run;
      } else if (joins.find(c) != std::string_view::npos) {
        if (run < 2) return size_t{0};
        ++parts, run = 0;
      } else {
        return size_t{0};
      }
    }
    return run >= 2 ? parts + 1 : 0;
  };
  if (v.size() <= 256) {
    std::string_view p = v;
    if (p.starts_with("./") || p.starts_with("../") || p.starts_with("~/") || p.starts_with("/")) {
      p.remove_prefix(p.find('/') + 1);
      if (p.empty() || word_parts(p, "/_-.", true) >= 1) return true;
    } else if (p.find('/') != std::string_view::npos && word_parts(p, "/_-", false) >= 2) {
      return true;
    }
  }
  if (const size_t sep = v.find("://"); sep != std::string_view::npos && v.find_first_of(" \t") == std::string_view::npos) {
    const size_t auth_end = v.find_first_of("/?#", sep + 3);
    if (v.substr(sep + 3, auth_end == std::string_view::npos ? std::string_view::npos : auth_end - sep - 3).find('@') ==
        std::string_view::npos)
      return true;
  }
  // A template: its fixed text, without the placeholders, holds no credential.
  if (v.find('{') != std::string_view::npos || v.find('%') != std::string_view::npos) {
    bool placeholder = false;
    std::string fixed;
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k] == '{' || (v[k] == '$' && k + 1 < v.size() && v[k + 1] == '{')) {
        const size_t close = v.find('}', k);
        if (close == std::string_view::npos) return false;
        placeholder = true, k = close, fixed.push_back(' ');
      } else if (v[k] == '%' && k + 1 < v.size() && text::is_alpha(v[k + 1])) {
        placeholder = true, ++k, fixed.push_back(' ');
      } else {
        fixed.push_back(v[k]);
      }
    }
    if (!placeholder) return false;
    for (size_t k = 0; k < fixed.size();) {
      size_t e = k;
      while (e < fixed.size() && (is_word_char(fixed[e]))) ++e;
      if (credential_run(std::string_view(fixed).substr(k, e - k)) || e - k >= 20) return false;
      k = e == k ? k + 1 : e;
    }
    return true;
  }
  return false;
}

// A literal that is itself a secret's name ("password", "api_key", "X-Api-Token"): a key or a
// type given by name, not a value.
bool names_a_secret_itself(std::string_view v) {
  return v.size() <= 64 && !v.empty() && text::is_alpha(v.front()) &&
         std::all_of(v.begin(), v.end(), [](char c) { return text::is_alpha(c) || c == '_' || c == '-' || c == '.'; }) &&
         is_secret_key_name(v);
}

bool key_like(std::string_view v);

// A name whose last part says it holds a key or a name (TOKEN_KEY, SECRET_NAME).
bool names_a_key(std::string_view key);
// Beside the key a setter is given, a key or a secret's own name is one more name:
// `setItem('token_key', 'auth_token')`, `set('type', 'password')`.
bool loose_name(std::string_view v) { return names_a_secret_itself(v) || key_like(v); }

// An identifier-like key: lower-case words of two letters or more joined by '_', '-' or '.'
// ("auth_token", "plugin_slug", "x-api-key").
bool key_like(std::string_view v) {
  if (v.size() > 64 || v.empty()) return false;
  size_t parts = 1, run = 0;
  for (char c : v) {
    if (c >= 'a' && c <= 'z') {
      ++run;
    } else if (c == '_' || c == '-' || c == '.') {
      if (run < 2) return false;
      ++parts, run = 0;
    } else {
      return false;
    }
  }
  return run >= 2 && parts >= 2;
}

bool kept_by_value(KeyStrength strength, bool code, std::string_view s, const Hit& h, std::string_view key = {}) {
  const std::string_view v = s.substr(h.start, h.end - h.start);
  if (never_secret(v)) return true;
  if (code && readable_in_code(v)) return true;
  // A key a name says it holds (TOKEN_KEY = "auth_token", PASSWORD_FIELD = "user_password").
  if (code && key_like(v) && names_a_key(key)) return true;
  // Prose ends a bare value with its sentence's stop ("set token=False.").
  std::string_view core = v;
  while (!code && !core.empty() && std::string_view(".,;:!?").find(core.back()) != std::string_view::npos)
    core.remove_suffix(1);
  if (core.size() < v.size() && (switch_value(core) || placeholder_value(core))) return true;
  if (code && computed_value(s, h)) return true;
  if (spells_name(key, v)) return true;
  // In code an identifier is a name ('same-origin', '_two_factor_provider'); one that holds a
  // secret's word ('test_password', 'my-api-key') is a sample secret, unless the name marks
  // its value only by its shape.
  if (code && identifier_value(v) && (strength == KeyStrength::by_value || !may_name_a_secret(v))) return true;
  if (strength != KeyStrength::by_value) return false;
  return plain_value(v) || number_value(v) || enum_token_value(v) || type_name_value(v) ||
         (names_a_name(key) && name_value(v));
}

// A membership or equality test starts at j (past blanks): `in`, `not in`, `==`, `!=`,
// `===`, `!==`, `instanceof`.
bool tests_operand(std::string_view s, size_t j) {
  j = skip_blanks(s, j);
  const std::string_view rest = s.substr(std::min(j, s.size()));
  if (rest.starts_with("==") || rest.starts_with("!=")) return true;
  for (std::string_view w : {std::string_view("in"), std::string_view("not in"), std::string_view("instanceof")})
    if (rest.starts_with(w) && (rest.size() == w.size() || !is_word_char(rest[w.size()]))) return true;
  return false;
}

// Words of a callee that reads a setting (getEnv, GetEnvOrDefault, env.Get, lookupEnv,
// sys.env.getOrElse, settings.value): the call's first argument names the key.
constexpr std::string_view kReadHelperWords[] = {"env", "conf", "setting", "get", "lookup", "fetch", "read",
                                                 "load", "var", "prop", "param", "opt", "secret", "value"};
// A callee named in part for setting or defining by the key it is given first does the same
// (define('AUTH_KEY', 'x'), app.set('jwtSecret', 'x'), props.put("password", "x"); not reset).
constexpr std::string_view kSetterParts[] = {"SET", "PUT", "DEFINE", "STORE"};

// The literal whose content starts at i opens the arguments of such a read helper.
// How: a read of the setting (its literal after the key is a default) or a call that gives it
// (its literal is the value, beside a key given loosely).
enum class HelperCall : uint8_t { none, read, give };
HelperCall helper_call(std::string_view s, size_t i);
bool opens_read_helper(std::string_view s, size_t i) { return helper_call(s, i) != HelperCall::none; }

HelperCall helper_call(std::string_view s, size_t i) {
  if (i < 2 || (s[i - 1] != '"' && s[i - 1] != '\'' && s[i - 1] != '`')) return HelperCall::none;
  const size_t paren = skip_blanks_back(s, i - 1);
  if (paren == 0 || s[paren - 1] != '(') return HelperCall::none;
  size_t c = paren - 1;
  const size_t callee_end = c;
  auto path_char = [](char ch) { return text::is_alnum(ch) || ch == '_' || ch == '$' || ch == '.' || ch == ':'; };
  while (c > 0 && callee_end - c < 128 && (path_char(s[c - 1]) || (s[c - 1] == '>' && c > 1 && s[c - 2] == '-'))) {
    c -= s[c - 1] == '>' ? 2 : 1;
  }
  if (c == callee_end) return HelperCall::none;
  const std::string callee = text::ascii_lower(s.substr(c, callee_end - c));
  if (std::any_of(std::begin(kReadHelperWords), std::end(kReadHelperWords),
                  [&](std::string_view w) { return callee.find(w) != std::string::npos; }))
    return HelperCall::read;
  size_t last = callee_end;
  while (last > c && (text::is_alnum(s[last - 1]) || s[last - 1] == '_')) --last;
  for (const std::string& part : vesk::text::name_parts(s.substr(last, callee_end - last)))
    if (std::find(std::begin(kSetterParts), std::end(kSetterParts), part) != std::end(kSetterParts)) return HelperCall::give;
  return HelperCall::none;
}

// Where the line holding i starts, looked for at most `reach` bytes back; none past that (a
// minified line), so a word's look at its line costs no more than the reach.
std::optional<size_t> line_start(std::string_view s, size_t i, size_t reach) {
  const size_t from = i > reach ? i - reach : 0;
  const size_t nl = s.substr(from, i - from).rfind('\n');
  if (nl != std::string_view::npos) return from + nl + 1;
  return from == 0 ? std::optional<size_t>(0) : std::nullopt;
}

// The quoted literal of a line of code that holds position i, or none; a line longer than the
// call reach is not read.
std::optional<Hit> enclosing_literal(std::string_view s, size_t i) {
  const auto start = line_start(s, i, kCallScan);
  if (!start) return std::nullopt;
  const size_t line = *start;
  for (size_t k = line; k < i; ++k) {
    if (s[k] != '"' && s[k] != '\'' && s[k] != '`') continue;
    auto lit = literal_at(s, k);
    if (!lit) return std::nullopt;
    if (lit->end > i) return lit;
    k = lit->end;
  }
  return std::nullopt;
}

constexpr size_t kBlockScan = 1 << 18;

// The literal of code spanning lines that holds position i: a text block or triple-quoted
// string ("""…""", '''…'''), a raw string or template (`…`), or a heredoc (<<~EOS … EOS,
// <<<EOT … EOT); none where i is outside one.
std::optional<Hit> enclosing_block(std::string_view s, size_t i) {
  // Counting the quotes before i reads the text up to i: a very long text is not searched.
  if (i > kBlockScan) return std::nullopt;
  // Only the text before i is searched: a quote after it counts for nothing.
  const std::string_view head = s.substr(0, i);
  auto odd_before = [&](std::string_view q, size_t& last) {
    size_t n = 0;
    for (size_t at = head.find(q); at != std::string_view::npos; at = head.find(q, at + q.size())) ++n, last = at;
    return n % 2 == 1;
  };
  for (std::string_view q : {std::string_view("\"\"\""), std::string_view("'''"), std::string_view("`")}) {
    size_t last = 0;
    if (!odd_before(q, last)) continue;
    // A one-line literal is the line's own (enclosing_literal); a block opened far before is
    // more likely a miscount (quotes inside other literals, minified code) than a block.
    if (s.substr(last, i - last).find('\n') == std::string_view::npos || i - last > kCallScan) return std::nullopt;
    const size_t end = s.find(q, i);
    return Hit{last + q.size(), end == std::string_view::npos ? s.size() : end};
  }
  // A heredoc: its terminator's line is not yet met. As with a quoted block, one opened far
  // before is not looked for, and its terminator only so far after.
  const size_t from = i > kCallScan ? i - kCallScan : 0;
  if (const size_t back = s.substr(from, i - from).rfind("<<"); back != std::string_view::npos) {
    const size_t at = from + back;
    size_t k = at + 2;
    if (k < s.size() && (s[k] == '~' || s[k] == '-' || s[k] == '<')) ++k;
    if (k < s.size() && (s[k] == '\'' || s[k] == '"')) ++k;
    size_t e = k;
    while (e < s.size() && (is_upper_ascii(s[e]) || s[e] == '_')) ++e;
    const size_t body = s.find('\n', e);
    if (e == k || body == std::string_view::npos || body >= i) return std::nullopt;
    const std::string_view term = s.substr(k, e - k);
    const size_t limit = std::min(s.size(), i + kWideScan);
    for (size_t line = body + 1; line < limit;) {
      const size_t nl = std::min(s.find('\n', line), s.size());
      if (text::trim(s.substr(line, nl - line)).starts_with(term) &&
          text::trim(s.substr(line, nl - line)).size() <= term.size() + 1) {
        if (line <= i) return std::nullopt;
        return Hit{body + 1, line};
      }
      line = nl + 1;
    }
    return Hit{body + 1, limit};
  }
  return std::nullopt;
}

// The last part of a key names the secret itself (`api_key`, `password`), not something about
// it (`password_reset`).
bool names_the_secret(const std::vector<std::string>& parts) {
  return !parts.empty() && (parts.back() == "KEY" || parts.back() == "KEYS" || is_secret_key_name(parts.back()));
}

// Plural names that count (`max_tokens=100`): a number after one is a count, not a secret.
constexpr std::string_view kCountParts[] = {"TOKENS", "SECRETS", "PASSWORDS", "KEYS", "CREDENTIALS"};

// A file a setting names (`file:certs/server.key`, `./secrets/db`, `server.pem`): where a
// secret is kept, not the secret.
bool file_reference(std::string_view v) {
  for (std::string_view scheme : {"file:", "classpath:", "./", "../", "~/"})
    if (v.starts_with(scheme)) return true;
  const size_t dot = v.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = v.substr(dot + 1);
  for (std::string_view e : {"key", "pem", "crt", "cer", "p12", "pfx", "jks", "keystore", "json", "txt"})
    if (ext == e) return true;
  return false;
}

// The value of `key=value` written inside a literal of code at i, the key run ending at v - 1
// (a connection string's `Password=x;`, a query's `&password=x`, libpq's `password=x dbname=y`):
// a setting as in configuration, up to the next separator or the literal's end. None where the
// value is missing, computed (`password={pw}`, `%s`, `${pw}`, `" + pw`), a placeholder or a
// switch.
std::optional<Hit> literal_setting_value(std::string_view s, size_t i, size_t v, KeyStrength strength) {
  if (v >= s.size()) return std::nullopt;
  const char first = s[v];
  if (!text::is_alnum(first) && std::string_view("_-!*~^").find(first) == std::string_view::npos) return std::nullopt;
  auto lit = enclosing_literal(s, i);
  if (!lit) lit = enclosing_block(s, i);
  if (!lit || v >= lit->end) return std::nullopt;
  size_t end = v;
  while (end < lit->end && !ends_bare_value(s[end])) ++end;
  const Hit value{v, end};
  const std::string_view text = s.substr(v, end - v);
  if (!maskable(s, value) || text.find_first_of("{}%$()[]") != std::string_view::npos) return std::nullopt;
  const std::string_view key = s.substr(i, v - 1 - i);
  if (kept_by_value(strength, false, s, value, key) || file_reference(text)) return std::nullopt;
  const std::vector<std::string> parts = vesk::text::name_parts(key);
  // A page token is where a listing goes on (`?pageToken=x`), not a credential.
  if (std::find(parts.begin(), parts.end(), "PAGE") != parts.end()) return std::nullopt;
  // A number is a count (`max_tokens=100`) or a switch (`password_reset=1`) unless the key names
  // the secret itself.
  if (number_value(text) && !parts.empty() &&
      (!names_the_secret(parts) ||
       std::find(std::begin(kCountParts), std::end(kCountParts), parts.back()) != std::end(kCountParts)))
    return std::nullopt;
  return value;
}

// Where the literal holding a setting's path ends (`Jwt:Secret`, `app.secret` as in
// `config["Jwt:Secret"]`): its content starts at i, and a bracket closing a call or an indexer
// follows it. None for other text.
std::optional<size_t> read_path_key(std::string_view s, size_t i) {
  if (i == 0 || (s[i - 1] != '"' && s[i - 1] != '\'' && s[i - 1] != '`')) return std::nullopt;
  auto lit = literal_at(s, i - 1);
  if (!lit || lit->start != i || lit->end - i > 128) return std::nullopt;
  for (size_t k = i; k < lit->end; ++k)
    if (!is_token_char(s[k]) && s[k] != ':' && s[k] != '.' && s[k] != '/') return std::nullopt;
  const size_t after = skip_blanks(s, lit->end + 1);
  if (after >= s.size() || (s[after] != ']' && s[after] != ')')) return std::nullopt;
  return lit->end;
}

// In prose, the quoted or code-span value a linking word gives a secret name ("The admin password
// is `x`.", "The default token is "x"."), unless it is text no secret takes: a switch, a
// placeholder, words with spaces, a flag or variable (`--password`, `$TOKEN`) or the name of
// a setting (`GITHUB_TOKEN`).
std::optional<Hit> linked_value(std::string_view s, size_t j, std::string_view key) {
  size_t w = 0;
  for (std::string_view link : {"is", "was", "are", "be"})
    if (word_at(s, j, link)) w = link.size();
  const KeyStrength strength = w == 0 ? KeyStrength::none : secret_key_strength(key);
  if (strength == KeyStrength::none) return std::nullopt;
  auto lit = literal_at(s, skip_blanks(s, j + w));
  if (!lit || !maskable(s, *lit)) return std::nullopt;
  const std::string_view v = s.substr(lit->start, lit->end - lit->start);
  if (v.find(' ') != std::string_view::npos || std::string_view("-$%{").find(v.front()) != std::string_view::npos)
    return std::nullopt;
  const bool setting_name = std::all_of(v.begin(), v.end(), [](char c) { return is_upper_ascii(c) || text::is_digit(c) || c == '_'; }) &&
                            is_secret_key_name(v);
  if (setting_name || kept_by_value(strength, false, s, *lit, key)) return std::nullopt;
  // The value ends its clause ("is `x`.", "is `x` and …"); a word after it makes it a modifier
  // ("the first token is `do` keyword").
  const size_t after = skip_blanks(s, lit->end + 1);
  if (after < s.size() && std::string_view(".,;:!?)\r\n").find(s[after]) == std::string_view::npos &&
      !word_at(s, after, "and") && !word_at(s, after, "or"))
    return std::nullopt;
  return lit;
}

// A name at i (its run ending at e) standing in a list of names that one statement assigns
// (`email, username, password = …`, `a, b := …`): its place in the list and where the values
// start. None for other text, and for a list reaching further back than a short line.
struct TupleTarget {
  size_t index = 0;
  size_t values = 0;
};

std::optional<TupleTarget> tuple_target(std::string_view s, size_t i, size_t e) {
  auto name_back = [&](size_t end) {
    size_t b = end;
    while (b > 0 && end - b < 128 && (is_word_char(s[b - 1]) || s[b - 1] == '.' || s[b - 1] == '$')) --b;
    return b;
  };
  size_t index = 0, p = skip_blanks_back(s, i);
  while (p > 0 && s[p - 1] == ',' && index < 16) {
    const size_t end = skip_blanks_back(s, p - 1);
    const size_t b = name_back(end);
    if (b == end) return std::nullopt;
    ++index;
    p = skip_blanks_back(s, b);
  }
  size_t k = skip_blanks(s, e), later = 0;
  while (k < s.size() && s[k] == ',' && later < 16) {
    const size_t b = skip_blanks(s, k + 1);
    size_t f = b;
    while (f < s.size() && (is_word_char(s[f]) || s[f] == '.' || s[f] == '$')) ++f;
    if (f == b) return std::nullopt;
    ++later;
    k = skip_blanks(s, f);
  }
  if (index + later == 0 || k >= s.size()) return std::nullopt;
  // The list opens its statement: a line's start, or a declaring word before it.
  auto opens = [&](size_t at) { return at == 0 || std::string_view("\n\r;{").find(s[at - 1]) != std::string_view::npos; };
  if (!opens(p)) {
    const size_t b = name_back(p);
    const std::string_view w = s.substr(b, p - b);
    if ((w != "var" && w != "let" && w != "const" && w != "val") || !opens(skip_blanks_back(s, b))) return std::nullopt;
  }
  size_t op = 0;
  if (s.substr(k).starts_with(":=")) op = k + 2;
  else if (s[k] == '=' && (k + 1 >= s.size() || (s[k + 1] != '=' && s[k + 1] != '>'))) op = k + 1;
  else return std::nullopt;
  return TupleTarget{index, op};
}

// The start of the value at `index` of a list of values starting at j, on one line: commas
// outside brackets and literals part them. None when the list holds fewer values, or only one
// (a call or a tuple whose parts are not written out).
std::vector<size_t> command_arguments(std::string_view s, size_t j);

std::optional<size_t> tuple_value(std::string_view s, size_t j, size_t index) {
  // The values part as a call's arguments written without brackets do.
  const std::vector<size_t> starts = command_arguments(s, j);
  if (starts.size() < 2 || index >= starts.size()) return std::nullopt;
  return skip_blanks(s, starts[index]);
}

std::optional<WideLiteral> whole_value(std::string_view s, size_t j, bool operand = false);
void push_bound(std::vector<Hit>& out, std::string_view s, const WideLiteral& w, KeyStrength strength,
                std::string_view key, bool loose = false);

std::vector<Hit> secret_assignment(std::string_view s, size_t i, bool code) {
  std::vector<Hit> out;
  if (!(text::is_alpha(s[i]) || s[i] == '_')) return out;
  KeyStrength strength = KeyStrength::named;
  size_t key_len = token_run(s, i);
  size_t j = i + key_len;
  // In code a setting's path that a call or an indexer reads is its key whole
  // (`config["Jwt:Secret"]`, `System.getenv("app.secret")`).
  if (code && j < s.size() && (s[j] == ':' || s[j] == '.' || s[j] == '/') && i > 0 &&
      (s[i - 1] == '"' || s[i - 1] == '\'' || s[i - 1] == '`'))
    if (auto path_end = read_path_key(s, i)) {
      key_len = *path_end - i;
      j = *path_end;
    }
  bool quoted_key = j < s.size() && (s[j] == '\'' || s[j] == '"');
  // In code a quote after the name closes the key only where one opened it: after a word of
  // a literal's text ("Hide password" : "Show password") it closes the literal.
  if (quoted_key && code && (i == 0 || s[i - 1] != s[j])) return out;
  // A literal after a conditional's '?' is its first branch, not a key (`show ? 'current-password'
  // : 'new-password'`).
  if (quoted_key && code) {
    const size_t b = skip_blanks_back(s, i - 1);
    if (b > 0 && s[b - 1] == '?' && (b < 2 || s[b - 2] != '?')) return out;
  }
  if (quoted_key) ++j;
  // One of several names assigned at once (`email, password = "a@b.c", "x"`): its own value is
  // the one at its place in the list.
  if (code && !quoted_key)
    if (auto t = tuple_target(s, i, j)) {
      if (secret_key_strength(s.substr(i, key_len)) == KeyStrength::none) return out;
      if (auto v = tuple_value(s, t->values, t->index)) {
        const std::string_view key = s.substr(i, key_len);
        if (auto lit = value_literal(s, *v); lit && maskable(s, *lit) &&
                                             !kept_by_value(secret_key_strength(key), true, s, *lit, key))
          out.push_back(*lit);
      }
      return out;
    }
  // A subscript assigned (`app.config["SECRET_KEY"] = "x"`, `$cfg['db_password'] = 'x'`): the
  // subscript is the key.
  if (quoted_key && j < s.size() && s[j] == ']' && i >= 2 && s[i - 2] == '[') {
    const size_t k = skip_blanks(s, j + 1);
    if (k + 1 < s.size() && s[k] == '=' && s[k + 1] != '=' && s[k + 1] != '>' && s[k + 1] != '~') j = k;
  }
  j = skip_blanks(s, j);
  if (j >= s.size()) return out;
  auto op_end = assignment_operator(s, j);
  if (!op_end) {
    // "process.env.API_TOKEN ?? 'x'", "ENV['API_TOKEN'] || 'x'", "getenv('API_TOKEN') ?: 'x'",
    // "isset($_ENV['K']) ? $_ENV['K'] : 'x'"; most words are followed by none of the bytes a
    // fallback starts with.
    size_t k = j;
    while (k < s.size() && k - j < 4 && (s[k] == ']' || s[k] == ')')) ++k;
    const size_t f = skip_blanks(s, k);
    const char next = f < s.size() ? s[f] : '\0';
    const char second = f + 1 < s.size() ? s[f + 1] : '\0';
    // A block after a read helper's call gives its default (`getOrElse("K") { "x" }`).
    const bool read_block = next == '{' && quoted_key && s[j] == ')' && opens_read_helper(s, i);
    // The name is checked first: a member access ("a.b") is far more common than a fallback.
    const bool asserted = next == '!' && (second == '!' || second == '.');
    // A test of the read, or the conditional around it (`read != null ? …`, `read if … else …`).
    const bool tested = ((next == '!' || next == '=') && second == '=') ||
                        (code && ((next == 'i' && word_at(s, f, "if")) || (next == 'e' && word_at(s, f, "else"))));
    if ((next == '?' || next == '|' || next == 'o' || next == '.' || asserted || read_block || tested) &&
        may_name_a_secret(s.substr(i, key_len)))
      if (auto fb = fallback_literal(s, k, read_block, false, s.substr(i, key_len)); fb && is_secret_key_name(s.substr(i, key_len)))
        out.push_back(*fb);
    if (!out.empty()) return out;
    // Prose: "The admin password is `x`."
    if (!code && !quoted_key && (next == 'i' || next == 'w' || next == 'a' || next == 'b'))
      if (auto v = linked_value(s, f, s.substr(i, key_len))) out.push_back(*v);
    if (!out.empty() || quoted_key || (s[j] | 0x20) != 'k') return out;
    // "secret key: value"
    auto phrase_end = phrase_key_end(s, i, key_len);
    if (!phrase_end) return out;
    op_end = assignment_operator(s, skip_blanks(s, *phrase_end));
    if (!op_end) {
      // The pair read as one name ("API key" as API_KEY).
      const std::string joined = std::string(s.substr(i, key_len)) + "_KEY";
      if (auto v = code ? std::nullopt : linked_value(s, skip_blanks(s, *phrase_end), joined)) out.push_back(*v);
      return out;
    }
  } else if (strength = secret_key_strength(s.substr(i, key_len)); strength == KeyStrength::none) {
    // Named last: the assignment shape above is cheaper to refuse than the key name.
    return out;
  }
  j = skip_blanks(s, *op_end);
  size_t start = j, end = j, after = j;
  if (code) {
    // Inside a literal, `Password=x` is a setting written as text (a connection string).
    if (!quoted_key && *op_end == i + key_len + 1 && s[i + key_len] == '=')
      if (auto v = literal_setting_value(s, i, *op_end, strength)) {
        out.push_back(*v);
        return out;
      }
    // A literal that may span lines (`"""x"""`, `r#"x"#`) keeps its lines, each masked. A heredoc
    // is text of many kinds (a query, a message): only one given to the secret's own name
    // (PRIVATE_KEY, db_password; not TOKEN_QUERY) holds one.
    if (wide_literal(s, j)) {
      if (s[j] == '<' && !names_the_secret(vesk::text::name_parts(s.substr(i, key_len)))) return out;
      if (auto w = whole_value(s, j); w && !tests_operand(s, w->after))
        push_bound(out, s, *w, strength, s.substr(i, key_len));
      return out;
    }
    // Code: a literal is a value, also one a conversion gives (`[]byte("x")`, `b"x"`); a bare
    // word is code (a name, a type, an expression).
    std::optional<Hit> lit = literal_at(s, j);
    if (!lit && s[j] != '(') lit = value_literal(s, j);
    if (!lit && s[j] != '(') lit = sole_field_literal(s, j);
    if (lit) {
      // An operand of a test ('username' in options, "x" == y) is no value of the name.
      if (tests_operand(s, lit->end + 1)) return out;
      start = lit->start, end = lit->end, after = end + 1;
    } else if (auto call = call_at(s, j)) {
      read_defaults(s, *call, out);
      return out;
    } else {
      if (s[*op_end - 1] == ':')
        if (auto init = initializer_after_type(s, j)) {
          size_t v = skip_blanks(s, *init);
          if (!literal_at(s, v))
            if (auto w = whole_value(s, v)) {
              push_bound(out, s, *w, strength, s.substr(i, key_len));
              return out;
            }
          if (auto lit = literal_at(s, v); lit && maskable(s, *lit)) {
            if (!kept_by_value(strength, code, s, *lit, s.substr(i, key_len))) out.push_back(*lit);
          }
          else if (auto c = call_at(s, v)) read_defaults(s, *c, out);
          return out;
        }
      while (end < s.size() && !ends_bare_value(s[end])) ++end;
      if (auto f = fallback_literal(s, end)) out.push_back(*f);
      return out;
    }
  } else if (j < s.size() && (s[j] == '"' || s[j] == '\'' || s[j] == '`')) {
    char q = s[j];
    start = end = j + 1;
    while (end < s.size() && s[end] != q && s[end] != '\n') ++end;
    after = end < s.size() && s[end] == q ? end + 1 : end;
  } else if (auto call = call_at(s, j)) {
    read_defaults(s, *call, out);
    return out;
  } else {
    while (end < s.size() && !ends_bare_value(s[end])) ++end;
    after = end;
  }
  Hit value{start, end};
  if (!maskable(s, value) || kept_by_value(strength, code, s, value, s.substr(i, key_len))) return out;
  out.push_back(value);
  if (auto f = fallback_literal(s, after)) out.push_back(*f);
  return out;
}

// The non-blank run of each line of a value that spans lines, so a masked text keeps its lines.
void push_lines(std::vector<Hit>& out, std::string_view s, const Hit& h) {
  for (size_t k = h.start; k < h.end;) {
    size_t e = std::min(h.end, s.find('\n', k));
    size_t a = k, b = e;
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    if (b > a && s.substr(a, b - a) != kMask) out.push_back(Hit{a, b});
    k = e + 1;
  }
}

// A literal of any form standing as a whole value at j (quoted, prefixed, raw, triple-quoted,
// converted), the end of its statement or argument after it: its content and where it ends.
std::optional<WideLiteral> whole_value(std::string_view s, size_t j, bool operand) {
  j = skip_space(s, j);
  if (operand) {
    // An operand of a comparison: what follows it is the test's own (`:`, `{`, `&&`).
    if (auto w = wide_literal(s, j)) return w;
    if (auto lit = prefixed_literal(s, j)) return WideLiteral{*lit, lit->end + 1};
    return std::nullopt;
  }
  if (auto w = wide_literal(s, j)) {
    size_t after = w->after;
    // A method on the text that keeps it (`"""x""".trimIndent()`, `r#"x"#.as_bytes()`).
    while (after < s.size() && s[after] == '.') {
      size_t e = after + 1;
      while (e < s.size() && is_word_char(s[e])) ++e;
      if (!is_conversion(kTextConversions, s.substr(after + 1, e - after - 1))) return std::nullopt;
      after = e;
      if (s.substr(after).starts_with("()")) after += 2;
    }
    const size_t end = skip_blanks(s, after);
    if (end < s.size() && std::string_view(",)]};\r\n").find(s[end]) == std::string_view::npos) return std::nullopt;
    return WideLiteral{w->content, end};
  }
  size_t end = 0;
  if (auto lit = value_literal(s, j, &end)) return WideLiteral{*lit, end};
  return std::nullopt;
}

// A value bound only loosely (a key beside it, a comparison) is masked when it reads as a
// credential: a word, a flag, a label or a format beside a secret's name is one more name.
bool loose_secret(std::string_view v) {
  // Words with spaces between them are text, whatever digits they hold.
  if (v.find_first_of(" \t") != std::string_view::npos) return false;
  if (credential_run(v)) return true;
  if (v.size() < 16 || v.find_first_of(" \t") != std::string_view::npos) return false;
  bool upper = false, lower = false;
  for (char c : v) upper = upper || is_upper_ascii(c), lower = lower || (c >= 'a' && c <= 'z');
  return upper && lower && !name_value(v);
}

// The value a literal bound to a secret name holds, masked unless its shape shows it readable;
// one bound only loosely (a key beside it, a comparison) is masked only as it reads as a
// credential.
void push_bound(std::vector<Hit>& out, std::string_view s, const WideLiteral& w, KeyStrength strength,
                std::string_view key, bool loose) {
  const Hit& h = w.content;
  if (!maskable(s, h) || computed_value(s, h) || kept_by_value(strength, true, s, h, key)) return;
  if (loose && !loose_secret(s.substr(h.start, h.end - h.start))) return;
  push_lines(out, s, h);
}

// Verbs of a call named for a secret that give it (setPassword, from_secret, withToken,
// use_api_key) rather than read, check or make one (getToken, validatePassword, generateSecret).
constexpr std::string_view kGivingVerbs[] = {"SET", "WITH", "FROM", "USE", "PUT", "ADD", "STORE", "SAVE",
                                             "UPDATE", "CHANGE", "DEFINE", "CONFIGURE", "ASSIGN", "INIT"};
// Callees that compare what they are given (strcmp, equals, assertEquals, compare_digest).
bool comparing_callee(std::string_view name) {
  const std::string n = text::ascii_lower(name);
  return n.find("cmp") != std::string::npos || n.find("equal") != std::string::npos ||
         n.find("compare") != std::string::npos;
}

// The callee whose argument list holds position i as a whole argument (`strcmp(password, "x")`),
// or empty.
std::string_view callee_around(std::string_view s, size_t i) {
  const size_t b = skip_blanks_back(s, i);
  if (b == 0 || s[b - 1] != '(') return {};
  size_t e = skip_blanks_back(s, b - 1), a = e;
  while (a > 0 && is_word_char(s[a - 1])) --a;
  return s.substr(a, e - a);
}

// The literal a setter gives before the key literal opened at `key_open` names it
// (`defaults.set("x", forKey: "password")`, `keychain.set("x", forKey: "apiToken")`): the
// setter's first argument, on the key's line.
std::optional<WideLiteral> value_before_key(std::string_view s, size_t key_open) {
  size_t p = skip_blanks_back(s, key_open);
  constexpr std::string_view kLabel = "forKey:";
  if (p < kLabel.size() || s.substr(p - kLabel.size(), kLabel.size()) != kLabel) return std::nullopt;
  p = skip_blanks_back(s, p - kLabel.size());
  if (p == 0 || s[p - 1] != ',') return std::nullopt;
  const size_t close = skip_blanks_back(s, p - 1);
  if (close == 0 || s[close - 1] != '"') return std::nullopt;
  // The value's opening quote: the first unescaped one back on the line.
  size_t open = close - 1;
  for (;;) {
    if (open == 0 || close - open > kCallScan || s[open - 1] == '\n') return std::nullopt;
    --open;
    if (s[open] != '"') continue;
    size_t slashes = 0;
    while (open > slashes && s[open - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) break;
  }
  const size_t paren = skip_blanks_back(s, open);
  if (paren == 0 || s[paren - 1] != '(') return std::nullopt;
  size_t a = paren - 1;
  while (a > 0 && is_word_char(s[a - 1])) --a;
  const std::vector<std::string> parts = vesk::text::name_parts(s.substr(a, paren - 1 - a));
  if (parts.empty() || parts.front() != "SET") return std::nullopt;
  auto lit = literal_at(s, open);
  if (!lit || lit->end + 1 != close) return std::nullopt;
  return WideLiteral{*lit, close};
}

// A literal bound in its statement to the secret-named word at i, by whatever syntax binds it:
// the arguments of a setter named for it (`setPassword("x")`, `EncodingKey::from_secret("x")`),
// a brace initialiser (`secret{"x"}`), a macro (`#define DB_PASSWORD "x"`), a comparison
// (`password == "x"`, `POST["password"] == "x"`, `strcmp(password, "x")`), a compound assignment
// (`ENV["K"] ||= "x"`), a subscript by symbol (`CONFIG[:secret] = "x"`), and the literal beside a
// key given as a literal or a symbol (`"password" to "x"`, `put("password", "x")`,
// `set :session_secret, "x"`, `getattr(s, "ADMIN_PASSWORD", "x")`), or before it
// (`defaults.set("x", forKey: "password")`). A literal bound loosely (a
// key beside it, a comparison) is masked as it reads as a credential; one a setter or an
// assignment gives, unless its shape reads as no secret.
std::vector<Hit> statement_binding(std::string_view s, size_t i) {
  std::vector<Hit> out;
  if (!(text::is_alpha(s[i]) || s[i] == '_')) return out;
  const size_t n = token_run(s, i);
  size_t a = i + n;
  const char before = i > 0 ? s[i - 1] : '\0';
  // A key written as a literal (its content is the whole key, a path of names allowed) or a symbol.
  bool key_literal = false, symbol = false;
  size_t key_open = i - 1;  // the key's opening quote or symbol colon
  if ((before == '"' || before == '\'' || before == '`') && a < s.size() && s[a] == before) {
    key_literal = true;
    ++a;
  } else if (before == '.' && a < s.size() && (s[a] == '"' || s[a] == '\'')) {
    size_t b = i;
    while (b > 0 && (is_token_char(s[b - 1]) || s[b - 1] == '.' || s[b - 1] == ':') && i - b < 128) --b;
    if (b > 0 && s[b - 1] == s[a]) key_literal = true, key_open = b - 1, ++a;
    else return out;
  } else if (before == ':' && (i < 2 || s[i - 2] != ':')) {
    symbol = true;
  } else if (before == '"' || before == '\'' || before == '`') {
    return out;  // a word of a literal's text
  }
  const bool loose_key = key_literal || symbol;
  const size_t word_end = a;
  for (int k = 0; k < 4 && a < s.size() && (s[a] == ']' || s[a] == ')'); ++k) ++a;
  const bool closed = a > word_end;
  const bool array = !loose_key && !closed && s.substr(a).starts_with("[]");
  if (array) a += 2;
  const size_t gap = a;
  a = skip_blanks(s, a);
  // Swift gives the value before its key (`defaults.set("x", forKey: "password")`).
  const size_t label_end = key_literal && before == '"' ? skip_blanks_back(s, key_open) : 0;
  const bool given_before = label_end > 0 && s[label_end - 1] == ':';
  if (a >= s.size() && !given_before) return out;
  // What follows tells first whether anything binds here: most words of code are followed by
  // none of these.
  const char next = a < s.size() ? s[a] : '\0', second = a + 1 < s.size() ? s[a + 1] : '\0';
  bool may_bind = false;
  switch (next) {
    case '=': may_bind = second == '=' || array || (symbol && closed); break;
    case '!': may_bind = second == '='; break;
    case '|': may_bind = second == '|'; break;
    case '?': may_bind = second == '?'; break;
    case '.': may_bind = (second | 0x20) == 'e'; break;
    case 't': may_bind = loose_key && second == 'o'; break;
    case '(': case '{': may_bind = !loose_key && !closed; break;
    case ',': {
      const size_t b = skip_blanks_back(s, key_open + 1);
      may_bind = loose_key || (b > 0 && s[b - 1] == '(');
      break;
    }
    case '"': case '\'': {
      const size_t b = skip_blanks_back(s, i);
      may_bind = b >= 6 && s.substr(b - 6, 6) == "define";
      break;
    }
    default: break;
  }
  if (!may_bind && !given_before) return out;
  const std::string_view word = s.substr(i, n);
  if (!may_name_a_secret(word)) return out;
  // A name that marks its value only by its shape (sortKey, TOKEN_TYPE), or names something
  // about a secret (RefreshTokenMethod, AccessTokenExpired), binds nothing here.
  const KeyStrength strength = secret_key_strength(word);
  if (strength != KeyStrength::named || !names_the_secret(vesk::text::name_parts(word))) return out;
  if (given_before) {
    if (auto value = value_before_key(s, key_open)) push_bound(out, s, *value, strength, word);
    return out;
  }
  const std::string_view rest = s.substr(a);
  // A loosely bound literal is an operand (a comparison's) or an argument beside its key.
  auto bind = [&](size_t at, bool loose, bool operand = false) {
    if (auto w = whole_value(s, at, operand)) push_bound(out, s, *w, strength, word, loose);
  };
  constexpr bool loose = true, bound = false;
  // A comparison with a literal; a test of a type (`typeof secret === 'string'`) is none.
  const size_t operand_start = skip_blanks_back(s, i);
  const bool type_test = operand_start >= 6 && s.substr(operand_start - 6, 6) == "typeof";
  if ((rest.starts_with("==") || rest.starts_with("!=")) && !type_test) {
    size_t op = a + 2;
    if (op < s.size() && s[op] == '=') ++op;
    bind(op, loose, true);
    return out;
  }
  if (rest.starts_with(".equals(") || rest.starts_with(".Equals(") || rest.starts_with(".equalsIgnoreCase(")) {
    bind(a + rest.find('(') + 1, loose, true);
    return out;
  }
  if (rest.starts_with("||=") || rest.starts_with("?\?=")) {
    bind(a + 3, bound);
    return out;
  }
  // A C array initialised (`char password[] = "x";`).
  if (array && rest.starts_with("=") && !rest.starts_with("==")) {
    bind(a + 1, bound);
    return out;
  }
  if (loose_key) {
    // A subscript by symbol assigned (`CONFIG[:secret_token] = "x"`); a literal key's is the
    // assignment rule's.
    if (symbol && closed && rest.starts_with("=") && !rest.starts_with("==") && !rest.starts_with("=>")) {
      bind(a + 1, bound);
    } else if (!closed && word_at(s, a, "to") && a > gap) {
      bind(a + 2, bound);
    } else if (!closed && rest.starts_with(",")) {
      // The key stands as a whole element or argument; the literal after it is its value.
      const size_t p = skip_blanks_back(s, key_open);
      const bool whole = p > 0 && (std::string_view("([{,").find(s[p - 1]) != std::string_view::npos ||
                                   (symbol && p < key_open && is_word_char(s[p - 1])));
      if (whole) bind(a + 1, loose);
    }
    return out;
  }
  // The callee a setter is named for the secret (last part) and a giving verb (first part), or
  // the secret alone (`.password("x")`).
  if (!closed && (s[gap] == '(' || (s[gap] == '{' && gap == i + n)) && a == gap) {
    const std::vector<std::string> parts = vesk::text::name_parts(word);
    // A lone name gives its value as a builder's method (`.password("x")`), not as a function
    // that cleans or wraps one (`Token(s)`).
    const bool giving = parts.size() == 1
                            ? before == '.' && s[i] >= 'a' && s[i] <= 'z'
                            : std::find(std::begin(kGivingVerbs), std::end(kGivingVerbs), parts.front()) != std::end(kGivingVerbs);
    // A brace initialiser gives the named variable its value (`std::string secret{"x"}`).
    if (s[gap] == '{') {
      if (auto w = whole_value(s, gap + 1); w && w->after < s.size() && s[w->after] == '}') push_bound(out, s, *w, strength, word);
      return out;
    }
    if (!giving || !names_the_secret(parts)) return out;
    // The first argument opens a literal (behind at most two letters of its kind, or Go's
    // `[]byte(`), else the call is not read: its arguments are code.
    size_t first = skip_space(s, gap + 1);
    if (s.substr(first).starts_with("[]byte(")) first += 7;
    for (int k = 0; k < 2 && first < s.size() && text::is_alpha(s[first]); ++k) ++first;
    if (first >= s.size() || (s[first] != '"' && s[first] != '\'' && s[first] != '`' && s[first] != '#')) return out;
    auto call = call_at(s, i);
    if (!call || call->indexer) return out;
    // Given several literals the setter may take a user or a name beside the secret
    // (`credentials("username", "password")`): each is masked as it reads as a credential.
    const bool several = call->literals.size() > 1;
    for (size_t arg : call->args) bind(arg, several ? loose : bound);
    return out;
  }
  // `#define NAME "x"`.
  if (!closed && a > gap && (s[a] == '"' || s[a] == '\'')) {
    const auto line = line_start(s, i, 256);
    if (!line) return out;
    std::string_view head = text::trim(s.substr(*line, i - *line));
    if (head.starts_with('#')) head = text::trim(head.substr(1));
    if (head == "define") bind(a, bound);
    return out;
  }
  // A whole argument of a comparing call (`strcmp(password, "x")`, `assertEquals(token, "x")`).
  if (!closed && rest.starts_with(",") && comparing_callee(callee_around(s, i))) bind(a + 1, loose, true);
  return out;
}

// Credentials in prose: a value in code quotes right after a secret's name ("and password
// `x`."), a credential-shaped word a linking word gives it ("The API token is x for staging"), and
// the cell beside a secret's name in a table row (`| DB_PASSWORD | x |`).
std::vector<Hit> prose_binding(std::string_view s, size_t i) {
  std::vector<Hit> out;
  if (!text::is_alpha(s[i])) return out;
  size_t n = token_run(s, i);
  std::string_view word = s.substr(i, n);
  if (!may_name_a_secret(word)) return out;
  KeyStrength strength = secret_key_strength(word);
  if (strength == KeyStrength::none) {
    auto phrase = phrase_key_end(s, i, n);
    if (!phrase) return out;
    n = *phrase - i;
    strength = KeyStrength::named;
  }
  const char before = i > 0 ? s[i - 1] : '\0';
  size_t a = i + n;
  // A table row: the name is a cell of its own, the next cell its value.
  const auto line = line_start(s, i, 1024);
  if (line && text::trim(s.substr(*line, i - *line)).starts_with('|')) {
    size_t b = skip_blanks_back(s, before == '`' ? i - 1 : i);
    size_t e = skip_blanks(s, a < s.size() && s[a] == '`' ? a + 1 : a);
    if (b == 0 || s[b - 1] != '|' || e >= s.size() || s[e] != '|') return out;
    const size_t close = s.find_first_of("|\n", e + 1);
    if (close == std::string_view::npos || s[close] != '|') return out;
    size_t vs = skip_blanks(s, e + 1), ve = skip_blanks_back(s, close);
    if (ve > vs + 1 && s[vs] == '`' && s[ve - 1] == '`') ++vs, --ve;
    const Hit h{vs, ve};
    const std::string_view v = s.substr(vs, ve - vs);
    if (!maskable(s, h) || v.find(' ') != std::string_view::npos || plain_value(v) || number_value(v) ||
        readable_in_code(v) || kept_by_value(KeyStrength::by_value, false, s, h, word))
      return out;
    out.push_back(h);
    return out;
  }
  if (before == '`' || before == '"' || before == '\'' || before == '-' || before == '$') return out;
  a = skip_blanks(s, a);
  if (a >= s.size()) return out;
  // "password `x`": the name with its value in quotes, ending a clause.
  if (a > i + n && (s[a] == '`' || s[a] == '"')) {
    auto lit = literal_at(s, a);
    if (!lit || !maskable(s, *lit)) return out;
    const std::string_view v = s.substr(lit->start, lit->end - lit->start);
    if (v.find(' ') != std::string_view::npos || std::string_view("-$%{<").find(v.front()) != std::string_view::npos ||
        names_a_secret_itself(v) || kept_by_value(strength, false, s, *lit, word) || readable_in_code(v))
      return out;
    const size_t after = skip_blanks(s, lit->end + 1);
    if (after < s.size() && std::string_view(".,;:!?)\r\n").find(s[after]) == std::string_view::npos &&
        !word_at(s, after, "and") && !word_at(s, after, "or") && !word_at(s, after, "for") && !word_at(s, after, "to"))
      return out;
    out.push_back(*lit);
    return out;
  }
  // "The API token is x …": a bare word that reads as a credential.
  for (std::string_view link : {"is", "was", "are"}) {
    if (!word_at(s, a, link)) continue;
    const size_t v = skip_blanks(s, a + link.size());
    size_t e = v;
    while (e < s.size() && is_token68_char(s[e])) ++e;
    while (e > v && (s[e - 1] == '.' || s[e - 1] == '=')) --e;
    const Hit h{v, e};
    if (e > v && maskable(s, h) && credential_run(s.substr(v, e - v))) out.push_back(h);
    return out;
  }
  return out;
}

// A password glued to a client's `-p` flag on a command line (`mysql -u root -px`).
std::optional<Hit> glued_password(std::string_view s, size_t i) {
  if (s[i] != 'p' || i < 2 || s[i - 1] != '-' || (s[i - 2] != ' ' && s[i - 2] != '\t')) return std::nullopt;
  const auto line = line_start(s, i, 512);
  if (!line || s.substr(*line, i - *line).find("mysql") == std::string_view::npos) return std::nullopt;
  size_t e = i + 1;
  while (e < s.size() && !is_ws(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '`') ++e;
  const Hit h{i + 1, e};
  if (!maskable(s, h) || std::string_view("$<{%").find(s[i + 1]) != std::string_view::npos) return std::nullopt;
  return h;
}

// The first letters of the read calls: a word starting with any other byte is no read.
constexpr std::array<bool, 256> kReadFirst = [] {
  std::array<bool, 256> t{};
  for (const ReadCall& r : kReadCalls) t[static_cast<unsigned char>(r.name.front())] = true;
  return t;
}();

size_t skip_space(std::string_view s, size_t j) {
  while (j < s.size() && is_ws(s[j])) ++j;
  return j;
}

size_t skip_space_back(std::string_view s, size_t j) {
  while (j > 0 && is_ws(s[j - 1])) --j;
  return j;
}

// A config read of a secret-named key at i, the callee's last name (`System.getProperty("db.password",
// "x")` at getProperty, `os.Getenv("API_TOKEN")` at Getenv): its call and read row (none for Go's
// Getenv and LookupEnv, which hold no default). Read once per word: most read-named calls
// (`map.get("id")`) are refused on their first argument before their arguments are walked.
struct SecretKeyRead {
  CallShape call;
  const ReadCall* read = nullptr;
};

std::optional<SecretKeyRead> secret_key_read(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (!kReadFirst[b] && s[i] != 'G' && s[i] != 'L') return std::nullopt;
  size_t n = 0;
  while (i + n < s.size() && is_word_char(s[i + n])) ++n;
  const std::string_view word = s.substr(i, n);
  const ReadCall* read = read_call(word);
  if (!read && word != "Getenv" && word != "LookupEnv") return std::nullopt;
  const size_t key_index = read ? read->key : 0;
  size_t k = skip_blanks(s, i + n);
  // The callee's last name only: `env.str(` is read at str, `String.fromEnvironment(` at
  // fromEnvironment.
  if (k >= s.size() || (s[k] != '(' && s[k] != '<')) return std::nullopt;
  if (s[k] == '(' && key_index == 0) {
    auto key = literal_at(s, skip_space(s, k + 1));
    if (!key || !is_secret_key_name(s.substr(key->start, key->end - key->start))) return std::nullopt;
  }
  auto call = call_at(s, i);
  if (!call || call->indexer) return std::nullopt;
  auto key = std::find_if(call->literals.begin(), call->literals.end(),
                          [&](const CallShape::Arg& a) { return a.name.empty() && a.index == key_index; });
  if (key == call->literals.end()) return std::nullopt;
  if (!is_secret_key_name(s.substr(key->content.start, key->content.end - key->content.start))) return std::nullopt;
  return SecretKeyRead{std::move(*call), read};
}


// A secret-named key passed first to a read helper of any name, with a literal after it:
// `getEnv("API_KEY", "d")`, `env.Get("TOKEN", "d")`, `sys.env.getOrElse("API_KEY", "d")`.
// Starts at the key's first byte, just inside its quote. Kept out of the cursor's loop: inlined
// there, its frame costs every word of the scan more than the call does.
[[gnu::noinline]] std::optional<Hit> helper_read_default(std::string_view s, size_t i, bool code) {
  // Most words follow no quote: refused before the callee is read.
  if (i < 2 || (s[i - 1] != '"' && s[i - 1] != '\'' && s[i - 1] != '`')) return std::nullopt;
  const HelperCall how = helper_call(s, i);
  if (how == HelperCall::none) return std::nullopt;
  auto key = literal_at(s, i - 1);
  if (!key) return std::nullopt;
  const KeyStrength strength = secret_key_strength(s.substr(key->start, key->end - key->start));
  if (strength == KeyStrength::none) return std::nullopt;
  size_t k = skip_space(s, key->end + 1);
  if (k >= s.size() || s[k] != ',') return std::nullopt;
  auto value = literal_at(s, skip_space(s, k + 1));
  if (!value || !maskable(s, *value) || kept_by_value(strength, code, s, *value)) return std::nullopt;
  if (how == HelperCall::give && code && loose_name(s.substr(value->start, value->end - value->start))) return std::nullopt;
  k = skip_space(s, value->end + 1);
  if (k >= s.size() || (s[k] != ',' && s[k] != ')')) return std::nullopt;
  return value;
}

// Clojure's `(or (System/getenv "API_TOKEN") "d")` or `(or (env :api-token) "d")`: a read of a
// secret-named key written as a form, and the literal the `or` around it falls back to.
// Starts at the read's name.
std::optional<Hit> form_read_default(std::string_view s, size_t i) {
  if (i == 0 || (s[i - 1] != '/' && s[i - 1] != '(')) return std::nullopt;
  size_t n = 0;
  while (i + n < s.size() && (text::is_alnum(s[i + n]) || s[i + n] == '_' || s[i + n] == '-')) ++n;
  if (!read_call(s.substr(i, n))) return std::nullopt;
  const size_t k = skip_blanks(s, i + n);
  if (k == i + n || k >= s.size()) return std::nullopt;
  // The key as a literal, or as a keyword (environ's `(env :api-token)`).
  std::optional<Hit> key = literal_at(s, k);
  size_t key_end = key ? key->end + 1 : k;
  if (!key && s[k] == ':') {
    key_end = k + 1;
    while (key_end < s.size() && (text::is_alnum(s[key_end]) || s[key_end] == '-' || s[key_end] == '_' || s[key_end] == '.'))
      ++key_end;
    key = Hit{k + 1, key_end};
  }
  if (!key || key->end == key->start || !is_secret_key_name(s.substr(key->start, key->end - key->start)))
    return std::nullopt;
  const size_t close = skip_space(s, key_end);
  if (close >= s.size() || s[close] != ')') return std::nullopt;
  size_t open = i - 1;
  while (open > 0 && s[open] != '(' && i - open < 64 &&
         (text::is_alnum(s[open - 1]) || s[open - 1] == '.' || s[open - 1] == '/' || s[open - 1] == '(' || s[open - 1] == '_'))
    --open;
  if (s[open] != '(') return std::nullopt;
  const size_t before = skip_space_back(s, open);
  if (before < 3 || s.substr(before - 2, 2) != "or" || s[before - 3] != '(') return std::nullopt;
  auto value = literal_at(s, skip_space(s, close + 1));
  if (!value || !maskable(s, *value)) return std::nullopt;
  const size_t end = skip_space(s, value->end + 1);
  if (end >= s.size() || s[end] != ')') return std::nullopt;
  return value;
}

// `cmp.Or(os.Getenv("DB_PASSWORD"), "d")`: a coalescing call holding a read of a
// secret-named key (a key literal that opens a call's arguments) falls back to its literal
// arguments. Starts at the callee's last name.
std::vector<Hit> coalesce_defaults(std::string_view s, size_t i) {
  std::vector<Hit> out;
  size_t n = 0;
  while (i + n < s.size() && is_word_char(s[i + n])) ++n;
  const size_t own_paren = skip_blanks(s, i + n);
  if (own_paren >= s.size() || s[own_paren] != '(') return out;
  // Java's Objects.toString(value, nullDefault) falls back by its second argument.
  const std::string_view name = s.substr(i, n);
  const bool null_default = name == "toString" && i >= 8 && s.substr(i - 8, 8) == "Objects.";
  if (!null_default && !coalescing(name)) return out;
  auto call = call_at(s, i);
  if (!call || call->indexer || call->args.size() < 2) return out;
  // A read of a secret: a key literal that opens a call's arguments (`os.Getenv("DB_PASSWORD")`),
  // or a setting read by its secret-named member (`process.env.GITHUB_TOKEN`) as a whole argument.
  bool secret = false;
  for (size_t k = own_paren + 1; k < call->end && !secret; ++k) {
    if (s[k] == '"' || s[k] == '\'' || s[k] == '`') {
      auto lit = literal_at(s, k);
      if (!lit) break;
      const size_t before = skip_space_back(s, k);
      secret = before > own_paren + 1 && s[before - 1] == '(' && is_secret_key_name(s.substr(lit->start, lit->end - lit->start));
      k = lit->end;
    } else if (is_word_char(s[k]) && !is_word_char(s[k - 1])) {
      size_t e = k, last = k;
      while (e < call->end && (is_word_char(s[e]) || s[e] == '$' || s[e] == '.')) {
        if (s[e] == '.') last = e + 1;
        ++e;
      }
      const size_t next = skip_space(s, e);
      const char before = s[skip_space_back(s, k) - 1];
      secret = last > k && (before == '(' || before == ',') && next < s.size() && (s[next] == ',' || s[next] == ')') &&
               is_secret_key_name(s.substr(last, e - last));
      k = e - 1;
    }
  }
  if (!secret) return out;
  for (const auto& a : call->literals)
    if (a.name.empty() && coalesced(call->name, a.index) && default_literal(s, a.content)) out.push_back(a.content);
  // A supplier or closure giving the fallback (`requireNonNullElseGet(read, () -> "x")`).
  for (size_t a = 0; a < call->args.size(); ++a) {
    if (!coalesced(call->name, a)) continue;
    const size_t arg = skip_space(s, call->args[a]);
    size_t body = supplier_body(s, arg);
    if (!body) body = closure_body(s, arg);
    if (auto lit = body ? literal_at(s, body) : std::nullopt; lit && default_literal(s, *lit)) out.push_back(*lit);
  }
  std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
  return out;
}

// Standard connection and token calls that take a credential by position: DriverManager's
// getConnection(url, user, password), new PDO(dsn, user, password), jwt.sign(payload, secret),
// Algorithm.HMAC256(secret), new NetworkCredential(user, password). A token library's
// sign/verify/encode/decode are known by their receiver (`jwt.sign`, `JWT::encode`).
constexpr uint8_t kLastArgument = 0xFF;
struct CredentialArgument {
  std::string_view name;
  uint8_t index;
  bool token_receiver = false;
};
constexpr CredentialArgument kCredentialArguments[] = {
    {"getConnection", kLastArgument}, {"PDO", 2}, {"mysqli", 2}, {"mysqli_connect", 2}, {"mysql_connect", 2},
    {"Sequelize", 2}, {"sign", 1, true}, {"verify", 1, true}, {"encode", 1, true}, {"decode", 1, true},
    {"HMAC256", 0}, {"HMAC384", 0}, {"HMAC512", 0}, {"hmacShaKeyFor", 0}, {"SignedString", 0},
    {"signWith", 1}, {"setSigningKey", 0}, {"SymmetricSecurityKey", 0}, {"SecretKeySpec", 0},
    {"NetworkCredential", 1}, {"PasswordAuthentication", 1}, {"UsernamePasswordCredentials", 1},
    {"HTTPBasicAuth", 1}, {"SetBasicAuth", 1}, {"basic_auth", 1}, {"createHmac", 1},
    {"connect", 2}, {"mysql_real_connect", 3}, {"PlainAuth", 2},
};

// The lengths of the names each first byte starts, as bits: most words are refused on these two.
constexpr std::array<uint32_t, 256> kCredentialFirst = [] {
  std::array<uint32_t, 256> t{};
  for (const CredentialArgument& c : kCredentialArguments)
    t[static_cast<unsigned char>(c.name.front())] |= uint32_t{1} << c.name.size();
  return t;
}();

bool may_take_a_credential(std::string_view s, size_t i) {
  const uint32_t lengths = kCredentialFirst[static_cast<unsigned char>(s[i])];
  if (lengths == 0) return false;
  size_t n = 1;
  while (i + n < s.size() && n < 32 && is_word_char(s[i + n])) ++n;
  // Called: a bracket or, without brackets, a blank follows.
  return n < 32 && (lengths >> n & 1) != 0 && i + n < s.size() && (s[i + n] == '(' || s[i + n] == ' ');
}

// The receiver of the call named at i is a token library (`jwt.`, `JWT::`, `jsonwebtoken.`).
bool token_receiver(std::string_view s, size_t i) {
  size_t e = i;
  if (e >= 1 && s[e - 1] == '.') --e;
  else if (e >= 2 && s.substr(e - 2, 2) == "::") e -= 2;
  else return false;
  size_t b = e;
  while (b > 0 && is_word_char(s[b - 1])) --b;
  const std::string receiver = text::ascii_lower(s.substr(b, e - b));
  return receiver.find("jwt") != std::string::npos || receiver.find("jws") != std::string::npos ||
         receiver.find("jsonwebtoken") != std::string::npos;
}

// Where the arguments of a call written without brackets start (Ruby's `JWT.encode payload, "x",
// "HS256"`): the rest of the line from j, cut at commas outside brackets and literals.
std::vector<size_t> command_arguments(std::string_view s, size_t j) {
  std::vector<size_t> args{j};
  int depth = 0;
  for (size_t k = j; k < s.size() && k - j < kCallScan && s[k] != '\n' && s[k] != ';'; ++k) {
    const char c = s[k];
    if (c == '"' || c == '\'' || c == '`') {
      auto lit = literal_at(s, k);
      if (!lit) break;
      k = lit->end;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth < 0) break;
    } else if (c == ',' && depth == 0) {
      args.push_back(k + 1);
    }
  }
  return args;
}

// Kept out of the cursor's loop, as helper_read_default is, and called only for a word that
// starts like a row's name and is called.
[[gnu::noinline]] std::optional<Hit> credential_argument(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && is_word_char(s[i + n])) ++n;
  const size_t open = skip_blanks(s, i + n);
  const bool bracketed = open < s.size() && s[open] == '(';
  // Without brackets: one blank, then an argument (`JWT.encode payload, …`).
  const bool command = !bracketed && open == i + n + 1 && open < s.size() &&
                       (is_word_char(s[open]) || s[open] == '"' || s[open] == '\'' || s[open] == ':' || s[open] == '@');
  if (!bracketed && !command) return std::nullopt;
  const std::string_view name = s.substr(i, n);
  const auto row = std::find_if(std::begin(kCredentialArguments), std::end(kCredentialArguments),
                                [&](const CredentialArgument& c) { return c.name == name; });
  if (row == std::end(kCredentialArguments) || (row->token_receiver && !token_receiver(s, i))) return std::nullopt;
  std::vector<size_t> args;
  if (bracketed) {
    auto call = call_at(s, i);
    if (!call || call->indexer) return std::nullopt;
    args = std::move(call->args);
  } else {
    args = command_arguments(s, open);
  }
  const size_t count = args.size();
  const size_t index = row->index == kLastArgument ? (count >= 2 ? count - 1 : count) : row->index;
  if (index >= count) return std::nullopt;
  auto lit = value_literal(s, skip_space(s, args[index]));
  if (!lit || !default_literal(s, *lit)) return std::nullopt;
  return lit;
}

// A Go driver's data source name (`root:x@tcp(db:3306)/app`, `app:x@unix(/run/db.sock)/app`): the
// password between the user's ':' and the '@' before the protocol. Starts just inside the literal.
std::optional<Hit> driver_dsn_password(std::string_view s, size_t i) {
  const char q = s[i - 1];
  size_t k = i;
  while (k < s.size() && (is_word_char(s[k]) || s[k] == '.' || s[k] == '-')) ++k;
  if (k == i || k >= s.size() || s[k] != ':') return std::nullopt;
  size_t e = k + 1;
  while (e < s.size() && e - k < 256 && s[e] != '@' && s[e] != q && s[e] != '/' && !is_ws(s[e])) ++e;
  if (e >= s.size() || s[e] != '@' || e == k + 1) return std::nullopt;
  const Hit h{k + 1, e};
  if (!maskable(s, h) || s.substr(h.start, h.end - h.start).find_first_of("{}%$") != std::string_view::npos) return std::nullopt;
  for (std::string_view protocol : {"tcp(", "unix(", "udp("})
    if (s.substr(e + 1).starts_with(protocol)) return h;
  return std::nullopt;
}

// The variable a read of a secret-named setting is assigned to (`p := os.Getenv("DB_PASSWORD")`,
// `pw = os.getenv("DB_PASSWORD")`, `v, ok := os.LookupEnv(…)`), the read's callee named at i.
[[gnu::noinline]] std::optional<std::string_view> read_holder(std::string_view s, size_t i) {
  size_t p = i;
  while (p > 0 && (is_word_char(s[p - 1]) || s[p - 1] == '.' || s[p - 1] == '\\' || s[p - 1] == '$' ||
                   (s[p - 1] == ':' && p > 1 && s[p - 2] == ':')))
    p -= s[p - 1] == ':' ? 2 : 1;
  p = skip_blanks_back(s, p);
  if (p < 2 || s[p - 1] != '=' || std::string_view("=!<>+-*/%&|^").find(s[p - 2]) != std::string_view::npos) return std::nullopt;
  p = skip_blanks_back(s, s[p - 2] == ':' ? p - 2 : p - 1);
  auto name_before = [&](size_t end) {
    size_t b = end;
    while (b > 0 && (is_word_char(s[b - 1]) || s[b - 1] == '$')) --b;
    return b;
  };
  size_t b = name_before(p);
  if (b == p || text::is_digit(s[b])) return std::nullopt;
  // The first of several names takes the value (`v, ok :=`).
  if (const size_t comma = skip_blanks_back(s, b); comma > 0 && s[comma - 1] == ',') {
    const size_t e = skip_blanks_back(s, comma - 1);
    const size_t first = name_before(e);
    if (first < e) return s.substr(first, e - first);
  }
  return s.substr(b, p - b);
}

// A read of a secret-named setting through the environment's member or indexer at i
// (`process.env.API_TOKEN`, `import.meta.env.VITE_TOKEN`, `os.environ["TOKEN"]`, `ENV["TOKEN"]`,
// `$_ENV['TOKEN']`): where it ends; none for other text.
std::optional<size_t> environment_read(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && is_word_char(s[i + n])) ++n;
  const std::string_view word = s.substr(i, n);
  size_t k = i + n;
  if (word == "env" && i > 0 && s[i - 1] == '.' && k < s.size() && s[k] == '.') {
    size_t e = k + 1;
    while (e < s.size() && is_word_char(s[e])) ++e;
    if (e == k + 1 || !is_secret_key_name(s.substr(k + 1, e - k - 1))) return std::nullopt;
    return e;
  }
  if (word != "environ" && word != "ENV" && word != "_ENV" && word != "_SERVER") return std::nullopt;
  if (k >= s.size() || s[k] != '[') return std::nullopt;
  auto key = literal_at(s, skip_blanks(s, k + 1));
  if (!key || !is_secret_key_name(s.substr(key->start, key->end - key->start))) return std::nullopt;
  const size_t close = skip_blanks(s, key->end + 1);
  return close < s.size() && s[close] == ']' ? std::optional<size_t>(close + 1) : std::nullopt;
}

// A literal assigned at i to the variable holding such a read: the read's fallback
// (`if p == "" { p = "x" }`, `if not pw: pw = "x"`).
[[gnu::noinline]] std::optional<Hit> held_fallback(std::string_view s, size_t i, std::string_view holder) {
  if (!s.substr(i).starts_with(holder) || (i + holder.size() < s.size() && is_word_char(s[i + holder.size()])) ||
      (i > 0 && (s[i - 1] == '.' || s[i - 1] == '$')))
    return std::nullopt;
  size_t j = skip_blanks(s, i + holder.size());
  if (s.substr(j).starts_with(":=") || s.substr(j).starts_with("||=") || s.substr(j).starts_with("?\?=")) j += s[j] == ':' ? 2 : 3;
  else if (j + 1 < s.size() && s[j] == '=' && s[j + 1] != '=' && s[j + 1] != '>') ++j;
  else return std::nullopt;
  auto lit = value_literal(s, j);
  return lit && default_literal(s, *lit) ? lit : std::nullopt;
}

// A Go struct tag's default of a secret field: `env:"API_KEY" envDefault:"d"`,
// `envconfig:"DB_PASSWORD" default:"d"`, or a secret-named field (`Token string `default:"d"``).
std::optional<Hit> tag_default(std::string_view s, size_t i) {
  size_t n = 0;
  if (s.substr(i).starts_with("envDefault:\"")) n = 10;
  else if (s.substr(i).starts_with("default:\"")) n = 7;
  else return std::nullopt;
  // A field's line is short: a longer one (minified, generated) is not read.
  const auto line = line_start(s, i, kCallScan);
  if (!line) return std::nullopt;
  const std::string_view head = s.substr(*line, i - *line);
  const size_t tick = head.rfind('`');
  if (tick == std::string_view::npos) return std::nullopt;
  std::string_view name;
  for (std::string_view tag : {std::string_view("env:\""), std::string_view("envconfig:\"")}) {
    const size_t at = head.find(tag, tick);
    if (at == std::string_view::npos || (at > 0 && is_word_char(head[at - 1]))) continue;
    const size_t start = at + tag.size(), end = head.find_first_of("\",", start);
    if (end != std::string_view::npos) name = head.substr(start, end - start);
    break;
  }
  if (name.empty()) {
    const size_t f = skip_blanks(head, 0);
    size_t e = f;
    while (e < head.size() && is_word_char(head[e])) ++e;
    name = head.substr(f, e - f);
  }
  const KeyStrength strength = secret_key_strength(name);
  if (strength == KeyStrength::none) return std::nullopt;
  auto value = literal_at(s, i + n + 1);
  if (!value || !maskable(s, *value) || kept_by_value(strength, true, s, *value)) return std::nullopt;
  return value;
}

// A property placeholder with a default, "${app.secret:d}" (Spring's @Value; Kotlin writes
// "\${"): the default of a secret-named key. Code only; text is covered by the assignment rule.
std::optional<Hit> placeholder_default(std::string_view s, size_t i) {
  if (s[i] != '$' || i + 1 >= s.size() || s[i + 1] != '{') return std::nullopt;
  size_t k = i + 2;
  while (k < s.size() && (text::is_alnum(s[k]) || s[k] == '_' || s[k] == '.' || s[k] == '-')) ++k;
  if (k == i + 2 || k >= s.size() || s[k] != ':') return std::nullopt;
  const std::string_view key = s.substr(i + 2, k - i - 2);
  // "${KEY:-d}" is the shell's form of the same default.
  const size_t start = k + 1 < s.size() && s[k + 1] == '-' ? k + 2 : k + 1;
  size_t end = start;
  while (end < s.size() && s[end] != '}' && s[end] != '{' && s[end] != '\n' && s[end] != '"' && s[end] != '\'')
    ++end;
  if (end >= s.size() || s[end] != '}') return std::nullopt;
  const Hit value{start, end};
  if (!maskable(s, value) || !is_secret_key_name(key)) return std::nullopt;
  return value;
}

// Pass 3. A rule may find several secrets (a read's default and its fallback): the first is
// replaced at once, the others wait until the cursor reaches them, so the text between them
// still meets every rule.
// How far after such a read a returned literal still stands in for it: the few lines of a
// lookup that falls back (`if v := os.Getenv("K"); v != "" { return v }` / `return "d"`).
constexpr size_t kReadFallbackReach = 400;

// A word that opens a function's declaration (`func`, `def`, `function`, `fn`, `fun`).
bool opens_function(std::string_view s, size_t i) {
  if (s[i] != 'f' && s[i] != 'd') return false;
  size_t n = 0;
  while (i + n < s.size() && is_word_char(s[i + n])) ++n;
  const std::string_view w = s.substr(i, n);
  return w == "func" || w == "def" || w == "function" || w == "fn" || w == "fun";
}

// `return "d"` at i (also `return "d", nil`), its literal when it is one a secret could be.
std::optional<Hit> returned_literal(std::string_view s, size_t i) {
  if (!s.substr(i).starts_with("return") || (i + 6 < s.size() && is_word_char(s[i + 6]))) return std::nullopt;
  auto lit = literal_at(s, skip_blanks(s, i + 6));
  if (!lit || !maskable(s, *lit)) return std::nullopt;
  const size_t after = skip_blanks(s, lit->end + 1);
  if (after < s.size() && std::string_view(",;}\r\n").find(s[after]) == std::string_view::npos) return std::nullopt;
  if (kept_by_value(KeyStrength::named, true, s, *lit)) return std::nullopt;
  return lit;
}

std::string redact_tokens(std::string_view s, uint64_t& count, bool code) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0, i = 0;
  std::vector<Hit> waiting;  // later secrets of a rule that matched, in text order
  size_t next_waiting = 0;
  std::optional<size_t> read_end;  // where the last read of a secret-named setting ended
  std::optional<std::string_view> holder;  // the variable a read of one was assigned to
  size_t held_from = 0;                     // where that read ended
  std::optional<SecretKeyRead> key_read;    // of the word at i
  auto replace = [&](const Hit& h) {
    out.append(s.substr(copied, h.start - copied));
    out.append(kMask);
    ++count;
    copied = i = h.end;
  };
  while (i < s.size()) {
    while (next_waiting < waiting.size() && waiting[next_waiting].end <= copied) ++next_waiting;
    if (next_waiting < waiting.size() && waiting[next_waiting].start <= i) {
      Hit h = waiting[next_waiting++];
      h.start = std::max(h.start, copied);
      replace(h);
      continue;
    }
    auto b = static_cast<unsigned char>(s[i]);
    bool word_start = b < 0x80 && (i == 0 || !is_word_char(s[i - 1]));
    // No rule starts inside a word: the state below is built only where one may start.
    if (!word_start) {
      ++i;
      continue;
    }
    std::optional<Hit> hit;
    std::vector<Hit> hits;
    // Built only for a word a read's name may start: a read's record is large to make.
    key_read.reset();
    if (kReadFirst[b] || b == 'G' || b == 'L') key_read = secret_key_read(s, i);
    if (word_start && code) {
      std::optional<size_t> env_end;
      // `.env.` / `.environ[`, `ENV[`, `$_ENV[`: the byte before or after the word tells first.
      if (!key_read && i > 0 && ((b == 'e' && s[i - 1] == '.') || (b == '_' && s[i - 1] == '$') ||
                                 (b == 'E' && i + 3 < s.size() && s[i + 3] == '[')))
        env_end = environment_read(s, i);
      if (key_read || env_end) {
        // A returned literal stands in for a read call only; a variable holds either read.
        if (key_read) read_end = key_read->call.end;
        held_from = key_read ? key_read->call.end : *env_end;
        holder = read_holder(s, i);
      } else if ((read_end || holder) && opens_function(s, i)) {
        read_end.reset();  // another function's returns and variables are its own
        holder.reset();
      }
      if (read_end && s[i] == 'r' && i >= *read_end && i - *read_end <= kReadFallbackReach) hit = returned_literal(s, i);
      if (!hit && holder && s[i] == holder->front() && i >= held_from && i - held_from <= kReadFallbackReach)
        hit = held_fallback(s, i, *holder);
    }
    bool bound = false;  // the hits are literals a statement binds
    if (word_start && !hit) {
      hit = vendor_token(s, i);
      if (!hit) hit = json_web_token(s, i);
      if (!hit) hit = auth_credential(s, i, code);
      if (!hit && code) hit = placeholder_default(s, i);
      if (!hit) hits = secret_assignment(s, i, code);
      if (!hit && hits.empty()) {
        hits = code ? statement_binding(s, i) : prose_binding(s, i);
        bound = !hits.empty();
      }
      if (!hit && hits.empty() && s[i] == 'p') hit = glued_password(s, i);
      // A read's defaults, whatever its value is assigned to.
      if (!hit && hits.empty() && key_read && key_read->read) read_defaults(s, key_read->call, hits);
      if (!hit && hits.empty()) hit = helper_read_default(s, i, code);
      if (!hit && hits.empty() && code && i > 0 && (s[i - 1] == '/' || s[i - 1] == '(')) hit = form_read_default(s, i);
      if (!hit && hits.empty() && (may_coalesce(s[i]) || may_give_null_default(s, i))) hits = coalesce_defaults(s, i);
      if (!hit && hits.empty() && code && (s[i] == 'e' || s[i] == 'd')) hit = tag_default(s, i);
      if (!hit && hits.empty() && code && may_take_a_credential(s, i)) hit = credential_argument(s, i);
      if (!hit && hits.empty() && code && i > 0 && (s[i - 1] == '"' || s[i - 1] == '`')) hit = driver_dsn_password(s, i);
    }
    if (bound) {
      // The literals a statement binds wait for the cursor: the text before them, the rest of
      // the statement, still meets every rule.
      waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(next_waiting));
      next_waiting = 0;
      waiting.insert(waiting.end(), hits.begin(), hits.end());
      std::sort(waiting.begin(), waiting.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
      hits.clear();
    }
    if (!hit && hits.empty()) {
      // No rule starts inside a word: go on at the next byte that could start one.
      if (word_start && is_word_char(s[i])) {
        do ++i;
        while (i < s.size() && is_word_char(s[i]));
      } else {
        ++i;
      }
      continue;
    }
    if (hit) {
      replace(*hit);
      continue;
    }
    replace(hits.front());
    // Later finds join those still waiting, kept in text order.
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(next_waiting));
    next_waiting = 0;
    waiting.insert(waiting.end(), hits.begin() + 1, hits.end());
    std::sort(waiting.begin(), waiting.end(),
              [](const Hit& a, const Hit& b) { return a.start < b.start; });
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

}  // namespace

namespace {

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
    "TEXT",    "TITLE",   "DESCRIPTION", "PROMPT",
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

}  // namespace

KeyStrength secret_key_strength(std::string_view key) {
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

bool is_secret_key_name(std::string_view key) { return secret_key_strength(key) != KeyStrength::none; }

namespace {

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

}  // namespace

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

namespace {

Redacted redact_text(std::string_view text, bool code) {
  Redacted r;
  // A pass whose marker is absent copies its input unchanged: it is not run.
  std::string a, b;
  std::string_view after_keys = text;
  if (text.find("-----BEGIN ") != std::string_view::npos)
    after_keys = a = redact_key_blocks(text, r.count);
  std::string_view after_urls = after_keys;
  if (after_keys.find("://") != std::string_view::npos)
    after_urls = b = redact_urls(after_keys, r.count);
  r.text = redact_tokens(after_urls, r.count, code);
  return r;
}

}  // namespace

Redacted redact(std::string_view text) { return redact_text(text, false); }

Redacted redact_code(std::string_view text) { return redact_text(text, true); }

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
