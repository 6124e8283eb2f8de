// Page files to routes, by their path and their default export. Byte scanners only: the
// identifier and white-space tests decode UTF-8 where a byte is not ASCII.
#include "vesk/parsers/code/extractors/line_index.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/doc_json.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::extractors::nav_routes {
namespace {

// The code point at `i` and its byte length; an invalid byte reads as one unknown character.
std::pair<int32_t, size_t> char_at(std::string_view s, size_t i) {
  size_t j = i;
  int32_t cp = text::next_char(s, j);
  return {cp, j - i};
}

bool is_ident_cp(int32_t cp) {
  // Negative values stand for an invalid byte or, from char_before, for no character, so both act
  // as word boundaries.
  if (cp < 0) return false;
  if (cp < 0x80)
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_' || cp == '$';
  return u_isalpha(cp) || u_isdigit(cp);
}

bool ident_at(std::string_view s, size_t i) { return i < s.size() && is_ident_cp(char_at(s, i).first); }

// The code point that ends just before `i`, or -1.
int32_t char_before(std::string_view s, size_t i) {
  if (i == 0) return -1;
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t j = start;
  // Stepping back over continuation bytes only guesses the start. Decoding forward must land
  // exactly on `i`, otherwise the bytes are broken and count as no character. For a two-byte
  // letter, `start` ends up at `i - 2` and decoding returns to `i`.
  int32_t cp = text::next_char(s, j);
  return j == i ? cp : -1;
}

// End of the identifier run starting at `i`.
size_t ident_end(std::string_view s, size_t i) {
  while (i < s.size()) {
    auto [cp, len] = char_at(s, i);
    if (!is_ident_cp(cp)) break;
    i += len;
  }
  // With no identifier character at `i` the result is `i` itself, which leading_identifier uses to
  // detect an empty run.
  return i;
}

bool white_at(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  auto [cp, len] = char_at(s, i);
  return cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp));
}

// The white space is required, so `classNames` is not read as `class`. A word that ends the text
// does not match either.
bool starts_with_word_then_white(std::string_view s, std::string_view word) {
  return s.starts_with(word) && white_at(s, word.size());
}

// Strings' contents and comments with their delimiters become spaces; line feeds, the quotes
// and every offset stay, so later scans see code only.
std::string masked(std::string_view s) {
  // Working on a copy of equal length keeps offsets interchangeable with the source. Bytes are
  // blanked one by one, so a multi-byte character becomes several spaces.
  std::string out(s);
  size_t i = 0, n = s.size();
  auto blank = [&](size_t a, size_t b) {
    for (size_t k = a; k < b && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < n) {
    char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      size_t j = i + 1;
      while (j < n && s[j] != c) {
        if (s[j] == '\\') {
          j += 2;
          continue;
        }
        // A plain quote left open stops at the line feed, so a lone apostrophe in markup hides
        // only the rest of its line.
        if (c != '`' && s[j] == '\n') break;
        ++j;
      }
      // An escape at the very end moves `j` past the text, so it is clamped before being used as
      // an index.
      j = std::min(j, n);
      blank(i + 1, j);
      i = (j < n && s[j] == c) ? j + 1 : j;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      size_t j = s.find('\n', i);
      if (j == std::string_view::npos) j = n;
      blank(i, j);
      i = j;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t j = s.find("*/", i + 2);
      j = j == std::string_view::npos ? n : j + 2;
      blank(i, j);
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// Quotes, white space and control characters are refused, as are `?` and `#`, which would end the
// path part of a URL. An undecodable byte is let through.
bool bad_segment_char(int32_t cp) {
  if (cp < 0) return false;
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp == '"' || cp == '#' || cp == '\'' || cp == '?' || cp == '`') return true;
  return text::is_white_space(static_cast<uint32_t>(cp));
}

// A bracket name: identifier characters and '-', not empty.
bool is_param_name(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  while (i < s.size()) {
    auto [cp, len] = char_at(s, i);
    if (!(is_ident_cp(cp) || cp == '-')) return false;
    i += len;
  }
  return true;
}

// Leading, doubled and trailing slashes leave no entry: `a//b/` gives `a` and `b`. The views point
// into the caller's text.
std::vector<std::string_view> split_nonempty(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) slash = s.size();
    if (slash > start) out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Looks through wrapper calls for a capitalised name that the file itself declares. For
// `withAuth(memo(Home))` the lower-case helpers are passed over and `Home` is returned if `text`
// declares it.
std::optional<std::string> expression_component(std::string_view expr, std::string_view text) {
  std::optional<std::string> found;
  size_t i = 0;
  while (i < expr.size()) {
    auto [cp, len] = char_at(expr, i);
    if (!is_ident_cp(cp)) {
      i += len;
      continue;
    }
    size_t end = ident_end(expr, i);
    std::string_view word = expr.substr(i, end - i);
    // A word after a dot is a property of something else, so it is not looked up as a declaration.
    bool after_dot = i > 0 && expr[i - 1] == '.';
    if (!after_dot && !(word[0] >= '0' && word[0] <= '9') && word[0] >= 'A' && word[0] <= 'Z' &&
        declares_name(text, word)) {
      // Two different candidates make the answer ambiguous, so none is given; the same name twice
      // is fine.
      if (found && *found != word) return std::nullopt;
      found = std::string(word);
    }
    i = end;
  }
  return found;
}

// What follows "export default " decides the page's component.
std::optional<std::string> default_form(std::string_view after, std::string_view text) {
  after = text::trim_start(after);
  // Dropping `async` lets `async function Page` take the function branch, while an async arrow
  // goes on to the expression scan and is refused there.
  if (starts_with_word_then_white(after, "async")) after = text::trim_start(after.substr(5));
  if (after.starts_with("function") && !ident_at(after, 8)) {
    // An anonymous function has no identifier here and gives none.
    auto id = leading_identifier(text::trim_start(after.substr(8)));
    return id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
  }
  if (starts_with_word_then_white(after, "class")) {
    auto id = leading_identifier(text::trim_start(after.substr(5)));
    return id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
  }
  std::string_view window = parsers::code::utf8_prefix(after, 512);
  int depth = 0;
  size_t end = 0;
  for (; end < window.size(); ++end) {
    char c = window[end];
    if (c == ';') break;
    // A line feed ends the expression only outside brackets, so a call such as `memo(` with its
    // argument on the next line is read whole. A semicolon ends it at any depth.
    if (c == '\n' && depth <= 0) break;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
  }
  std::string_view expr = text::trim(window.substr(0, end));
  // Arrow functions, object and array literals, parenthesised expressions and JSX have no name of
  // their own to report, even if they mention declared components.
  if (expr.empty() || expr.find("=>") != std::string_view::npos) return std::nullopt;
  if (expr[0] == '[' || expr[0] == '{' || expr[0] == '(' || expr[0] == '<') return std::nullopt;
  return expression_component(expr, text);
}

// `{ X as default }`: decided (with its answer) when such an item is in the list.
std::optional<std::optional<std::string>> default_in_list(std::string_view rest, std::string_view text) {
  // The two levels of optional differ: an outer none means the list has no default item and the
  // caller goes on, an inner none means the default was found but has no local declaration. `rest`
  // must start with `{`.
  size_t close = rest.find('}');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view list = rest.substr(1, close - 1);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = text::trim(list.substr(start, comma - start));
    const auto words = parsers::code::split_ws(item);
    if (words.size() == 3 && words[1] == "as" && words[2] == "default") {
      auto id = leading_identifier(words[0]);
      if (id && id->size() == words[0].size()) {
        // A name that is only imported or re-exported from elsewhere fails this test, so `{ Home
        // as default } from './home'` is decided without a component.
        if (declares_name(text, words[0])) return std::optional<std::string>(std::string(words[0]));
        return std::optional<std::string>();
      }
    }
    start = comma + 1;
  }
  return std::nullopt;
}

}  // namespace

// ---- roots ----

bool package_json_uses_next(std::string_view text) {
  // Text that does not read as a JSON object counts as not using Next. Only the presence of the
  // `next` key matters, not its value.
  auto doc = doc_json::read_plain(text);
  if (!doc || !doc->is_object()) return false;
  for (std::string_view key : {"dependencies", "devDependencies", "peerDependencies"})
    if (const auto* deps = doc_json::get(*doc, key); deps && deps->is_object() && doc_json::get(*deps, "next"))
      return true;
  return false;
}

std::optional<RouteRoot> next_manifest_filter(std::string_view path, std::string_view text) {
  size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file != "package.json") return std::nullopt;
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  // The slashes in these tests confine the match to a whole folder name, so `my_node_modules` is
  // still accepted.
  if (dir == "node_modules" || dir.starts_with("node_modules/") || dir.ends_with("/node_modules") ||
      dir.find("/node_modules/") != std::string_view::npos)
    return std::nullopt;
  // Packages without Next are returned too, because path_under_route_root needs them to keep their
  // files away from an outer Next package. A manifest at the top has an empty `dir`.
  return RouteRoot{std::string(dir), package_json_uses_next(text)};
}

uint64_t count_next_roots(std::span<const RouteRoot> roots) {
  return static_cast<uint64_t>(std::count_if(roots.begin(), roots.end(), [](const RouteRoot& r) { return r.uses_next; }));
}

std::optional<std::string> path_under_route_root(std::span<const RouteRoot> roots, std::string_view path) {
  const RouteRoot* best = nullptr;
  for (const auto& r : roots) {
    bool under = r.dir.empty() ||
                 (path.size() > r.dir.size() && path.starts_with(r.dir) && path[r.dir.size()] == '/');
    if (under && (!best || r.dir.size() > best->dir.size())) best = &r;
  }
  // The deepest root decides alone: if it does not use Next there is no fallback to a shallower
  // one that does.
  if (!best || !best->uses_next) return std::nullopt;
  // The extra one drops the slash, so `apps/web/pages/a.tsx` under `apps/web` becomes
  // `pages/a.tsx`. An empty `dir` has no slash to drop.
  return std::string(best->dir.empty() ? path : path.substr(best->dir.size() + 1));
}

// ---- paths ----

std::optional<std::string> page_stem(std::string_view name) {
  // Declaration files must be refused before the extension loop, which would otherwise strip `.ts`
  // and accept `x.d` as a page.
  if (name.ends_with(".d.ts")) return std::nullopt;
  std::string_view stem;
  bool stripped = false;
  for (std::string_view ext : {".tsx", ".jsx", ".ts", ".js"})
    if (name.ends_with(ext)) {
      stem = name.substr(0, name.size() - ext.size());
      stripped = true;
      break;
    }
  if (!stripped) return std::nullopt;
  // Tests and stories beside a page are not pages: `about.test.tsx` has the stem `about.test` and
  // stops here.
  if (stem.size() > 4 && (stem.ends_with(".test") || stem.ends_with(".spec"))) return std::nullopt;
  if (stem.size() > 7 && stem.ends_with(".stories")) return std::nullopt;
  return std::string(stem);
}

// Turns folder names into a route, or none if any segment is malformed. `blog` and `[id]` give
// `/blog/:id`, and an empty list gives `/`.
std::optional<PageRoute> route_from_segments(std::span<const std::string_view> segments, PageRouter router) {
  PageRoute out;
  out.router = router;
  std::string route;
  for (size_t k = 0; k < segments.size(); ++k) {
    std::string_view seg = segments[k];
    if (seg.empty()) return std::nullopt;
    for (size_t i = 0; i < seg.size();) {
      auto [cp, len] = char_at(seg, i);
      if (bad_segment_char(cp)) return std::nullopt;
      i += len;
    }
    std::string piece;
    bool brackets = seg.find_first_of("[]") != std::string_view::npos;
    if (!brackets) {
      piece = seg;
    } else if ((seg.starts_with("[[...") && seg.ends_with("]]") && is_param_name(seg.substr(5, seg.size() - 7))) ||
               (seg.starts_with("[...") && !seg.starts_with("[[") && seg.ends_with("]") &&
                !seg.ends_with("]]") && is_param_name(seg.substr(4, seg.size() - 5)))) {
      // A catch-all takes the rest of the URL, so nothing may follow it. Unlike `[id]`, it keeps
      // its brackets in the route, a form that is_catch_all recognises.
      if (k + 1 != segments.size()) return std::nullopt;
      piece = seg;
      out.catch_all = true;
    } else if (seg.size() > 2 && seg.front() == '[' && seg.back() == ']' &&
               is_param_name(seg.substr(1, seg.size() - 2))) {
      piece = ":" + std::string(seg.substr(1, seg.size() - 2));
    } else {
      // Brackets mixed with other text, as in `post-[id]`, or around an empty name are refused
      // rather than kept literally.
      return std::nullopt;
    }
    route += '/';
    route += piece;
  }
  out.route = route.empty() ? "/" : route;
  return out;
}

std::optional<PageRoute> next_route_from_path(std::string_view rel) {
  if (rel.size() < 4) return std::nullopt;
  std::string_view rest = rel.starts_with("src/") ? rel.substr(4) : rel;
  if (rest.starts_with("pages/")) {
    std::string_view after = rest.substr(6);
    size_t slash = after.rfind('/');
    std::optional<std::string_view> dir;
    std::string_view file = after;
    if (slash != std::string_view::npos) {
      dir = after.substr(0, slash);
      file = after.substr(slash + 1);
    }
    auto stem = page_stem(file);
    if (!stem) return std::nullopt;
    std::vector<std::string_view> segs;
    if (dir) {
      std::string_view first = dir->substr(0, dir->find('/'));
      // Only the first folder is compared, so everything under `pages/api/` is dropped while
      // `pages/blog/api/x.tsx` stays a page.
      if (first == "api" || *stem == "_middleware") return std::nullopt;
      segs = split_nonempty(*dir);
    } else if (*stem == "api" || *stem == "_app" || *stem == "_error" || *stem == "_document" ||
               *stem == "_middleware") {
      return std::nullopt;
    }
    // An index file stands for its folder: `pages/blog/index.tsx` gives `/blog`, and
    // `pages/index.tsx` gives `/`.
    if (*stem != "index") segs.push_back(*stem);
    return route_from_segments(segs, PageRouter::Pages);
  }
  if (rest.starts_with("app/")) {
    std::string_view after = rest.substr(4);
    size_t slash = after.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : after.substr(0, slash);
    std::string_view file = slash == std::string_view::npos ? after : after.substr(slash + 1);
    auto stem = page_stem(file);
    // Under `app/` the folders make the route and only a file named `page` publishes it, so
    // layouts and helpers beside it give nothing.
    if (!stem || *stem != "page") return std::nullopt;
    std::vector<std::string_view> segs;
    for (std::string_view seg : split_nonempty(dir)) {
      // Intercepting folders such as `(.)photo` are refused before the group test below, which
      // would take a bare `(.)` for a group and skip it.
      if (seg.size() > 1 && seg.starts_with("(.")) return std::nullopt;
      // Groups and `@` slots add nothing to the URL: `app/(shop)/cart/page.tsx` gives `/cart`. A
      // folder starting with `_` instead drops the whole page.
      if (seg.starts_with("(") && seg.ends_with(")")) continue;
      if (seg.starts_with("@")) continue;
      if (seg.starts_with("_")) return std::nullopt;
      segs.push_back(seg);
    }
    return route_from_segments(segs, PageRouter::App);
  }
  return std::nullopt;
}

// ---- words ----

bool is_whole_word(std::string_view text, size_t offset, size_t length) {
  // Comparing with the space left after `offset` avoids adding two sizes that could overflow.
  if (offset > text.size() || length > text.size() - offset) return false;
  return !is_ident_cp(char_before(text, offset)) && !ident_at(text, offset + length);
}

std::optional<std::string_view> leading_identifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return std::nullopt;
  size_t end = ident_end(text, 0);
  if (end == 0) return std::nullopt;
  return text.substr(0, end);
}

// Finds only a name directly after its keyword, so imports, destructured names and later names in
// one `const` list do not count. Pass masked text, or words in strings and comments would match.
bool declares_name(std::string_view text, std::string_view name) {
  for (std::string_view kw : {"function", "class", "const", "let", "var"}) {
    for (size_t at = text.find(kw); at != std::string_view::npos; at = text.find(kw, at + 1)) {
      if (!is_whole_word(text, at, kw.size())) continue;
      size_t i = at + kw.size();
      while (i < text.size() && (text[i] == '*' || white_at(text, i))) i += char_at(text, i).second;
      auto id = leading_identifier(text.substr(i));
      if (id && *id == name) return true;
    }
  }
  return false;
}

// ---- one page ----

std::optional<PageExport> default_export_component(std::string_view source) {
  // The copy is made only when there is something to mask; a slash covers both kinds of comment.
  // `text` may view `copy`, so `copy` has to stay alive throughout.
  bool has_quote_or_comment = source.find_first_of("\"'`/") != std::string_view::npos;
  std::string copy = has_quote_or_comment ? masked(source) : std::string();
  std::string_view text = has_quote_or_comment ? std::string_view(copy) : source;
  constexpr std::string_view kw = "export";
  LineIndex rows = make_line_index(text);
  for (size_t at = text.find(kw); at != std::string_view::npos; at = text.find(kw, at + 1)) {
    if (!is_whole_word(text, at, kw.size())) continue;
    std::string_view rest = text::trim_start(text.substr(at + kw.size()));
    if (rest.empty()) continue;
    // Masking moves no byte and keeps the line feeds, so this line also holds for the unmasked
    // source.
    uint32_t line = line_of_offset(rows, at);
    if (starts_with_word_then_white(rest, "default")) {
      auto name = default_form(rest.substr(7), text);
      // The first default export settles the matter: if it has no usable name, the scan ends
      // instead of trying later exports.
      if (!name) return std::nullopt;
      return PageExport{std::move(*name), line};
    }
    if (rest[0] == '{') {
      // A list without a default item leaves this unset, and the loop moves on to the next
      // `export`.
      if (auto decided = default_in_list(rest, text)) {
        if (!*decided) return std::nullopt;
        return PageExport{std::move(**decided), line};
      }
    }
  }
  return std::nullopt;
}

NavRouteFragment route_nodes(std::span<const NavRoute> routes, graph::NodeId module_id, graph::RepoId repo_id) {
  NavRouteFragment out;
  // These are views into `routes`, whose paths must not change during the loop.
  std::set<std::string_view> seen_paths;
  std::set<std::tuple<std::string, graph::NodeId, graph::EdgeCategory>> seen_refs;
  for (const auto& r : routes) {
    std::string qname = "page:" + r.path;
    // The id depends only on the repository, the kind and the path, so two routes with the same
    // path share one node. The later one adds no node but can still add its own component or
    // redirect.
    graph::NodeId id = graph::node_id(repo_id, graph::NodeKind::ROUTE, qname);
    if (seen_paths.insert(r.path).second) {
      out.nodes.push_back(graph::Node{id, repo_id, graph::Confidence::Medium,
                                      {graph::text_cell(graph::CellType::ROUTE_METHOD, "GET"),
                                       graph::json_cell(graph::CellType::ORIGIN, R"({"provenance":"nav_route"})")}});
      graph::define(out.nav, id, r.path, qname, graph::NodeKind::ROUTE, std::nullopt);
      ++out.routes;
      if (r.catch_all) ++out.catchall;
    }
    // The category is part of the key, so a component and a redirect with the same text on one
    // route are both kept, while an exact repeat is dropped.
    if (r.component && seen_refs.insert({*r.component, id, graph::EdgeCategory::HANDLED_BY}).second) {
      const std::string& c = *r.component;
      size_t dot = c.find('.');
      graph::CallQualifier q = graph::QBare{c};
      // Exactly one dot with text on both sides splits the name: `Views.Home` becomes `Views` and
      // `Home`. `a.b.c` stays one bare name.
      if (dot != std::string::npos && dot > 0 && dot + 1 < c.size() && c.find('.', dot + 1) == std::string::npos)
        q = graph::QAttribute{c.substr(0, dot), c.substr(dot + 1)};
      out.unresolved.push_back({id, module_id, std::move(q), graph::EdgeCategory::HANDLED_BY, r.line});
      ++out.bound;
    }
    if (r.redirect && seen_refs.insert({*r.redirect, id, graph::EdgeCategory::NAVIGATES_TO}).second) {
      out.unresolved.push_back({id, module_id, graph::QBare{*r.redirect}, graph::EdgeCategory::NAVIGATES_TO, r.line});
      ++out.redirects;
    }
  }
  return out;
}

std::optional<PageRouteResult> file_route_for_page(std::string_view rel, std::string_view source,
                                                   graph::NodeId module_id, graph::RepoId repo_id) {
  auto route = next_route_from_path(rel);
  if (!route) return std::nullopt;
  auto page = default_export_component(source);
  NavRoute nav{route->route, std::nullopt, std::nullopt, page ? page->line : 0, route->catch_all};
  if (page) nav.component = page->component;
  PageRouteResult out{std::move(*route), route_nodes(std::span(&nav, 1), module_id, repo_id)};
  return out;
}

}  // namespace vesk::parsers::code::extractors::nav_routes
