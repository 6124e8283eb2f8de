// Byte scans over annotation text: literal and comment skipping, annotations and bracketed
// attributes with their argument groups, argument tokens, keyed strings and status codes.
// Single pass, no regular expressions.
#include <algorithm>

#include "openapi/annot_model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {
namespace {

bool ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// Dots and '$' count as name bytes, so a qualified name such as HttpStatus.OK stays one token, and
// digits count too, so a bare 200 is read the same way as a name.
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '.' || c == '_';
}
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string last_segment(std::string_view name) {
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

}  // namespace

// Control characters read as spaces.
void push_sanitized_chars(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Each control character becomes exactly one space. The C1 range takes two bytes in UTF-8
    // (0xC2, then 0x80 to 0x9F), so both are consumed for that one space; 0xC2 followed by a
    // higher byte is an ordinary character and is kept.
    if (c < 0x20) out += ' ';
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      out += ' ', ++i;
    else if (c == 0x7F) out += ' ';
    else out += static_cast<char>(c);
  }
}

namespace {

// Escaped n, r and t turn into spaces, and any other escaped byte stands for itself, so \" yields
// a plain quote. A backslash that is the last byte has nothing to escape and is kept.
std::string unescape(std::string_view raw) {
  std::string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      char e = raw[++i];
      if (e == 'n' || e == 'r' || e == 't') s += ' ';
      else s += e;
      continue;
    }
    s += raw[i];
  }
  std::string out;
  push_sanitized_chars(out, s);
  return out;
}

}  // namespace

// The flag tells whether a literal or comment opens at pos, and the offset is where to go on. When
// the flag is true the offset is greater than pos, which the callers' loops rely on to make
// progress. Anything left open runs to the end of the text.
std::pair<bool, size_t> skip_literal_or_comment(std::string_view t, size_t pos) {
  if (pos >= t.size()) return {false, pos};
  char c = t[pos];
  if (c == '"' || c == '\'' || c == '`') {
    for (size_t i = pos + 1; i < t.size(); ++i) {
      if (t[i] == '\\') {
        // Together with the loop's own increment this steps over the escaped byte, so an escaped
        // quote does not close the literal.
        ++i;
        continue;
      }
      if (t[i] == c) return {true, i + 1};
    }
    return {true, t.size()};
  }
  if (c == '/' && pos + 1 < t.size() && t[pos + 1] == '*') {
    size_t end = t.find("*/", pos + 2);
    return {true, end == std::string_view::npos ? t.size() : end + 2};
  }
  if (c == '/' && pos + 1 < t.size() && t[pos + 1] == '/') {
    size_t end = t.find('\n', pos);
    return {true, end == std::string_view::npos ? t.size() : end};
  }
  return {false, pos};
}

std::vector<Annotation> scan_annotations(std::string_view t, bool bracket_mode, bool any_depth) {
  std::vector<Annotation> out;
  int depth = 0;
  // The last byte that was not white space; bracket mode uses it to tell an attribute name from
  // other words inside the brackets.
  char prev = '\n';
  size_t i = 0;
  while (i < t.size()) {
    auto [skipped, next] = skip_literal_or_comment(t, i);
    if (skipped) {
      i = next;
      prev = '"';
      continue;
    }
    char c = t[i];
    // In "[HttpGet, Authorize]" the '[' raises depth to 1 and lets HttpGet start; the comma then
    // lets Authorize start, since the space between leaves prev alone.
    bool start = bracket_mode ? (letter(c) && depth == 1 && (prev == '[' || prev == ','))
                              : (c == '@' && (depth == 0 || any_depth));
    if (start) {
      size_t name_at = bracket_mode ? i : i + 1;
      size_t j = name_at;
      while (j < t.size() && ident_char(t[j])) ++j;
      if (j > name_at) {
        Annotation a;
        a.name = last_segment(t.substr(name_at, j - name_at));
        size_t k = j;
        while (k < t.size() && ws(t[k])) ++k;
        if (k < t.size() && t[k] == '<') {
          // Counts nested angle brackets, so "<List<Foo>>" gives "List<Foo>". If they never
          // balance, k stays on the '<' and no argument group is read.
          int g = 0;
          size_t m = k;
          for (; m < t.size(); ++m) {
            if (t[m] == '<') ++g;
            else if (t[m] == '>' && --g == 0) break;
          }
          if (m < t.size()) {
            a.generic_args = std::string(t.substr(k + 1, m - k - 1));
            k = m + 1;
            while (k < t.size() && ws(t[k])) ++k;
          }
        }
        // Without a parenthesised group the annotation's text stops at its name, even when generic
        // arguments were read.
        size_t end = j;
        if (k < t.size() && t[k] == '(') {
          int g = 0;
          size_t m = k;
          while (m < t.size()) {
            // Literals and comments are jumped over whole, so a ')' inside a string cannot close
            // the group.
            auto [sk, nx] = skip_literal_or_comment(t, m);
            if (sk) {
              m = nx;
              continue;
            }
            char d = t[m];
            if (d == '(' || d == '[' || d == '{') ++g;
            else if ((d == ')' || d == ']' || d == '}') && --g == 0) break;
            ++m;
          }
          // An unclosed group leaves m at the text's end, and the arguments then take everything
          // that remains.
          a.args = std::string(t.substr(k + 1, std::min(m, t.size()) - k - 1));
          end = std::min(m + 1, t.size());
        }
        a.text = std::string(t.substr(i, end - i));
        out.push_back(std::move(a));
        // Scanning resumes behind the whole group, so annotations nested in the arguments get no
        // entry of their own, even with any_depth; they remain in args for a further scan.
        i = std::max(end, i + 1);
        prev = ')';
        continue;
      }
    }
    // A stray closer at depth 0 is ignored; a negative depth would stop later annotations from
    // matching the depth test.
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    if (!ws(c)) prev = c;
    ++i;
  }
  return out;
}

// An opener and its closer carry the same depth and their contents one more: in "code = 200,
// content = @Content(type = X)" code has depth 0 and type depth 1. Comments and white space leave
// no token.
std::vector<ArgToken> tokenize_args(std::string_view t) {
  std::vector<ArgToken> out;
  int32_t depth = 0;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (ws(c)) {
      ++i;
      continue;
    }
    auto [skipped, next] = skip_literal_or_comment(t, i);
    if (skipped) {
      if (c == '"' || c == '\'' || c == '`') {
        size_t stop = next - 1;  // before the closing quote, or one short of the end
        // A lone quote as the last byte gives next = i + 1 and stop = i; without this the length
        // below would wrap around instead of being zero.
        if (stop < i + 1) stop = i + 1;
        out.push_back({ArgToken::Kind::Str, unescape(t.substr(i + 1, stop - i - 1)), depth});
      }
      i = next;
      continue;
    }
    if (ident_char(c)) {
      size_t j = i;
      while (j < t.size() && ident_char(t[j])) ++j;
      out.push_back({ArgToken::Kind::Ident, std::string(t.substr(i, j - i)), depth});
      i = j;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      out.push_back({ArgToken::Kind::Punct, std::string(1, c), depth});
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
      out.push_back({ArgToken::Kind::Punct, std::string(1, c), depth});
    } else {
      out.push_back({ArgToken::Kind::Punct, std::string(1, c), depth});
    }
    ++i;
  }
  return out;
}

namespace {
bool is_assign(const ArgToken& t) {
  return t.kind == ArgToken::Kind::Punct && (t.text == ":" || t.text == "=");
}
// The index of the value after the first `key` at `depth` (any depth when negative).
std::optional<size_t> keyed(const std::vector<ArgToken>& t, std::string_view key, int32_t depth,
                            bool any_depth) {
  // Starting at 2 keeps both look-backs in range, and a key with no value after its sign is no
  // match. For "type: Foo" the result is index 2.
  for (size_t i = 2; i < t.size(); ++i)
    if (t[i - 2].kind == ArgToken::Kind::Ident && t[i - 2].text == key &&
        (any_depth || t[i - 2].depth == depth) && is_assign(t[i - 1]))
      return i;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> keyed_string_arg(const std::vector<ArgToken>& t, std::string_view key,
                                            int32_t depth) {
  auto i = keyed(t, key, depth, false);
  // Only the first match counts: if its value is not a non-empty string, a later use of the same
  // key is not tried.
  if (!i || t[*i].kind != ArgToken::Kind::Str || t[*i].text.empty()) return std::nullopt;
  return t[*i].text;
}

bool true_flag(const std::vector<ArgToken>& t, std::string_view key, int32_t depth) {
  auto i = keyed(t, key, depth, false);
  return i && t[*i].kind == ArgToken::Kind::Ident && t[*i].text == "true";
}

// Depth 1 means the key sits inside one bracket pair, as in "{ type: Foo }". A value of "[Foo]"
// gives "Foo[]"; one that starts with other punctuation gives none.
std::optional<std::string> type_arg(const std::vector<ArgToken>& t) {
  auto i = keyed(t, "type", 1, false);
  if (!i) return std::nullopt;
  if (t[*i].kind == ArgToken::Kind::Ident) return t[*i].text;
  if (t[*i].kind == ArgToken::Kind::Punct && t[*i].text == "[" && *i + 1 < t.size() &&
      t[*i + 1].kind == ArgToken::Kind::Ident)
    return t[*i + 1].text + "[]";
  return std::nullopt;
}

std::optional<std::string> status_code_of(const ArgToken& t) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"OK", "200"},           {"CREATED", "201"},      {"ACCEPTED", "202"},
      {"NO_CONTENT", "204"},   {"BAD_REQUEST", "400"},  {"UNAUTHORIZED", "401"},
      {"FORBIDDEN", "403"},    {"NOT_FOUND", "404"},    {"CONFLICT", "409"},
      {"UNPROCESSABLE_ENTITY", "422"}, {"INTERNAL_SERVER_ERROR", "500"}};
  if (t.kind == ArgToken::Kind::Punct) return std::nullopt;
  if (t.kind == ArgToken::Kind::Str) {
    // Ranges such as "4XX" and the word "default" are accepted only as quoted strings and returned
    // unchanged.
    if (t.text.size() == 3 && t.text[0] >= '1' && t.text[0] <= '5' && t.text.substr(1) == "XX")
      return t.text;
    if (t.text == "default") return t.text;
  }
  std::string_view s = t.text;
  // From here on s is the last dotted segment, so StatusCodes.Status404NotFound is tested as
  // Status404NotFound and yields 404.
  if (size_t dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
  auto three_digits = [](std::string_view d) -> std::optional<std::string> {
    if (d.size() != 3) return std::nullopt;
    for (char c : d)
      if (c < '0' || c > '9') return std::nullopt;
    int v = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
    if (v < 100 || v > 599) return std::nullopt;
    return std::string(d);
  };
  if (s.size() > 5 && s.starts_with("Status")) {
    // "Status" plus three digits needs nine bytes; a shorter name such as StatusOK gives none.
    if (s.size() < 9) return std::nullopt;
    return three_digits(s.substr(6, 3));
  }
  // The prefix is tested on the full text because s has already lost it. Names outside the table
  // give none.
  if (t.text.size() > 10 && std::string_view(t.text).starts_with("HttpStatus.")) {
    for (const auto& [name, code] : kNames)
      if (s == name) return std::string(code);
    return std::nullopt;
  }
  return three_digits(s);
}

// For "// @Success 200 {object} Foo" the parts are "Success", "200 {object} Foo" and the text from
// the '@' on.
std::optional<std::tuple<std::string, std::string, std::string>> parse_comment_tag(std::string_view line) {
  std::string_view t = vesk::text::trim(line);
  if (!t.starts_with("//")) return std::nullopt;
  std::string_view r = vesk::text::trim_start(t.substr(2));
  if (r.empty() || r[0] != '@') return std::nullopt;
  size_t j = 1;
  while (j < r.size() && (letter(r[j]) || (r[j] >= '0' && r[j] <= '9') || r[j] == '-' || r[j] == '.' || r[j] == '_')) ++j;
  if (j == 1) return std::nullopt;
  return std::tuple{std::string(r.substr(1, j - 1)), std::string(vesk::text::trim(r.substr(j))), std::string(r)};
}

void record_response(AnnotatedOp& op, const std::optional<std::string>& code,
                     const std::optional<std::string>& type) {
  if (!code) return;
  // Codes stay unique in first-seen order. The first non-empty type for a code wins, but a code
  // first recorded without a type can still gain one from a later call.
  if (std::find(op.codes.begin(), op.codes.end(), *code) == op.codes.end()) op.codes.push_back(*code);
  if (type && !type->empty() &&
      std::none_of(op.typed.begin(), op.typed.end(), [&](const auto& p) { return p.first == *code; }))
    op.typed.emplace_back(*code, *type);
}

}  // namespace vesk::parsers::code::extractors::openapi_annot
