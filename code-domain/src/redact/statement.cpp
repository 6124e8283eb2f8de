// The statement reader: the literal forms a value takes, the call and argument shapes around
// it, and where a statement's value lies whatever line breaks the statement holds.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {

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

// A quoted literal at j, also behind the letters that mark its kind (b"x", rb'x', @"x", u"x").
std::optional<Hit> prefixed_literal(std::string_view s, size_t j) {
  size_t k = j;
  while (k < s.size() && k - j < 2 && std::string_view("bBrRuUfF@$").find(s[k]) != std::string_view::npos) ++k;
  return literal_at(s, k);
}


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
constexpr std::string_view kConversions[] = {"bytes", "bytearray", "from", "GetBytes", "encode", "SecretStr", "string", "Some",
                                             "SecretString", "FromBase64String", "b64decode", "Data"};
// Methods that do the same to the literal they are called on ("x".getBytes(), "x".toByteArray()).
constexpr std::string_view kTextConversions[] = {"getBytes", "toByteArray", "encodeToByteArray", "toCharArray", "ToArray",
                                                 "encode", "as_bytes", "to_string", "to_owned", "into", "freeze",
                                                 "b", "trimIndent", "as_ref", "to_vec", "strip", "trim", "chomp", "squish",
                                                 "utf8"};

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
      // A literal converted in its turn (Swift's `Data("x".utf8)`).
      size_t end = 0;
      auto inner = prefixed_literal(s, skip_space(s, c->args.front()));
      if (inner && s[inner->end + 1] == '.' && value_literal(s, c->args.front(), &end) && end < s.size() &&
          (s[end] == ')' || s[end] == ','))
        return inner;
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
std::optional<Hit> value_literal(std::string_view s, size_t j, size_t* ends) {
  j = skip_blanks(s, j);
  std::optional<Hit> lit = prefixed_literal(s, j);
  size_t after = 0;
  if (lit) {
    after = lit->end + 1;
    // C#'s UTF-8 literal ("x"u8) is the same text.
    if (s.substr(std::min(after, s.size())).starts_with("u8")) after += 2;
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
  // The list opens its statement: a line's start, or a declaring word before it. A line the
  // statement before runs on into (an open bracket, a comma, an operator or a backslash ending
  // it) starts no statement: `JWTStrategy(⏎ KEY, LIFETIME, algorithm="RS256")` lists arguments.
  auto opens = [&](size_t at) {
    if (at == 0 || s[at - 1] == ';' || s[at - 1] == '{') return true;
    if (s[at - 1] != '\n' && s[at - 1] != '\r') return false;
    const size_t before = skip_space_back(s, at);
    return before == 0 || std::string_view("([,\\=+-*/|&.").find(s[before - 1]) == std::string_view::npos;
  };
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
std::optional<size_t> tuple_value(std::string_view s, size_t j, size_t index) {
  // The values part as a call's arguments written without brackets do.
  const std::vector<size_t> starts = command_arguments(s, j);
  if (starts.size() < 2 || index >= starts.size()) return std::nullopt;
  return skip_blanks(s, starts[index]);
}

}  // namespace vesk::code_domain::redaction

namespace vesk::code_domain::redaction {

namespace {

// What lets a statement run on past its line's end before its value, in the syntax families
// the mask reads: an operator that ends the line (every family: `API_SECRET =⏎ "…"`,
// `token:⏎ "…"`, `PASSWORD :=⏎`), a continuation backslash (Python, shells, C macros), and an
// opening bracket around the value (`API_SECRET = (⏎ "…"⏎ )`). A line break anywhere else ends a
// statement in the families that end statements at line ends (Python, Ruby, Go, Kotlin, Swift).
enum class RunsOn : uint8_t { at_operator, after_backslash, inside_bracket };
struct Continuation {
  RunsOn how;
  char mark;  // what stands last on the line before its break; none for the operator itself
};
constexpr Continuation kContinuations[] = {
    {RunsOn::at_operator, '\0'},
    {RunsOn::after_backslash, '\\'},
    {RunsOn::inside_bracket, '('},
};

// At most this many line breaks, and this many bytes of blank text, stand between an operator
// and its value: a statement's own layout, never a search.
constexpr int kValueLines = 3;
constexpr size_t kValueGap = 256;

}  // namespace

size_t past_comment(std::string_view s, size_t j, CodeSyntax syntax) {
  if (j >= s.size()) return j;
  const std::string_view rest = s.substr(j);
  const bool c_like = syntax == CodeSyntax::c_like || syntax == CodeSyntax::any;
  const bool hash = syntax == CodeSyntax::hash_comments || syntax == CodeSyntax::any;
  auto to_line_end = [&] { return std::min(s.find_first_of("\r\n", j), s.size()); };
  if (c_like && rest.starts_with("//")) return to_line_end();
  if (c_like && rest.starts_with("/*")) {
    // A block comment closed on its line; one running on over lines is no layout read here.
    const size_t end = rest.find("*/");
    const size_t line = rest.find_first_of("\r\n");
    return end != std::string_view::npos && (line == std::string_view::npos || end < line) ? skip_blanks(s, j + end + 2) : j;
  }
  if (hash && rest.starts_with("#") && !rest.starts_with("#{")) return to_line_end();
  if (syntax == CodeSyntax::lisp && rest.starts_with(";")) return to_line_end();
  return j;
}

size_t past_layout(std::string_view s, size_t j, CodeSyntax syntax, size_t reach) {
  const size_t from = j;
  for (int lines = 0; lines < 16; ++lines) {
    const size_t next_line = past_line_end(s, j);
    if (next_line == j) return from;  // not at a line's end
    j = skip_blanks(s, next_line);
    if (j - from > reach) return from;
    j = past_comment(s, j, syntax);
    if (j < s.size() && s[j] != '\n' && s[j] != '\r') return j;
  }
  return from;
}

namespace {

// A run of literals that a bracket holds as one text (`(⏎ "a"⏎ "b"⏎ )`, `"a" +⏎ "b"`), closed
// by the bracket: whether the literal at j opens one.
bool bracketed_literals(std::string_view s, size_t j, CodeSyntax syntax) {
  for (int part = 0; part < 16; ++part) {
    auto lit = prefixed_literal(s, j);
    if (!lit) return false;
    size_t k = skip_blanks(s, lit->end + 1);
    if (k < s.size() && s[k] == '+') k = skip_blanks(s, k + 1);
    k = past_comment(s, k, syntax);
    if (k < s.size() && (s[k] == '\n' || s[k] == '\r')) k = past_layout(s, k, syntax, kValueGap);
    if (k < s.size() && s[k] == ')') return true;
    if (k >= s.size() || s[k] == '\n' || s[k] == '\r') return false;
    j = k;
  }
  return false;
}

}  // namespace

std::vector<Hit> joined_literals(std::string_view s, size_t k, CodeSyntax syntax, bool bracketed) {
  std::vector<Hit> parts;
  for (int part = 0; part < 16; ++part) {
    size_t at = skip_blanks(s, k);
    const bool joined = at < s.size() && (s[at] == '+' || s.substr(at).starts_with(".."));
    if (joined) at = skip_blanks(s, at + (s[at] == '+' ? 1 : 2));
    if (at < s.size() && (s[at] == '\n' || s[at] == '\r' || s[at] == '/' || s[at] == '#')) {
      // Over a line break only an operator or the bracket around the parts joins them.
      if (!joined && !bracketed) break;
      at = past_layout(s, past_comment(s, at, syntax), syntax, kValueGap);
    }
    if (!joined && at == skip_blanks(s, k) && at < s.size() && s[at] != '"' && s[at] != '\'') break;
    auto lit = prefixed_literal(s, at);
    if (!lit) break;
    parts.push_back(*lit);
    k = lit->end + 1;
  }
  // A part followed by more code (`"a" + name`) makes the whole a computed text: no parts.
  const size_t end = skip_blanks(s, k);
  if (!parts.empty() && end < s.size() && s[end] == '+') return {};
  return parts;
}

size_t value_start(std::string_view s, size_t j, CodeSyntax syntax) {
  j = skip_blanks(s, j);
  const size_t from = j;
  for (int line = 0; line < kValueLines; ++line) {
    const Continuation* by = &kContinuations[0];
    for (const Continuation& c : kContinuations)
      if (c.mark != '\0' && j < s.size() && s[j] == c.mark) by = &c;
    // A comment closing the line is the statement's layout, as are comment lines after it.
    const size_t mark_end = past_comment(s, skip_blanks(s, by->mark != '\0' ? j + 1 : j), syntax);
    const size_t next = past_layout(s, mark_end, syntax, kValueGap - std::min(kValueGap, mark_end - from));
    if (next == mark_end) return j;  // the value is on this line, or none is in reach
    if (by->how == RunsOn::inside_bracket) {
      // Only a bracket that holds just literals is passed.
      if (!bracketed_literals(s, skip_space(s, next), syntax)) return j;
    }
    j = next;
  }
  return j;
}

}  // namespace vesk::code_domain::redaction
