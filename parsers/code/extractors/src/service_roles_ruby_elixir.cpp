// Role rules for Ruby (class lines and their indented bodies) and Elixir (a masked copy of
// the source, module nesting by do/fn/end, and the "use" lines of each module body).
#include <algorithm>
#include <optional>

#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/services.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

// Colons are accepted so that run() takes a scoped path such as Admin::UsersController in one
// piece; ruby_roles cuts it at the last "::" afterwards.
bool class_path_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == ':'; }

// Counts leading bytes, so a tab weighs the same as one space. ruby_roles compares these numbers
// to find where a class body ends.
size_t ruby_indentation(std::string_view l) { return l.size() - text::trim_start(l).size(); }

std::string_view run(std::string_view s, bool (*ok)(char)) {
  size_t i = 0;
  while (i < s.size() && ok(s[i])) ++i;
  return s.substr(0, i);
}

bool calls_method(std::string_view def_rest) {
  // None of the three words is a prefix of another, so the first match settles the answer. The
  // next byte must not continue the name: "call(x)" passes, "call_later" and "perform!" do not.
  for (std::string_view w : {"self.call", "call", "perform"}) {
    if (!def_rest.starts_with(w)) continue;
    if (def_rest.size() == w.size()) return true;
    char c = def_rest[w.size()];
    return !(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '?' || c == '!' || c == '.');
  }
  return false;
}

// The first turn raises depth to 1, so nested pairs cancel out and "{a{b}c}" ends after its last
// brace. An unclosed brace gives the end of the text, which also ends the caller's loop.
size_t skip_braced(std::string_view s, size_t i) {
  // s[i] is the '{' of "#{": skip to its matching '}'.
  size_t depth = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '{') ++depth;
    else if (s[i] == '}' && --depth == 0) return i + 1;
  }
  return s.size();
}

bool word_start(char c) { return is_ascii_letter(c) || c == '_'; }
// elixir_roles reads whole words with this, so "end?" or "do_work" is never taken for "end" or
// "do".
bool ruby_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '?' || c == '!';
}
bool alias_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.'; }

// Returns string literals, so a role stays valid after the masked text behind atom is gone. An
// empty view means no role.
std::string_view elixir_role(std::string_view used, std::string_view atom) {
  for (std::string_view m : {"Agent", "GenServer", "Supervisor", "DynamicSupervisor"})
    if (used == m) return "otp_process";
  if (used == "Oban.Worker") return "oban_worker";
  for (std::string_view m : {"Phoenix.Channel", "Phoenix.LiveView", "Phoenix.Controller"})
    if (used == m) return "phoenix";
  // Matches a project's own web module: "use ShopWeb, :controller" gives used "ShopWeb" and atom
  // "controller".
  if (used.ends_with("Web") && (atom == "controller" || atom == "channel" || atom == "live_view"))
    return "phoenix";
  return {};
}

}  // namespace

std::vector<RoleHit> ruby_roles(std::string_view src) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0;;) {
    size_t nl = src.find('\n', pos);
    lines.push_back(src.substr(pos, nl == std::string_view::npos ? src.npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  std::vector<RoleHit> out;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view t = text::trim_start(lines[n]);
    if (!t.starts_with("class ")) continue;
    std::string_view rest = text::trim_start(t.substr(6));
    std::string_view path = run(rest, class_path_byte);
    size_t cut = path.rfind("::");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 2);
    // Also drops "class << self", where the path is empty because '<' is no path byte.
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') continue;
    std::string_view after = text::trim_start(rest.substr(path.size()));
    if (after.starts_with("<")) {
      std::string_view super = run(text::trim_start(after.substr(1)), class_path_byte);
      while (super.starts_with("::")) super.remove_prefix(2);
      if (super == "ApplicationController" || super == "ActionController::Base" ||
          super == "ActionController::API" ||
          (name.ends_with("Controller") && super.ends_with("Controller")))
        out.push_back({std::string(name), "rails_controller"});
    }
    // Checked apart from the superclass, so one class can yield both a controller hit and a
    // service hit.
    if (!name.ends_with("Service")) continue;
    size_t indent = ruby_indentation(lines[n]);
    for (size_t b = n + 1; b < lines.size(); ++b) {
      std::string_view bt = text::trim_start(lines[b]);
      // Blank lines are passed over before the indentation test, since their small indentation
      // would end the body early.
      if (bt.empty()) continue;
      // The body lasts while lines are indented deeper than the class line, so an "end" in the
      // class's own column closes it.
      if (ruby_indentation(lines[b]) <= indent) break;
      if (bt.starts_with("def ") && calls_method(text::trim_start(bt.substr(4)))) {
        out.push_back({std::string(name), "service_object"});
        break;
      }
    }
  }
  return out;
}

// Takes the position of the opening quote and returns the one just past the closing quote, or the
// text's size when unclosed. The sigil branch of the masker calls it too.
size_t skip_elixir_string(std::string_view s, size_t pos) {
  char q = s[pos];
  size_t i;
  // Three equal quotes open a heredoc, which only three more can close. An empty string has two,
  // so it takes the plain path and ends at pos + 2.
  bool heredoc = pos + 2 < s.size() && s[pos + 1] == q && s[pos + 2] == q;
  i = heredoc ? pos + 3 : pos + 1;
  while (i < s.size()) {
    // Interpolated code is jumped over whole, because a quote inside it does not close the outer
    // string.
    if (s[i] == '#' && i + 1 < s.size() && s[i + 1] == '{') {
      i = skip_braced(s, i + 1);
      continue;
    }
    if (s[i] == '\\') { i += 2; continue; }
    if (heredoc) {
      if (s[i] == q && i + 2 < s.size() && s[i + 1] == q && s[i + 2] == q) return i + 3;
    } else if (s[i] == q) {
      return i + 1;
    }
    ++i;
  }
  return s.size();
}

// Blanks strings, comments, character literals and sigils with spaces, so that words like "do" and
// "end" inside them cannot disturb the depth count in elixir_roles. Length and newlines are kept,
// so offsets still fit the source.
std::string mask_elixir_source(std::string_view s) {
  std::string out(s);
  size_t i = 0;
  // Moves the scan as well: i jumps to the end of the blanked range, clamped to the text because
  // an escape at the very end can overshoot it.
  auto blank = [&](size_t from, size_t to) {
    to = std::min(to, s.size());
    for (size_t k = from; k < to; ++k)
      if (out[k] != '\n') out[k] = ' ';
    i = to;
  };
  while (i < s.size()) {
    char c = s[i];
    // A '?' after a letter, digit or underscore belongs to a name such as "empty?"; elsewhere it
    // starts a character literal.
    bool after_alnum = i > 0 && (is_ascii_letter(s[i - 1]) || is_ascii_digit(s[i - 1]));
    if (c == '"' || c == '\'') {
      blank(i, skip_elixir_string(s, i));
    } else if (c == '#') {
      size_t e = s.find('\n', i);
      blank(i, e == std::string_view::npos ? s.size() : e);
    } else if (c == '?' && !after_alnum && !(i > 0 && s[i - 1] == '_')) {
      if (i + 1 >= s.size()) { ++i; continue; }
      // Covers the '?', an optional backslash and one whole UTF-8 character, so the quote in ?" or
      // ?\" does not open a string.
      size_t j = i + 1;
      if (s[j] == '\\') ++j;
      if (j < s.size()) {
        ++j;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
      }
      blank(i, j);
    } else if (c == '~') {
      size_t j = i + 1;
      while (j < s.size() && is_ascii_letter(s[j])) ++j;
      // No letter follows the tilde, as in "~>", so this is an operator and stays.
      if (j == i + 1) { ++i; continue; }
      if (j >= s.size()) { blank(i, i + 1); continue; }
      char d = s[j];
      if (d == '"' || d == '\'') {
        blank(i, skip_elixir_string(s, j));
        continue;
      }
      // The two lists pair by index: '<' is at 3 in the first and '>' at 3 in the second.
      std::string_view opens = "(/|<[{", closes = ")/|>]}";
      size_t k = opens.find(d);
      if (k == std::string_view::npos) { blank(i, i + 1); continue; }
      size_t e = j + 1;
      while (e < s.size() && s[e] != closes[k]) e += s[e] == '\\' ? 2 : 1;
      blank(i, e < s.size() ? e + 1 : s.size());
    } else {
      ++i;
    }
  }
  return out;
}

std::pair<std::string, size_t> elixir_module_name(std::string_view s, size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  size_t e = pos;
  while (e < s.size() && alias_byte(s[e])) ++e;
  std::string_view name = s.substr(pos, e - pos);
  // An empty name tells the caller that no alias stands here, as in "defmodule unquote(name)".
  if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_')) return {"", e};
  while (name.ends_with('.')) name.remove_suffix(1);
  return {std::string(name), e};
}

// Tracks block depth word by word. For "defmodule A do" A is stored with depth 1; a "def f do"
// inside raises depth to 2, and the "end" that brings it to 0 pops A.
std::vector<RoleHit> elixir_roles(std::string_view src) {
  std::string masked = mask_elixir_source(src);
  std::string_view m = masked;
  struct Entry {
    std::string name;
    uint64_t depth;
  };
  std::vector<Entry> stack;
  // Holds a module's name between its "defmodule" and the "do" that opens the body.
  std::optional<std::string> pending;
  uint64_t depth = 0;
  std::vector<RoleHit> out;
  size_t i = 0;
  while (i < m.size()) {
    if (!word_start(m[i])) { ++i; continue; }
    size_t e = i;
    while (e < m.size() && ruby_word_byte(m[e])) ++e;
    std::string_view w = m.substr(i, e - i);
    char before = i > 0 ? m[i - 1] : '\0';
    i = e;
    // After one of these bytes the word is a capture, a call on a module, an atom or an attribute,
    // not a keyword.
    if (before == '&' || before == '.' || before == ':' || before == '@') continue;
    bool keyword_form = e < m.size() && m[e] == ':' && !(e + 1 < m.size() && m[e + 1] == ':');
    if (w == "defmodule") {
      auto [name, end] = elixir_module_name(m, e);
      pending = name.empty() ? std::nullopt : std::optional<std::string>(name);
    } else if (w == "do") {
      // "do: expr" has no matching "end", so depth stays as it is, and the waiting name is dropped
      // lest the next block take it.
      if (keyword_form) {
        pending.reset();
        continue;
      }
      ++depth;
      if (pending) stack.push_back({std::move(*pending), depth});
      pending.reset();
    } else if (w == "fn" && !keyword_form) {
      ++depth;
    } else if (w == "end" && !keyword_form) {
      // Depth is unsigned; the test keeps a surplus "end" from wrapping it round.
      if (depth > 0) --depth;
      while (!stack.empty() && stack.back().depth > depth) stack.pop_back();
    } else if (w == "use" && !stack.empty() && stack.back().depth == depth) {
      // Reached only directly in a module body, so a "use" inside a function or a quote block
      // gives the module no role.
      auto [used, end] = elixir_module_name(m, e);
      size_t k = end;
      while (k < m.size() && (m[k] == ' ' || m[k] == '\t')) ++k;
      std::string_view atom;
      if (k < m.size() && m[k] == ',') {
        ++k;
        while (k < m.size() && (m[k] == ' ' || m[k] == '\t')) ++k;
      }
      if (k < m.size() && m[k] == ':') {
        size_t a = k + 1;
        while (a < m.size() && (is_ascii_letter(m[a]) || is_ascii_digit(m[a]) || m[a] == '_')) ++a;
        atom = m.substr(k + 1, a - k - 1);
      }
      std::string_view role = elixir_role(used, atom);
      if (!role.empty()) out.push_back({stack.back().name, role});
    }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::services
