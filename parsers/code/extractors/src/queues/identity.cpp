// Queue call identity: the hits of one rule row and, per hit, the topic its identity variant
// reads out of the call text (or the identifier expression kept for constant folding).
#include <algorithm>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {

using T = IdentityTag;

// Finds where one rule's needle occurs in a file and reads the topic named at that call.
// scan_rule_hits drives it: it skips offsets the code guard refuses, then picks a reader by
// identity tag. Argument-based readers first cut the list out with call_args, look for a literal,
// and otherwise may keep the source text of a simple expression. Names go through
// normalize_topic_name, which shortens ARNs, URLs and project paths and can refuse a name. The
// views passed between these helpers point into the caller's text, so it must outlive them.
constexpr bool is_path_char(char c) { return is_word(c) || c == '$' || c == '.' || c == ':'; }
// Wider than is_path_char, so that a?.b, a!.b and a->b each stay one expression. Brackets are left
// out and end it.
constexpr bool is_expr_char(char c) {
  return is_word(c) || c == '!' || c == '$' || c == '-' || c == '.' || c == ':' || c == '>' ||
         c == '?';
}
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The last non-empty segment of `s` split at '.' and ':'.
std::string_view last_segment(std::string_view s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ':')) s.remove_suffix(1);
  // Trailing separators are gone by now, so `Jobs::Mailer.` gives `Mailer`. A string of separators
  // alone has become empty and is returned that way.
  size_t cut = s.find_last_of(".:");
  return cut == npos ? s : s.substr(cut + 1);
}

// Splits at '.' and ':' and drops empty pieces, so `A::B` gives A and B. The loop runs one step
// past the end to close the last piece.
std::vector<std::string_view> segments(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '.' || s[i] == ':') {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Tests for a set of characters, not the sequence: a single `$`, `{` or `}` is enough.
bool has_unsafe(std::string_view s) { return s.find_first_of("${}") != npos; }

// Closing brackets and quotes go from both ends, so `'orders')` becomes `orders`. Opening brackets
// stay.
std::string_view trim_topic_chars(std::string_view s) {
  auto strip = [](char c) {
    return c == '"' || c == '\'' || c == '`' || c == ')' || c == ',' || c == ']' || c == '}';
  };
  while (!s.empty() && strip(s.front())) s.remove_prefix(1);
  while (!s.empty() && strip(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> arg_at(std::string_view args, size_t i) {
  auto parts = split_top_level_commas(args);
  if (i >= parts.size()) return std::nullopt;
  return parts[i];
}

// Starts at the first quote anywhere in the argument, so `["orders"]` and `name = "orders"` both
// give `orders`. The prefix and `:symbol` forms of literal_at are therefore not reached from here.
std::optional<QueueTopic> literal_arg(std::string_view args, size_t i) {
  auto a = arg_at(args, i);
  if (!a) return std::nullopt;
  size_t q = a->find_first_of("\"'`");
  if (q == npos) return std::nullopt;
  return literal_at(*a, q);
}

// True for two identical quotes with nothing between them. ArgIndexOr uses it to switch to its
// second position.
bool arg_is_empty_literal(std::string_view args, size_t i) {
  auto a = arg_at(args, i);
  if (!a) return false;
  auto t = trim_blanks(*a);
  return t.size() == 2 && is_quote(t[0]) && t[0] == t[1];
}

// The expression at the start of `s` (identifier_arg's shape); its length, or 0.
size_t expression_length(std::string_view s) {
  if (s.empty()) return 0;
  char c = s[0];
  // Numbers, quoted strings and bracketed values give 0, which callers read as no expression.
  if (!(is_alpha(c) || c == '$' || c == '@' || c == '_')) return 0;
  size_t i = 1;
  while (i < s.size()) {
    // An empty call closes the expression: `getTopic()` has length 10. For `getTopic(x)` the scan
    // stops at 8 of 11 characters, and identifier_arg refuses it because the lengths differ.
    if (s[i] == '(' && i + 1 < s.size() && s[i + 1] == ')') {
      i += 2;
      break;
    }
    if (!is_expr_char(s[i])) break;
    ++i;
  }
  // An expression over 128 characters counts as none instead of being cut short.
  return i <= 128 ? i : 0;
}

// Finds the separator of a key occurrence ending at `end` (past an optional quote); returns
// the offset after it, or npos.
size_t key_separator(std::string_view t, size_t key_start, size_t end) {
  size_t i = end;
  while (i < t.size() && is_blank(t[i])) ++i;
  // The two-character separators are tested first. Otherwise `:=` would match as ':' and leave '='
  // at the front of the value.
  if (i + 1 < t.size() && ((t[i] == ':' && t[i + 1] == '=') || (t[i] == '=' && t[i + 1] == '>')))
    return i + 2;
  if (i < t.size() && (t[i] == ':' || t[i] == '=')) return i + 1;
  // Accepts builder calls such as `.queueUrl(...)`. The dot is required, so a plain call
  // `queue(...)` is not taken for a key.
  if (i < t.size() && t[i] == '(' && key_start > 0 && t[key_start - 1] == '.') return i + 1;
  return npos;
}

// Calls `f(key_start, key_end_past_quote)` for every bounded occurrence of each key, keys in
// list order; stops when `f` returns true.
template <class F>
bool for_each_key(std::string_view text, std::span<const std::string_view> keys, F&& f) {
  // Lowering works byte by byte and keeps the length, so offsets found in the copy are valid in
  // the original text.
  std::string lower(text);
  for (auto& c : lower) c = vesk::text::ascii_lower(c);
  // Key order outranks text order: a later key is tried only after the occurrences of the earlier
  // ones have been turned down by `f`.
  for (auto key : keys) {
    std::string k(key);
    for (auto& c : k) c = vesk::text::ascii_lower(c);
    for (size_t at = lower.find(k); at != npos; at = lower.find(k, at + 1)) {
      size_t end = at + k.size();
      // Both neighbours must be non-word characters, so the key `topic` does not match inside
      // `topics` or `mytopic`.
      if (at > 0 && is_word(lower[at - 1])) continue;
      if (end < lower.size() && is_word(lower[end])) continue;
      // For a quoted key such as `"topic": x`, this steps over the closing quote so that
      // key_separator meets the colon.
      if (end < text.size() && is_quote(text[end])) ++end;
      if (f(at, end)) return true;
    }
  }
  return false;
}

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// The innermost unclosed bracket before `pos`, quote-aware; 0 when none.
char innermost_open(std::string_view s, size_t pos) {
  // Closers pop whatever is on top without comparing kinds, and a closer with nothing open is
  // ignored.
  std::string stack;
  for (size_t i = 0; i < pos && i < s.size(); ++i) {
    char c = s[i];
    if (is_quote(c)) {
      char q = c;
      for (++i; i < pos && s[i] != q; ++i)
        if (s[i] == '\\') ++i;
      // The loop's own increment then steps over the closing quote, so it does not open a new
      // string.
      continue;
    }
    if (c == '(' || c == '[' || c == '{') stack.push_back(c);
    else if ((c == ')' || c == ']' || c == '}') && !stack.empty()) stack.pop_back();
  }
  return stack.empty() ? 0 : stack.back();
}

// Reads a run of path characters and keeps its last segment: `Acme.Orders.Worker do` gives
// `Worker`.
std::optional<QueueTopic> leading_identifier(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  size_t j = i;
  while (j < s.size() && is_path_char(s[j])) ++j;
  auto seg = last_segment(s.substr(i, j - i));
  if (seg.empty()) return std::nullopt;
  return identifier_topic(seg);
}

// Names the function a lambda body calls first. `{ return mailer.send(order); }` loses its brace
// and `return`, the run is `mailer.send`, and the result is `send`.
std::optional<QueueTopic> lambda_callee(std::string_view body) {
  body = trim_blanks(body);
  if (!body.empty() && body[0] == '{') body = trim_blanks(body.substr(1));
  // Each word is removed at most once and in this order, which is what lets `return await f()`
  // through.
  for (std::string_view kw : {"return", "await"})
    if (body.starts_with(kw) && body.size() > kw.size() && is_blank(body[kw.size()]))
      body = trim_blanks(body.substr(kw.size()));
  size_t i = 0;
  while (i < body.size() && (is_word(body[i]) || body[i] == '$' || body[i] == '.')) ++i;
  std::string_view run = body.substr(0, i);
  size_t k = skip_blanks(body, i);
  // The run must be followed by '(', so a method reference or a plain value gives no name.
  if (run.empty() || k >= body.size() || body[k] != '(') return std::nullopt;
  auto seg = last_segment(run);
  if (seg.empty()) return std::nullopt;
  return identifier_topic(seg);
}

// The rest of the hit's line, standing in for a missing argument list.
std::string_view rest_of_line(std::string_view text, size_t pos) {
  if (pos > text.size()) return {};
  size_t nl = text.find('\n', pos);
  return text.substr(pos, nl == npos ? npos : nl - pos);
}

// Walks upwards from the hit, at most 200 lines, and returns the nearest type or module name it
// can read. The first step sees just the part of the hit's line that lies before the offset.
std::optional<QueueTopic> enclosing_symbol(std::string_view text, size_t offset) {
  size_t end = std::min<size_t>(offset, text.size());
  for (int n = 0; n < 200; ++n) {
    size_t start = end == 0 ? 0 : text.rfind('\n', end - 1);
    // No newline to the left means the line starts at 0; otherwise it starts just after that
    // newline.
    start = start == npos ? 0 : (end == 0 ? 0 : start + 1);
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (std::string_view kw : {"defmodule ", "class ", "module ", "struct "}) {
      size_t at = line.find(kw);
      while (at != npos && at > 0 && is_word(line[at - 1])) at = line.find(kw, at + 1);
      // This keyword is not on the line, so the next one is tried. A keyword found without a
      // usable name leaves the line instead and the walk goes on above it.
      if (at == npos) continue;
      if (auto t = leading_identifier(line.substr(at + kw.size()))) return t;
      break;
    }
    if (start == 0) break;
    // Puts `end` on the newline before this line, so the next slice is the previous line without
    // its terminator.
    end = start - 1;
  }
  return std::nullopt;
}

// Walks left from the needle's start. For `tasks.email.send_welcome.delay(` the run is
// `tasks.email.send_welcome` and the topic `send_welcome`. A character such as ')' ends the run,
// so `f().delay(` gives nothing.
std::optional<QueueTopic> receiver_topic(std::string_view text, size_t offset) {
  size_t b = offset;
  while (b > 0 && is_path_char(text[b - 1])) --b;
  auto seg = last_segment(text.substr(b, offset - b));
  if (seg.empty()) return std::nullopt;
  return identifier_topic(seg);
}

// Takes the name from a constructor-like first argument. `MyApp.Mailer.new(x)` is read from the
// right: `new` is refused by identifier_topic, so `Mailer` is returned.
std::optional<QueueTopic> arg_receiver(std::string_view args) {
  auto first = split_top_level_commas(args).front();
  size_t paren = first.find('(');
  if (paren == npos) return std::nullopt;
  auto segs = segments(trim_blanks(first.substr(0, paren)));
  for (auto it = segs.rbegin(); it != segs.rend(); ++it)
    if (auto t = identifier_topic(*it)) return t;
  return std::nullopt;
}

// Accepts three shapes: an arrow lambda among the arguments, a braced block that is itself the
// argument region, and a block following the closing parenthesis, as in `enqueue(id) { svc.run()
// }`. The last one gives `run`.
std::optional<QueueTopic> lambda_identity(std::string_view text, size_t pos,
                                          std::string_view needle) {
  auto args = call_args(text, pos, needle);
  if (!args) return std::nullopt;
  if (auto arrow = find_top_level_arrow(*args)) return lambda_callee(args->substr(*arrow + 2));
  bool braced = !needle.empty() && needle.back() == '{';
  if (!braced) {
    // Works because call_args returns a view into `text`, so the pointer difference is an offset.
    // A copied argument string would break this.
    size_t open = static_cast<size_t>(args->data() - text.data());
    braced = open > 0 && text[open - 1] == '{';
  }
  if (braced) return lambda_callee(*args);
  size_t after = static_cast<size_t>(args->data() - text.data()) + args->size();
  if (after >= text.size() || text[after] != ')') return std::nullopt;
  size_t k = after + 1;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
  if (k >= text.size() || text[k] != '{') return std::nullopt;
  std::string_view rest = text.substr(k + 1);
  // Limits the arrow search to this block, so an arrow later in the file is not picked up.
  std::string_view block = rest.substr(0, find_matching_close(rest));
  if (auto arrow = find_top_level_arrow(block)) return lambda_callee(block.substr(*arrow + 2));
  return lambda_callee(block);
}

}  // namespace

// Indexed by the enum value, so the names must stay in the order of TopicForm.
std::string_view topic_form_name(TopicForm f) {
  constexpr std::string_view names[] = {"literal", "arn", "url", "path"};
  return names[static_cast<size_t>(f)];
}

// The prefix is 11 characters long, so the bare prefix with no name after it counts as unresolved
// too.
bool is_unresolved_topic(std::string_view t) { return t.size() > 10 && t.starts_with("unresolved:"); }

std::optional<QueueTopic> normalize_topic_name(std::string_view raw) {
  // Blanks go first so that quotes and brackets are at the ends, and again afterwards because
  // stripping those can expose inner blanks.
  std::string_view s = vesk::text::trim(trim_topic_chars(vesk::text::trim(raw)));
  QueueTopic out;
  auto finish = [&](std::string_view name, TopicForm form) -> std::optional<QueueTopic> {
    // The shared limit for all four forms: 1 to 128 bytes on a single line.
    if (name.empty() || name.size() > 128 || name.find_first_of("\r\n") != npos)
      return std::nullopt;
    return QueueTopic{std::string(name), form};
  };
  if (s.starts_with("arn:")) {
    // Fields are colons plus one. `arn:aws:sqs:eu-west-1:1:jobs` has five colons, so six fields,
    // and gives `jobs`. A shorter `arn:` string falls through and is kept whole as a literal.
    size_t fields = std::count(s.begin(), s.end(), ':') + 1;
    if (fields >= 6) {
      auto last = vesk::text::trim(s.substr(s.rfind(':') + 1));
      // Just the last field is checked, so an interpolated region or account does not cost the
      // topic its name.
      if (has_unsafe(last)) return std::nullopt;
      return finish(last, TopicForm::Arn);
    }
  }
  if (s.starts_with("https://") || s.starts_with("http://")) {
    std::string_view rest = s.substr(s.find("://") + 3);
    // The query and fragment are cut before splitting. After the scheme, `host/1/jobs?x=1` gives
    // the segments host, 1 and jobs, so the topic is `jobs`.
    rest = rest.substr(0, rest.find_first_of("#?"));
    std::vector<std::string_view> segs;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i)
      if (i == rest.size() || rest[i] == '/') {
        if (i > start) segs.push_back(rest.substr(start, i - start));
        start = i + 1;
      }
    // The first segment is the host, so at least one path segment must follow it.
    if (segs.size() < 2) return std::nullopt;
    auto last = vesk::text::trim(segs.back());
    if (has_unsafe(last)) return std::nullopt;
    return finish(last, TopicForm::Url);
  }
  if (s.starts_with("projects/")) {
    std::string_view rest = s.substr(9);
    size_t a = rest.find('/');
    size_t b = a == npos ? npos : rest.find('/', a + 1);
    // Requires exactly three parts after the prefix. For `projects/p/topics/orders` the rest is
    // `p/topics/orders`, with a at 1 and b at 8, so the middle is `topics` and the name `orders`.
    if (a != npos && b != npos && rest.find('/', b + 1) == npos) {
      auto mid = rest.substr(a + 1, b - a - 1);
      if (mid == "topics" || mid == "subscriptions") {
        auto last = vesk::text::trim(rest.substr(b + 1));
        if (has_unsafe(last)) return std::nullopt;
        return finish(last, TopicForm::Path);
      }
    }
  }
  // Unlike the other forms, a plain name is not refused for containing `${`. scan_rule_hits drops
  // such names later.
  return finish(s, TopicForm::Literal);
}

std::optional<QueueTopic> identifier_topic(std::string_view s) {
  std::string lower(s);
  for (auto& c : lower) c = vesk::text::ascii_lower(c);
  // Compared with the lowered copy, so `New` and `Self` are refused as well. arg_receiver and
  // enclosing_symbol rely on a refusal to go on searching.
  for (std::string_view kw : {"do", "new", "end", "let", "var", "self", "this", "await", "yield",
                              "async", "const", "return"})
    if (lower == kw) return std::nullopt;
  if (s.empty() || !(is_alpha(s[0]) || s[0] == '_' || s[0] == '$')) return std::nullopt;
  return normalize_topic_name(s);
}

// `pos` is the offset just past the needle. The result is the text between the brackets, without
// the brackets themselves.
std::optional<std::string_view> call_args(std::string_view text, size_t pos,
                                          std::string_view needle) {
  if (pos > text.size() || needle.empty()) return std::nullopt;
  char last = needle.back();
  // The needle already contains the opening bracket, so the arguments begin right at `pos`.
  if (last == '(' || last == '[' || last == '{') {
    std::string_view rest = text.substr(pos);
    return rest.substr(0, find_matching_close(rest));
  }
  size_t i = skip_blanks(text, pos);
  // Skips explicit type arguments, as in `.SubscribeAsync<Order>("orders")`, for needles that
  // contain a dot. The nesting count handles lists like `<Map<K, V>>`.
  if (i < text.size() && text[i] == '<' && needle.find('.') != npos) {
    int depth = 0;
    size_t limit = std::min(text.size(), i + kRegionLimit);
    size_t k = i;
    bool closed = false;
    while (k < limit) {
      char c = text[k];
      if (is_quote(c)) {
        for (++k; k < limit && text[k] != c; ++k)
          if (text[k] == '\\') ++k;
        ++k;
        continue;
      }
      // These characters end the attempt: the '<' is then treated as something other than a type
      // list, such as a comparison.
      if (c == '\n' || c == '\r' || c == '(' || c == ')' || c == ';' || c == '=' || c == '{' ||
          c == '}')
        return std::nullopt;
      if (c == '<') ++depth;
      else if (c == '>' && --depth == 0) {
        closed = true;
        ++k;
        break;
      }
      ++k;
    }
    if (!closed) return std::nullopt;
    i = skip_blanks(text, k);
  }
  if (i >= text.size() || !(text[i] == '(' || text[i] == '[' || text[i] == '{'))
    return std::nullopt;
  std::string_view rest = text.substr(i + 1);
  return rest.substr(0, find_matching_close(rest));
}

std::optional<QueueTopic> literal_at(std::string_view s, size_t p) {
  if (p >= s.size()) return std::nullopt;
  constexpr std::string_view prefixes = "$@BFRUbfru";
  // Steps over one string prefix letter, as in `f"orders"` or `@"orders"`. The next character must
  // be a quote, so an ordinary word starting with f is left alone.
  if (prefixes.find(s[p]) != npos && p + 1 < s.size() && (s[p + 1] == '"' || s[p + 1] == '\''))
    ++p;
  char c = s[p];
  if (is_quote(c)) {
    size_t i = p + 1;
    while (i < s.size() && s[i] != c) i += s[i] == '\\' ? 2 : 1;
    // Reached when the closing quote is missing, and also when a final backslash moved `i` past
    // the end.
    if (i >= s.size()) return std::nullopt;
    return normalize_topic_name(s.substr(p + 1, i - p - 1));
  }
  // Reads a symbol: `:orders` gives `orders`. A colon with no name character after it gives
  // nothing.
  if (c == ':') {
    size_t i = p + 1;
    while (i < s.size() && (is_word(s[i]) || s[i] == '-' || s[i] == '.')) ++i;
    if (i == p + 1) return std::nullopt;
    return normalize_topic_name(s.substr(p + 1, i - p - 1));
  }
  return std::nullopt;
}

std::optional<QueueTopic> keyed_literal(std::string_view text,
                                        std::span<const std::string_view> keys) {
  std::optional<QueueTopic> out;
  for_each_key(text, keys, [&](size_t at, size_t end) {
    size_t sep = key_separator(text, at, end);
    if (sep == npos) return false;
    size_t v = skip_blanks(text, sep);
    // The 11 characters of the `aws.String(` wrapper are skipped to reach the literal inside.
    if (text.substr(v).starts_with("aws.String(")) v = skip_blanks(text, v + 11);
    out = literal_at(text, v);
    // Returning false sends for_each_key on to the next occurrence, so a key with a non-literal
    // value does not hide a later one with a literal.
    return out.has_value();
  });
  return out;
}

std::optional<std::string> keyed_expression(std::string_view text,
                                            std::span<const std::string_view> keys) {
  std::optional<std::string> out;
  for_each_key(text, keys, [&](size_t at, size_t end) {
    size_t sep = key_separator(text, at, end);
    if (sep == npos) {
      // A shorthand property of an object literal: `{ topic, ... }`.
      if (at == 0) return false;
      size_t b = at;
      while (b > 0 && is_blank(text[b - 1])) --b;
      size_t a = skip_blanks(text, end);
      bool before = b > 0 && (text[b - 1] == ',' || text[b - 1] == '{');
      bool after = a < text.size() && (text[a] == '}' || text[a] == ',');
      // In `{ topic, messages }` the key has '{' before it, ',' after it and '{' as innermost
      // bracket, so `topic` is kept. In `f(a, topic, b)` the innermost bracket is '(' and it is
      // refused.
      if (before && after && innermost_open(text, at) == '{') {
        out = std::string(text.substr(at, end - at));
        return true;
      }
      return false;
    }
    size_t v = skip_blanks(text, sep);
    bool wrapped = text.substr(v).starts_with("aws.String(");
    if (wrapped) v = skip_blanks(text, v + 11);
    size_t n = expression_length(text.substr(v));
    if (n == 0) return false;
    size_t k = skip_blanks(text, v + n);
    if (wrapped) {
      // Inside the wrapper the expression must reach its closing parenthesis; the end of the text
      // does not count.
      if (k >= text.size() || text[k] != ')') return false;
    } else if (k < text.size() && std::string_view(")],;}").find(text[k]) == npos) {
      // The value must end here. In `topic: prefix + name` the next character is '+', so `prefix`
      // is not passed off as the whole topic.
      return false;
    }
    out = std::string(text.substr(v, n));
    return true;
  });
  return out;
}

std::optional<std::string> identifier_arg(std::string_view args, size_t i) {
  auto a = arg_at(args, i);
  if (!a) return std::nullopt;
  auto t = trim_blanks(*a);
  size_t n = expression_length(t);
  // The expression must fill the whole argument: `a + b` has length 5 but its expression ends
  // after 1.
  if (n == 0 || n != t.size()) return std::nullopt;
  return std::string(t);
}

std::optional<QueueTopic> declared_symbol(std::string_view text, size_t pos,
                                          std::string_view* found_line) {
  // The search starts on the line below the hit, so the annotation's own line is not examined.
  // With no line below there is no symbol.
  size_t nl = text.find('\n', std::min(pos, text.size()));
  if (nl == npos) return std::nullopt;
  size_t start = nl + 1;
  int examined = 0;
  while (start < text.size() && examined < 5) {
    size_t e = text.find('\n', start);
    std::string_view line = text.substr(start, e == npos ? npos : e - start);
    start = e == npos ? text.size() : e + 1;
    // Blank lines do not use up the limit of five examined lines.
    if (trim_blanks(line).empty()) continue;
    ++examined;
    for (std::string_view kw :
         {"def ", "fn ", "func ", "function ", "class ", "void ", "public ", "fun "}) {
      size_t at = line.find(kw);
      while (at != npos && at > 0 && is_word(line[at - 1])) at = line.find(kw, at + 1);
      if (at == npos) continue;
      std::string_view rest = line.substr(at + kw.size());
      std::optional<QueueTopic> name;
      // The name is read backwards from the first parenthesis, which skips a return type: `public
      // Task Run(Job j)` gives `Run`.
      if (size_t paren = rest.find('('); paren != npos) {
        size_t b = paren;
        while (b > 0 && is_path_char(rest[b - 1])) --b;
        auto seg = last_segment(rest.substr(b, paren - b));
        if (!seg.empty()) name = identifier_topic(seg);
      }
      // Without a name before a parenthesis, the word after the keyword is used, so `class
      // Mailer:` gives `Mailer`.
      if (!name) name = leading_identifier(rest);
      if (name) {
        // Written on success alone and as a view into `text`. declared_is_type needs the same line
        // that supplied the name.
        if (found_line) *found_line = line;
        return name;
      }
      break;
    }
  }
  return std::nullopt;
}

bool declared_is_type(std::string_view text, size_t pos) {
  std::string_view line;
  if (!declared_symbol(text, pos, &line)) return false;
  // Cuts the parameters off so that type words inside them do not count. Without a parenthesis the
  // whole line stays.
  line = line.substr(0, line.find('('));
  for (std::string_view kw :
       {"class ", "struct ", "interface ", "record ", "enum ", "object ", "trait "})
    for (size_t at = line.find(kw); at != npos; at = line.find(kw, at + 1))
      if (at == 0 || !is_word(line[at - 1])) return true;
  return false;
}

std::vector<RuleHit> scan_rule_hits(std::string_view text, std::string_view needle,
                                    const CallIdentity& id, CodeGuard& guard) {
  std::vector<RuleHit> hits;
  if (needle.empty()) return hits;
  // Receiver needles such as `perform_in` start with a word character and must match as whole
  // words, so `perform_inline` is passed over. `.delay(` starts with a dot and needs no such
  // check.
  bool bounded = id.tag == T::Receiver && is_word(needle.front());
  // Stops after 32 kept hits; skipped occurrences do not count. Each search resumes behind the
  // previous needle, so matches do not overlap.
  for (size_t at = text.find(needle); at != npos && hits.size() < 32;
       at = text.find(needle, at + needle.size())) {
    size_t pos = at + needle.size();
    if (bounded && ((at > 0 && is_word(text[at - 1])) || (pos < text.size() && is_word(text[pos]))))
      continue;
    // Runs after the word check, so the guard's dropped count leaves out occurrences that were not
    // real matches.
    if (!guard.admits(at)) continue;
    RuleHit hit;
    hit.offset = at;
    std::optional<std::string_view> args;
    auto need_args = [&] {
      if (!args) args = call_args(text, pos, needle);
      return args;
    };
    switch (id.tag) {
      case T::ArgLiteral:
        if (need_args()) {
          hit.topic = literal_arg(*args, 0);
          if (!hit.topic) hit.expression = identifier_arg(*args, 0);
        }
        break;
      case T::ArgIndex:
        if (need_args()) {
          hit.topic = literal_arg(*args, id.i);
          if (!hit.topic) hit.expression = identifier_arg(*args, id.i);
        }
        break;
      case T::ArgIndexOr:
        if (need_args()) {
          // With i = 1 and j = 0, `channel.publish("orders", "", body)` has an empty argument 1,
          // so argument 0 gives `orders`. A non-empty argument 1 is used itself.
          size_t k = arg_is_empty_literal(*args, id.i) ? id.j : id.i;
          hit.topic = literal_arg(*args, k);
          if (!hit.topic) hit.expression = identifier_arg(*args, k);
        }
        break;
      case T::Keyed: {
        // Covers calls without brackets: in `sidekiq_options queue: :mailers` the rest of the line
        // is searched and gives `mailers`.
        std::string_view where = need_args() ? *args : rest_of_line(text, pos);
        hit.topic = keyed_literal(where, id.keys);
        if (!hit.topic) hit.expression = keyed_expression(where, id.keys);
        break;
      }
      case T::KeyedOrArg:
        // Both literal readings come before both expression readings, so a literal first argument
        // wins over a keyed variable.
        if (need_args()) {
          hit.topic = keyed_literal(*args, id.keys);
          if (!hit.topic) hit.topic = literal_arg(*args, 0);
          if (!hit.topic) hit.expression = keyed_expression(*args, id.keys);
          if (!hit.topic && !hit.expression) hit.expression = identifier_arg(*args, 0);
        }
        break;
      case T::Chain: {
        std::string_view extent = text.substr(pos, chain_extent(text, pos));
        hit.topic = keyed_literal(extent, id.keys);
        if (!hit.topic) hit.expression = keyed_expression(extent, id.keys);
        break;
      }
      case T::NoIdentity: break;
      // Passes `at`, the needle's start, because the receiver stands to its left. Readers of
      // arguments use `pos` instead.
      case T::Receiver: hit.topic = receiver_topic(text, at); break;
      case T::ArgReceiver:
        if (need_args()) hit.topic = arg_receiver(*args);
        break;
      case T::DeclaredSymbol: hit.topic = declared_symbol(text, pos); break;
      case T::EnclosingSymbol: hit.topic = enclosing_symbol(text, at); break;
      case T::LambdaCallee: hit.topic = lambda_identity(text, pos, needle); break;
    }
    // A template literal names no topic: it stays unresolved, so the graft-time fold can still
    // give it a name instead of a node keyed by a piece of the template.
    if (hit.topic && hit.topic->name.find("${") != npos) hit.topic.reset();
    // A hit is kept even with neither topic nor expression, so the call site itself is still
    // reported.
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace vesk::parsers::code::extractors::queues
