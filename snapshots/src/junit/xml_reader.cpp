// The XML pull reader: one forward pass, tokens point into the text.
#include "vesk/snapshots/xml.hpp"

#include <fmt/format.h>

#include "vesk/graph/text.hpp"

namespace vesk::snapshots::xml {

namespace {

// The four white space characters that XML itself defines.
bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Covers both tag and attribute names, hence "=" and "<" beside the characters that close a tag.
bool name_end(char c) { return xml_space(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// Reads name="value" pairs from the inside of a tag, without ever failing: pieces of another shape
// are skipped. Names and values are views into the text, and references such as &lt; are left for
// unescape.
std::vector<Attribute> attributes_of(std::string_view s) {
  std::vector<Attribute> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && xml_space(s[i])) ++i;
    if (i >= s.size()) break;
    const size_t n0 = i;
    while (i < s.size() && !name_end(s[i])) ++i;
    const std::string_view name = s.substr(n0, i - n0);
    while (i < s.size() && xml_space(s[i])) ++i;
    if (name.empty() || i >= s.size() || s[i] != '=') {
      // Not an attribute: pass over it to the next blank.
      while (i < s.size() && !xml_space(s[i])) ++i;
      continue;
    }
    ++i;
    while (i < s.size() && xml_space(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) {
      while (i < s.size() && !xml_space(s[i])) ++i;
      continue;
    }
    const char quote = s[i++];
    const size_t v0 = i;
    // Only the quote that opened the value closes it, so "it's" in double quotes is read whole.
    const size_t close = s.find(quote, v0);
    if (close == std::string_view::npos) break;
    out.push_back({name, s.substr(v0, close - v0)});
    i = close + 1;
  }
  return out;
}

}  // namespace

// Drops a namespace prefix: "ns:testcase" gives "testcase".
std::string_view local_name(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Resolves the five predefined entities and numeric references, so "a &lt; b" becomes "a < b". One
// bad reference gives no result for the whole string, leaving the caller to choose a fallback.
std::optional<std::string> unescape(std::string_view t) {
  const size_t amp = t.find('&');
  if (amp == std::string_view::npos) return std::string(t);
  std::string out(t.substr(0, amp));
  size_t i = amp;
  while (i < t.size()) {
    if (t[i] != '&') {
      const size_t next = t.find('&', i);
      out.append(t.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
      i = next == std::string_view::npos ? t.size() : next;
      continue;
    }
    const size_t semi = t.find(';', i);
    // Bounds the search, so that a stray "&" is not paired with a semicolon far away: at most 11
    // characters may stand between the two.
    if (semi == std::string_view::npos || semi - i > 12) return std::nullopt;
    const std::string_view ref = t.substr(i + 1, semi - i - 1);
    i = semi + 1;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "apos") out += '\'';
    else if (ref == "quot") out += '"';
    else if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lower-case x marks a hexadecimal reference: "#x41" and "#65" both give "A".
      const bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return std::nullopt;
      uint32_t cp = 0;
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        cp = cp * (hex ? 16 : 10) + uint32_t(d);
        // Tested after each digit, which also keeps the next multiplication within 32 bits:
        // 0x10FFFF * 16 + 15 is 0x10FFFFFF.
        if (cp > 0x10FFFF) return std::nullopt;
      }
      // Zero and the surrogate range are not characters that XML allows.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      vesk::text::append_utf8(out, cp);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Returns the next token, looping until markup yields one. Text comes back raw and in one piece up
// to the next "<".
std::expected<Token, Error> Reader::next() {
  for (;;) {
    // A default token marks the end. The position no longer moves, so further calls give the same
    // answer.
    if (i_ >= s_.size()) return Token{};
    if (s_[i_] == '<') {
      auto m = markup();
      if (!m) return std::unexpected(std::move(m.error()));
      if (*m) return std::move(**m);
      continue;  // a comment, declaration or instruction: passed over
    }
    const size_t lt = s_.find('<', i_);
    Token t;
    t.event = Event::text;
    t.text = s_.substr(i_, lt == std::string_view::npos ? std::string_view::npos : lt - i_);
    i_ = lt == std::string_view::npos ? s_.size() : lt;
    return t;
  }
}

// Expects i_ at a "<" and moves it past the construct. An empty optional means there was nothing
// to report. The longer openers are tested first, because "<!" would also match comments and CDATA
// sections.
std::expected<std::optional<Token>, Error> Reader::markup() {
  // Most errors point at the opening "<" rather than at the place where reading stopped.
  const size_t at = i_;
  const std::string_view rest = s_.substr(i_);
  auto skip_to = [&](std::string_view end, std::string_view what) -> std::expected<std::optional<Token>, Error> {
    const size_t e = s_.find(end, i_);
    if (e == std::string_view::npos) return std::unexpected(Error{at, fmt::format("unclosed {}", what)});
    i_ = e + end.size();
    return std::nullopt;
  };
  if (rest.starts_with("<!--")) {
    // Steps over the opener before the search, so "<!-->" cannot close itself with its own dashes.
    i_ += 4;
    return skip_to("-->", "comment");
  }
  if (rest.starts_with("<![CDATA[")) {
    const size_t e = s_.find("]]>", i_ + 9);
    if (e == std::string_view::npos) return std::unexpected(Error{at, "unclosed CDATA section"});
    Token t;
    t.event = Event::cdata;
    // 9 is the length of "<![CDATA[". The content is literal, so it must not go through unescape.
    t.text = s_.substr(i_ + 9, e - i_ - 9);
    i_ = e + 3;
    return t;
  }
  if (rest.starts_with("<?")) {
    i_ += 2;
    return skip_to("?>", "processing instruction");
  }
  if (rest.starts_with("<!")) {
    // A declaration or document type, its internal subset included: passed over, never applied.
    size_t j = i_ + 2;
    // A ">" inside quotes or brackets does not end the declaration. In <!DOCTYPE a [<!ENTITY b
    // "c">]> the first ">" is met at depth 1 and passed over, and the last one ends it.
    int brackets = 0;
    char quote = 0;
    for (; j < s_.size(); ++j) {
      const char c = s_[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        break;
      }
    }
    if (j >= s_.size()) return std::unexpected(Error{at, "unclosed declaration"});
    i_ = j + 1;
    return std::nullopt;
  }
  if (rest.starts_with("</")) {
    size_t j = i_ + 2;
    while (j < s_.size() && !name_end(s_[j])) ++j;
    const std::string_view name = s_.substr(i_ + 2, j - i_ - 2);
    while (j < s_.size() && xml_space(s_[j])) ++j;
    if (j >= s_.size() || s_[j] != '>') return std::unexpected(Error{at, "malformed end tag"});
    if (open_.empty()) return std::unexpected(Error{at, fmt::format("end tag </{}> without an open element", name)});
    // Names are compared with their prefixes, and only the innermost open element may close.
    if (open_.back() != name)
      return std::unexpected(Error{at, fmt::format("expected </{}>, found </{}>", open_.back(), name)});
    open_.pop_back();
    i_ = j + 1;
    Token t;
    t.event = Event::end;
    t.name = name;
    return t;
  }
  size_t j = i_ + 1;
  while (j < s_.size() && !name_end(s_[j])) ++j;
  const std::string_view name = s_.substr(i_ + 1, j - i_ - 1);
  if (name.empty()) return std::unexpected(Error{at, "malformed start tag"});
  char quote = 0;
  size_t k = j;
  // Finds the closing ">" while tracking quotes, so a value such as "a>b" does not end the tag
  // early.
  for (; k < s_.size(); ++k) {
    const char c = s_[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    } else if (c == '<') {
      return std::unexpected(Error{k, "'<' inside a tag"});
    }
  }
  if (k >= s_.size()) return std::unexpected(Error{at, "unclosed start tag"});
  // In "<a/>" j is at the slash and k one past it, so the element is empty. In "<a>" both are at
  // ">", and the first test keeps the name's last character from being examined.
  const bool empty = k > j && s_[k - 1] == '/';
  Token t;
  t.event = empty ? Event::empty : Event::start;
  t.name = name;
  t.attributes = attributes_of(s_.substr(j, (empty ? k - 1 : k) - j));
  // Only elements that need an end tag are remembered. The stored names are views, so the text
  // must outlive the reader.
  if (!empty) open_.push_back(name);
  i_ = k + 1;
  return t;
}

}  // namespace vesk::snapshots::xml
