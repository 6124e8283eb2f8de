// Route paths and the values of route objects and tags: normalising, joining and validating
// paths, string literals, component names, lazy imports, JSX elements and opening tags.
// Byte scanners; value texts are read up to their first 1024 bytes.
#include <string>

#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::extractors::nav_routes {
namespace {

// A value longer than this loses its tail, so a literal whose closing quote falls past the cut is
// read as no literal at all.
constexpr size_t kValuesCut = 1024;
// Counted from a tag's `<`. A tag that has not closed within this window is given up, which bounds
// the work on a stray `<`.
constexpr size_t kValuesTagWindow = 4096;
// Applied in is_valid_route_path to the text left once parameter patterns are removed, so a long
// pattern does not count towards it.
constexpr size_t kMaxPath = 256;

std::string_view cut(std::string_view s) { return utf8_prefix(s, kValuesCut); }

bool high(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
// Each byte of a non-ASCII character passes, so accented names are kept whole without decoding
// them.
bool name_byte(char c) { return alnum(c) || c == '$' || c == '_' || high(c); }
bool tag_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// End of the quoted text opening at `i` (just past its quote), a line feed ending the plain
// quotes early; `limit` bounds the search.
size_t skip_quoted(std::string_view s, size_t i, size_t limit) {
  char q = s[i++];
  while (i < limit) {
    char c = s[i];
    // The byte after a backslash is skipped unseen, so `"a\"b"` ends at its last quote. This can
    // carry `i` past `limit`, and the final return brings it back.
    if (c == '\\') { i += 2; continue; }
    if (c == q) return i + 1;
    if (c == '\n' && q != '`') return i;
    ++i;
  }
  return limit;
}

// Just past the `}` matching the `{` at `i`, or none within `limit`.
std::optional<size_t> skip_braced(std::string_view s, size_t i, size_t limit) {
  int depth = 0;
  while (i < limit) {
    char c = s[i];
    // Braces inside strings must not change the depth: `{"}"}` is one group that ends at its
    // second closing brace.
    if (is_quote(c)) { i = skip_quoted(s, i, limit); continue; }
    if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return std::nullopt;
}

// Removes one extension at most: `a.js.ts` becomes `a.js`. A segment that is nothing but an
// extension becomes empty, which lazy_component tests for.
std::string_view strip_extension(std::string_view seg) {
  for (std::string_view ext : {".vue", ".tsx", ".mts", ".cts", ".ts", ".jsx", ".js", ".mjs", ".cjs"})
    if (seg.ends_with(ext)) return seg.substr(0, seg.size() - ext.size());
  return seg;
}

// home.component -> HomeComponent; names without a dot stay as they are.
std::optional<std::string> pascal_name(std::string_view name) {
  // Only dotted names are rebuilt, so `user-card` keeps its hyphen, while `user-list.page` becomes
  // `UserListPage` because `-` and `_` also start a new word there.
  if (name.find('.') == std::string_view::npos) return std::string(name);
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == '.' || c == '-' || c == '_') { start = true; continue; }
    out.push_back(start ? vesk::text::ascii_upper(c) : c);
    start = false;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The pointer leads into `tag.attributes` and lasts only as long as that vector stays unchanged.
// With a repeated name the first one wins.
const JsxAttr* attribute(const JsxOpenTag& tag, std::string_view name) {
  for (const auto& a : tag.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

// Takes off one pair of JSX braces so that string_literal can see the quotes: `{ "/a" }` gives
// `"/a"`. The result is a view into the caller's text.
std::string_view prepared_value(std::string_view value) {
  value = vesk::text::trim(value);
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
    value = vesk::text::trim(value.substr(1, value.size() - 2));
  return value;
}

// The result starts with `/` and has no empty or dot segments and no trailing slash, except for
// the root itself. `/a/./b//../c` keeps `a`, pushes and pops `b`, then adds `c`, giving `/a/c`.
std::string normalize_route_path(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      // At the root there is nothing to pop, so extra `..` segments are dropped rather than
      // climbing above `/`.
      if (!kept.empty()) kept.pop_back();
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    i = j + 1;
  }
  if (kept.empty()) return "/";
  std::string out;
  for (auto seg : kept) {
    out.push_back('/');
    out.append(seg);
  }
  return out;
}

// An absolute path ignores the base. Otherwise `/users` with `:id` gives `/users/:id`, and an
// empty path gives the normalised base.
std::string join_route_path(std::string_view base, std::string_view path) {
  if (!path.empty() && path.front() == '/') return normalize_route_path(path);
  std::string joined(base);
  joined.push_back('/');
  joined.append(path);
  return normalize_route_path(joined);
}

std::optional<std::string> resolve_link(std::string_view base, std::string_view target) {
  // The query and fragment go first, so a `://` inside a query does not make a local link look
  // external. A target of just `?tab=1` becomes empty and resolves to the base.
  target = target.substr(0, target.find_first_of("?#"));
  target = vesk::text::trim(target);
  if (target.find("://") != std::string_view::npos || target.starts_with("//") ||
      target.starts_with("mailto:"))
    return std::nullopt;
  return join_route_path(base, target);
}

bool is_valid_route_path(std::string_view path) {
  // A template placeholder has no fixed value, so such a path cannot name a route.
  if (path.find("${") != std::string_view::npos) return false;
  // A parameter's pattern (:id(\d+)) is left out of the test only.
  std::string tested;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (i > 0) tested.push_back('/');
    // The cut runs from the first `(` to the last `)` of a segment starting with `:`, so
    // `/user/:id(\d+)?` is tested as `/user/:id?`. A pattern that contains a slash is split here,
    // and its leftover parenthesis makes the path invalid.
    size_t open = seg.find('('), close = seg.rfind(')');
    if (seg.starts_with(':') && open != std::string_view::npos && close != std::string_view::npos &&
        close > open) {
      tested.append(seg.substr(0, open));
      tested.append(seg.substr(close + 1));
    } else {
      tested.append(seg);
    }
    i = j + 1;
  }
  if (tested.empty() || tested.size() > kMaxPath || tested.front() != '/') return false;
  for (char c : tested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    switch (c) {
      case ' ': case '"': case '\'': case '(': case ')': case ',': case ';': case '`': return false;
      default: break;
    }
  }
  return true;
}

bool is_catch_all(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "*" || last == "**") return true;
  if (last.size() > 2 && last.front() == ':' && last.back() == '*') return true;
  return last.starts_with("[...") || last.starts_with("[[...");
}

// The whole text must be one literal. The contents come back raw, with escapes unresolved and any
// `${` of a template still there for is_valid_route_path to refuse.
std::optional<std::string> string_literal(std::string_view text) {
  text = vesk::text::trim(cut(text));
  if (text.size() < 2 || !is_quote(text.front())) return std::nullopt;
  char q = text.front();
  size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\') { i += 2; continue; }
    if (c == '\n' && q != '`') return std::nullopt;
    if (c == q) break;
    ++i;
  }
  // The closing quote must be the last byte. `'a' + b` closes too early, and an unclosed literal
  // leaves `i` at or past the end; both give none.
  if (i + 1 != text.size()) return std::nullopt;
  return std::string(text.substr(1, i - 1));
}

std::optional<std::string> dotted_identifier(std::string_view text) {
  text = vesk::text::trim(cut(text));
  if (text.empty() || (text.front() >= '0' && text.front() <= '9')) return std::nullopt;
  // Starting as if after a dot makes a leading dot fail by the same test as a doubled one; the
  // check after the loop catches a trailing dot.
  char prev = '.';
  for (char c : text) {
    if (c == '.') {
      if (prev == '.') return std::nullopt;
    } else if (!name_byte(c)) {
      return std::nullopt;
    }
    prev = c;
  }
  if (prev == '.') return std::nullopt;
  return std::string(text);
}

std::optional<std::string> lazy_component(std::string_view value) {
  value = cut(value);
  size_t at = value.find("import(");
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + 7;
  while (i < value.size() && tag_white(value[i])) ++i;
  // A specifier held in a variable gives no name, even when a `.then(` follows.
  if (i >= value.size() || !is_quote(value[i])) return std::nullopt;
  size_t end = skip_quoted(value, i, value.size());
  auto spec = string_literal(value.substr(i, end - i));
  if (!spec) return std::nullopt;

  std::string name;
  size_t then = value.find(".then(");
  size_t arrow = then == std::string_view::npos ? then : value.find("=>", then);
  if (arrow != std::string_view::npos) {
    size_t j = arrow + 2;
    while (j < value.size() && vesk::text::is_ascii_space(value[j])) ++j;
    size_t k = j;
    while (k < value.size() && (name_byte(value[k]) || value[k] == '.')) ++k;
    std::string_view run = value.substr(j, k - j);
    size_t dot = run.rfind('.');
    // In `import('./x').then(m => m.UserPage)` the run after the arrow is `m.UserPage`, which
    // names `UserPage`. A run without a dot must start with a capital, so a bare `m` is not taken
    // for a component.
    if (dot != std::string_view::npos) name = run.substr(dot + 1);
    else if (!run.empty() && upper(run.front())) name = run;
    // `m.default` says nothing about the name, so it falls through to the specifier, as does an
    // arrow body that opens with a bracket.
    if (!name.empty() && name != "default") return name;
  }
  // The name from the specifier's last meaningful segment; an index file names its folder.
  std::vector<std::string_view> segs;
  std::string_view sp = *spec;
  size_t s = 0;
  while (s <= sp.size()) {
    size_t e = sp.find('/', s);
    if (e == std::string_view::npos) e = sp.size();
    std::string_view seg = sp.substr(s, e - s);
    if (!seg.empty() && seg != "." && seg != "..") segs.push_back(seg);
    s = e + 1;
  }
  if (segs.empty()) return std::nullopt;
  std::string_view last = strip_extension(segs.back());
  if (last.empty()) return std::nullopt;
  if (last == "index") {
    // `./views/user/index.vue` yields `user`, but a lone `./index` has no folder to be named
    // after.
    if (segs.size() < 2) return std::nullopt;
    last = segs[segs.size() - 2];
  }
  return pascal_name(last);
}

ElementTarget element_target(std::string_view value) {
  value = cut(value);
  size_t i = 0;
  // Wrappers are stepped over by jumping to the end of their open tag, attributes included. In
  // `<Suspense fallback={<Spinner/>}><Home/></Suspense>` the spinner is therefore passed by and
  // `Home` is the answer.
  while ((i = value.find('<', i)) != std::string_view::npos) {
    auto tag = parse_jsx_open_tag(value, i);
    if (!tag) { ++i; continue; }
    std::string_view name = tag->name;
    std::string_view bare = name.starts_with("React.") ? name.substr(6) : name;
    if (name.empty() || bare == "StrictMode" || bare == "Suspense" || bare == "Fragment") {
      i = tag->end;
      continue;
    }
    // A lower-case tag is a plain element; the search stops there and does not look at its
    // children.
    if (!upper(name.front())) return std::monostate{};
    if (name == "Navigate" || name.ends_with(".Navigate")) {
      const JsxAttr* to = attribute(*tag, "to");
      if (!to || !to->value) return std::monostate{};
      auto lit = string_literal(prepared_value(*to->value));
      // A computed `to` gives nothing, rather than reporting Navigate as the page's component.
      if (!lit) return std::monostate{};
      return ElementRedirect{std::move(*lit)};
    }
    return ElementComponent{std::string(name)};
  }
  return std::monostate{};
}

std::optional<JsxOpenTag> parse_jsx_open_tag(std::string_view source, size_t offset) {
  if (offset >= source.size() || source[offset] != '<') return std::nullopt;
  size_t limit = std::min(source.size(), offset + kValuesTagWindow);
  JsxOpenTag tag;
  size_t i = offset + 1;
  while (i < source.size() && (name_byte(source[i]) || source[i] == '-' || source[i] == '.' || source[i] == ':'))
    ++i;
  tag.name = source.substr(offset + 1, i - offset - 1);
  while (i < limit) {
    char c = source[i];
    if (tag_white(c)) { ++i; continue; }
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '>') {
      tag.end = i + 2;
      tag.self_closing = true;
      return tag;
    }
    if (c == '>') {
      tag.end = i + 1;
      return tag;
    }
    // Braces standing where an attribute name is expected, such as `{...props}`, are skipped and
    // not recorded.
    if (c == '{') {
      auto end = skip_braced(source, i, limit);
      if (!end) return std::nullopt;
      i = *end;
      continue;
    }
    size_t n = i;
    while (n < limit && (name_byte(source[n]) || source[n] == ':' || source[n] == '-')) ++n;
    // Any other byte here means the `<` did not open a tag, for instance the comma in `<T,>`.
    if (n == i) return std::nullopt;
    JsxAttr attr{std::string(source.substr(i, n - i)), std::nullopt};
    i = n;
    while (i < limit && tag_white(source[i])) ++i;
    if (i < limit && source[i] == '=') {
      ++i;
      while (i < limit && tag_white(source[i])) ++i;
      if (i >= limit) return std::nullopt;
      // The value keeps its quotes or braces, because prepared_value and string_literal rely on
      // them to tell a literal from an expression. An attribute without `=` has no value at all.
      size_t v = i;
      if (source[i] == '"' || source[i] == '\'') {
        // JSX attribute strings have no backslash escapes, so the next matching quote ends the
        // value.
        char q = source[i++];
        while (i < limit && source[i] != q && source[i] != '\n') ++i;
        if (i < limit && source[i] == q) ++i;
      } else if (source[i] == '{') {
        auto end = skip_braced(source, i, limit);
        if (!end) return std::nullopt;
        i = *end;
      } else {
        while (i < limit && !tag_white(source[i]) && source[i] != '>') ++i;
      }
      attr.value = std::string(source.substr(v, i - v));
    }
    tag.attributes.push_back(std::move(attr));
  }
  return std::nullopt;
}

}  // namespace vesk::parsers::code::extractors::nav_routes
