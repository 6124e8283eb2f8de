// PHP console commands: Symfony `#[AsCommand(name: 'x')]` on a class, `$defaultName` and
// `$this->setName('x')`, and Laravel `$signature` and `$name` properties, in classes that
// extend a Command class; each is handled by its class.
#include <algorithm>

#include "cli/cli_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// Look-ahead bounds: attribute brackets and the class brace, class bodies, property literals,
// and the items between an attribute and its class.
constexpr size_t kBodyLimit = 262144, kLiteralLimit = 4098;
constexpr int kAttributeItems = 15;

struct PhpClass {
  size_t header;
  // False when no matching brace was found within kBodyLimit; body_end is then an estimate.
  bool closed;
  std::string_view name;
  size_t body_start;
  // Exclusive, and not before body_start: in `class A class B {` both headers find the same brace,
  // so if it is unclosed, A gets an empty body instead of a negative one.
  size_t body_end;
  bool extends_command;
};

// Skips white space only, not comments, and returns the text's size when nothing else follows.
size_t php_skip_white(std::string_view t, size_t i) {
  while (i < t.size() && ascii_white(t[i])) ++i;
  return i;
}

// With `split`, `app:run|r` gives two declarations with the same position and handler, the name
// first and its alias after it. Pieces that aren't plain command names are dropped one by one.
void push_declarations(std::vector<PendingDeclaration>& out, size_t position, CliFramework framework,
                       std::string_view text, bool split, std::optional<std::string_view> handler) {
  // `at` may equal the size after a trailing `|`; substr accepts that offset and gives an empty
  // piece, and the loop then ends at the break.
  for (size_t at = 0; at <= text.size();) {
    size_t bar = split ? text.find('|', at) : std::string_view::npos;
    auto piece = text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
    if (is_plain_command_name(piece)) {
      CliDeclaration d{std::nullopt, 0, std::string(piece), framework};
      if (handler) d.handler = graph::QBare{std::string(*handler)};
      out.push_back({position, std::move(d)});
    }
    if (bar == std::string_view::npos) break;
    at = bar + 1;
  }
}

std::vector<PhpClass> class_headers(std::string_view text, const Spans& spans,
                                    const BracketIndex& brackets) {
  std::vector<PhpClass> out;
  for (size_t c : find_word_outside_spans(text, spans, 0, text.size(), "class")) {
    // `Foo::class` is a constant holding a class name, not a header.
    if (c >= 2 && text.substr(c - 2, 2) == "::") continue;
    size_t n = php_skip_white(text, c + 5);
    auto name = identifier_at(text, n);
    // An anonymous `new class {` has no name to serve as handler.
    if (name.empty()) continue;
    size_t name_end = n + name.size();
    size_t window = std::min(text.size(), name_end + kBracketLimit), brace = std::string_view::npos;
    for (size_t i = name_end; i < window; ++i) {
      if (const auto* s = span_at(spans, i)) {
        // Lands on the last byte of the span, so that the loop's own increment moves just past it.
        // Braces in comments or strings are thereby ignored.
        i = s->end - 1;
      } else if (text[i] == '{') {
        brace = i;
        break;
      }
    }
    if (brace == std::string_view::npos) continue;
    bool command = false;
    // Searched only up to the brace, so an `extends` belonging to a later class can't be picked
    // up.
    auto extends = find_word_outside_spans(text, spans, name_end, brace, "extends");
    if (!extends.empty()) {
      size_t p = php_skip_white(text, extends[0] + 7), q = p;
      while (q < brace && (ident_byte(text[q]) || text[q] == '\\')) ++q;
      auto parent = text.substr(p, q - p);
      size_t slash = parent.rfind('\\');
      // Compares the last segment of the parent's name as written: `\App\BaseCommand` counts,
      // because BaseCommand ends in Command. The parent class itself isn't looked up.
      command = (slash == std::string_view::npos ? parent : parent.substr(slash + 1)).ends_with("Command");
    }
    auto body = brackets.at(brace, kBodyLimit);
    // The end of the text stands in for a missing closing brace until the loop below shortens it.
    out.push_back({c, body.has_value(), name, brace + 1, body ? body->second : text.size(), command});
  }
  // An unclosed body ends at the next class header: bodies then stay disjoint, so a run of
  // unclosed classes is read once, not once per class before it.
  for (size_t k = 0; k + 1 < out.size(); ++k)
    if (!out[k].closed) out[k].body_end = std::max(out[k].body_start, out[k + 1].header);
  return out;
}

// Works from the attribute forward to its class and doesn't need the class to extend anything,
// unlike class_commands.
void attribute_commands(std::string_view text, const Spans& spans, const BracketIndex& brackets,
                        std::vector<PendingDeclaration>& out) {
  for (size_t h : find_word_outside_spans(text, spans, 0, text.size(), "AsCommand")) {
    // Walks back over a qualified name, so `#[\A\B\AsCommand(` is recognised as well as
    // `#[AsCommand(`. The name must stand directly after `#[`.
    size_t run = h;
    while (run > 0 && (ident_byte(text[run - 1]) || text[run - 1] == '\\')) --run;
    if (run < 2 || text.substr(run - 2, 2) != "#[") continue;
    size_t open = php_skip_white(text, h + 9);
    if (open >= text.size() || text[open] != '(') continue;
    auto args = brackets.at(open, kBracketLimit);
    if (!args) continue;
    // A literal in first position is preferred to `name:`; an attribute with neither gives no
    // command.
    auto name = first_literal_argument(text, args->first, args->second);
    if (!name) name = keyword_literal_argument(text, spans, args->first, args->second, "name", ':');
    if (!name) continue;
    std::optional<std::string_view> handler;
    // `run - 1` is the `[` of the attribute, so its closing bracket marks where the search for the
    // class starts.
    if (auto attr = brackets.at(run - 1, kBracketLimit)) {
      size_t i = attr->second + 1;
      for (int items = 0; items <= kAttributeItems;) {
        while (i < text.size()) {
          if (ascii_white(text[i]))
            ++i;
          else if (const auto* s = span_at(spans, i))
            i = s->end;
          else
            break;
        }
        // Once 15 items have been passed the scan stops before reading the next word, so the class
        // has to follow at most 14 attributes and modifiers.
        if (items == kAttributeItems) break;
        if (text.substr(i, 2) == "#[") {
          auto r = brackets.at(i + 1, kBracketLimit);
          if (!r) break;
          i = r->second + 1;
          ++items;
          continue;
        }
        auto word = identifier_at(text, i);
        if (word == "final" || word == "abstract" || word == "readonly") {
          i += word.size();
          ++items;
          continue;
        }
        if (word == "class") {
          auto klass = identifier_at(text, php_skip_white(text, i + 5));
          if (!klass.empty()) handler = klass;
        }
        // Anything else, such as a function or an enum, leaves the handler empty; the command is
        // still recorded.
        break;
      }
    }
    push_declarations(out, h, CliFramework::symfony, *name, true, handler);
  }
}

// The word directly before a property must be one of these. It tells the declaration `protected
// $name = 'x'` from a plain assignment to a local `$name`; `string` is there for typed properties.
constexpr std::string_view kModifiers[] = {"var", "public", "static", "string", "private", "protected"};
struct PropertyRow {
  std::string_view needle;
  CliFramework framework;
  // Whether `|` in the value separates a name from its aliases.
  bool split;
};
constexpr PropertyRow kProperties[] = {
    {"$defaultName", CliFramework::symfony, true},
    {"$signature", CliFramework::laravel, false},
    {"$name", CliFramework::laravel, false},
};

// Reads the properties and setName calls within one class body; the class itself is the handler of
// each command found.
void class_commands(std::string_view text, const Spans& spans, const BracketIndex& brackets,
                    const PhpClass& k, std::vector<PendingDeclaration>& out) {
  for (const auto& row : kProperties) {
    for (size_t h : find_word_outside_spans(text, spans, k.body_start, k.body_end, row.needle)) {
      // Steps back over white space to e, then over the word before it to s, giving the word
      // between them as the modifier.
      size_t e = h;
      while (e > 0 && ascii_white(text[e - 1])) --e;
      size_t s = e;
      while (s > 0 && ident_byte(text[s - 1])) --s;
      auto modifier = text.substr(s, e - s);
      if (std::find(std::begin(kModifiers), std::end(kModifiers), modifier) == std::end(kModifiers))
        continue;
      size_t i = php_skip_white(text, h + row.needle.size());
      // Accepts a plain `=` only, so `==` and `=>` after the variable aren't read as a default
      // value.
      if (i >= text.size() || text[i] != '=' ||
          (i + 1 < text.size() && (text[i + 1] == '=' || text[i + 1] == '>')))
        continue;
      i = php_skip_white(text, i + 1);
      if (i >= k.body_end) continue;
      // The view is cut at the end of the class body, so a literal can't run on into the code
      // after it.
      auto value = bounded_quoted_literal(text.substr(i, std::min(kLiteralLimit, k.body_end - i)));
      if (!value) continue;
      std::string_view name = *value;
      // A signature goes on with its arguments: `mail:send {user}` is cut to `mail:send`, also
      // when no space stands before the brace.
      if (row.needle == "$signature") {
        name = vesk::text::trim_start(name);
        size_t cut = 0;
        while (cut < name.size() && !ascii_white(name[cut]) && name[cut] != '{') ++cut;
        name = name.substr(0, cut);
      }
      push_declarations(out, h, row.framework, name, row.split, k.name);
    }
  }
  for (size_t h : find_word_outside_spans(text, spans, k.body_start, k.body_end, "setName")) {
    // Both `$this->` and `setName` are 7 bytes long, hence the two sevens; calls on other objects
    // are ignored.
    if (h < 7 || text.substr(h - 7, 7) != "$this->") continue;
    size_t open = php_skip_white(text, h + 7);
    if (open >= text.size() || text[open] != '(') continue;
    auto args = brackets.at(open, kBracketLimit);
    if (!args) continue;
    size_t i = php_skip_white(text, args->first);
    // The skip above stops at the closing bracket at the latest, so this length can't go below
    // zero.
    auto name = leading_quoted(text.substr(i, args->second - i));
    if (!name) continue;
    size_t after = php_skip_white(text, i + name->size() + 2);
    // After the literal and its two quotes the argument must end. `'app:' . $x` is refused, as its
    // first part alone isn't the name.
    if (after != args->second && (after >= text.size() || text[after] != ',')) continue;
    push_declarations(out, h, CliFramework::symfony, *name, true, k.name);
  }
}

}  // namespace

std::vector<PendingDeclaration> php_commands(std::string_view text) {
  std::vector<PendingDeclaration> out;
  // Each form needs this word, in AsCommand or at the end of a parent's name, so without it the
  // costlier scans are skipped.
  if (!contains_text(text, "Command")) return out;
  // Names are looked up outside these spans, so the dialect has to leave `#[...]` as code while
  // `#` comments become spans.
  auto spans = python_non_code_spans(text, HashDialect::Php);
  BracketIndex brackets(text, spans);
  auto classes = class_headers(text, spans, brackets);
  attribute_commands(text, spans, brackets, out);
  for (const auto& k : classes)
    if (k.extends_command) class_commands(text, spans, brackets, k, out);
  // Attributes were collected before properties and calls, so text order is restored here. A
  // stable sort keeps a name ahead of its aliases, which share its position.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return x.position < y.position;
  });
  number_lines(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
