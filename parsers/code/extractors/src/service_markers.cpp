// Service markers: the classes and types of a file that look like services in Go, the
// TypeScript family, Java/Kotlin, Rust and Python, by plain text rules.
#include <algorithm>
#include <unordered_map>

#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/services.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

std::string_view run_of(std::string_view s, bool dollar) {
  size_t i = 0;
  while (i < s.size() && (is_word(s[i]) || (dollar && s[i] == '$'))) ++i;
  return s.substr(0, i);
}

// Lines split at '\n', a '\r' before it part of the break; the tail after the last '\n' too.
std::vector<std::string_view> lines_of(std::string_view s, bool keep_cr = false) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t nl = s.find('\n', pos);
    std::string_view l = s.substr(pos, nl == std::string_view::npos ? s.npos : nl - pos);
    if (!keep_cr && l.ends_with('\r')) l.remove_suffix(1);
    out.push_back(l);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

size_t indentation(std::string_view l) { return l.size() - text::trim_start(l).size(); }

void strip_all(std::string_view& s, std::string_view word) {
  while (s.starts_with(word)) s.remove_prefix(word.size());
}

bool skipped_line(std::string_view t, bool close_paren) {
  return t.empty() || t.starts_with("//") || t.starts_with("/*") || t[0] == '*' || t[0] == '@' ||
         (close_paren && t[0] == ')');
}

// The declaration line after a marker: the text from `from` on, line by line, skipping blank,
// comment and annotation lines (and, when `close_paren`, lines starting with ')'). Markers come
// in source order and a run of them (one annotation line after another) would each skip the
// rest of the run: the last search's skipped lines and its answer are kept, so a later marker
// among them takes that answer instead of searching again.
struct DeclarationLines {
  std::string_view src;
  bool close_paren = false;
  size_t begin = 0, end = 0;  // line starts in [begin, end] lead to `found`
  std::optional<std::string_view> found;
  bool known = false;

  std::optional<std::string_view> after(size_t from) {
    // The rest of the marker's own line first: it is not a whole line, so it is never cached.
    size_t nl = from <= src.size() ? src.find('\n', from) : std::string_view::npos;
    if (from > src.size()) return std::nullopt;
    std::string_view t = text::trim_start(src.substr(from, nl == std::string_view::npos ? src.npos : nl - from));
    if (!skipped_line(t, close_paren)) return t;
    if (nl == std::string_view::npos) return std::nullopt;
    size_t next = nl + 1;
    if (known && next >= begin && next <= end) return found;
    known = true;
    begin = next;
    found = std::nullopt;
    end = src.size();
    for (size_t at = next; at <= src.size();) {
      size_t n = src.find('\n', at);
      std::string_view l = text::trim_start(src.substr(at, n == std::string_view::npos ? src.npos : n - at));
      if (!skipped_line(l, close_paren)) {
        found = l;
        end = at;
        break;
      }
      if (n == std::string_view::npos) break;
      at = n + 1;
    }
    return found;
  }
};

// An argument list of "@Injectable(" longer than this is taken as unclosed: a file of
// unclosed markers would otherwise scan to its end from each of them.
constexpr size_t kInjectableArgsLimit = 4096;

// The ')' closing "@Injectable(" whose argument list starts at `from`; none when unclosed.
std::optional<size_t> injectable_close(std::string_view s, size_t from) {
  int depth = 1;
  const size_t stop = std::min(s.size(), from + kInjectableArgsLimit);
  for (size_t i = from; i < stop; ++i) {
    char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      size_t j = i + 1;
      while (j < stop && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      i = j;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      --depth;
      if (depth == 0 && c == ')') return i;
    }
  }
  return std::nullopt;
}

size_t count_of(std::string_view body, std::string_view needle) {
  size_t n = 0;
  for (size_t at = body.find(needle); at != std::string_view::npos;
       at = body.find(needle, at + needle.size()))
    ++n;
  return n;
}

}  // namespace

std::vector<std::string> go_service_types(std::string_view src) {
  if (src.find("type ") == std::string_view::npos) return {};
  auto lines = lines_of(src);
  std::vector<std::string> types;
  for (auto l : lines) {
    std::string_view t = text::trim_start(l);
    if (!t.starts_with("type ")) continue;
    std::string_view name = run_of(t.substr(5), false);
    if (name.empty()) continue;
    std::string_view rest = text::trim_start(t.substr(5 + name.size()));
    if (rest.starts_with("struct") || rest.starts_with("interface")) types.emplace_back(name);
  }
  std::unordered_map<std::string, uint64_t> counts;
  for (auto l : lines) {
    std::string_view t = text::trim_start(l);
    if (!t.starts_with("func ")) continue;
    size_t open = t.find('(');
    if (open == std::string_view::npos) continue;
    size_t close = t.find(')', open);
    if (close == std::string_view::npos) continue;
    std::string_view inner = text::trim(t.substr(open + 1, close - open - 1));
    if (inner.empty()) continue;
    size_t sp = inner.size();
    while (sp > 0 && !text::is_ascii_space(inner[sp - 1])) --sp;
    std::string_view word = inner.substr(sp);
    word.remove_prefix(std::min(word.size(), word.find_first_not_of('*')));
    if (std::find(types.begin(), types.end(), word) != types.end()) ++counts[std::string(word)];
  }
  std::vector<std::string> out;
  for (const auto& name : types) {
    bool ctor = src.find("func New" + name + "(") != std::string_view::npos;
    if (name.ends_with("Service") || name.ends_with("Server") || (counts[name] >= 3 && ctor))
      out.push_back(name);
  }
  return out;
}

std::vector<std::string> injectable_classes(std::string_view src) {
  constexpr std::string_view kNeedle = "@Injectable(";
  std::vector<std::string> out;
  DeclarationLines decls{src, true, 0, 0, std::nullopt, false};
  size_t pos = 0;
  while ((pos = src.find(kNeedle, pos)) != std::string_view::npos) {
    size_t args = pos + kNeedle.size();
    auto close = injectable_close(src, args);
    if (!close) {
      pos = args;
      continue;
    }
    if (auto decl = decls.after(*close + 1)) {
      std::string_view d = *decl;
      strip_all(d, "export ");
      strip_all(d, "default ");
      strip_all(d, "abstract ");
      if (d.starts_with("class ")) {
        std::string_view name = run_of(d.substr(6), true);
        if (!name.empty()) out.emplace_back(name);
      }
    }
    pos = *close + 1;
  }
  return out;
}

std::vector<std::string> stereotype_classes(std::string_view src) {
  std::vector<std::string> out;
  for (std::string_view marker : {"@Service", "@RestController", "@Controller"}) {
    DeclarationLines decls{src, false, 0, 0, std::nullopt, false};
    for (size_t at = src.find(marker); at != std::string_view::npos;
         at = src.find(marker, at + marker.size())) {
      auto decl = decls.after(at + marker.size());
      if (!decl) continue;
      std::string_view d = *decl;
      strip_all(d, "public ");
      for (std::string_view m : {"final ", "abstract ", "open ", "sealed ", "data "}) strip_all(d, m);
      if (d.size() >= 6 && d.starts_with("class ")) {
        std::string_view name = run_of(d.substr(6), false);
        if (!name.empty()) out.emplace_back(name);
      }
    }
  }
  return out;
}

std::vector<std::string> rust_service_impls(std::string_view src) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = src.find("impl ", i)) != std::string_view::npos) {
    size_t ls = src.rfind('\n', i == 0 ? 0 : i - 1);
    ls = (i == 0 || ls == std::string_view::npos) ? 0 : ls + 1;
    if (!text::trim(src.substr(ls, i - ls)).empty()) { ++i; continue; }
    std::string_view after = src.substr(i + 5);
    std::string_view name = text::trim(after.substr(0, after.find_first_of("\t\n\f\r <{")));
    size_t brace = after.find('{');
    if (name.empty() || brace == std::string_view::npos ||
        after.substr(0, brace).find(" for ") != std::string_view::npos) {
      ++i;
      continue;
    }
    size_t body_start = i + 5 + brace + 1, j = body_start;
    int depth = 1;
    for (; j < src.size(); ++j) {
      if (src[j] == '{') ++depth;
      else if (src[j] == '}' && --depth == 0) break;
    }
    std::string_view body = src.substr(body_start, j - body_start);
    size_t pub = count_of(body, "pub fn ") + count_of(body, "pub async fn ");
    if (pub >= 2 && count_of(body, "async fn ") >= 1) out.emplace_back(name);
    i = j;
  }
  return out;
}

std::vector<std::string> python_service_classes(std::string_view src) {
  std::vector<std::string> out;
  // Only a dataclass or a service comment makes a class a candidate.
  if (src.find("@dataclass") == std::string_view::npos && src.find("# @service") == std::string_view::npos)
    return out;
  auto lines = lines_of(src, true);
  for (size_t n = 1; n < lines.size(); ++n) {
    std::string_view t = text::trim_start(lines[n]);
    if (!t.starts_with("class ")) continue;
    bool dataclass = false, marked = false;
    for (size_t up = n; up-- > 0;) {
      std::string_view u = text::trim_start(lines[up]);
      if (u.empty() || u.starts_with("@")) {
        if (u.starts_with("@dataclass")) dataclass = true;
        continue;
      }
      marked = u.starts_with("# @service");
      break;
    }
    if (!dataclass && !marked) continue;
    std::string_view name = run_of(t.substr(6), false);
    if (name.empty()) continue;
    if (marked) {
      out.emplace_back(name);
      continue;
    }
    size_t indent = indentation(lines[n]);
    for (size_t b = n + 1; b < lines.size(); ++b) {
      std::string_view bt = text::trim_start(lines[b]);
      if (bt.empty() || bt.starts_with("#")) continue;
      if (indentation(lines[b]) <= indent) break;
      if (bt.starts_with("def ") || bt.starts_with("async def ")) {
        out.emplace_back(name);
        break;
      }
    }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::services
