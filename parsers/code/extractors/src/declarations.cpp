// The declaration scanner: class declarations of PHP, Scala, C# and Dart source with their
// annotations and headers, by a plain text scan parametrised per language.
#include <algorithm>

#include "quoted_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/services.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

// Measured in bytes from the end of the class name. header_end tests it once per step, so a header
// that never reaches a brace, a semicolon or a final line break is cut instead of running through
// the file.
constexpr size_t kHeaderLimit = 4096;


// Unicode letter/digit tests at a position; non-ASCII letters are taken as letters (the
// alphabetic table is approximated by "any non-ASCII scalar that is not white space").
bool letter_at(std::string_view s, size_t i, size_t& len) {
  size_t j = i;
  int32_t cp = text::next_char(s, j);
  // Set before the outcome is known, so a caller also gets the width of a character that turns out
  // not to be a letter.
  len = j - i;
  if (cp < 0) return false;
  if (cp < 0x80) return is_ascii_letter(static_cast<char>(cp));
  return !text::is_white_space(static_cast<uint32_t>(cp));
}

bool whitespace_at(std::string_view s, size_t i, size_t& len) {
  size_t j = i;
  int32_t cp = text::next_char(s, j);
  len = j - i;
  return cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp));
}

// Expects a quote at s[i] and returns the index just after its partner. An unescaped line break
// ends the search and is not consumed, so a stray apostrophe costs at most the rest of its line;
// with neither found the end of the text is returned.
size_t skip_quoted(std::string_view s, size_t i) {
  char q = s[i];
  size_t j = i + 1;
  while (j < s.size()) {
    // On a trailing backslash j steps past the end; the loop stops and s.size() is returned, not
    // j.
    if (s[j] == '\\') { j += 2; continue; }
    if (s[j] == q || s[j] == '\n') return s[j] == q ? j + 1 : j;
    ++j;
  }
  return s.size();
}

// Cuts at commas outside brackets and quotes: "A(1, 2), B" gives "A(1, 2)" and " B". Items are not
// trimmed, and empty input or a trailing comma yields an empty item, for which attribute_name
// returns nothing.
std::vector<std::string_view> split_items(std::string_view inner) {
  std::vector<std::string_view> out;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '"' || c == '\'') {
      // The loop's ++i restores the one taken off here. skip_quoted returns at least i + 1, so the
      // scan cannot stall.
      i = skip_quoted(inner, i) - 1;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(inner.substr(start));
  return out;
}

bool ends_with_word(std::string_view a, std::string_view w) {
  if (!a.ends_with(w)) return false;
  if (a.size() == w.size()) return true;
  // The byte before the word must not continue an identifier (ASCII or any letter).
  size_t i = a.size() - w.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;
  size_t len;
  return !(letter_at(a, i, len) || is_ascii_digit(a[i]) || a[i] == '_');
}

// Tells whether a line break in a header is mere layout. Either side can decide it: the text so
// far ends with a comma, a colon or a heritage word, or the next text starts with one or with a
// parenthesis.
bool continues_header(std::string_view so_far, std::string_view rest) {
  std::string_view a = text::trim_end(so_far);
  std::string_view b = text::trim_start(rest);
  if (a.ends_with(",") || a.ends_with(":")) return true;
  for (std::string_view w : {"extends", "implements", "with", "where"})
    if (ends_with_word(a, w)) return true;
  if (b.starts_with("(") || b.starts_with(",") || b.starts_with(":")) return true;
  for (std::string_view w : {"extends", "implements", "with", "where"}) {
    size_t len;
    // The white space test keeps a following line such as "withdraw()" from being read as "with".
    if (b.starts_with(w) && b.size() > w.size() && whitespace_at(b, w.size(), len)) return true;
  }
  return false;
}

// Returns the index of the brace, semicolon or line break that ends the header starting at h.
// These count at depth 0 alone, so a default value like "({int a = 1})" in a constructor list does
// not end it.
size_t header_end(std::string_view s, size_t h, bool angle_nest) {
  size_t depth = 0, i = h;
  while (i < s.size()) {
    if (i - h >= kHeaderLimit) break;
    char c = s[i];
    if (c == '"' || c == '\'') {
      bool closed;
      size_t j = skip_header_quote(s, i, closed);
      if (!closed && j >= s.size()) return s.size();
      i = j;
      continue;
    }
    // With angle_nest set, '<' and '>' nest as well, so a type parameter list may run over several
    // lines.
    if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    else if (angle_nest && c == '<') ++depth;
    else if (angle_nest && c == '>' && depth > 0) --depth;
    else if ((c == '{' || c == ';') && depth == 0) return i;
    else if (c == '\n' && depth == 0 && !continues_header(s.substr(h, i - h), s.substr(i + 1)))
      return i;
    ++i;
  }
  return std::min(i, s.size());
}

}  // namespace

// Expects an opening bracket at start. Bracket kinds are counted together, not paired by kind. For
// "[A(1)]" the depth goes 1, 2, 1 and the last bracket returns index 5; text that runs out first
// returns nothing.
std::optional<size_t> matching_close(std::string_view s, size_t start) {
  size_t depth = 0;
  for (size_t i = start; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      i = skip_quoted(s, i) - 1;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      if (depth <= 1) return i;
      --depth;
    }
  }
  return std::nullopt;
}

// Reduces one annotation item to its bare name by dropping a target prefix, the arguments, the
// qualifier and the suffix: "return: App.NotNullAttribute(1)" becomes "NotNull".
std::optional<std::string> attribute_name(std::string_view item) {
  std::string_view s = text::trim(item);
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && !(colon + 1 < s.size() && s[colon + 1] == ':')) {
    // A target prefix must be letters throughout. In Route("a:b") the first colon lies inside the
    // argument, and the quote and parenthesis before it keep the item whole.
    bool letters = colon > 0;
    for (size_t i = 0, len = 0; i < colon && letters; i += std::max<size_t>(len, 1))
      letters = letter_at(s, i, len);
    if (letters) s = text::trim_start(s.substr(colon + 1));
  }
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    if (letter_at(s, i, len) || is_ascii_digit(s[i]) || s[i] == '.' || s[i] == '\\' || s[i] == '_') {
      i += std::max<size_t>(len, 1);
      continue;
    }
    break;
  }
  std::string_view run = s.substr(0, i);
  std::string_view piece;
  size_t start = 0;
  // Running to k == run.size() closes the last segment too. Empty segments leave piece as it was,
  // so a trailing separator does not erase the name.
  for (size_t k = 0; k <= run.size(); ++k) {
    if (k == run.size() || run[k] == '.' || run[k] == '\\') {
      if (k > start) piece = run.substr(start, k - start);
      start = k + 1;
    }
  }
  // The strict comparison keeps a name that is exactly "Attribute" from becoming empty.
  if (piece.size() > 9 && piece.ends_with("Attribute")) piece.remove_suffix(9);
  if (piece.empty()) return std::nullopt;
  return std::string(piece);
}

std::vector<std::string> attribute_names(std::span<const std::string_view> items) {
  std::vector<std::string> out;
  for (auto it : items)
    if (auto n = attribute_name(it)) out.push_back(std::move(*n));
  return out;
}

// Walks statement by statement, collecting annotation names in pending until a statement takes
// them. Comments and blank space leave pending alone, so they may stand between an annotation and
// its class.
std::vector<DeclarationRecord> scan_declarations(std::string_view s, AttributeStyle style,
                                                 std::span<const std::string_view> modifiers,
                                                 bool angle_nest) {
  std::vector<DeclarationRecord> out;
  std::vector<std::string> pending;
  size_t pos = 0;
  while (pos < s.size()) {
    char c = s[pos];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') { ++pos; continue; }
    size_t nl = s.find('\n', pos);
    size_t line_end = nl == std::string_view::npos ? s.size() : nl;
    if (s.substr(pos, 2) == "//" ||
        (style == AttributeStyle::HASH_BRACKET && c == '#' && !(pos + 1 < s.size() && s[pos + 1] == '['))) {
      pos = line_end;
      continue;
    }
    if (s.substr(pos, 2) == "/*") {
      size_t e = s.find("*/", pos + 2);
      pos = e == std::string_view::npos ? s.size() : e + 2;
      continue;
    }
    bool statement = true;
    std::optional<size_t> group;
    if (style == AttributeStyle::BRACKET && c == '[') group = pos;
    if (style == AttributeStyle::HASH_BRACKET && c == '#' && pos + 1 < s.size() && s[pos + 1] == '[')
      group = pos + 1;
    if (group) {
      if (auto close = matching_close(s, *group)) {
        auto items = split_items(s.substr(*group + 1, *close - *group - 1));
        for (auto& n : attribute_names(items)) pending.push_back(std::move(n));
        // Continuing right after the bracket lets "[A] class Foo" on one line be read as an
        // annotation followed by a statement. An unclosed group leaves statement true and is
        // handled as ordinary text.
        pos = *close + 1;
        statement = false;
      }
    } else if (style == AttributeStyle::AT_SIGN && c == '@' && pos + 1 < s.size() &&
               is_ascii_letter(s[pos + 1])) {
      size_t e = pos + 1;
      while (e < s.size() && (is_ascii_letter(s[e]) || is_ascii_digit(s[e]) || s[e] == '_' || s[e] == '.'))
        ++e;
      std::string_view raw = s.substr(pos + 1, e - pos - 1);
      std::string_view name;
      size_t start = 0;
      for (size_t k = 0; k <= raw.size(); ++k)
        if (k == raw.size() || raw[k] == '.' || raw[k] == '\\') {
          if (k > start) name = raw.substr(start, k - start);
          start = k + 1;
        }
      bool ok = true;
      if (e < s.size() && s[e] == '(') {
        if (auto close = matching_close(s, e)) e = *close + 1;
        else ok = false;
      }
      if (ok) {
        pending.emplace_back(name);
        pos = e;
        statement = false;
      }
    }
    if (!statement) continue;
    // A statement: modifiers, "class", a name; anything else drops the pending annotations.
    std::vector<std::string> taken = std::move(pending);
    pending.clear();
    std::string_view t = s.substr(pos, line_end - pos);
    // The modifiers stripped below leave a suffix of the line: without "class" in the line,
    // no suffix starts with it.
    if (t.find("class") == std::string_view::npos) {
      pos = line_end;
      continue;
    }
    bool stripped = true;
    // The list is tried again from its start after each hit, so modifiers may come in any order
    // and number.
    while (stripped) {
      stripped = false;
      for (auto m : modifiers) {
        size_t len;
        if (t.starts_with(m) && t.size() > m.size() && whitespace_at(t, m.size(), len)) {
          t.remove_prefix(m.size());
          while (!t.empty() && whitespace_at(t, 0, len)) t.remove_prefix(len);
          stripped = true;
          break;
        }
      }
    }
    size_t len;
    if (!(t.starts_with("class") && t.size() > 5 && whitespace_at(t, 5, len))) {
      pos = line_end;
      continue;
    }
    t.remove_prefix(5);
    while (!t.empty() && whitespace_at(t, 0, len)) t.remove_prefix(len);
    size_t n = 0;
    while (n < t.size() && (is_ascii_letter(t[n]) || is_ascii_digit(t[n]) || t[n] == '_')) ++n;
    // Names are ASCII here: one that starts with another letter gives n == 0 and the line is
    // skipped.
    if (n == 0 || is_ascii_digit(t[0])) {
      pos = line_end;
      continue;
    }
    // t is still a view into s, so the pointer difference is its offset there; copying t into a
    // string would break this.
    size_t h = static_cast<size_t>(t.data() - s.data()) + n;
    size_t e = header_end(s, h, angle_nest);
    // The length limit may cut inside a UTF-8 sequence; the loop below backs up to its first byte
    // so that the stored header holds no partial character.
    e = std::min(e, s.size());
    while (e > h && e < s.size() && (static_cast<unsigned char>(s[e]) & 0xC0) == 0x80) --e;
    out.push_back({std::string(t.substr(0, n)), std::move(taken), std::string(s.substr(h, e - h)), pos});
    // Resumes at the end of the first line, not of the header, so the class body is scanned as
    // well and nested classes get their own records.
    pos = line_end;
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::services
