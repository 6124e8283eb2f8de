// The cursor over words (pass 3) and the rules of code: secret assignments, literals a
// statement binds to a secret's name, config reads and their defaults, credential calls.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {

// Plural names that count (`max_tokens=100`): a number after one is a count, not a secret.
constexpr std::string_view kCountParts[] = {"TOKENS", "SECRETS", "PASSWORDS", "KEYS", "CREDENTIALS"};

void push_bound(std::vector<Hit>& out, std::string_view s, const WideLiteral& w, KeyStrength strength,
                std::string_view key, bool loose = false);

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
constexpr std::string_view kDefaultNames[] = {"default", "defaultValue", "default_value", "fallback"};

bool is_default_name(std::string_view name) {
  return std::find(std::begin(kDefaultNames), std::end(kDefaultNames), name) != std::end(kDefaultNames);
}

// A default worth masking: maskable, and text a secret could be.
bool default_literal(std::string_view s, const Hit& h) {
  return maskable(s, h) && !never_secret(s.substr(h.start, h.end - h.start));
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
    // The statement runs on at an operator opening the next line (`process.env.K⏎  ?? "x"`).
    if (s[j] == '\n' || s[j] == '\r') {
      const size_t next = past_layout(s, j, CodeSyntax::any, 256);
      const std::string_view line = s.substr(next);
      if (next == j || !(line.starts_with("??") || line.starts_with("||") || line.starts_with("?:"))) return std::nullopt;
      j = next;
    }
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
    // After an operator that ends its line the statement runs on (`process.env.K ??⏎ "x"`).
    if (binary && at < s.size() && (s[at] == '\n' || s[at] == '\r')) at = past_layout(s, at, CodeSyntax::any, 256);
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
    if (!lit || !maskable(s, *lit) || never_secret(s.substr(lit->start, lit->end - lit->start)) || computed_value(s, *lit))
      return std::nullopt;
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
  // A read by section and option (configparser's `get("db", "password", fallback="x")`): the
  // literal after the section names the setting, and is no default.
  size_t option = SIZE_MAX;
  for (const auto& a : c.literals)
    if (read && a.name.empty() && a.index == size_t{read->key} + 1 &&
        names_a_secret_itself(s.substr(a.content.start, a.content.end - a.content.start)))
      option = a.index;
  for (const auto& a : c.literals) {
    const bool positional = read && a.name.empty() && a.index != option &&
                            (read->fallback == kAfterKey ? a.index > read->key : a.index == read->fallback);
    if ((positional || (!c.indexer && is_default_name(a.name))) && default_literal(s, a.content)) out.push_back(a.content);
  }
  if (coalescing(c.name))
    for (const auto& a : c.literals)
      if (a.name.empty() && coalesced(c.name, a.index) && default_literal(s, a.content)) out.push_back(a.content);
  if (auto f = fallback_literal(s, c.end, read != nullptr, keyless_read(s, c))) out.push_back(*f);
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

// A literal given as bytes at j: behind a bytes prefix (`b"x"`), converted to bytes by a call
// around it (`[]byte("x")`, `Encoding.UTF8.GetBytes("x")`, `bytes("x", "utf-8")`) or a method
// on it (`"x".getBytes()`, `"x".encode()`, `"x".as_bytes()`, Swift's `"x".utf8`).
std::optional<Hit> bytes_literal(std::string_view s, size_t j) {
  size_t end = 0;
  auto lit = value_literal(s, j, &end);
  if (!lit) return std::nullopt;
  const std::string_view head = s.substr(j, lit->start - j);
  if (head == "b\"" || head == "b'" || head == "B\"") return lit;
  if (lit->start >= 1 && lit->end + 1 < s.size() && s[lit->end + 1] == '.') {
    size_t e = lit->end + 2;
    while (e < s.size() && is_word_char(s[e])) ++e;
    const std::string_view m = s.substr(lit->end + 2, e - lit->end - 2);
    for (std::string_view b : {"getBytes", "toByteArray", "encodeToByteArray", "encode", "as_bytes", "utf8", "b"})
      if (m == b) return lit;
    return std::nullopt;
  }
  for (std::string_view call : {"[]byte(", "bytes(", "GetBytes(", "Buffer.from("}) {
    const size_t at = head.find(call);
    if (at != std::string_view::npos) return lit;
  }
  return std::nullopt;
}

std::vector<Hit> secret_assignment(std::string_view s, size_t i, bool code, CodeSyntax syntax) {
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
  // Most words stand in no list: a comma beside the name tells first.
  const bool listed_name = code && !quoted_key &&
                           ((skip_blanks(s, j) < s.size() && s[skip_blanks(s, j)] == ',') ||
                            (skip_blanks_back(s, i) > 0 && s[skip_blanks_back(s, i) - 1] == ','));
  if (listed_name && may_name_a_secret(s.substr(i, key_len)))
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
    const bool line_end = code && (next == '\n' || next == '\r');
    if ((next == '?' || next == '|' || next == 'o' || next == '.' || asserted || read_block || tested || line_end) &&
        may_name_a_secret(s.substr(i, key_len)))
      if (auto fb = fallback_literal(s, k, read_block, false, s.substr(i, key_len)); fb && is_secret_key_name(s.substr(i, key_len)))
        out.push_back(*fb);
    if (!out.empty()) return out;
    // Prose: "The admin password is `x`."
    if (!code && !quoted_key && (next == 'i' || next == 'w' || next == 'a' || next == 'b' || next == 't'))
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
    // A bare `key` given a literal's bytes (`byte[] key = "x".getBytes()`, `key = b"x"`) holds
    // key material: a map's or a cache's key is a text.
    // A word or a name given so is a store's key (`key = b"session"`) unless it spells a secret.
    if (code && (s[i] | 0x20) == 'k' && key_len == 3 && !quoted_key)
      if (auto lit = bytes_literal(s, value_start(s, *op_end, syntax)); lit && maskable(s, *lit))
        if (!kept_by_value(KeyStrength::by_value, true, s, *lit) ||
            may_name_a_secret(s.substr(lit->start, lit->end - lit->start)))
          out.push_back(*lit);
    return out;
  }
  j = skip_blanks(s, *op_end);
  // In code a word of a literal's text whose operator the literal's quote closes
  // (`fill_in "Password:", with: …`) is a label: the text after the quote is code.
  if (code && !quoted_key && i > 0 && (s[i - 1] == '"' || s[i - 1] == '\'' || s[i - 1] == '`') && j < s.size() &&
      s[j] == s[i - 1])
    return out;
  if (code) {
    // The statement is the unit: its value may stand on a later line. After a ':' only an
    // object's member runs on so (`interactionToken:⏎ "…",`); a block opener's ':' does not.
    const size_t run_on = value_start(s, *op_end, syntax);
    if (run_on != j) {
      auto lit = value_literal(s, run_on);
      const size_t close = lit ? past_layout(s, skip_blanks(s, lit->end + 1), syntax, 256) : s.size();
      const bool member = close < s.size() && std::string_view(",})").find(s[close]) != std::string_view::npos;
      if (s[*op_end - 1] != ':' || member) j = run_on;
    }
  }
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
  } else if (s.substr(j).starts_with("<code>")) {
    // An HTML code span gives the value (`password: <code>x</code>`).
    start = end = j + 6;
    while (end < s.size() && end - start < 256 && s[end] != '<' && s[end] != '\n') ++end;
    if (!s.substr(end).starts_with("</code>")) return out;
    after = end + 7;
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
  // In code a text may be written as literals joined over lines (`"a" +⏎ "b"`, `(⏎ "a"⏎ "b"⏎ )`):
  // the parts are one value, judged whole and masked each.
  std::vector<Hit> parts;
  if (code && start > 0 && end < s.size() && s[end] == s[start - 1]) {
    const size_t before = skip_space_back(s, start - 1);
    parts = joined_literals(s, end + 1, syntax, before > 0 && s[before - 1] == '(');
  }
  if (!parts.empty()) {
    std::string whole(s.substr(value.start, value.end - value.start));
    for (const Hit& p : parts) whole.append(s.substr(p.start, p.end - p.start));
    const std::string_view w = whole;
    if (kept_by_value(strength, code, w, Hit{0, w.size()}, s.substr(i, key_len))) return out;
    if (maskable(s, value)) out.push_back(value);
    for (const Hit& p : parts)
      if (maskable(s, p)) out.push_back(p);
    if (!out.empty()) return out;
  }
  if (!maskable(s, value) || kept_by_value(strength, code, s, value, s.substr(i, key_len))) return out;
  out.push_back(value);
  if (auto f = fallback_literal(s, after)) out.push_back(*f);
  return out;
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
std::vector<Hit> statement_binding(std::string_view s, size_t i, CodeSyntax syntax) {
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
  // A keyword followed by its value in a map or a call's arguments, as Lisp families write one.
  const bool lisp = syntax == CodeSyntax::lisp || syntax == CodeSyntax::any;
  bool keyword_entry = symbol && lisp && a < s.size() && (s[a] == ' ' || s[a] == '\t') && i >= 2 &&
                       (s[i - 2] == '{' || s[i - 2] == '(' || s[i - 2] == '[' || s[i - 2] == ',' || is_ws(s[i - 2]));
  // A var defined with its value (`(def api-token "x")`, `(def ^:private db-password "x")`),
  // looked for only before a literal.
  auto lisp_definition = [&] {
    if (!lisp || loose_key || before != ' ') return false;
    const auto line = line_start(s, i, 256);
    if (!line) return false;
    std::string_view head = text::trim(s.substr(*line, i - *line));
    for (std::string_view meta : {" ^:private", " ^:const", " ^:dynamic"})
      if (head.ends_with(meta)) head.remove_suffix(meta.size());
    return head.ends_with("(def") || head.ends_with("(defonce");
  };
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
    case '-': may_bind = loose_key && second == '>'; break;
    case '(': may_bind = !loose_key && !closed; break;
    // A block a symbol's call gives (`let(:password) { "x" }`), or a brace initialiser.
    case '{': may_bind = (!loose_key && !closed) || (symbol && closed); break;
    case ',': {
      const size_t b = skip_blanks_back(s, key_open + 1);
      may_bind = loose_key || (b > 0 && s[b - 1] == '(');
      break;
    }
    case '"': case '\'': {
      // `#define NAME "x"`, a module attribute (`@api_key "x"`), or a map's entry keyed by a
      // keyword (Clojure's `{:password "x"}`).
      const size_t b = skip_blanks_back(s, i);
      if (a > word_end && !keyword_entry && lisp_definition()) keyword_entry = true;
      may_bind = (b >= 6 && s.substr(b - 6, 6) == "define") || ((before == '@' || keyword_entry) && a > word_end);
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
  // A definition gives the name its value as an assignment does (`@secret_key_base "x"`,
  // `:password "x"`): the name's strength is enough. Other bindings ask that it name the secret
  // itself.
  const bool definition = !closed && a > word_end && (before == '@' || keyword_entry) && (s[a] == '"' || s[a] == '\'');
  if (strength != KeyStrength::named || (!definition && !names_the_secret(vesk::text::name_parts(word)))) return out;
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
  // A module attribute given its value (Elixir's `@api_key "x"`), a keyword's entry.
  if (definition) {
    bind(a, bound);
    return out;
  }
  // A value a block gives the symbol of a definition (RSpec's `let(:password) { "x" }`).
  if (symbol && closed && s[a] == '{') {
    size_t c = skip_blanks_back(s, key_open);
    if (c == 0 || s[c - 1] != '(') return out;
    c = skip_blanks_back(s, c - 1);
    size_t b = c;
    while (b > 0 && (is_word_char(s[b - 1]) || s[b - 1] == '!')) --b;
    const std::string_view callee = s.substr(b, c - b);
    if (callee != "let" && callee != "let!" && callee != "given" && callee != "subject") return out;
    if (auto w = whole_value(s, a + 1); w && w->after < s.size() && s[skip_space(s, w->after)] == '}')
      push_bound(out, s, *w, strength, word);
    return out;
  }
  if (loose_key) {
    // A subscript by symbol assigned (`CONFIG[:secret_token] = "x"`); a literal key's is the
    // assignment rule's.
    if (symbol && closed && rest.starts_with("=") && !rest.starts_with("==") && !rest.starts_with("=>")) {
      bind(a + 1, bound);
    } else if (!closed && word_at(s, a, "to") && a > gap) {
      bind(a + 2, bound);
    } else if (!closed && rest.starts_with("->")) {
      bind(a + 2, bound);  // Scala's pair (`"password" -> "x"`)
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

// The first letters of the read calls: a word starting with any other byte is no read.
constexpr std::array<bool, 256> kReadFirst = [] {
  std::array<bool, 256> t{};
  for (const ReadCall& r : kReadCalls) t[static_cast<unsigned char>(r.name.front())] = true;
  return t;
}();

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
  // A read by section and option names the setting second (`get("db", "password", …)`).
  auto by_section = [&](size_t first_end) {
    const size_t comma = skip_space(s, first_end + 1);
    if (comma >= s.size() || s[comma] != ',') return false;
    auto option = literal_at(s, skip_space(s, comma + 1));
    return option && names_a_secret_itself(s.substr(option->start, option->end - option->start));
  };
  bool section = false;
  if (s[k] == '(' && key_index == 0) {
    auto key = literal_at(s, skip_space(s, k + 1));
    if (!key) return std::nullopt;
    if (!is_secret_key_name(s.substr(key->start, key->end - key->start))) {
      if (!by_section(key->end)) return std::nullopt;
      section = true;
    }
  }
  auto call = call_at(s, i);
  if (!call || call->indexer) return std::nullopt;
  const size_t at = key_index + (section ? 1 : 0);
  auto key = std::find_if(call->literals.begin(), call->literals.end(),
                          [&](const CallShape::Arg& a) { return a.name.empty() && a.index == at; });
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

// Standard connection, login, hashing and token calls that take a credential by position:
// DriverManager's getConnection(url, user, password), new PDO(dsn, user, password),
// smtp.login(user, password), setBasicAuth(user, password), bcrypt(password),
// jwt.sign(payload, secret), Algorithm.HMAC256(secret), new NetworkCredential(user, password).
// A name common in other code is known by its receiver: a token library's sign/verify/encode/
// decode (`jwt.sign`, `JWT::encode`), a hasher's make/hash (`Hash::make`, `bcrypt.hash`), a
// signer's create (`Joken.Signer.create(alg, secret)`).
constexpr uint8_t kLastArgument = 0xFF;
enum class Receiver : uint8_t { any, token_library, hasher, signer, mailer };
struct CredentialArgument {
  std::string_view name;
  uint8_t index;
  Receiver receiver = Receiver::any;
  // The user before the password is a literal too (`login("admin", "x")`): a login taking a
  // user object takes a method after it (`login($user, 'oidc')`).
  bool user_literal = false;
};
constexpr CredentialArgument kCredentialArguments[] = {
    {"getConnection", kLastArgument}, {"PDO", 2}, {"mysqli", 2}, {"mysqli_connect", 2}, {"mysql_connect", 2},
    {"Sequelize", 2}, {"sign", 1, Receiver::token_library}, {"verify", 1, Receiver::token_library},
    {"encode", 1, Receiver::token_library}, {"decode", 1, Receiver::token_library},
    {"HMAC256", 0}, {"HMAC384", 0}, {"HMAC512", 0}, {"hmacShaKeyFor", 0}, {"SignedString", 0},
    {"signWith", 1}, {"setSigningKey", 0}, {"SymmetricSecurityKey", 0}, {"SecretKeySpec", 0},
    {"NetworkCredential", 1}, {"PasswordAuthentication", 1}, {"UsernamePasswordCredentials", 1},
    {"HTTPBasicAuth", 1}, {"SetBasicAuth", 1}, {"setBasicAuth", 1}, {"basic_auth", 1}, {"basicAuth", 1},
    {"createHmac", 1}, {"connect", 2}, {"mysql_real_connect", 3}, {"PlainAuth", 2}, {"login", 1, Receiver::any, true},
    {"bcrypt", 0}, {"password_hash", 0}, {"make_password", 0}, {"generate_password_hash", 0}, {"hashpw", 0},
    {"make", 0, Receiver::hasher}, {"hash", 0, Receiver::hasher}, {"hashSync", 0, Receiver::hasher},
    {"create", 0, Receiver::hasher}, {"create", 1, Receiver::signer}, {"start", 3, Receiver::mailer},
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

// The receiver of the call named at i is of the kind a row asks for: a token library (`jwt.`,
// `JWT::`, `jsonwebtoken.`), a password hasher (`Hash::`, `bcrypt.`, `BCrypt::Password.`) or a
// token signer (`Joken.Signer.`).
bool takes_receiver(std::string_view s, size_t i, Receiver kind) {
  if (kind == Receiver::any) return true;
  size_t e = i;
  if (e >= 1 && s[e - 1] == '.') --e;
  else if (e >= 2 && s.substr(e - 2, 2) == "::") e -= 2;
  else return false;
  size_t b = e;
  while (b > 0 && is_word_char(s[b - 1])) --b;
  const std::string receiver = text::ascii_lower(s.substr(b, e - b));
  auto holds = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return receiver.find(w) != std::string::npos; });
  };
  switch (kind) {
    case Receiver::token_library: return holds({"jwt", "jws", "jsonwebtoken"});
    case Receiver::hasher: return holds({"hash", "bcrypt", "argon", "scrypt", "password"});
    case Receiver::signer: return holds({"signer"});
    case Receiver::mailer: return holds({"smtp"});
    case Receiver::any: break;
  }
  return true;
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
                                [&](const CredentialArgument& c) { return c.name == name && takes_receiver(s, i, c.receiver); });
  if (row == std::end(kCredentialArguments)) return std::nullopt;
  std::vector<size_t> args;
  if (bracketed) {
    auto call = call_at(s, i);
    if (!call || call->indexer) return std::nullopt;
    args = std::move(call->args);
  } else {
    args = command_arguments(s, open);
  }
  // A place counts the arguments by kind: a port given as a number (`connect(host, 22, "root",
  // "x")`, `Net::SMTP.start(host, 25, …)`) is no place of the user or the secret.
  if (row->index != kLastArgument)
    std::erase_if(args, [&](size_t a) {
      const size_t b = skip_space(s, a);
      size_t e = b;
      while (e < s.size() && text::is_digit(s[e])) ++e;
      return e > b && skip_space(s, e) < s.size() && (s[skip_space(s, e)] == ',' || s[skip_space(s, e)] == ')');
    });
  const size_t count = args.size();
  const size_t index = row->index == kLastArgument ? (count >= 2 ? count - 1 : count) : row->index;
  if (index >= count) return std::nullopt;
  if (row->user_literal && (index == 0 || !value_literal(s, skip_space(s, args[index - 1])))) return std::nullopt;
  auto lit = value_literal(s, skip_space(s, args[index]));
  if (!lit || !default_literal(s, *lit)) return std::nullopt;
  return lit;
}

// Names of an argument or option that takes a user and a password as a pair (`auth=("u", "x")`,
// `basic_auth: ["u", "x"]`): the second literal is the password.
constexpr std::string_view kCredentialPairs[] = {"auth", "basic_auth", "http_auth", "proxy_auth", "basicAuth",
                                                 "httpAuth", "proxyAuth"};

// The first bytes and lengths of those names and of a USERPWD option, so most words are refused
// before they are read.
bool may_pair_credentials(std::string_view s, size_t i) {
  const char c = s[i];
  if (c != 'a' && c != 'b' && c != 'h' && c != 'p' && c != 'C' && c != 'U') return false;
  size_t n = 1;
  while (i + n < s.size() && n < 24 && is_word_char(s[i + n])) ++n;
  if (c == 'C' || c == 'U') return n >= 7 && s.substr(i + n - 7, 7) == "USERPWD";
  return n == 4 || n == 8 || n == 9 || n == 10;
}

// The password of a pair given to such a name at i, or of a `user:password` literal given after
// an option ending in USERPWD (`curl_easy_setopt(c, CURLOPT_USERPWD, "u:x")`, `pycurl.USERPWD`).
[[gnu::noinline]] std::optional<Hit> credential_pair(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && is_word_char(s[i + n])) ++n;
  const std::string_view word = s.substr(i, n);
  if (word.ends_with("USERPWD")) {
    const size_t comma = skip_space(s, i + n);
    if (comma >= s.size() || s[comma] != ',') return std::nullopt;
    auto lit = value_literal(s, skip_space(s, comma + 1));
    if (!lit || !default_literal(s, *lit)) return std::nullopt;
    const size_t colon = s.substr(lit->start, lit->end - lit->start).find(':');
    const Hit pw = colon == std::string_view::npos ? *lit : Hit{lit->start + colon + 1, lit->end};
    return maskable(s, pw) ? std::optional<Hit>(pw) : std::nullopt;
  }
  // A labelled key of a signer (`keys.add(hmac: "x", …)`): the literal is the key.
  if (word == "hmac" && i + n < s.size() && s[i + n] == ':' && (i + n + 1 >= s.size() || s[i + n + 1] != ':')) {
    auto lit = value_literal(s, skip_blanks(s, i + n + 1));
    return lit && default_literal(s, *lit) ? lit : std::nullopt;
  }
  if (std::find(std::begin(kCredentialPairs), std::end(kCredentialPairs), word) == std::end(kCredentialPairs))
    return std::nullopt;
  auto op = assignment_operator(s, skip_blanks(s, i + n));
  if (!op) return std::nullopt;
  const size_t open = skip_space(s, *op);
  if (open >= s.size() || (s[open] != '(' && s[open] != '[')) return std::nullopt;
  auto user = prefixed_literal(s, skip_space(s, open + 1));
  if (!user) return std::nullopt;
  const size_t comma = skip_space(s, user->end + 1);
  if (comma >= s.size() || s[comma] != ',') return std::nullopt;
  size_t end = 0;
  auto pw = value_literal(s, skip_space(s, comma + 1), &end);
  if (!pw || end >= s.size() || s[end] != (s[open] == '(' ? ')' : ']') || !default_literal(s, *pw)) return std::nullopt;
  return pw;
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

std::string redact_tokens(std::string_view s, uint64_t& count, bool code, CodeSyntax syntax) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0, i = 0;
  std::vector<Hit> waiting;  // later secrets of a rule that matched, in text order
  size_t next_waiting = 0;
  std::optional<size_t> read_end;  // where the last read of a secret-named setting ended
  std::optional<std::string_view> holder;  // the variable a read of one was assigned to
  size_t held_from = 0;                     // where that read ended
  std::optional<SecretKeyRead> key_read;    // of the word at i
  TableHeader table;                        // the Markdown table prose is in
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
    if (!code && s[i] == '|' && !hit && skip_blanks_back(s, i) == (line_start(s, i, 256).value_or(SIZE_MAX))) {
      hits = table_row(s, i, table);
      bound = !hits.empty();
    }
    if (word_start && !hit && hits.empty()) {
      if (!code && (s[i] == 'l' || s[i] == 'L' || s[i] == 's' || s[i] == 'S' || s[i] == 'c' || s[i] == 'C' ||
                    s[i] == 'a' || s[i] == 'A'))
        hit = login_pair(s, i);
      if (!hit && i > 0 && s[i - 1] == '-' && (b == 'u' || b == 'U' || b == 'a')) hit = command_credential(s, i);
      // Each rule of another file is called only for a word its first byte may start.
      if (!hit && may_start_vendor_token(b)) hit = vendor_token(s, i);
      if (!hit && b == 'e') hit = json_web_token(s, i);
      if (!hit && (b | 0x20) == 'b') hit = auth_credential(s, i, code);
      if (!hit && code && b == '$') hit = placeholder_default(s, i);
      if (!hit) hits = secret_assignment(s, i, code, syntax);
      if (!hit && hits.empty()) {
        hits = code ? statement_binding(s, i, syntax) : prose_binding(s, i);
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
      if (!hit && hits.empty() && code && may_pair_credentials(s, i)) hit = credential_pair(s, i);
      // A call's secret waits for the cursor: its other arguments still meet every rule.
      if (!hit && hits.empty() && code && text::is_alpha(s[i]))
        if (auto secret = credential_call(s, i)) {
          hits.push_back(*secret);
          bound = true;
        }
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

}  // namespace vesk::code_domain::redaction
