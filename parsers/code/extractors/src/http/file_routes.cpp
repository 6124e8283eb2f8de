// File-based routes (Next.js API files, SvelteKit +server files) with the verbs their module
// exports, `.route({...})` objects and Bun.serve route maps. Every scan moves forward only:
// a call that does not close is passed over from just after its opening text.
#include <algorithm>
#include <unordered_map>

#include "http/ts_route_model.hpp"
#include "vesk/parsers/code/extractors/line_index.hpp"

namespace vesk::parsers::code::extractors::ts_routes {
namespace {

// A backtick counts as a plain quote, so a template literal is passed over whole, with whatever
// its `${...}` parts hold.
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
// Bytes that can continue a name. The callers test the byte before a match, so that `routes:` is
// not taken from the tail of `subroutes:`.
bool word_byte(char c) {
  return c == '$' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// The index just past the quoted text opening at `i` (a backslash skips a byte), or npos.
size_t skip_quoted(std::string_view s, size_t i) {
  // Precondition: `i` is in range and stands on the opening quote, since that byte decides which
  // quote ends the text. For `"a\"b"` opened at 0 the escaped quote at 3 is passed over and 6 is
  // returned.
  char q = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) return j + 1;
  }
  return std::string_view::npos;
}

// The index of the closer matching the opener at `i`, quoted texts skipped; npos when open.
size_t matching(std::string_view s, size_t i, char open, char close) {
  // The opener at `i` itself raises the depth to 1, so the first return to 0 is its partner:
  // `{a:{b}}` from 0 gives 6. Other bracket kinds are not counted.
  int depth = 0;
  for (size_t j = i; j < s.size();) {
    char c = s[j];
    if (is_quote(c)) {
      j = skip_quoted(s, j);
      if (j == std::string_view::npos) return j;
      continue;
    }
    if (c == open) ++depth;
    else if (c == close && --depth == 0) return j;
    ++j;
  }
  return std::string_view::npos;
}

// Gives the zero-based row of `pos`. `from` and `line` are the caller's cursor: they start at 0
// and must be kept together between calls. A position behind the cursor still gets the right row,
// at the cost of counting again from the top.
uint32_t line_at(std::string_view s, size_t pos, size_t& from, uint32_t& line) {
  // Rows counted incrementally: callers ask for ascending positions.
  if (pos < from) from = 0, line = 0;
  for (; from < pos && from < s.size(); ++from)
    if (s[from] == '\n' && line != UINT32_MAX) ++line;
  return line;
}

// Each call's argument text after `opener`. A call that does not close is retried from just
// after its opener text; to keep that linear, the failed scan remembers where each '(' it met
// outside quotes was closed (or that it never was), and a later opener that scan saw is
// answered from that record instead of a new scan to the end of the text.
template <class F>
void for_each_call(std::string_view source, std::string_view opener, F&& f) {
  std::unordered_map<size_t, size_t> closes;  // '(' offset -> its ')' offset, npos: never
  size_t covered = 0;                         // the failed scan's record covers [.., covered)
  size_t pos = 0;
  while ((pos = source.find(opener, pos)) != std::string_view::npos) {
    size_t start = pos + opener.size();
    // The opener must end with '(', because its last byte is taken as the call's parenthesis and
    // becomes the bottom of the stack below.
    size_t paren = start - 1;
    size_t close = std::string_view::npos;
    // `covered` is non-zero only after a failed scan. A '(' that scan passed inside quotes has no
    // entry, so it gets a scan of its own.
    if (paren < covered && closes.contains(paren)) {
      close = closes[paren];
    } else {
      closes.clear();
      std::vector<size_t> open{paren};
      size_t j = start;
      while (j < source.size()) {
        char c = source[j];
        if (is_quote(c)) {
          j = skip_quoted(source, j);
          if (j == std::string_view::npos) break;
          continue;
        }
        if (c == '(') {
          open.push_back(j);
        } else if (c == ')') {
          // The innermost open parenthesis closes first. The stack cannot be empty here, because
          // the loop ends as soon as the call's own '(' is popped.
          closes[open.back()] = j;
          open.pop_back();
          if (open.empty()) {
            close = j;
            break;
          }
        }
        ++j;
      }
      if (close == std::string_view::npos) {
        // What is left on the stack never closed. With opener `f(` and text `f(f(x)`, the '(' at 1
        // is stored as npos and the one at 3 as closed at 5, so the second call is answered
        // without scanning.
        for (size_t o : open) closes[o] = std::string_view::npos;
        covered = source.size();
      } else {
        // After a success the search resumes past `close`, beyond every recorded parenthesis, so
        // the record has no further use.
        covered = 0;
      }
    }
    if (close == std::string_view::npos) {
      pos = start;
      continue;
    }
    f(start, source.substr(start, close - start));
    // Openers nested inside a closed call are not visited on their own; `f` has already received
    // them as part of the argument text.
    pos = close + 1;
  }
}

// Tries the three spellings of the key in turn. A spelling whose value is not a closed quoted text
// gives way to the next one, and escapes in the path are kept as written.
std::optional<std::string> object_path(std::string_view inner) {
  for (std::string_view key : {"path:", "'path':", "\"path\":"}) {
    size_t k = inner.find(key);
    if (k == std::string_view::npos) continue;
    size_t i = k + key.size();
    while (i < inner.size() && vesk::text::is_ascii_space(inner[i])) ++i;
    if (i >= inner.size() || !is_quote(inner[i])) continue;
    size_t end = skip_quoted(inner, i);
    if (end == std::string_view::npos) continue;
    // `end` is just past the closing quote, so both quotes come off the length: in `path: '/a'`, i
    // is 6 and end is 10, which leaves the 2 bytes `/a`.
    return std::string(inner.substr(i + 1, end - i - 2));
  }
  return std::nullopt;
}

// Reads one quoted verb or a bracketed list: `method: ['GET', 'POST']` gives get and post. Another
// kind of value, such as a constant's name, yields no verb, and the caller then records no route
// for the object.
std::vector<std::string> object_verbs(std::string_view inner) {
  for (std::string_view key : {"method:", "'method':", "\"method\":"}) {
    size_t k = inner.find(key);
    if (k == std::string_view::npos) continue;
    size_t i = k + key.size();
    while (i < inner.size() && vesk::text::is_ascii_space(inner[i])) ++i;
    if (i >= inner.size()) continue;
    if (is_quote(inner[i])) {
      size_t end = inner.find(inner[i], i + 1);
      if (end == std::string_view::npos) continue;
      if (auto v = http_verb_of_method(inner.substr(i + 1, end - i - 1))) return {*v};
      continue;
    }
    if (inner[i] == '[') {
      size_t end = matching(inner, i, '[', ']');
      if (end == std::string_view::npos) return {};
      return verbs_of_list(inner.substr(i + 1, end - i - 1));
    }
  }
  return {};
}

bool acceptable_object_path(std::string_view p) {
  if (p.empty() || p.size() > 256 || p[0] != '/') return false;
  // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and
  // fail the control character test.
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7F || c == ' ' || is_quote(char(c)) || c == '(' || c == ')' ||
        c == ',' || c == ';')
      return false;
  return true;
}

// The text after the first `marker`, up to its next occurrence or the end.
std::optional<std::string_view> part_after(std::string_view path, std::string_view marker) {
  size_t at = path.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + marker.size());
  size_t next = rest.find(marker);
  // Without a second marker `next` is npos and the whole rest is returned.
  return rest.substr(0, next);
}

}  // namespace

// Turns bracketed folder names into colon parameters: `users/[id]` becomes `users/:id` and
// `[...slug]` becomes `:slug`.
std::string bracket_params(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') {
      out += text[i];
      continue;
    }
    size_t close = text.find(']', i + 1);
    std::string_view name = text.substr(i + 1, close == std::string_view::npos ? close : close - i - 1);
    while (name.starts_with("...")) name.remove_prefix(3);
    if (name.starts_with("..")) name.remove_prefix(2);
    out += ':';
    out += name;
    // An unclosed '[' has already taken the rest of the text as its name, so nothing is left to
    // copy.
    if (close == std::string_view::npos) break;
    i = close;
  }
  return out;
}

// Maps `pages/api/users/[id].ts` and `app/api/users/[id]/route.ts` alike to `/api/users/:id`.
// Under `pages/api/` the file name is part of the route, while under `app/api/` only the folders
// are.
std::optional<std::string> nextjs_api_route(std::string_view path) {
  if (auto part = part_after(path, "pages/api/")) {
    std::string_view p = *part;
    for (std::string_view ext : {".tsx", ".ts", ".jsx", ".js"})
      if (!p.empty() && p.ends_with(ext)) {
        std::string_view stem = p.substr(0, p.size() - ext.size());
        // An index file answers for its folder: `users/index` becomes `users`.
        if (stem.size() >= 6 && stem.ends_with("/index")) stem.remove_suffix(6);
        return "/api/" + bracket_params(stem);
      }
    // A path holding `pages/api/` is decided here and is never tried against the `app/api/` form.
    return std::nullopt;
  }
  if (auto part = part_after(path, "app/api/")) {
    for (std::string_view end : {"/route.ts", "/route.js", "/route.tsx", "/route.jsx"})
      if (part->size() > end.size() && part->ends_with(end))
        return "/api/" + bracket_params(part->substr(0, part->size() - end.size()));
  }
  return std::nullopt;
}

std::optional<std::string> sveltekit_server_route(std::string_view path) {
  if (!path.ends_with("+server.ts") && !path.ends_with("+server.js")) return std::nullopt;
  // The longer marker is tried first; 11 and 7 are the lengths of the two markers, which put
  // `start` on the first byte after them.
  size_t at = path.find("src/routes/");
  size_t start = at != std::string_view::npos ? at + 11 : std::string_view::npos;
  if (start == std::string_view::npos) {
    at = path.find("routes/");
    if (at == std::string_view::npos) return std::nullopt;
    start = at + 7;
  }
  // Both accepted file names are 10 bytes long. `src/routes/api/[id]/+server.ts` leaves the folder
  // `api/[id]/` and gives `/api/:id`; a file directly under the routes folder gives `/`.
  size_t end = path.size() - 10;
  if (start > end) return std::nullopt;
  std::string_view folder = path.substr(start, end - start);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string params = bracket_params(folder);
  return params.empty() ? "/" : "/" + params;
}

// Pairs each verb with the row of its earliest export. The result follows the order of the verb
// list, not of the source, and the names stay upper case.
std::vector<std::pair<std::string, uint32_t>> exported_verbs(std::string_view source) {
  std::vector<std::pair<std::string, uint32_t>> out;
  LineIndex rows = make_line_index(source);
  auto line_of = [&](size_t pos) { return line_of_offset(rows, pos); };
  if (source.find("export") == std::string_view::npos) return out;
  for (std::string_view v : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"}) {
    // npos is the largest size_t, so a form that is absent never wins the minimum.
    size_t best = std::string_view::npos;
    for (std::string_view form : {"export async function ", "export function ", "export const "})
      best = std::min(best, source.find(std::string(form) + std::string(v)));
    if (best != std::string_view::npos) out.emplace_back(std::string(v), line_of(best));
  }
  // A default export counts only when no named verb was found, and then stands for every method as
  // "any".
  if (out.empty())
    if (size_t d = source.find("export default"); d != std::string_view::npos)
      out.emplace_back("any", line_of(d));
  return out;
}

// Accepts any letter case and surrounding white space and returns the lower-case verb, or "all"
// for the three wildcards. Callers rely on nullopt to drop unknown words.
std::optional<std::string> http_verb_of_method(std::string_view text) {
  std::string t(vesk::text::trim(text));
  for (char& c : t) c = vesk::text::ascii_upper(c);
  if (t == "*" || t == "ANY" || t == "ALL") return "all";
  for (std::string_view m : {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"})
    if (t == m) {
      std::string low(m);
      for (char& c : low) c = vesk::text::ascii_lower(c);
      return low;
    }
  return std::nullopt;
}

std::vector<std::string> verbs_of_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // `start` may equal the size, after a trailing comma or for empty text; the last item is then
  // empty and is dropped. Duplicates are kept.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view item = vesk::text::trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    while (!item.empty() && is_quote(item.front())) item.remove_prefix(1);
    while (!item.empty() && is_quote(item.back())) item.remove_suffix(1);
    if (auto v = http_verb_of_method(item)) out.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

void scan_route_objects(std::string_view source, RouteTable& routes, const NeedlePresence* needles) {
  if (!holds(needles, source, kRouteCall)) return;
  std::vector<std::tuple<std::string, std::string, uint32_t>> found;
  // One row cursor serves the whole scan, since calls and the objects within them are met in
  // ascending order.
  size_t row_from = 0;
  uint32_t row = 0;
  for_each_call(source, kRouteCall, [&](size_t base, std::string_view arg) {
    size_t at = 0;
    while ((at = arg.find('{', at)) != std::string_view::npos) {
      if (at + 1 >= arg.size()) break;
      size_t close = matching(arg, at, '{', '}');
      if (close == std::string_view::npos) break;
      std::string_view inner = arg.substr(at + 1, close - at - 1);
      auto p = object_path(inner);
      if (p && acceptable_object_path(*p)) {
        uint32_t line = line_at(source, base + at, row_from, row);
        // One route for each verb, all on the row of the object's '{'.
        for (auto& v : object_verbs(inner)) found.emplace_back(*p, std::move(v), line);
      }
      // Continues after the whole object, so nested objects are not read as routes of their own,
      // while the next object of an array is.
      at = close + 1;
    }
  });
  for (const auto& [p, v, line] : found) record_route(routes, p, v, "", line);
}

void scan_bun_serve(std::string_view source, RouteTable& routes, const NeedlePresence* needles) {
  if (!holds(needles, source, kBunServe)) return;
  std::vector<std::tuple<std::string, std::string, uint32_t>> found;
  size_t row_from = 0;
  uint32_t row = 0;
  for_each_call(source, kBunServe, [&](size_t base, std::string_view arg) {
    size_t open = 0;
    while (open < arg.size() && vesk::text::is_ascii_space(arg[open])) ++open;
    // Options passed as a variable or built by a call cannot be read from the text, so the call is
    // left alone.
    if (open >= arg.size() || arg[open] != '{') return;
    size_t close = matching(arg, open, '{', '}');
    if (close == std::string_view::npos) return;
    size_t inner_at = open + 1;
    std::string_view inner = arg.substr(inner_at, close - inner_at);
    // "routes:" at depth 0 of the options object.
    size_t routes_at = std::string_view::npos;
    // Depth keeps a `routes:` inside a nested object or a handler body from being taken for the
    // option itself.
    int depth = 0;
    for (size_t i = 0; i < inner.size();) {
      char c = inner[i];
      if (is_quote(c)) {
        i = skip_quoted(inner, i);
        if (i == std::string_view::npos) break;
        continue;
      }
      if (c == '(' || c == '[' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '}') --depth;
      else if (depth == 0 && inner.substr(i).starts_with("routes:") &&
               (i == 0 || !word_byte(inner[i - 1]))) {
        routes_at = i;
        break;
      }
      ++i;
    }
    if (routes_at == std::string_view::npos) return;
    size_t r = routes_at + 7;
    while (r < inner.size() && vesk::text::is_ascii_space(inner[r])) ++r;
    if (r >= inner.size() || inner[r] != '{') return;
    size_t r_close = matching(inner, r, '{', '}');
    if (r_close == std::string_view::npos) return;
    std::string_view map = inner.substr(r + 1, r_close - r - 1);
    // Offsets within `map` are relative to two nested slices; this sum turns them back into source
    // offsets, which line_at needs.
    size_t map_base = base + inner_at + r + 1;
    for (size_t i = 0; i < map.size();) {
      if (!is_quote(map[i])) {
        ++i;
        continue;
      }
      size_t key_end = skip_quoted(map, i);
      if (key_end == std::string_view::npos) break;
      std::string_view key = map.substr(i + 1, key_end - i - 2);
      size_t j = key_end;
      while (j < map.size() && (map[j] == ' ' || map[j] == '\t')) ++j;
      // A quoted text is a route key only when a colon follows and it starts with '/'; otherwise
      // the scan goes on just past it.
      if (j >= map.size() || map[j] != ':' || key.empty() || key[0] != '/') {
        i = key_end;
        continue;
      }
      ++j;
      while (j < map.size() && (map[j] == ' ' || map[j] == '\t' || map[j] == '\n')) ++j;
      uint32_t line = line_at(source, map_base + i, row_from, row);
      if (j < map.size() && map[j] == '{') {
        size_t v_close = matching(map, j, '{', '}');
        if (v_close == std::string_view::npos) break;
        std::string_view value = map.substr(j + 1, v_close - j - 1);
        std::vector<std::pair<size_t, std::string>> verbs;
        // http_verb_of_method must know each word here once its colon is cut, because the result
        // is dereferenced unchecked.
        for (std::string_view word : {"GET:", "POST:", "PUT:", "PATCH:", "DELETE:", "HEAD:", "OPTIONS:"})
          for (size_t at = value.find(word); at != std::string_view::npos; at = value.find(word, at + 1))
            if (at == 0 || !word_byte(value[at - 1]))
              verbs.emplace_back(at, *http_verb_of_method(word.substr(0, word.size() - 1)));
        // Matches were gathered word by word; sorting on the offset restores the order in which
        // the source lists the verbs.
        std::sort(verbs.begin(), verbs.end());
        for (auto& [at, v] : verbs) found.emplace_back(std::string(key), v, line);
        i = v_close + 1;
      } else {
        // A value that is not an object literal, such as a function, answers every method, so the
        // path gets a single "any" route.
        found.emplace_back(std::string(key), "any", line);
        i = j;
      }
    }
  });
  for (const auto& [p, v, line] : found) record_route(routes, p, v, "", line);
}

}  // namespace vesk::parsers::code::extractors::ts_routes
