// Channel tokens: a route path, topic or operation cut into lower-case words and placeholders
// for the parts whose text is unknown; their overlap from the ends; and the escape of a
// value written into an overlay stanza.
#include <algorithm>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/engine/suspected.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::suspected {
namespace {

// Cuts channel texts into comparable tokens, rates how far two token lists agree, and escapes text
// for a quoted TOML string. channel_tokens splits off an HTTP method and passes the rest to
// path_tokens, which first tests whether a whole piece is a placeholder and then strips embedded
// interpolations before it splits words. channel_overlap compares two finished lists from their
// last tokens backwards.
bool is_placeholder_piece(std::string_view p) {
  if (p == "*" || p.starts_with(':')) return true;
  if (p.size() >= 2 && p.starts_with('<') && p.ends_with('>')) return true;
  if (p.size() >= 2 && p.starts_with('{') && p.ends_with('}')) return true;
  // The first closing brace must be the last character: "${id}" is a placeholder, "${a}-${b}" is
  // not and goes on to be stripped.
  return p.starts_with("${") && p.find('}') == p.size() - 1;
}

// "user-${id}-x" becomes "user--x". An interpolation that never closes drops the rest of the
// piece.
std::string without_interpolations(std::string_view p) {
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    const size_t open = p.find("${", i);
    if (open == std::string_view::npos) {
      out.append(p.substr(i));
      break;
    }
    out.append(p.substr(i, open - i));
    const size_t close = p.find('}', open + 2);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return out;
}

// Expects lower-case input. "v1" to "v9" are dropped, "v10" stays.
bool is_dropped_word(std::string_view w) {
  if (w.size() == 2 && w[0] == 'v' && w[1] >= '1' && w[1] <= '9') return true;
  return w == "api" || w == "www" || w == "http" || w == "https";
}

size_t word_count(const ChannelTokens& t) {
  return std::ranges::count_if(t.tokens, [](const ChannelToken& x) { return std::holds_alternative<std::string>(x); });
}

}  // namespace

// "/api/v2/User-Orders/{id}" gives user, orders and a placeholder.
std::vector<ChannelToken> path_tokens(std::string_view text) {
  std::vector<ChannelToken> out;
  // npos is the largest size_t, so min picks whichever mark exists, and the whole text when
  // neither does.
  text = text.substr(0, std::min(text.find('#'), text.find('?')));
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view piece = vesk::text::trim(text.substr(start, slash - start));
    start = slash + 1;
    if (piece.empty()) continue;
    if (is_placeholder_piece(piece)) {
      out.emplace_back(Placeholder{});
      continue;
    }
    const std::string rest = without_interpolations(piece);
    std::vector<std::string> parts;
    std::string cur;
    const auto* s = reinterpret_cast<const uint8_t*>(rest.data());
    const int32_t n = static_cast<int32_t>(rest.size());
    for (int32_t i = 0; i < n;) {
      const int32_t at = i;
      UChar32 c = 0;
      U8_NEXT(s, i, n, c);
      // A malformed byte gives a negative c and separates words just as punctuation does.
      if (c >= 0 && u_isalnum(c)) {
        cur.append(rest, size_t(at), size_t(i - at));
      } else if (!cur.empty()) {
        parts.push_back(std::move(cur));
        cur.clear();
      }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    if (parts.empty()) {
      // "${a}-${b}" leaves only "-", yet stands for unknown text, so it becomes one placeholder; a
      // plain "--" leaves no token.
      if (piece.find("${") != std::string_view::npos) out.emplace_back(Placeholder{});
      continue;
    }
    for (const std::string& part : parts) {
      std::string word = code_domain::unicode_lower(part);
      if (!is_dropped_word(word)) out.emplace_back(std::move(word));
    }
    if (slash == text.size()) break;
  }
  return out;
}

// With http set, "GET /users" yields method GET and the token users. A first word that is not all
// capitals stays in the path and leaves the method unset.
ChannelTokens channel_tokens(std::string_view channel, bool http) {
  ChannelTokens t;
  if (http)
    if (const size_t sp = channel.find(' '); sp != std::string_view::npos && sp > 0 &&
                                             std::ranges::all_of(channel.substr(0, sp), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      t.method = std::string(channel.substr(0, sp));
      channel = channel.substr(sp + 1);
    }
  t.tokens = path_tokens(channel);
  return t;
}

// Result is in permille, 0 to 1000. Orphan "/users/{id}/orders" against "/shop/users/:id/orders"
// matches 2 words of max(2, 3), so 2000 / 3 gives 666.
uint32_t channel_overlap(const ChannelTokens& orphan, const ChannelTokens& target) {
  const size_t o = word_count(orphan), t = word_count(target);
  // Also guards front() and the division below: one word means a non-empty list and a denominator
  // of at least 1.
  if (o == 0) return 0;
  uint64_t matches = 0;
  for (size_t i = orphan.tokens.size(), j = target.tokens.size(); i > 0 && j > 0; --i, --j) {
    const auto* a = std::get_if<std::string>(&orphan.tokens[i - 1]);
    const auto* b = std::get_if<std::string>(&target.tokens[j - 1]);
    // A placeholder on either side uses up its position without counting as a match or ending the
    // run.
    if (!a || !b) continue;
    if (*a != *b) break;
    ++matches;
  }
  // A leading placeholder may hide any number of target words, so only the orphan's own count
  // divides: "${base}/orders/list" against "/shop/orders/list" gives 1000, not 666.
  const bool open_start = std::holds_alternative<Placeholder>(orphan.tokens.front());
  const uint64_t denominator = open_start ? o : std::max(o, t);
  return static_cast<uint32_t>(matches * 1000 / denominator);
}

std::string toml_escape(std::string_view text) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    switch (c) {
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c >= 0 && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) out += fmt::format("\\u{:04X}", uint32_t(c));
    else out.append(text.substr(size_t(at), size_t(i - at)));
  }
  return out;
}

}  // namespace vesk::engine::suspected
