// Python click and typer commands: `@app.command(...)` over a function, the call form
// `app.command("x")(fn)`, and sub-applications `app.add_typer(sub, name="x")`.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "cli/cli_scan.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// Each step passes one decorator or one `async`; a longer stack counts as having no function.
constexpr size_t kFunctionSteps = 32;

// Calls f with the offset of each line and the line with its newline, so offsets can be compared
// with spans of the whole text.
template <class F>
void for_each_line(std::string_view s, F&& f) {
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
    f(at, s.substr(at, end - at));
    at = end;
  }
}


// Chooses between the two libraries by the file's imports. Only when both are imported does the
// receiver matter, and then its creation, such as `app = typer.Typer(`, is searched for literally.
bool is_typer_receiver(std::string_view text, std::string_view receiver, bool typer, bool click) {
  if (receiver == "click") return false;
  if (typer && !click) return true;
  if (typer && click)
    return contains_text(text, fmt::format("{} = typer.Typer(", receiver)) ||
           contains_text(text, fmt::format("{} = Typer(", receiver));
  if (click) return false;
  // With neither imported, any mention of the word in the text is enough.
  return contains_text(text, "typer");
}

// An explicit name goes first; otherwise the name is derived from the function if `derive` allows
// it. An empty result means that no command is recorded.
std::optional<std::string> command_name(const std::optional<std::pair<std::string, NameSource>>& explicit_name,
                                        std::optional<std::string_view> function, bool typer,
                                        bool derive, const Names& top) {
  // A name is refused when it is another top-level definition's, never for being the
  // decorated function's own (`@app.command()` over `def prepare()` is the command prepare).
  auto taken = [&](std::string_view name) { return top.contains(name) && (!function || name != *function); };
  if (explicit_name) {
    // A positional name is taken even if a top-level definition has the same name; a keyword name
    // has to pass the check.
    if (explicit_name->second == NameSource::Positional) return explicit_name->first;
    if (taken(explicit_name->first)) return std::nullopt;
    return explicit_name->first;
  }
  if (!derive || !function) return std::nullopt;
  std::string name = code_domain::unicode_lower(*function);
  std::replace(name.begin(), name.end(), '_', '-');
  // For click a last word such as cmd or group is cut: `init_db_cmd` becomes `init-db-cmd`, then
  // `init-db`. A name like `_cmd` has its only dash at 0 and stays `-cmd`.
  if (!typer) {
    size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash > 0) {
      std::string_view last = std::string_view(name).substr(dash + 1);
      if (last == "cmd" || last == "grp" || last == "group" || last == "command") name.resize(dash);
    }
  }
  // Checked after the change of form: `run_cmd` under click gives `run`, which is refused if the
  // file also defines a top-level `run`.
  if (taken(name)) return std::nullopt;
  return name;
}

// The function defined after a decorator, over further decorators and "async".
std::optional<std::string_view> decorated_function(std::string_view text, const Spans& spans,
                                                   size_t i) {
  for (size_t step = 0; step < kFunctionSteps; ++step) {
    // White space and spans can alternate, as with several comment lines in a row, so both are
    // skipped until the offset stops moving.
    for (;;) {
      size_t j = skip_white(text, i);
      if (const auto* s = span_at(spans, j)) j = s->end;
      if (j == i) break;
      i = j;
    }
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '@') {
      auto [e, seg] = dotted_name_at(text, i + 1);
      size_t k = skip_white(text, e);
      if (k < text.size() && text[k] == '(') {
        // Without a matching bracket k stays on the `(`, and the next step ends the search because
        // no name starts there.
        if (auto r = matching_bracket(text, spans, k, kBracketLimit)) k = r->second + 1;
      }
      i = k;
      continue;
    }
    auto [e, word] = dotted_name_at(text, i);
    // The length check makes sure that the word is the whole dotted name; for `x.async` the last
    // segment matches but the end doesn't.
    if (word == "async" && e == i + 5) {
      i = e;
      continue;
    }
    if (word == "def" && e == i + 3) {
      size_t k = skip_white(text, e), m = k;
      if (m < text.size() && ident_start(text[m]))
        while (m < text.size() && ident_byte(text[m])) ++m;
      if (m == k) return std::nullopt;
      return text.substr(k, m - k);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Tells from the lines alone whether a module is imported, indented imports included, since
// leading white space is trimmed.
bool python_imports_module(std::string_view text, std::string_view module) {
  auto head_is = [&](std::string_view item) {
    item = vesk::text::trim(item);
    // Stops at white space or a dot, so `typer.testing as t` counts as typer. A relative `.typer`
    // gives an empty head and doesn't match.
    size_t end = 0;
    while (end < item.size() && !ascii_white(item[end]) && item[end] != '.') ++end;
    return item.substr(0, end) == module;
  };
  bool found = false;
  for_each_line(text, [&](size_t, std::string_view raw) {
    if (found) return;
    if (raw.ends_with('\n')) raw.remove_suffix(1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    auto line = vesk::text::trim_start(raw);
    if (line.size() >= 7 && line.starts_with("import ")) {
      auto rest = line.substr(7);
      // One statement can import several modules, so `import os, typer as t` is tested item by
      // item.
      for (size_t at = 0;;) {
        size_t comma = rest.find(',', at);
        if (head_is(rest.substr(at, comma == std::string_view::npos ? std::string_view::npos
                                                                    : comma - at)))
          found = true;
        if (comma == std::string_view::npos) break;
        at = comma + 1;
      }
    } else if (line.size() >= 5 && line.starts_with("from ")) {
      found = head_is(line.substr(5));
    }
  });
  return found;
}

// Collects functions and classes that start in the first column. Lines aren't trimmed, so methods
// and nested functions don't count.
Names python_top_level_names(std::string_view text, const Spans& spans) {
  Names out;
  for_each_line(text, [&](size_t at, std::string_view line) {
    // A line that begins inside a span, such as one in a docstring, only looks like a definition.
    if (span_at(spans, at)) return;
    if (line.starts_with("async ") && line.size() >= 10) line.remove_prefix(6);
    if (line.size() < 4) return;
    size_t kw = line.starts_with("def ") ? 4 : line.starts_with("class ") ? 6 : 0;
    if (kw == 0) return;
    size_t i = skip_white(line, kw), j = i;
    if (j < line.size() && ident_start(line[j]))
      while (j < line.size() && ident_byte(line[j])) ++j;
    if (j > i) out.insert(line.substr(i, j - i));
  });
  return out;
}

// Gathers commands in three passes, for decorators, the call form and sub-applications, then
// merges them by position.
std::vector<PendingDeclaration> python_click_typer(std::string_view text, const Spans& spans,
                                                   const Names& top) {
  std::vector<PendingDeclaration> out;
  bool typer = python_imports_module(text, "typer"), click = python_imports_module(text, "click");
  auto push = [&](size_t at, std::optional<graph::CallQualifier> handler, std::string name,
                  bool is_typer) {
    CliDeclaration d{std::move(handler), 0, std::move(name),
                     is_typer ? CliFramework::typer : CliFramework::click};
    out.push_back({at, std::move(d)});
  };

  // Decorators.
  for (size_t a = text.find('@'); a != std::string_view::npos;) {
    size_t next = a + 1;
    // The `@` must be the first thing on its line apart from blanks and tabs; this leaves out the
    // matrix operator in `a @ b`.
    bool line_start = !span_at(spans, a);
    for (size_t k = a; line_start && k > 0 && text[k - 1] != '\n'; --k)
      if (text[k - 1] != ' ' && text[k - 1] != '\t') line_start = false;
    auto [e, seg] = dotted_name_at(text, a + 1);
    std::string_view dotted = text.substr(a + 1, e - a - 1);
    if (line_start && dotted.size() >= 8 && dotted.ends_with(".command") && seg == "command") {
      std::string_view receiver = dotted.substr(0, dotted.size() - 8);
      bool is_typer = is_typer_receiver(text, receiver, typer, click);
      size_t k = skip_white(text, e);
      std::optional<std::pair<std::string, NameSource>> explicit_name;
      // Where to go on looking for the function. It stays empty when the brackets don't match, and
      // the decorator is then ignored.
      std::optional<size_t> resume;
      if (k < text.size() && text[k] == '(') {
        if (auto r = call_parens_at(text, spans, e)) {
          explicit_name = name_argument(text, spans, r->first, r->second);
          resume = r->second + 1;
        }
      } else if (click) {
        // A bare `@cli.command` without brackets is accepted only when click is imported.
        resume = e;
      }
      if (resume) {
        auto fn = decorated_function(text, spans, *resume);
        // With neither library imported no name is derived, so only decorators with an explicit
        // name give a command. One without a function below it is still recorded, but has no
        // handler.
        if (auto name = command_name(explicit_name, fn, is_typer, typer || click, top)) {
          std::optional<graph::CallQualifier> handler;
          if (fn) handler = graph::QBare{std::string(*fn)};
          push(a, std::move(handler), std::move(*name), is_typer);
        }
        // Skips any `@` inside the arguments, yet stops before the decorators stacked below, which
        // are scanned in their turn.
        next = *resume;
      }
    }
    a = text.find('@', next);
  }

  // The call form: receiver.command(...)(function).
  if (typer || click) {
    for (size_t c : find_word_outside_spans(text, spans, 0, text.size(), "command")) {
      if (c < 2 || text[c - 1] != '.') continue;
      size_t r = c - 1;
      while (r > 0 && (ident_byte(text[r - 1]) || text[r - 1] == '.')) --r;
      // Leaves out calls without a named receiver, and decorators, which the pass above has
      // already handled.
      if (r == c - 1 || (r > 0 && text[r - 1] == '@')) continue;
      std::string_view receiver = text.substr(r, c - 1 - r);
      size_t k = skip_white(text, c + 7);
      if (k >= text.size() || text[k] != '(') continue;
      auto first = matching_bracket(text, spans, k, kBracketLimit);
      if (!first) continue;
      k = skip_white(text, first->second + 1);
      if (k >= text.size() || text[k] != '(') continue;
      auto second = matching_bracket(text, spans, k, kBracketLimit);
      if (!second) continue;
      // The second brackets must hold one dotted name, split here into its segments; a lambda or a
      // number fails at the first segment.
      std::vector<std::string_view> segs;
      size_t i = skip_white(text, second->first);
      bool ok = true;
      for (;;) {
        size_t s = i;
        if (i < text.size() && ident_start(text[i]))
          while (i < text.size() && ident_byte(text[i])) ++i;
        if (i == s) {
          ok = false;
          break;
        }
        segs.push_back(text.substr(s, i - s));
        if (i < text.size() && text[i] == '.') {
          ++i;
          continue;
        }
        break;
      }
      // The name has to fill the brackets, so `(fn, x)` and `(make())` are refused.
      if (!ok || skip_white(text, i) != second->second) continue;
      bool is_typer = is_typer_receiver(text, receiver, typer, click);
      auto explicit_name = name_argument(text, spans, first->first, first->second);
      // Only the last segment serves to derive a name, while the handler keeps them all:
      // `app.command()(jobs.run_all)` under typer gives `run-all`, handled by `jobs.run_all`.
      if (auto name = command_name(explicit_name, segs.back(), is_typer, true, top))
        push(c, handler_from_segments(segs), std::move(*name), is_typer);
    }
  }

  // Sub-applications.
  if (typer) {
    for (size_t t : find_word_outside_spans(text, spans, 0, text.size(), "add_typer")) {
      if (t == 0 || text[t - 1] != '.') continue;
      size_t k = skip_white(text, t + 9);
      if (k >= text.size() || text[k] != '(') continue;
      auto r = matching_bracket(text, spans, k, kBracketLimit);
      if (!r) continue;
      auto name = keyword_literal_argument(text, spans, r->first, r->second, "name", '=');
      // Without a literal `name=` nothing is recorded. A sub-application groups commands and isn't
      // itself a function, so it is pushed without a handler.
      if (!name || top.contains(*name)) continue;
      push(t, std::nullopt, std::move(*name), true);
    }
  }
  // Each pass appended its own finds, so they are put back into text order before lines are
  // numbered.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return x.position < y.position;
  });
  number_lines(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
