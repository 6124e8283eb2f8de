// Client link hosts: for each call of a link or client constructor with an object literal,
// the authority of the URL under its first accepted key.
#include <algorithm>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

constexpr size_t npos = std::string_view::npos;

bool commented_line(std::string_view text, size_t at) {
  size_t ls = at == 0 ? 0 : text.rfind('\n', at - 1);
  ls = ls == npos ? 0 : (at == 0 ? 0 : ls + 1);
  for (size_t i = ls; i < at; ++i) {
    if (is_blank(text[i])) continue;
    return text[i] == '*' || text[i] == '/';
  }
  return false;
}

std::optional<std::string> url_host(std::string_view v) {
  v = vesk::text::trim(v);
  if (v.empty() || !((v[0] >= 'a' && v[0] <= 'z') || (v[0] >= 'A' && v[0] <= 'Z')))
    return std::nullopt;
  size_t i = 1;
  while (i < v.size() && (is_word(v[i]) || v[i] == '+' || v[i] == '-' || v[i] == '.') && v[i] != '_')
    ++i;
  if (v.substr(i, 3) != "://") return std::nullopt;
  std::string_view rest = v.substr(i + 3);
  std::string_view auth = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = auth.rfind('@'); at != npos) auth = auth.substr(at + 1);
  if (auth.empty()) return std::nullopt;
  for (char c : auth)
    if (!is_word(c) && std::string_view("-.:[]~").find(c) == npos) return std::nullopt;
  return std::string(auth);
}

}  // namespace

std::vector<std::pair<size_t, std::string>> client_link_urls(std::string_view text,
                                                             std::string_view name, bool need_new,
                                                             std::span<const std::string_view> keys) {
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t at = text.find(name); at != npos; at = text.find(name, at + 1)) {
    if (at > 0 && is_name(text[at - 1])) continue;
    if (need_new && (at < 4 || text.substr(at - 4, 4) != "new ")) continue;
    if (commented_line(text, at)) continue;
    size_t i = at + name.size();
    // A generic argument list holds no call, statement or block: one that does is no
    // constructor's, and the search for its end stops there.
    if (i < text.size() && text[i] == '<') {
      int depth = 0;
      bool closed = false;
      for (; i < text.size(); ++i) {
        char c = text[i];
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
    }
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '(') continue;
    ++i;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '{') continue;
    std::string_view rest = text.substr(i + 1);
    std::string_view body = rest.substr(0, queues::find_matching_close(rest));
    size_t base = i + 1;
    // Top-level keys of the object, in order; only the first accepted one counts.
    for (auto piece : queues::split_top_level_commas(body)) {
      std::string_view p = vesk::text::trim(piece);
      size_t kend = 0;
      while (kend < p.size() && is_name(p[kend])) ++kend;
      std::string_view key = p.substr(0, kend);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
      std::string_view after = vesk::text::trim_start(p.substr(kend));
      if (after.empty() || after[0] != ':') break;
      std::string_view v = vesk::text::trim_start(after.substr(1));
      if (v.empty() || !is_quote(v[0])) break;
      size_t close = v.find(v[0], 1);
      if (close == npos) break;
      std::string_view inner = v.substr(1, close - 1);
      if (v[0] == '`' && inner.find("${") != npos) break;
      std::string_view tail = vesk::text::trim_start(v.substr(close + 1));
      bool ended = tail.empty() || tail[0] == ',' || tail[0] == ')' || tail[0] == '}';
      if (!ended) break;
      if (auto host = url_host(inner))
        out.emplace_back(base + static_cast<size_t>(v.data() - body.data()), *host);
      break;
    }
  }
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
