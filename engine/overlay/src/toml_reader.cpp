// TOML 1.0 reader with byte spans. One pass over the text; tables are built in place and
// navigated from the root for each header, so pointers into the tree stay valid.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "vesk/engine/overlay/toml.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::overlay::toml {
namespace {

// Turns TOML text into a tree of Value nodes with byte offsets, or into one ParseError. read
// creates a Reader whose cursor p_ only moves forward; run hands each line to header, which
// selects the table that later pairs go into, or to keyval, which parses a value and then inserts
// it. value recurses through array and inline_table, carrying a depth that is checked against this
// limit. The first error throws Failure, which read turns into an unexpected result, so a partial
// tree never gets out. The form of a table records how it was made and decides whether later text
// may extend it.
constexpr size_t kMaxDepth = 128;

// One part of a dotted key: the name with quotes and escapes resolved, and the span as written,
// quotes included.
struct KeyPart {
  std::string name;
  Span span;
};

// Thrown by fail and caught in read. It does not derive from std::exception, so read needs a
// separate handler for it.
struct Failure {
  ParseError error;
};

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string table_label(const std::string& name) {
  return name.empty() ? std::string("document root") : "table `" + name + "`";
}

// The index holds positions in entries, not pointers, so it survives growth of the vector. The
// returned pointer does not: the next add_entry on the same table may invalidate it.
Entry* find_entry(Value& table, std::string_view key) {
  auto it = table.index.find(key);
  return it == table.index.end() ? nullptr : &table.entries[it->second];
}

// Appends an entry and returns it; every insertion goes through here to keep the index.
Entry& add_entry(Value& table, Entry entry) {
  table.index.emplace(entry.key, table.entries.size());
  table.entries.push_back(std::move(entry));
  return table.entries.back();
}

// Good for one run: run moves root_ out at the end. s_ is a view, so the text must outlive the
// reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Value run() {
    root_.type = Type::TABLE;
    // The root counts as a header table from the start, and pairs before the first header go into
    // it under an empty name.
    root_.form = Form::HEADER;
    root_.defined = true;
    current_ = &root_;
    while (true) {
      skip_ws();
      if (eof()) break;
      char c = s_[p_];
      if (c == '#' || c == '\n' || c == '\r') {
        end_of_line();
      } else if (c == '[') {
        header();
      } else {
        keyval(*current_, current_name_, current_parts_);
        // Enforces one pair per line: "a = 1 b = 2" fails here. header() makes the same call
        // itself.
        end_of_line();
      }
    }
    // The last header has no successor to close its body, so the body runs to the end of the text.
    if (last_header_ != nullptr) last_header_->body_end = s_.size();
    return std::move(root_);
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
  Value root_;
  // Points into root_. Pairs only add below this table, so it stays put until header() inserts
  // elsewhere in the tree and then sets it anew.
  Value* current_ = nullptr;
  std::string current_name_;
  Value* last_header_ = nullptr;
  size_t current_parts_ = 0;  // parts of the open header's name

  bool eof() const { return p_ >= s_.size(); }
  // Gives '\0' past the end, so callers can compare characters without a bounds test. A NUL byte
  // in the text looks the same, which is why eof() is asked where the difference matters.
  char peek(size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0'; }
  bool starts(std::string_view t) const { return s_.substr(p_).starts_with(t); }

  [[noreturn]] void fail(std::string message, size_t at) {
    throw Failure{{std::move(message), at}};
  }
  [[noreturn]] void fail(std::string message) { fail(std::move(message), p_); }

  void skip_ws() {
    while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }

  void comment() {
    // A comment runs to the end of the line; control characters other than tab are refused.
    ++p_;
    while (!eof() && s_[p_] != '\n') {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      // Stops before CR LF so that newline() can take both bytes. A lone CR falls through to the
      // control character test and is refused.
      if (c == '\r' && peek(1) == '\n') break;
      if ((c < 0x20 && c != '\t') || c == 0x7F) fail("control character in comment");
      ++p_;
    }
  }

  bool newline() {
    // Accepts LF or CR LF and leaves the cursor alone otherwise; a lone CR is not a line end.
    if (peek() == '\n') {
      ++p_;
      return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
      p_ += 2;
      return true;
    }
    return false;
  }

  // After a key/value pair or header: optional blanks and comment, then a line end.
  void end_of_line() {
    skip_ws();
    if (peek() == '#') comment();
    if (eof()) return;
    if (!newline())
      fail(s_[p_] == '\r' ? "carriage return not followed by a line feed"
                          : "expected a line end after the value");
  }

  // Blanks, comments and line ends, as allowed between array elements.
  void skip_ws_comments_newlines() {
    while (true) {
      skip_ws();
      if (peek() == '#') comment();
      if (!newline()) return;
    }
  }

  std::vector<KeyPart> key() {
    std::vector<KeyPart> parts;
    while (true) {
      skip_ws();
      // Taken after the blanks, so the span of "a . b" covers only the letter for each part.
      size_t start = p_;
      KeyPart part;
      if (peek() == '"') {
        // Without this test, three quotes would read as an empty key followed by a stray quote,
        // and the message would mislead.
        if (starts("\"\"\"")) fail("a multi-line string cannot be a key");
        part.name = basic_string();
      } else if (peek() == '\'') {
        if (starts("'''")) fail("a multi-line string cannot be a key");
        part.name = literal_string();
      } else {
        while (!eof() && is_bare_key_char(s_[p_])) ++p_;
        // An empty bare key stops here, so "a..b" and "= 1" both fail and parts never holds an
        // unquoted empty name.
        if (p_ == start) fail(eof() ? "expected a key" : "invalid character in key");
        part.name = std::string(s_.substr(start, p_ - start));
      }
      part.span = {start, p_};
      parts.push_back(std::move(part));
      skip_ws();
      if (peek() != '.') return parts;
      ++p_;
    }
  }

  void header() {
    size_t start = p_;
    // Must come before the insertions below, which can move the table last_header_ points to. In
    // "[a]", "x=1", "[b]" with LF line ends, the body of a ends at offset 8, where the second
    // bracket stands.
    if (last_header_ != nullptr) last_header_->body_end = start;
    bool array = starts("[[");
    p_ += array ? 2 : 1;
    auto parts = key();
    if (parts.size() > kMaxDepth) fail("table header nests deeper than 128 levels", start);
    if (array) {
      if (!starts("]]")) fail("expected `]]` to close the array-of-tables header");
      p_ += 2;
    } else {
      if (peek() != ']') fail("expected `]` to close the table header");
      ++p_;
    }
    // Taken before end_of_line() so that it covers the brackets but no trailing comment.
    Span span{start, p_};
    end_of_line();

    Value* t = &root_;
    std::string name;
    // Walks from the root through all parts but the last, creating missing tables as IMPLICIT.
    // Starting at the root each time avoids keeping pointers that an earlier insertion may have
    // invalidated.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      Entry* e = find_entry(*t, parts[i].name);
      if (e == nullptr) {
        Entry fresh;
        fresh.key = parts[i].name;
        fresh.key_span = parts[i].span;
        fresh.value.type = Type::TABLE;
        fresh.value.form = Form::IMPLICIT;
        fresh.value.span = span;
        t = &add_entry(*t, std::move(fresh)).value;
      } else if (e->value.type == Type::TABLE && e->value.form != Form::VALUE) {
        t = &e->value;
      } else if (e->value.type == Type::ARRAY && e->value.form == Form::OF_TABLES) {
        // A path through an array of tables means its newest element: after two [[a]] headers,
        // [a.b] goes into the second. items is not empty, since the array gets its first element
        // in the same call that creates it.
        t = &e->value.items.back();
      } else {
        fail("duplicate key `" + parts[i].name + "` in " + table_label(name), parts[i].span.begin);
      }
      name += (name.empty() ? "" : ".") + parts[i].name;
    }
    const KeyPart& last = parts.back();
    Entry* e = find_entry(*t, last.name);
    Value table;
    table.type = Type::TABLE;
    table.form = Form::HEADER;
    table.defined = true;
    table.span = span;
    if (array) {
      if (e == nullptr) {
        Entry fresh;
        fresh.key = last.name;
        fresh.key_span = last.span;
        fresh.value.type = Type::ARRAY;
        fresh.value.form = Form::OF_TABLES;
        fresh.value.span = span;
        e = &add_entry(*t, std::move(fresh));
      } else if (!(e->value.type == Type::ARRAY && e->value.form == Form::OF_TABLES)) {
        fail("duplicate key `" + last.name + "` in " + table_label(name), last.span.begin);
      }
      e->value.items.push_back(std::move(table));
      current_ = &e->value.items.back();
    } else {
      if (e == nullptr) {
        Entry fresh;
        fresh.key = last.name;
        fresh.key_span = last.span;
        fresh.value = std::move(table);
        e = &add_entry(*t, std::move(fresh));
      } else if (e->value.type == Type::TABLE && e->value.form == Form::IMPLICIT) {
        // [a.b] followed by [a] is allowed: the implicit a keeps its children and becomes a header
        // table. A second [a] then finds HEADER and fails as a duplicate.
        e->value.form = Form::HEADER;
        e->value.defined = true;
        e->value.span = span;
      } else {
        fail("duplicate key `" + last.name + "` in " + table_label(name), last.span.begin);
      }
      current_ = &e->value;
    }
    // Used only to name tables in messages; lookups go through the parts, because a quoted part
    // may itself contain a dot.
    current_name_ = name.empty() ? last.name : name + "." + last.name;
    current_parts_ = parts.size();
    last_header_ = current_;
  }

  // key = value, inserted into `table` (named `name` in messages), which sits `depth` levels
  // below the root.
  void keyval(Value& table, const std::string& table_name, size_t depth) {
    size_t start = p_;
    auto parts = key();
    // Under [a.b] the key c.d makes 2 + 2 = 4 levels, and its value is read at depth 3.
    if (depth + parts.size() > kMaxDepth) fail("key nests deeper than 128 levels", start);
    if (peek() != '=') fail("expected `=` after the key");
    ++p_;
    skip_ws();
    std::string full = table_name;
    for (const auto& part : parts) full += (full.empty() ? "" : ".") + part.name;
    // Read before the tables are touched, so a malformed value is reported ahead of a duplicate
    // key, and p_ then marks the end used for line_span.
    Value v = value(depth + parts.size() - 1, full);
    Value* t = &table;
    std::string name = table_name;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      Entry* e = find_entry(*t, parts[i].name);
      if (e == nullptr) {
        Entry fresh;
        fresh.key = parts[i].name;
        fresh.key_span = parts[i].span;
        fresh.value.type = Type::TABLE;
        fresh.value.form = Form::DOTTED;
        fresh.value.defined = true;
        fresh.value.span = parts[i].span;
        t = &add_entry(*t, std::move(fresh)).value;
      } else if (e->value.type == Type::TABLE && e->value.form == Form::DOTTED) {
        t = &e->value;
      } else {
        fail("duplicate key `" + parts[i].name + "` in " + table_label(name), parts[i].span.begin);
      }
      name += (name.empty() ? "" : ".") + parts[i].name;
    }
    const KeyPart& last = parts.back();
    if (find_entry(*t, last.name) != nullptr)
      fail("duplicate key `" + last.name + "` in " + table_label(name), last.span.begin);
    Entry fresh;
    fresh.key = last.name;
    fresh.key_span = last.span;
    // Runs from the first key character to the end of the value, without a trailing comment or
    // line end.
    fresh.line_span = {start, p_};
    fresh.value = std::move(v);
    add_entry(*t, std::move(fresh));
  }

  Value value(size_t depth, const std::string& owner) {
    // Bounds the recursion through array() and inline_table(), so that a long run of opening
    // brackets cannot exhaust the stack. Depths 0 to 127 are accepted.
    if (depth >= kMaxDepth) fail("arrays and inline tables nest deeper than 128 levels");
    size_t start = p_;
    Value v;
    char c = peek();
    if (c == '"' || c == '\'') {
      v.type = Type::STRING;
      // The triple quote must be tested before the single one, or it would read as an empty string
      // with text after it.
      if (starts("\"\"\""))
        v.text = multiline_basic_string();
      else if (starts("'''"))
        v.text = multiline_literal_string();
      else if (c == '"')
        v.text = basic_string();
      else
        v.text = literal_string();
    } else if (starts("true") && !is_bare_key_char(peek(4))) {
      v.type = Type::BOOLEAN;
      v.boolean = true;
      p_ += 4;
    } else if (starts("false") && !is_bare_key_char(peek(5))) {
      v.type = Type::BOOLEAN;
      p_ += 5;
    } else if (c == '[') {
      array(v, depth, owner);
    } else if (c == '{') {
      inline_table(v, depth, owner);
    } else if (c == '+' || c == '-' || is_digit(c) || c == 'i' || c == 'n') {
      // The letters i and n are let in for inf and nan; other words starting with them fail in
      // scalar() as invalid numbers.
      scalar(v);
    } else {
      fail(eof() || c == '\n' || c == '\r' ? "expected a value" : "invalid value");
    }
    v.span = {start, p_};
    return v;
  }

  void array(Value& v, size_t depth, const std::string& owner) {
    v.type = Type::ARRAY;
    ++p_;
    while (true) {
      skip_ws_comments_newlines();
      if (eof()) fail("unterminated array");
      // Tested at the top of each round, which accepts both an empty array and a trailing comma:
      // [1, 2, ] has two items.
      if (peek() == ']') {
        ++p_;
        return;
      }
      v.items.push_back(value(depth + 1, owner));
      skip_ws_comments_newlines();
      if (peek() == ',') {
        ++p_;
      } else if (peek() == ']') {
        ++p_;
        return;
      } else {
        fail(eof() ? "unterminated array" : "expected `,` or `]` in array");
      }
    }
  }

  void inline_table(Value& v, size_t depth, const std::string& owner) {
    v.type = Type::TABLE;
    // Marks the table as closed: neither a later header nor a dotted key may add to it.
    v.form = Form::VALUE;
    v.defined = true;
    ++p_;
    skip_ws();
    if (peek() == '}') {
      ++p_;
      return;
    }
    while (true) {
      // Pairs go through keyval() as on a top-level line, so dotted keys and duplicate checks work
      // alike. Only blanks are skipped between pairs, so a line end there fails, though one inside
      // a nested array is fine.
      keyval(v, owner, depth + 1);
      skip_ws();
      if (peek() == ',') {
        ++p_;
        skip_ws();
        if (peek() == '}') fail("trailing comma in inline table");
      } else if (peek() == '}') {
        ++p_;
        return;
      } else {
        fail(eof() ? "unterminated inline table" : "expected `,` or `}` in inline table");
      }
    }
  }

  // Takes an unsigned char so that UTF-8 bytes from 80 up are not negative and taken for control
  // characters. A line end in a single-line string is reported as a missing closing quote.
  void check_string_char(unsigned char c, bool multiline) {
    if (c == '\t') return;
    if (multiline && c == '\n') return;
    if (c < 0x20 || c == 0x7F)
      fail(c == '\n' || c == '\r' ? "unterminated string" : "control character in string");
  }

  void escape(std::string& out) {
    // Kept so that errors found deep inside the escape point at its backslash.
    size_t at = p_;
    ++p_;  // backslash
    char c = peek();
    switch (c) {
      case 'b':
        out += '\b';
        ++p_;
        return;
      case 't':
        out += '\t';
        ++p_;
        return;
      case 'n':
        out += '\n';
        ++p_;
        return;
      case 'f':
        out += '\f';
        ++p_;
        return;
      case 'r':
        out += '\r';
        ++p_;
        return;
      case '"':
        out += '"';
        ++p_;
        return;
      case '\\':
        out += '\\';
        ++p_;
        return;
      case 'u':
      case 'U': {
        size_t n = c == 'u' ? 4 : 8;
        ++p_;
        uint32_t cp = 0;
        for (size_t i = 0; i < n; ++i) {
          char h = peek();
          if (!is_hex(h)) fail("invalid unicode escape", at);
          // Setting bit 0x20 lowers the letter: 'F' becomes 'f', and 5 + 10 gives 15. Eight digits
          // fill the 32 bits exactly, so cp cannot overflow before the range test.
          cp = cp * 16 + static_cast<uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          ++p_;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          fail("unicode escape is not a scalar value", at);
        vesk::text::append_utf8(out, cp);
        return;
      }
      default:
        fail("invalid escape sequence", at);
    }
  }

  std::string basic_string() {
    ++p_;
    std::string out;
    while (true) {
      if (eof()) fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c == '\\') {
        escape(out);
        continue;
      }
      check_string_char(c, false);
      out += static_cast<char>(c);
      ++p_;
    }
  }

  std::string literal_string() {
    ++p_;
    size_t start = p_;
    while (true) {
      if (eof()) fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '\'') break;
      check_string_char(c, false);
      ++p_;
    }
    // There are no escapes in this form, so the content is one slice of the text.
    std::string out(s_.substr(start, p_ - start));
    ++p_;
    return out;
  }

  // Up to two quotes may end the content right before the closing triple.
  bool close_multiline(char quote, std::string& out) {
    size_t n = 0;
    while (peek(n) == quote) ++n;
    // Fewer than three quotes are content. The caller then appends one of them and asks again for
    // the rest.
    if (n < 3) return false;
    if (n > 5) fail("too many quotes at the end of a multi-line string");
    // Five quotes in a row give two quotes of content and then the closing three.
    out.append(n - 3, quote);
    p_ += n;
    return true;
  }

  std::string multiline_basic_string() {
    p_ += 3;
    // A line end directly after the opening quotes is not part of the content.
    newline();
    std::string out;
    while (true) {
      if (eof()) fail("unterminated multi-line string");
      char c = s_[p_];
      if (c == '"' && close_multiline('"', out)) return out;
      if (c == '\\') {
        // A backslash ending a line trims the line end and the blanks after it.
        size_t q = p_ + 1;
        while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
        if (q < s_.size() &&
            (s_[q] == '\n' || (s_[q] == '\r' && q + 1 < s_.size() && s_[q + 1] == '\n'))) {
          p_ = q;
          // Repeats over blank lines too, so the content resumes at the next character that is
          // neither a blank nor a line end.
          while (true) {
            skip_ws();
            if (!newline()) break;
          }
          continue;
        }
        escape(out);
        continue;
      }
      if (c == '\r') {
        if (peek(1) != '\n') fail("carriage return not followed by a line feed");
        // CR LF is kept as written, not reduced to LF. check_string_char() would refuse the CR, so
        // the pair is handled before it.
        out += "\r\n";
        p_ += 2;
        continue;
      }
      check_string_char(static_cast<unsigned char>(c), true);
      out += c;
      ++p_;
    }
  }

  std::string multiline_literal_string() {
    p_ += 3;
    newline();
    std::string out;
    while (true) {
      if (eof()) fail("unterminated multi-line string");
      char c = s_[p_];
      if (c == '\'' && close_multiline('\'', out)) return out;
      if (c == '\r') {
        if (peek(1) != '\n') fail("carriage return not followed by a line feed");
        out += "\r\n";
        p_ += 2;
        continue;
      }
      check_string_char(static_cast<unsigned char>(c), true);
      out += c;
      ++p_;
    }
  }

  // Numbers and date-times share a first character; scan the token, then classify it.
  void scalar(Value& v) {
    size_t start = p_;
    auto token_char = [](char c) {
      return is_bare_key_char(c) || c == '+' || c == '.' || c == ':';
    };
    while (!eof() && token_char(s_[p_])) ++p_;
    // "1979-05-27 07:32:00": a date, one blank, then a time.
    if (p_ - start == 10 && s_[start + 4] == '-' && peek() == ' ' && is_digit(peek(1)) &&
        is_digit(peek(2)) && peek(3) == ':') {
      // Takes the blank into the token only when two digits and a colon follow; otherwise the date
      // stands alone and the blank is left for the caller.
      ++p_;
      while (!eof() && token_char(s_[p_])) ++p_;
    }
    std::string_view tok = s_.substr(start, p_ - start);
    bool date_like = tok.size() >= 10 && is_digit(tok[0]) && tok[4] == '-';
    bool time_like = tok.size() >= 8 && is_digit(tok[0]) && tok[2] == ':';
    if (date_like || time_like) {
      if (!valid_date_time(tok)) fail("invalid date-time", start);
      v.type = Type::DATE_TIME;
      v.text = std::string(tok);
      return;
    }
    // Integers come first. One that is well formed but too large throws from integer() and is not
    // retried as a float, while "1e5" returns false there and is read by floating().
    if (integer(tok, v.integer)) {
      v.type = Type::INTEGER;
      return;
    }
    if (floating(tok, v.number)) {
      v.type = Type::FLOAT;
      v.text = std::string(tok);
      return;
    }
    fail("invalid number", start);
  }

  static bool digits_with_underscores(std::string_view t, bool (*digit)(char), std::string& out) {
    // With a digit at both ends, the neighbours t[i - 1] and t[i + 1] of an underscore always
    // exist. "1_000" yields "1000"; "_1", "1_" and "1__0" are refused. On failure out may hold
    // part of the digits.
    if (t.empty() || !digit(t.front()) || !digit(t.back())) return false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '_') {
        if (!digit(t[i - 1]) || !digit(t[i + 1])) return false;
      } else if (!digit(t[i])) {
        return false;
      } else {
        out += t[i];
      }
    }
    return true;
  }

  bool integer(std::string_view tok, int64_t& out) {
    std::string digits;
    int base = 10;
    bool negative = false;
    // A prefix with no digits, such as "0x", goes to the decimal branch and fails on the letter. A
    // signed "-0x1" ends up there as well and is refused.
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'o' || tok[1] == 'b')) {
      base = tok[1] == 'x' ? 16 : tok[1] == 'o' ? 8 : 2;
      auto check = base == 16  ? +[](char c) { return is_hex(c); }
                   : base == 8 ? +[](char c) { return c >= '0' && c <= '7'; }
                               : +[](char c) { return c == '0' || c == '1'; };
      if (!digits_with_underscores(tok.substr(2), check, digits)) return false;
    } else {
      if (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) {
        negative = tok[0] == '-';
        tok.remove_prefix(1);
      }
      if (!digits_with_underscores(
              tok, [](char c) { return is_digit(c); }, digits))
        return false;
      // Refuses "007" but keeps "0". Prefixed numbers may have leading zeros.
      if (digits.size() > 1 && digits[0] == '0') return false;
    }
    // Parse the magnitude as unsigned so INT64_MIN is reachable.
    uint64_t mag = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mag, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
      fail("integer out of range", p_ - tok.size());
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
      if (mag > kMax + 1) fail("integer out of range", p_ - tok.size());
      // The magnitude 9223372036854775808 does not fit int64_t, so casting and then negating it
      // would not work; this one value is set directly.
      out = mag == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
    } else {
      if (mag > kMax) fail("integer out of range", p_ - tok.size());
      out = static_cast<int64_t>(mag);
    }
    return true;
  }

  static bool floating(std::string_view tok, double& out) {
    std::string_view body = tok;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      // The sign is set aside and applied last, since std::from_chars takes no leading plus. It
      // also keeps the sign of "-0.0".
      negative = body[0] == '-';
      body.remove_prefix(1);
    }
    if (body == "inf" || body == "nan") {
      out = body == "inf" ? std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::quiet_NaN();
      if (negative) out = -out;
      return true;
    }
    auto digit = [](char c) { return is_digit(c); };
    size_t exp_at = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, exp_at);
    std::string_view exponent = exp_at == std::string_view::npos ? "" : body.substr(exp_at + 1);
    size_t dot = mantissa.find('.');
    std::string_view int_part = mantissa.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? "" : mantissa.substr(dot + 1);
    // A float needs a dot or an exponent; a token with neither has already been turned down by
    // integer().
    if (dot == std::string_view::npos && exp_at == std::string_view::npos) return false;
    std::string clean;
    if (!digits_with_underscores(int_part, digit, clean)) return false;
    if (clean.size() > 1 && clean[0] == '0') return false;
    if (dot != std::string_view::npos) {
      // clean is the number without underscores: "1_0.5e+3" becomes "10.5e+3". Both sides of a dot
      // need digits, so "1." and ".5" fail.
      clean += '.';
      if (!digits_with_underscores(frac, digit, clean)) return false;
    }
    if (exp_at != std::string_view::npos) {
      clean += 'e';
      if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        clean += exponent[0];
        exponent.remove_prefix(1);
      }
      if (!digits_with_underscores(exponent, digit, clean)) return false;
    }
    auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), out);
    if (ptr != clean.data() + clean.size()) return false;
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused rather than turned into infinity.
      out = std::strtod(clean.c_str(), nullptr);
      // 1e400 ends up here and is reported as an invalid number, while 1e-400 becomes 0.
      if (std::isinf(out)) return false;
    } else if (ec != std::errc()) {
      return false;
    }
    if (negative) out = -out;
    return true;
  }

  static bool two_digits(std::string_view t, size_t at, int max) {
    // Checks only the upper bound, so callers that must refuse 00 test for it themselves. The
    // length test makes any offset usable.
    if (at + 2 > t.size() || !is_digit(t[at]) || !is_digit(t[at + 1])) return false;
    return (t[at] - '0') * 10 + (t[at + 1] - '0') <= max;
  }

  // Checks a time "HH:MM:SS[.frac]" at `at`; returns the offset after it or npos.
  static size_t time_part(std::string_view t, size_t at) {
    // Seconds may be 60 to allow a leap second. The seconds are required: "07:32" is refused.
    if (!two_digits(t, at, 23) || at + 8 > t.size() || t[at + 2] != ':' ||
        !two_digits(t, at + 3, 59) || t[at + 5] != ':' || !two_digits(t, at + 6, 60))
      return std::string_view::npos;
    size_t q = at + 8;
    if (q < t.size() && t[q] == '.') {
      size_t f = ++q;
      while (q < t.size() && is_digit(t[q])) ++q;
      // A dot needs at least one digit after it.
      if (q == f) return std::string_view::npos;
    }
    return q;
  }

  static bool valid_date_time(std::string_view t) {
    size_t q = 0;
    if (t.size() >= 10 && t[4] == '-') {
      for (size_t i : {0, 1, 2, 3})
        if (!is_digit(t[i])) return false;
      // Also proves that these positions hold digits, which the arithmetic below relies on.
      if (t[7] != '-' || !two_digits(t, 5, 12) || !two_digits(t, 8, 31)) return false;
      int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
      int month = (t[5] - '0') * 10 + (t[6] - '0');
      int day = (t[8] - '0') * 10 + (t[9] - '0');
      bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      // 2024 is a leap year, so February allows 28 + 1 = 29 days; 1900 is divisible by 100 but not
      // by 400 and keeps 28. The test for month < 1 comes first because it guards the array index.
      if (month < 1 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
      q = 10;
      if (q == t.size()) return true;
      if (t[q] != 'T' && t[q] != 't' && t[q] != ' ') return false;
      ++q;
    }
    // q is 11 after a date and its separator, and 0 when the token starts with the time.
    q = time_part(t, q);
    if (q == std::string_view::npos) return false;
    if (q == t.size()) return true;
    if (t[q] == 'Z' || t[q] == 'z') return q + 1 == t.size();
    if (t[q] != '+' && t[q] != '-') return false;
    // The offset must be exactly six characters and end the token: in "1979-05-27T07:32:00-07:00"
    // q is 19 and the size is 25.
    return q + 6 == t.size() && two_digits(t, q + 1, 23) && t[q + 3] == ':' &&
           two_digits(t, q + 4, 59);
  }
};

}  // namespace

// Destroys the tree with a loop instead of nested destructor calls, so stack use does not grow
// with nesting. Children are moved to a heap list, and each popped node is emptied before it goes
// out of scope, so its own destructor returns at the first test.
Value::~Value() {
  if (items.empty() && entries.empty()) return;
  std::vector<Value> pending;
  auto detach = [&pending](Value& v) {
    for (Value& item : v.items) pending.push_back(std::move(item));
    for (Entry& e : v.entries) pending.push_back(std::move(e.value));
    v.items.clear();
    v.entries.clear();
  };
  detach(*this);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    detach(v);
  }
}

std::expected<Value, ParseError> read(std::string_view text) {
  try {
    Reader reader(text);
    return reader.run();
  } catch (const Failure& f) {
    return std::unexpected(f.error);
  } catch (const std::exception& e) {
    // Allocation failure on a pathological text: report it rather than crash the build.
    return std::unexpected(ParseError{std::string("cannot read the document: ") + e.what(), 0});
  }
}

// Looks up one literal key, not a dotted path. A value that is not a table gives nullptr just like
// a missing key, and the result points into the given table.
const Value* find(const Value& table, std::string_view key) {
  if (table.type != Type::TABLE) return nullptr;
  auto it = table.index.find(key);
  return it == table.index.end() ? nullptr : &table.entries[it->second].value;
}

}  // namespace vesk::engine::overlay::toml
