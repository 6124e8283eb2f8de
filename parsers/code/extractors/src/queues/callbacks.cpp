// Consumer callbacks: where a consume call passes its handler, and which function a handler
// text names (a bare name, a member, a method of this/self, or the one call of a lambda, arrow
// function or function literal body).
#include <algorithm>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {


constexpr std::string_view KEYWORDS[] = {
    "nil",   "new",   "this",  "self",   "null",   "None",     "true",     "True",      "func",
    "super", "false", "False", "async",  "await",  "return",   "lambda",   "function",  "undefined"};

bool is_keyword(std::string_view s) {
  return std::find(std::begin(KEYWORDS), std::end(KEYWORDS), s) != std::end(KEYWORDS);
}

bool is_name_text(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), is_name);
}

// `s` starts with `word` followed by the end or a non-name byte.
bool starts_word(std::string_view s, std::string_view word) {
  return s.starts_with(word) && (s.size() == word.size() || !is_name(s[word.size()]));
}

// After an opening bracket at s[open], the index just past its matching close, or npos.
size_t past_close(std::string_view s, size_t open) {
  std::string_view rest = s.substr(open + 1);
  size_t c = find_matching_close(rest);
  if (c >= rest.size() || !(rest[c] == ')' || rest[c] == ']' || rest[c] == '}')) return npos;
  return open + 1 + c + 1;
}

std::optional<std::string_view> expression_callee(std::string_view body) {
  body = trim_blanks(body);
  for (std::string_view kw : {"return", "await"})
    if (starts_word(body, kw)) body = trim_blanks(body.substr(kw.size()));
  size_t i = 0;
  while (i < body.size() && (is_name(body[i]) || body[i] == '.')) ++i;
  if (i == 0 || i >= body.size() || body[i] != '(') return std::nullopt;
  size_t end = past_close(body, i);
  if (end == npos) return std::nullopt;
  std::string_view rest = trim_blanks(body.substr(end));
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c == ';'; }))
    return std::nullopt;
  return body.substr(0, i);
}

std::optional<std::string_view> block_body_callee(std::string_view body) {
  body = trim_blanks(body);
  if (body.empty() || body[0] != '{') return std::nullopt;
  size_t end = past_close(body, 0);
  if (end == npos || !trim_blanks(body.substr(end)).empty()) return std::nullopt;
  return expression_callee(body.substr(1, end - 2));
}

std::optional<std::string_view> match_named_arg(std::string_view arg, std::string_view key) {
  std::string_view a = trim_blanks(arg);
  char quote = 0;
  if (!a.empty() && is_quote(a[0])) {
    quote = a[0];
    a.remove_prefix(1);
  }
  if (a.size() < key.size() || !vesk::text::iequals(a.substr(0, key.size()), key)) return std::nullopt;
  a.remove_prefix(key.size());
  if (quote) {
    if (a.empty() || a[0] != quote) return std::nullopt;
    a.remove_prefix(1);
  } else if (a.empty() || is_name(a[0])) {
    return std::nullopt;
  }
  while (!a.empty() && is_blank(a[0])) a.remove_prefix(1);
  if (a.size() >= 1 && a[0] == '=' && !(a.size() > 1 && (a[1] == '=' || a[1] == '>')))
    return trim_blanks(a.substr(1));
  if (a.size() >= 1 && a[0] == ':' && !(a.size() > 1 && a[1] == ':'))
    return trim_blanks(a.substr(1));
  return std::nullopt;
}

std::optional<std::string_view> keyed_arg_value(std::string_view args,
                                                std::span<const std::string_view> keys) {
  auto parts = split_call_args(args);
  for (auto key : keys)
    for (auto part : parts) {
      if (auto v = match_named_arg(part, key)) return v;
      std::string_view t = trim_blanks(part);
      if (t.empty() || t[0] != '{') continue;
      size_t end = past_close(t, 0);
      if (end == npos) continue;
      for (auto inner : split_call_args(t.substr(1, end - 2)))
        if (auto v = match_named_arg(inner, key)) return v;
    }
  return std::nullopt;
}

std::optional<Handler> handler_from(std::string_view arg, uint32_t line) {
  auto r = callback_ref(arg);
  if (!r) return std::nullopt;
  return Handler{r->first, line, r->second};
}

}  // namespace

std::vector<std::string_view> split_call_args(std::string_view args) {
  auto pieces = split_top_level_commas(args);
  std::vector<std::string_view> out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view p = pieces[i];
    size_t eq = p.find('=');
    std::string_view value = trim_blanks(eq == npos ? p : p.substr(eq + 1));
    size_t last = i;
    if (starts_word(value, "lambda") && value.substr(6).find(':') == npos) {
      while (last + 1 < pieces.size() && pieces[last].find(':') == npos) ++last;
      if (pieces[last].find(':') == npos) last = i;  // never closed: keep the piece alone
    }
    const char* b = pieces[i].data();
    const char* e = pieces[last].data() + pieces[last].size();
    out.emplace_back(b, static_cast<size_t>(e - b));
    i = last;
  }
  return out;
}

std::optional<CallbackRef> callback_name(std::string_view t) {
  t = trim_blanks(t);
  if (size_t b = t.rfind(".bind("); b != npos) {
    std::string_view rest = t.substr(b + 6);
    size_t c = find_matching_close(rest);
    if (c < rest.size() && rest[c] == ')' && b + 6 + c == t.size() - 1)
      t = trim_blanks(t.substr(0, b));
  }
  size_t dot = t.find('.');
  if (dot == npos) {
    if (!is_name_text(t) || is_keyword(t)) return std::nullopt;
    return BareName{std::string(t)};
  }
  std::string_view recv = t.substr(0, dot), member = t.substr(dot + 1);
  if (member.find('.') != npos || !is_name_text(recv) || !is_name_text(member)) return std::nullopt;
  if (is_keyword(member)) return std::nullopt;
  if (recv == "this" || recv == "self") return SelfMember{std::string(member)};
  if (is_keyword(recv)) return std::nullopt;
  return Member{std::string(recv), std::string(member)};
}

std::optional<std::pair<CallbackRef, bool>> callback_ref(std::string_view arg) {
  if (auto n = callback_name(arg)) return std::pair{*n, false};
  std::string_view t = trim_blanks(arg);
  std::optional<std::string_view> callee;
  if (starts_word(t, "lambda")) {
    size_t colon = t.find(':');
    if (colon != npos) callee = expression_callee(t.substr(colon + 1));
  } else {
    if (starts_word(t, "async")) t = trim_blanks(t.substr(5));
    if (starts_word(t, "function")) {
      size_t i = 8;
      while (i < t.size() && (t[i] == '*' || is_blank(t[i]))) ++i;
      while (i < t.size() && is_name(t[i])) ++i;
      while (i < t.size() && is_blank(t[i])) ++i;
      if (i < t.size() && t[i] == '(') {
        size_t end = past_close(t, i);
        if (end != npos) callee = block_body_callee(t.substr(end));
      }
    } else if (t.starts_with("func") && t.size() > 4 && !is_name(t[4])) {
      size_t i = 4;
      while (i < t.size() && is_blank(t[i])) ++i;
      if (i < t.size() && t[i] == '(') {
        size_t end = past_close(t, i);
        if (end != npos) callee = block_body_callee(t.substr(end));
      }
    } else {
      size_t i = 0;
      if (!t.empty() && t[0] == '(') {
        i = past_close(t, 0);
      } else {
        while (i < t.size() && is_name(t[i])) ++i;
        if (i == 0) i = npos;
      }
      if (i != npos) {
        while (i < t.size() && is_blank(t[i])) ++i;
        if (t.substr(i).starts_with("=>")) {
          std::string_view body = trim_blanks(t.substr(i + 2));
          callee = !body.empty() && body[0] == '{' ? block_body_callee(body)
                                                   : expression_callee(body);
        }
      }
    }
  }
  if (!callee) return std::nullopt;
  if (auto n = callback_name(*callee)) return std::pair{*n, true};
  return std::nullopt;
}

std::vector<Handler> consume_callbacks(std::string_view text, size_t offset,
                                       std::string_view needle, const HandlerArg& arg,
                                       LineIndex& lines) {
  std::vector<Handler> out;
  size_t pos = offset + needle.size();
  uint32_t line = line_of_offset(lines, offset);
  using K = HandlerArg::Kind;
  if (arg.kind != K::Keywords) {
    auto args = call_args(text, pos, needle);
    if (!args) return out;
    if (arg.kind == K::KeywordOrPositional)
      if (auto v = keyed_arg_value(*args, arg.keys)) {
        if (auto h = handler_from(*v, line)) out.push_back(*h);
        return out;
      }
    auto parts = split_call_args(*args);
    if (arg.index < parts.size())
      if (auto h = handler_from(parts[arg.index], line)) out.push_back(*h);
    return out;
  }
  size_t dot = needle.find('.');
  if (dot == npos || offset + dot > text.size()) return out;
  size_t end = offset + dot, b = end;
  while (b > 0 && (is_name(text[b - 1]) || text[b - 1] == '.')) --b;
  if (b == end) return out;
  std::string run = std::string(text.substr(b, end - b)) + ".run(";
  int seen = 0;
  for (size_t at = text.find(run); at != npos && seen < 32; at = text.find(run, at + 1)) {
    ++seen;
    if (at > 0 && (is_name(text[at - 1]) || text[at - 1] == '.')) continue;
    auto args = call_args(text, at + run.size(), "run(");
    if (!args) continue;
    uint32_t l = line_of_offset(lines, at);
    for (auto key : arg.keys) {
      std::string_view one[] = {key};
      if (auto v = keyed_arg_value(*args, one))
        if (auto h = handler_from(*v, l)) out.push_back(*h);
    }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::queues
