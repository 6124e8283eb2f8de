// Namespaces a macro opens or closes, placed as the compiler places them. The grammar reads a
// macro's use as nothing (it is blanked), so a namespace the macro opens and a brace closes
// (`FMT_BEGIN_DETAIL_NAMESPACE` … `}  // namespace detail`) leaves the grammar a stray `}`,
// and one a brace opens and a macro closes leaves it a body that runs to the end of the file.
// Each use alone on its line is read here against one stack of the text's braces and the
// macros' namespaces: a brace that closes a macro's namespace is blanked for the grammar, a
// macro that closes a brace gets that `}` in its place, and the namespaces each use opens and
// closes become events at their bytes, which the text's bodies take as they take braces.
#include <algorithm>

#include "c_cpp.hpp"
#include "vesk/parsers/code/one_branch.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

bool use_ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool use_ident_char(char c) { return use_ident_start(c) || (c >= '0' && c <= '9'); }
bool use_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A macro's use alone on the line that starts at `line`: its name, its arguments (split at
// top-level commas) and the end of the use; none when the line holds anything else but blanks,
// a trailing comment and one `{` or `;` after the use (`NS_START {`, `NS_END;`).
struct MacroUse {
  std::string_view name;
  std::vector<std::string_view> args;
  bool listed = false;  // written with an argument list
  size_t from = 0, to = 0;
  size_t follow = std::string_view::npos;  // where the `{` or `;` after it stands
};

std::optional<MacroUse> use_on_line(std::string_view s, size_t line) {
  size_t i = line;
  while (i < s.size() && use_blank(s[i])) ++i;
  if (i >= s.size() || !use_ident_start(s[i])) return std::nullopt;
  MacroUse u;
  u.from = i;
  while (i < s.size() && use_ident_char(s[i])) ++i;
  u.name = s.substr(u.from, i - u.from);
  size_t k = i;
  while (k < s.size() && use_blank(s[k])) ++k;
  if (k < s.size() && s[k] == '(') {
    u.listed = true;
    size_t depth = 0, arg = k + 1;
    for (; k < s.size() && s[k] != '\n'; ++k) {
      if (s[k] == '(') {
        ++depth;
      } else if (s[k] == ')' && --depth == 0) {
        break;
      } else if (s[k] == ',' && depth == 1) {
        u.args.push_back(s.substr(arg, k - arg));
        arg = k + 1;
      } else if (s[k] == '"' || s[k] == '\'') {
        return std::nullopt;
      }
    }
    if (k >= s.size() || s[k] != ')') return std::nullopt;
    std::string_view last = s.substr(arg, k - arg);
    if (!u.args.empty() || last.find_first_not_of(" \t\r") != std::string_view::npos) u.args.push_back(last);
    i = k + 1;
  }
  u.to = i;
  while (i < s.size() && use_blank(s[i])) ++i;
  if (i < s.size() && (s[i] == '{' || s[i] == ';')) {
    u.follow = i++;
    while (i < s.size() && use_blank(s[i])) ++i;
  }
  if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '/') return u;
  if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '*') {
    const size_t e = s.find("*/", i + 2);
    if (e == std::string_view::npos || s.substr(i, e - i).find('\n') != std::string_view::npos) return std::nullopt;
    i = e + 2;
    while (i < s.size() && use_blank(s[i])) ++i;
  }
  if (i < s.size() && s[i] != '\n') return std::nullopt;
  return u;
}

// The `{` that stands next in `s` from `at`, past blanks, line ends and comments; npos when
// anything else comes first.
size_t next_brace(std::string_view s, size_t at) {
  while (at < s.size()) {
    const char c = s[at];
    if (use_blank(c) || c == '\n') {
      ++at;
    } else if (c == '/' && at + 1 < s.size() && (s[at + 1] == '/' || s[at + 1] == '*')) {
      at = std::max(at + 1, literal_end(s, at, ConditionalSyntax::C));
    } else {
      return c == '{' ? at : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// Past a preprocessor line from `at` (its `#`), through the lines a backslash continues.
size_t use_directive_end(std::string_view s, size_t at) {
  for (;;) {
    size_t e = s.find('\n', at);
    if (e == std::string_view::npos) return s.size();
    size_t b = e;
    while (b > at && use_blank(s[b - 1])) --b;
    if (b == at || s[b - 1] != '\\') return e;
    at = e + 1;
  }
}

}  // namespace

std::vector<NamespaceEvent> namespace_macro_uses(std::string_view text, std::optional<std::string>& copy,
                                                 const NamespaceMacros* repo) {
  std::vector<NamespaceEvent> events;
  const NamespaceMacros own = merge_namespace_macros({namespace_macro_defines(text)});
  const bool any = !own.macros.empty() || (repo != nullptr && !repo->macros.empty());
  if (!any) return events;
  auto known = [&](std::string_view w) -> const NamespaceMacro* {
    if (auto it = own.macros.find(w); it != own.macros.end()) return &it->second;
    if (repo != nullptr)
      if (auto it = repo->macros.find(w); it != repo->macros.end()) return &it->second;
    return nullptr;
  };
  // The stack of open bodies: a brace of the text (false) or a namespace a macro opened (true).
  std::vector<bool> open;
  auto grammar = [&]() -> std::string_view { return copy ? std::string_view(*copy) : text; };
  auto blank = [&](size_t a, size_t b) {
    if (!copy) copy.emplace(text);
    for (size_t k = a; k < b; ++k)
      if ((*copy)[k] != '\n') (*copy)[k] = ' ';
  };
  bool line_start = true;
  for (size_t i = 0; i < text.size();) {
    if (line_start) {
      line_start = false;
      size_t k = i;
      while (k < text.size() && use_blank(text[k])) ++k;
      if (k < text.size() && text[k] == '#') {
        i = use_directive_end(text, k);
        continue;
      }
      if (auto use = use_on_line(text, i)) {
        const NamespaceMacro* m = known(use->name);
        std::optional<std::vector<NamespaceStep>> steps;
        if (m != nullptr && !m->steps.empty() && m->function_like == use->listed)
          steps = expand_namespace_macro(*m, use->args, &own, repo);
        // A last head without its `{` takes the brace that follows the use (`NS_START {`, or
        // on the next line), which then is the namespace's own; any other use stands alone,
        // or before its `;`.
        size_t brace = std::string_view::npos, end = use->to;
        if (steps && !steps->back().braced) {
          brace = use->follow != std::string_view::npos ? (text[use->follow] == '{' ? use->follow : brace)
                                                         : next_brace(text, use->to);
          if (brace == std::string_view::npos) steps.reset();
        } else if (steps && use->follow != std::string_view::npos) {
          if (text[use->follow] == ';') {
            end = use->follow + 1;
          } else {
            steps.reset();
          }
        }
        const size_t placed = steps ? steps->size() - (brace == std::string_view::npos ? 0 : 1) : 0;
        if (steps && placed <= use->to - use->from) {
          blank(use->from, end);
          uint32_t at = static_cast<uint32_t>(use->from);
          if (brace != std::string_view::npos) {
            blank(brace, brace + 1);
            steps->back().braced = true;
          }
          for (size_t k = 0; k < steps->size(); ++k) {
            const NamespaceStep& step = (*steps)[k];
            if (k == placed) at = static_cast<uint32_t>(brace);
            if (step.open) {
              open.push_back(true);
              events.push_back(NamespaceEvent{at, true, step.is_inline, step.name});
            } else if (!open.empty()) {
              if (open.back()) {
                events.push_back(NamespaceEvent{at, false, false, {}});
              } else {
                (*copy)[at] = '}';
              }
              open.pop_back();
            }
            ++at;
          }
          i = brace != std::string_view::npos ? brace + 1 : end;
          continue;
        }
      }
    }
    const char c = grammar()[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'' || (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*'))) {
      // A comment or literal over several lines ends inside a line: no line start follows it.
      i = std::max(i + 1, literal_end(grammar(), i, ConditionalSyntax::C));
      continue;
    }
    if (c == '{') {
      open.push_back(false);
    } else if (c == '}' && !open.empty()) {
      if (open.back()) {
        // The grammar never saw this namespace open: the brace closing it is blanked for it.
        blank(i, i + 1);
        events.push_back(NamespaceEvent{static_cast<uint32_t>(i), false, false, {}});
      }
      open.pop_back();
      // A use may follow the brace on its line (`} NS_END;`).
      line_start = true;
    }
    ++i;
  }
  return events;
}

}  // namespace vesk::parsers::code::c_cpp
