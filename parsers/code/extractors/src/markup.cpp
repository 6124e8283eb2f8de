// Markup regions of PHP, Blade and Vue files, and the JSX text test.
#include "markup.hpp"

#include <algorithm>

namespace vesk::parsers::code::extractors::markup {
namespace {

bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of `close` after `from`, or the text's end when it never comes.
size_t past(std::string_view t, size_t from, std::string_view close) {
  size_t at = t.find(close, from);
  return at == std::string_view::npos ? t.size() : at + close.size();
}

// After the parenthesis that closes the one opening at `open`, quotes skipped.
size_t past_parens(std::string_view t, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\'' || c == '"') {
      for (++i; i < t.size() && t[i] != c; ++i)
        if (t[i] == '\\') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return t.size();
}

// Blade code that starts at `i`: returns its end, or `i` when none starts there.
size_t blade_code_end(std::string_view t, size_t i) {
  std::string_view rest = t.substr(i);
  if (rest.starts_with("{!!")) return past(t, i + 3, "!!}");
  if (rest.starts_with("{{")) return past(t, i + 2, "}}");
  if (rest.front() != '@' || rest.size() < 2 || !letter(rest[1])) return i;
  // "@{{" prints braces and "name@host" is an address: neither opens a directive.
  if (i > 0 && (ident_byte(t[i - 1]) || t[i - 1] == '@')) return i;
  size_t j = i + 1;
  while (j < t.size() && ident_byte(t[j])) ++j;
  if (t.substr(i + 1, j - i - 1) == "php") return past(t, j, "@endphp");
  size_t k = j;
  while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
  return k < t.size() && t[k] == '(' ? past_parens(t, k) : i;
}

std::vector<Span> php_spans(std::string_view t, bool blade) {
  std::vector<Span> out;
  size_t mark = 0, i = 0;
  auto code = [&](size_t start, size_t end) {
    if (start > mark) out.push_back({mark, start});
    i = mark = end;
  };
  while (i < t.size()) {
    if (t.compare(i, 2, "<?") == 0) {
      code(i, past(t, i + 2, "?>"));
      continue;
    }
    if (blade) {
      if (t.compare(i, 4, "{{--") == 0) {  // a Blade comment is no code
        i = past(t, i + 4, "--}}");
        continue;
      }
      if (size_t end = blade_code_end(t, i); end != i) {
        code(i, end);
        continue;
      }
    }
    ++i;
  }
  if (t.size() > mark) out.push_back({mark, t.size()});
  return out;
}

std::vector<Span> vue_spans(std::string_view t) {
  std::vector<Span> out;
  size_t mark = 0;
  for (size_t at = t.find("<script"); at != std::string_view::npos; at = t.find("<script", at + 1)) {
    size_t after = at + 7;
    if (after < t.size() && !space(t[after]) && t[after] != '>') continue;
    size_t open_end = t.find('>', after);
    if (open_end == std::string_view::npos) break;
    out.push_back({mark, open_end + 1});
    size_t close = t.find("</script", open_end + 1);
    if (close == std::string_view::npos) return out;  // the script runs to the end
    mark = close;
    at = close;
  }
  if (t.size() > mark) out.push_back({mark, t.size()});
  return out;
}

constexpr size_t kJsxLookBack = 4096;

}  // namespace

Family family_of(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.ends_with(".blade.php")) return Family::blade;
  if (name.ends_with(".php")) return Family::php;
  if (name.ends_with(".vue")) return Family::vue;
  if (name.ends_with(".jsx") || name.ends_with(".tsx") || name.ends_with(".js")) return Family::jsx;
  return Family::none;
}

std::vector<Span> markup_spans(std::string_view text, Family family) {
  switch (family) {
    case Family::php: return php_spans(text, false);
    case Family::blade: return php_spans(text, true);
    case Family::vue: return vue_spans(text);
    case Family::none:
    case Family::jsx: return {};
  }
  return {};
}

bool jsx_text_at(std::string_view t, size_t at) {
  size_t stop = at > kJsxLookBack ? at - kJsxLookBack : 0;
  for (size_t i = std::min(at, t.size()); i-- > stop;) {
    char c = t[i];
    switch (c) {
      // An apostrophe is prose ("don't") as often as a quote: strings the guard dropped.
      case '{': case '}': case '(': case ')': case ';': case '=': case '"': case '`': case '<':
        return false;
      case '>': {
        // `=>`, `->`, `>>` and `a > b` are operators; a tag ends right after its name, an
        // attribute's quote or brace, or the slash of `<br/>`.
        if (i == 0) return false;
        char p = t[i - 1];
        if (!(ident_byte(p) || p == '"' || p == '\'' || p == '}' || p == '/' || p == '<')) return false;
        size_t lt = t.rfind('<', i - 1);
        if (lt == std::string_view::npos || lt + 1 >= t.size()) return false;
        char n = t[lt + 1];
        return letter(n) || n == '/' || n == '>';
      }
      default: break;
    }
  }
  return false;
}

bool FileMarkup::contains(size_t at) {
  if (family_ == Family::none) return false;
  if (family_ == Family::jsx) return jsx_text_at(text_, at);
  if (!built_) {
    spans_ = markup_spans(text_, family_);
    built_ = true;
  }
  auto it = std::upper_bound(spans_.begin(), spans_.end(), at,
                             [](size_t o, const Span& s) { return o < s.start; });
  return it != spans_.begin() && at < std::prev(it)->end;
}

}  // namespace vesk::parsers::code::extractors::markup
