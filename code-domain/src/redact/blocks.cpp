// Passes 1 and 2 (private-key blocks, URL user-info) and the token rules the cursor tries
// first at a word: vendor tokens, JSON Web Tokens, Authorization credentials.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {


std::optional<Hit> vendor_token(std::string_view s, size_t i) {
  for (uint32_t bits = kVendorFirst[static_cast<unsigned char>(s[i])]; bits != 0; bits &= bits - 1) {
    const VendorPrefix& v = kVendorPrefixes[std::countr_zero(bits)];
    if (s.size() - i > 1 && s[i + 1] != v.prefix[1]) continue;
    if (s.substr(i).starts_with(v.prefix)) {
      size_t tail = token_run(s, i + v.prefix.size());
      if (tail >= v.least_tail) return Hit{i, i + v.prefix.size() + tail};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Hit> json_web_token(std::string_view s, size_t i) {
  if (s[i] != 'e' || !s.substr(i).starts_with("eyJ")) return std::nullopt;
  size_t j = i;
  for (size_t least : {size_t{10}, size_t{4}}) {
    size_t n = token_run(s, j);
    if (n < least || j + n >= s.size() || s[j + n] != '.') return std::nullopt;
    j += n + 1;
  }
  j += token_run(s, j);
  return Hit{i, j};
}

// In code, a scheme word followed by a plain word is prose in a string ("Basic Information
// Service"): a credential there holds a digit, a symbol or a capital after its first letter.
bool plain_word(std::string_view w) {
  for (size_t k = 0; k < w.size(); ++k)
    if (!text::is_alpha(w[k]) || (k > 0 && w[k] >= 'A' && w[k] <= 'Z')) return false;
  return true;
}

std::optional<Hit> auth_credential(std::string_view s, size_t i, bool code) {
  // Both schemes start with 'b' in either case.
  if ((s[i] | 0x20) != 'b') return std::nullopt;
  for (std::string_view scheme : {std::string_view("bearer"), std::string_view("basic")}) {
    if (s.size() - i <= scheme.size() || !text::iequals(s.substr(i, scheme.size()), scheme))
      continue;
    size_t j = i + scheme.size();
    if (s[j] != ' ') continue;
    while (j < s.size() && s[j] == ' ') ++j;
    bool bearer = scheme == "bearer";
    size_t k = j;
    bool not_lower = false;
    while (k < s.size() && (bearer ? is_token68_char(s[k]) : is_base64_char(s[k]))) {
      // Lower-case words joined by '/' are prose ("Basic username/password credentials").
      if (!(s[k] >= 'a' && s[k] <= 'z') && s[k] != '/') not_lower = true;
      ++k;
    }
    if (k - j < 8 || (!bearer && !not_lower)) continue;
    if (code && plain_word(s.substr(j, k - j))) continue;
    return Hit{j, k};
  }
  return std::nullopt;
}

// Pass 1: "-----BEGIN ... PRIVATE KEY-----" up to the closing "-----END ...-----".
std::string redact_key_blocks(std::string_view s, uint64_t& count) {
  constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t b = s.find(kBegin, pos);
    if (b == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    size_t label_start = b + kBegin.size();
    size_t close = s.find(kDashes, label_start);
    if (close == std::string_view::npos) {
      out.append(s.substr(pos, label_start - pos));
      pos = label_start;
      continue;
    }
    std::string_view label = s.substr(label_start, close - label_start);
    if (label.size() >= 11 && label.ends_with("PRIVATE KEY")) {
      out.append(s.substr(pos, b - pos));
      out.append(kMask);
      ++count;
      size_t e = s.find(kEnd, close + kDashes.size());
      size_t e_close =
          e == std::string_view::npos ? e : s.find(kDashes, e + kEnd.size());
      // An unclosed block drops the whole rest: no part of the key may survive.
      if (e_close == std::string_view::npos) return out;
      pos = e_close + kDashes.size();
      continue;
    }
    out.append(s.substr(pos, label_start - pos));
    pos = label_start;
  }
}

constexpr bool is_scheme_char(char c) {
  return text::is_alnum(c) || c == '+' || c == '-' || c == '.';
}
constexpr bool ends_url(char c) {
  switch (c) {
    case '"': case '\'': case '`': case ',': case '<': case '>':
    case '(': case ')': case '[': case ']': case '{': case '}':
      return true;
    default:
      return is_ws(c);
  }
}

// Pass 2: "scheme://user:password@host" loses its user-info.
std::string redact_urls(std::string_view s, uint64_t& count) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;  // everything before pos is copied
  while (true) {
    size_t sep = s.find("://", pos);
    if (sep == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    size_t run = sep;
    while (run > pos && is_scheme_char(s[run - 1])) --run;
    while (run < sep && !text::is_alpha(s[run])) ++run;
    bool has_scheme = run < sep;
    size_t end = sep + 3;
    while (end < s.size() && !ends_url(s[end])) ++end;
    if (has_scheme) {
      if (auto changed = redact_url_userinfo(s.substr(run, end - run))) {
        out.append(s.substr(pos, run - pos));
        out.append(*changed);
        ++count;
        pos = end;
        continue;
      }
    }
    out.append(s.substr(pos, end - pos));
    pos = end;
  }
}

// The URL with "***" for its user-info; none when it has none, it is already masked, or
// (`need_colon`) it holds no ':'.
std::optional<std::string> mask_userinfo(std::string_view url, bool need_colon) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  size_t auth_start = sep + 3;
  size_t auth_end = url.find_first_of("/?#", auth_start);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  std::string_view authority = url.substr(auth_start, auth_end - auth_start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view userinfo = authority.substr(0, at);
  if (userinfo == kMask) return std::nullopt;
  if (need_colon && userinfo.find(':') == std::string_view::npos) return std::nullopt;
  std::string out(url.substr(0, auth_start));
  out.append(kMask);
  out.append(url.substr(auth_start + at));
  return out;
}



}  // namespace vesk::code_domain::redaction

namespace vesk::code_domain {

std::optional<std::string> redact_url_userinfo(std::string_view url) {
  using namespace redaction;
  return mask_userinfo(url, true);
}

Redacted redact_request_url(std::string_view url) {
  using namespace redaction;
  Redacted r = redact(url);
  if (auto masked = mask_userinfo(r.text, false)) {
    r.text = std::move(*masked);
    ++r.count;
  }
  return r;
}

}  // namespace vesk::code_domain
