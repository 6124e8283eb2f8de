// Client link hosts: for each call of a link or client constructor with an object literal,
// the host of the absolute URL under its first top-level accepted key. One bracket walk per
// file answers every call.
#include <algorithm>

#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "graphql/scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// An opener the file's walk stepped over is walked on its own this far at most.
constexpr size_t kStrayWalk = 64 * 1024;

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

}  // namespace

ObjectWalk::ObjectWalk(std::string_view s, std::vector<size_t> at) {
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  for (size_t a : at) objects.push_back({a});
  if (objects.empty()) return;
  run(s, 0, s.size(), false);
  // An object inside what the shared walk took for a literal or comment: walked on its own.
  for (size_t k = 0; k < objects.size(); ++k)
    if (!objects[k].visited) run(s, k, std::min(s.size(), objects[k].at + kStrayWalk), true);
}

const ObjectWalk::Object* ObjectWalk::find(size_t at) const {
  auto it = std::lower_bound(objects.begin(), objects.end(), at, [](const Object& o, size_t v) { return o.at < v; });
  return it != objects.end() && it->at == at ? &*it : nullptr;
}

// From objects[first], the objects met are walked (only that one when `alone`); bracket depth
// is counted for all brackets, frames are kept for the objects only.
void ObjectWalk::run(std::string_view s, size_t first, size_t limit, bool alone) {
  struct Frame {
    uint32_t index;
    size_t depth;  // the depth inside the object
    bool key_start;
  };
  std::vector<Frame> stack;
  size_t depth = 0, next = first;
  // Whether the innermost open bracket is an object, and its key start.
  auto key_start = [&](bool on) {
    if (!stack.empty() && stack.back().depth == depth) stack.back().key_start = on;
  };
  // A literal or comment cut off: no walk that holds it open gets further.
  auto abandon = [&] { stack.clear(); };
  for (size_t i = objects[first].at; i < limit;) {
    while (next < objects.size() && objects[next].at < i) ++next;
    if (stack.empty() && (next >= objects.size() || (alone && next > first))) return;
    char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      key_start(false);
      size_t k = i + 1;
      while (k < s.size() && s[k] != c && (c == '`' || s[k] != '\n')) k += s[k] == '\\' ? 2 : 1;
      if (k >= s.size() || s[k] != c) {
        abandon();
        i = std::max(k, i + 1);
        continue;
      }
      i = k + 1;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t lf = s.find('\n', i);
      i = lf == npos ? s.size() : lf;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t k = i + 2;
      while (k + 1 < s.size() && !(s[k] == '*' && s[k + 1] == '/')) k += s[k] == '\\' ? 2 : 1;
      if (k + 1 >= s.size()) {
        abandon();
        return;
      }
      i = k + 2;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      key_start(false);
      ++depth;
      if (next < objects.size() && objects[next].at == i && (!alone || next == first)) {
        objects[next].visited = true;
        stack.push_back({static_cast<uint32_t>(next), depth, true});
      }
    } else if (c == ')' || c == ']' || c == '}') {
      if (!stack.empty() && stack.back().depth == depth) {
        objects[stack.back().index].closed = true;
        stack.pop_back();
      }
      if (depth > 0) --depth;
    } else if (c == ',') {
      key_start(true);
    } else if (!is_blank(c)) {
      if (!stack.empty() && stack.back().depth == depth && stack.back().key_start && is_name(c)) {
        size_t e = i;
        while (e < s.size() && is_name(s[e])) ++e;
        size_t colon = skip_blanks(s, e);
        if (colon < s.size() && s[colon] == ':') {
          Object& o = objects[stack.back().index];
          auto k = static_cast<uint32_t>(keys.size());
          keys.push_back({i, e - i, skip_blanks(s, colon + 1)});
          if (o.last_key == kNone) o.first_key = k;
          else keys[o.last_key].next = k;
          o.last_key = k;
        }
        key_start(false);
        i = e;
        continue;
      }
      key_start(false);
    }
    ++i;
  }
}

std::vector<size_t> link_objects(std::string_view s, std::string_view name, bool need_new,
                                 const NeedlePresence* needles) {
  std::vector<size_t> out;
  LineCursor lines{s};
  for (size_t at = find_present(s, name, needles); at != npos; at = find_text(s, name, at + 1)) {
    if (!word_start(s, at) || lines.commented(at) || (need_new && !new_before(s, at))) continue;
    size_t i = skip_blanks(s, at + name.size());
    // A generic argument list holds no call, statement or block: one that does is no
    // constructor's, and the search for its end stops there.
    if (i < s.size() && s[i] == '<') {
      int depth = 0;
      bool closed = false;
      for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '<') ++depth;
        else if (c == '>' && --depth == 0) {
          ++i;
          closed = true;
          break;
        } else if (c == '(' || c == ')' || c == ';' || c == '{' || c == '}') {
          break;
        }
      }
      if (!closed) continue;
      i = skip_blanks(s, i);
    }
    if (i >= s.size() || s[i] != '(') continue;
    i = skip_blanks(s, i + 1);
    if (i < s.size() && s[i] == '{') out.push_back(i);
  }
  return out;
}

std::optional<std::pair<size_t, std::string>> object_url(std::string_view s, const ObjectWalk& walk, size_t at,
                                                         std::span<const std::string_view> keys) {
  const ObjectWalk::Object* object = walk.find(at);
  if (!object || !object->closed) return std::nullopt;
  for (uint32_t k = object->first_key; k != ObjectWalk::kNone; k = walk.keys[k].next) {
    const auto& key = walk.keys[k];
    if (std::find(keys.begin(), keys.end(), s.substr(key.name, key.len)) != keys.end())
      return url_literal_at(s, key.value);
  }
  return std::nullopt;
}

std::vector<std::pair<size_t, std::string>> client_link_urls(std::string_view text, std::string_view name,
                                                             bool need_new, std::span<const std::string_view> keys) {
  std::vector<size_t> objects = link_objects(text, name, need_new);
  ObjectWalk walk(text, objects);
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t at : objects)
    if (auto link = object_url(text, walk, at, keys)) out.push_back(std::move(*link));
  return out;
}

std::vector<std::pair<uint32_t, std::string>> sort_dedup_links(
    std::string_view text, std::vector<std::pair<size_t, std::string>> links) {
  std::stable_sort(links.begin(), links.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint32_t, std::string>> out;
  size_t prev = npos;
  // Offsets ascend: the line count moves forward only.
  size_t at = 0;
  uint64_t line = 0;
  for (auto& [off, host] : links) {
    if (off == prev) continue;
    prev = off;
    size_t to = std::min(off, text.size());
    line += static_cast<uint64_t>(std::count(text.begin() + static_cast<ptrdiff_t>(at), text.begin() + static_cast<ptrdiff_t>(to), '\n'));
    at = to;
    out.emplace_back(static_cast<uint32_t>(std::min<uint64_t>(line, UINT32_MAX)), std::move(host));
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::graphql
