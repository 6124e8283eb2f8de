// The calls of one wrapper in one text, each read into what the wrapped operation needs
// (method and path, topic, entity name) or into the reason it cannot be used. Purely
// textual and pure; the records are consulted only when minting.
#include <algorithm>

#include "build/wrappers/text_scanners.hpp"
#include "build/wrappers/wrappers.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::build::grafts {
namespace {

namespace ex = parsers::code::extractors;

// Finds the calls of one compiled wrapper in a text and gives each an outcome. wrapper_sites takes
// the hits, drops the wrapper's own declaration, marks calls in comments, and hands the split
// arguments of the others to the reader for the wrapper's kind. A reader returns the value it
// read, SiteNonliteral when the needed argument is absent or not a usable literal, or SiteInvalid
// when the literal's value is refused.
constexpr size_t kEntityMax = 128;
constexpr std::string_view kEllipsis = "${\xE2\x80\xA6}";

// A missing index, one past the last argument and a non-literal argument all give none, so callers
// need no range check of their own.
std::optional<std::string_view> literal_at(const std::vector<std::string_view>& args, std::optional<uint64_t> i) {
  if (!i || *i >= args.size()) return std::nullopt;
  auto lit = literal_argument(args[*i]);
  if (!lit) return std::nullopt;
  return lit->content;
}

// A literal whose quote is ':' is refused here though literal_at accepts it, so such a literal can
// be a topic or entity name but not an HTTP path.
bool is_string_literal_at(const std::vector<std::string_view>& args, uint64_t i) {
  if (i >= args.size()) return false;
  auto lit = literal_argument(args[i]);
  return lit && lit->quote != ':';
}

// Each "${...}" (nested braces counted) becomes "${…}"; none when one is left open.
std::optional<std::string> fold_placeholders(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "${") != 0) {
      out += s[i++];
      continue;
    }
    // Depth starts at one for the brace of "${". In "/a/${f({x:1})}/b" the inner pair takes it to
    // 2 and back to 1, the last brace to 0, and the result is "/a/${…}/b". The loop leaves j just
    // past that brace.
    int depth = 1;
    size_t j = i + 2;
    for (; j < s.size() && depth > 0; ++j) {
      if (s[j] == '{') ++depth;
      if (s[j] == '}') --depth;
    }
    if (depth > 0) return std::nullopt;
    out += kEllipsis;
    i = j;
  }
  return out;
}

// The URL without user information: a credential written into a wrapper call stays out of
// the graph ("https://u:p@h/x" -> "https://h/x").
std::string without_userinfo(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t host = scheme + 3;
  size_t end = url.find_first_of("/?#", host);
  std::string_view authority = url.substr(host, end == std::string_view::npos ? url.size() - host : end - host);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(host + at + 1));
}

// The method comes from the verb of the hit, else the declared method, else the argument at
// method_arg; only that last one is checked against the method list. The path is then read,
// placeholders folded, and scheme and host stripped.
SiteOutcome read_http(const overlay::WrapperDecl& d, const CallSiteHit& hit,
                      const std::vector<std::string_view>& args) {
  std::string method;
  if (!hit.verb.empty()) {
    method = std::string(hit.verb);
  } else if (d.method) {
    method = text::ascii_uppered(*d.method);
  } else if (d.method_arg) {
    auto lit = literal_at(args, d.method_arg);
    if (!lit) return SiteNonliteral{};
    method = text::ascii_uppered(*lit);
    constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) return SiteInvalid{};
  } else {
    return SiteNonliteral{};
  }
  std::optional<uint64_t> path_arg = d.path_arg;
  // A hit that carries its own verb takes its path from the first argument unless the declaration
  // says otherwise.
  if (!path_arg && !hit.verb.empty()) path_arg = 0;
  if (!path_arg || *path_arg >= args.size() || !is_string_literal_at(args, *path_arg)) return SiteNonliteral{};
  std::string_view literal = text::trim(literal_argument(args[*path_arg])->content);
  if (literal.empty() || literal.find_first_of("\n\r") != std::string_view::npos) return SiteInvalid{};
  std::string text(literal);
  std::optional<std::string> template_text;
  if (literal.find("${") != std::string_view::npos) {
    auto folded = fold_placeholders(literal);
    // Folding comes before the host is stripped, so slashes or "://" inside a placeholder cannot
    // be taken for URL structure.
    if (!folded) return SiteInvalid{};
    template_text = std::string(literal);
    text = std::move(*folded);
  }
  auto stripped = code_domain::strip_scheme_host(text);
  std::string path = code_domain::ensure_leading_slash(stripped.path);
  std::optional<std::string> raw;
  // The raw text is recorded only if it differs from the path or stripping changed something.
  if (text != path || stripped.changed) raw = without_userinfo(text);
  return SiteHttp{std::move(method), std::move(path), std::move(raw), std::move(template_text)};
}

// A literal with a '{' counts as nonliteral: unlike an HTTP path, a topic name with a placeholder
// is not folded but given up.
SiteOutcome read_topic(const overlay::WrapperDecl& d, const std::vector<std::string_view>& args) {
  if (!d.topic_arg) return SiteNonliteral{};
  auto lit = literal_at(args, d.topic_arg);
  if (!lit || lit->find('{') != std::string_view::npos) return SiteNonliteral{};
  auto topic = ex::queues::normalize_topic_name(*lit);
  if (!topic) return SiteInvalid{};
  return SiteTopic{std::move(topic->name)};
}

// The limit counts bytes, not characters: 64 two-byte letters fill it. Undecodable text, control
// characters, white space and '/' are refused, as is an empty name.
bool valid_entity_name(std::string_view name) {
  if (name.empty() || name.size() > kEntityMax) return false;
  for (size_t i = 0; i < name.size();) {
    int32_t cp = text::next_char(name, i);
    if (cp < 0) return false;  // not a readable name
    auto u = static_cast<uint32_t>(cp);
    if (u < 0x20 || u == '/' || (u >= 0x7F && u <= 0x9F) || text::is_white_space(u)) return false;
  }
  return true;
}

SiteOutcome read_entity(const overlay::WrapperDecl& d, const std::vector<std::string_view>& args) {
  auto lit = literal_at(args, d.name_arg);
  if (!lit || lit->find('{') != std::string_view::npos) return SiteNonliteral{};
  if (!valid_entity_name(*lit)) return SiteInvalid{};
  return SiteEntity{std::string(*lit)};
}

}  // namespace

std::vector<WrapperSite> wrapper_sites(std::string_view text, const CompiledWrapper& w, size_t index) {
  std::vector<WrapperSite> out;
  const overlay::WrapperDecl& d = decl_of(w);
  for (const auto& hit : find_call_sites(text, d.call, d.receiver)) {
    size_t line_start = line_start_of(text, hit.name);
    std::string_view prefix = text.substr(line_start, hit.name - line_start);
    auto window = scan_string_window(text, hit.paren + 1);
    // With no closing parenthesis nothing is known to follow the call, so the declaration test
    // gets an empty rest.
    std::string_view rest = window.closed ? text.substr(window.closer + 1) : std::string_view{};
    if (is_own_declaration(prefix, window.text, rest)) continue;
    // This starting value stays for a call in a comment, which is still returned so that it can be
    // counted; a declaration leaves no site at all.
    SiteOutcome outcome = SiteComment{};
    if (!in_comment(prefix)) {
      auto args = split_top_level_args(window.text);
      switch (w.kind) {
        case WrapperKind::http: outcome = read_http(d, hit, args); break;
        case WrapperKind::queue_producer:
        case WrapperKind::queue_consumer: outcome = read_topic(d, args); break;
        case WrapperKind::data_entity: outcome = read_entity(d, args); break;
      }
    }
    // The column counts bytes from one: a name at offset 44 on a line starting at 40 has column 5.
    out.push_back({std::move(outcome), index, hit.name, hit.name - line_start + 1,
                   ex::line_of_offset(text, hit.name), !hit.verb.empty()});
  }
  return out;
}


}  // namespace vesk::engine::build::grafts
