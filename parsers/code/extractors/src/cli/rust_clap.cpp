// Rust clap commands: derive attributes (`#[command(name = "x")]` on a Parser struct or enum,
// one subcommand per variant of a Subcommand enum, named in its `rename_all` case) and builder
// calls (`Command::new("x")`, `App::new("x")`, `SubCommand::with_name("x")`).
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "cli/cli_scan.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// `name` is the last path segment, so `#[clap::command(...)]` is stored as `command`. `args` is
// the text between the parentheses, or none if there are none. Both are views into the source.
struct Attribute {
  std::string_view name;
  std::optional<std::string_view> args;
};
struct Variant {
  std::string_view identifier;
  std::vector<Attribute> attributes;
};

// Reach in bytes from an opening bracket: this one for attributes, their arguments and `pub(...)`,
// the next for enum bodies and variant fields.
constexpr size_t kAttributeLimit = 2048;
constexpr size_t kClapBodyLimit = 65536;

// The state shared by both scans. `gap` remembers its last comment search, which is why the
// methods that skip gaps are not const. `spans` is a reference and must outlive the scan.
struct Scan {
  std::string_view text;
  const Spans& spans;
  CLikeGap gap;

  std::optional<ArgRange> bracket(size_t at, size_t limit) const {
    return matching_bracket(text, spans, at, limit);
  }

  // The outer attributes starting at `pos` and the offset after them.
  std::pair<std::vector<Attribute>, size_t> outer_attributes(size_t pos) {
    std::vector<Attribute> out;
    // An inner attribute, `#![...]`, does not match and ends the run.
    while (text.substr(pos).starts_with("#[")) {
      auto close = bracket(pos + 1, kAttributeLimit);
      // An attribute that does not close within the limit ends the run; if it is the first, the
      // caller gets an empty list and `pos` unchanged.
      if (!close) break;
      size_t i = gap.skip(pos + 2);
      std::string_view name;
      for (;;) {
        auto id = identifier_at(text, i);
        if (id.empty()) break;
        // Each segment overwrites the one before, which leaves the last.
        name = id;
        i += id.size();
        if (!text.substr(i).starts_with("::")) break;
        i += 2;
      }
      Attribute a{name, std::nullopt};
      i = gap.skip(i);
      // The parenthesis must come before the attribute's own `]`.
      if (i < close->second && text[i] == '(')
        if (auto r = bracket(i, kAttributeLimit)) a.args = text.substr(r->first, r->second - r->first);
      out.push_back(a);
      pos = gap.skip(close->second + 1);
    }
    return {std::move(out), pos};
  }

  // Reads variants up to `end`, the offset of the enum's closing brace. An entry it can't read
  // stops the list, and the variants found so far are kept.
  std::vector<Variant> variant_list(size_t pos, size_t end) {
    std::vector<Variant> out;
    while (pos < end) {
      auto [attributes, after] = outer_attributes(gap.skip(pos));
      auto id = identifier_at(text, after);
      // After a trailing comma no identifier follows, which ends the list here.
      if (id.empty() || after + id.size() > end) break;
      size_t i = gap.skip(after + id.size());
      // Tuple or struct fields are skipped as a whole, so their commas and names are not taken for
      // variants.
      if (i < text.size() && (text[i] == '(' || text[i] == '{')) {
        auto r = bracket(i, kClapBodyLimit);
        if (!r) break;
        i = gap.skip(r->second + 1);
      }
      // A discriminant, as in `A = 3,`, is skipped up to the next comma.
      if (i < end && text[i] == '=') {
        // Cutting the text at `end` but not at the front keeps the offset absolute.
        size_t comma = text.substr(0, end).find(',', i);
        i = comma == std::string_view::npos ? end : comma;
      }
      out.push_back({id, std::move(attributes)});
      if (i < end && text[i] == ',' && i + 1 < end)
        pos = i + 1;
      else
        break;
    }
    return out;
  }
};

bool clap_attribute(const Attribute& a) {
  return (a.name == "clap" || a.name == "command") && a.args;
}

// The first clap attribute with a string literal for the keyword wins; one whose value is not a
// literal is passed over.
std::optional<std::string> first_value(const std::vector<Attribute>& attributes,
                                       std::string_view keyword) {
  for (const auto& a : attributes)
    if (clap_attribute(a))
      if (auto v = annotation_value(*a.args, keyword)) return v;
  return std::nullopt;
}

// Compares the last path segment, so `derive(Debug, clap::Parser)` counts.
bool derives_command(const std::vector<Attribute>& attributes) {
  for (const auto& a : attributes) {
    if (a.name != "derive" || !a.args) continue;
    std::string_view list = *a.args;
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      auto item = vesk::text::trim(list.substr(at, comma == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : comma - at));
      size_t colons = item.rfind("::");
      auto last = colons == std::string_view::npos ? item : item.substr(colons + 2);
      if (last == "Parser" || last == "Subcommand") return true;
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
  }
  return false;
}

// Takes each run of attributes in front of a struct or enum. An explicit name gives one entry at
// the run's start, and an enum that derives a command adds its variants.
void derive_scan(Scan& s, std::vector<PendingDeclaration>& out) {
  auto text = s.text;
  auto add = [&](size_t at, std::string name) {
    out.push_back({at, CliDeclaration{std::nullopt, 0, std::move(name), CliFramework::clap}});
  };
  size_t brace = 0;  // the first `{` at or after the last search start
  bool brace_known = false;
  for (size_t cursor = 0;;) {
    size_t h = find_text(text, "#[", cursor);
    if (h == std::string_view::npos) break;
    if (span_at(s.spans, h)) {
      cursor = h + 2;
      continue;
    }
    auto [attributes, after] = s.outer_attributes(h);
    // The `h + 2` guarantees progress when `outer_attributes` returns `h` itself.
    cursor = std::max(after, h + 2);
    auto word = identifier_at(text, after);
    size_t word_end = after + word.size();
    // Steps over `pub` and a restriction such as `pub(crate)` to reach the item keyword.
    if (word == "pub") {
      size_t i = s.gap.skip(word_end);
      if (i < text.size() && text[i] == '(')
        if (auto r = s.bracket(i, kAttributeLimit)) i = s.gap.skip(r->second + 1);
      word = identifier_at(text, i);
      word_end = i + word.size();
    }
    if (attributes.empty() || (word != "enum" && word != "struct")) continue;
    // The name is taken whatever the type derives; the derive matters for the variants below.
    if (auto name = first_value(attributes, "name")) add(h, std::move(*name));
    if (word == "struct" || !derives_command(attributes)) continue;
    // Kebab case is clap's own default for names.
    std::string rule = first_value(attributes, "rename_all").value_or("kebab-case");
    // The cached brace is reused until the scan passes it. If none was found, later searches can't
    // find one either, so the rest of the text is not read again for each type.
    if (!brace_known || (brace != std::string_view::npos && brace < word_end)) {
      brace = text.find('{', word_end);
      brace_known = true;
    }
    size_t open = brace;
    if (open == std::string_view::npos) continue;
    auto body = s.bracket(open, kClapBodyLimit);
    if (!body) continue;
    for (const auto& v : s.variant_list(body->first, body->second)) {
      std::vector<Attribute> clap;
      std::copy_if(v.attributes.begin(), v.attributes.end(), std::back_inserter(clap), clap_attribute);
      // These variants do not stand for a command of their own under their own name.
      bool passed = std::any_of(clap.begin(), clap.end(), [](const Attribute& a) {
        return bare_flag_present(*a.args, "flatten") ||
               bare_flag_present(*a.args, "external_subcommand") ||
               bare_flag_present(*a.args, "skip");
      });
      if (passed) continue;
      // With no explicit name, `DryRun` becomes `dry-run` under the default rule.
      std::string name = first_value(clap, "name").value_or(clap_case(v.identifier, rule));
      // The identifier is a view into `text`, so the pointer difference is its offset. A copied
      // string would break this.
      if (!name.empty()) add(static_cast<size_t>(v.identifier.data() - text.data()), std::move(name));
    }
    // Moves past the body, so the variants' attributes are not read as those of a new type.
    cursor = std::max(cursor, body->second);
  }
}

constexpr size_t kUseLimit = 1024;

// Gives the path of the `use` at `keyword` without its semicolon, or none if that lies more than
// 1024 bytes past the path's start.
std::optional<std::string_view> statement_after(std::string_view text, size_t keyword) {
  CLikeGap gap{text};
  size_t start = gap.skip(keyword + 3);
  if (start >= text.size()) return std::nullopt;
  size_t semi = text.substr(start, kUseLimit + 1).find(';');
  if (semi == std::string_view::npos) return std::nullopt;
  return text.substr(start, semi);
}

// With prefix `clap::` and word `Command`, both `clap::{Arg, Command}` and `clap::*` count.
bool use_imports_name(const std::vector<std::string_view>& uses, std::string_view prefix,
                      std::string_view word) {
  return std::any_of(uses.begin(), uses.end(), [&](std::string_view u) {
    return u.starts_with(prefix) && (!find_word_in_code(u, word).empty() || contains_text(u, "*"));
  });
}

void builder_scan(const Scan& s, std::vector<PendingDeclaration>& out) {
  auto text = s.text;
  std::vector<std::string_view> uses;
  for (size_t u : find_word_in_code(text, "use"))
    if (!span_at(s.spans, u))
      if (auto st = statement_after(text, u)) uses.push_back(*st);
  // If `Command` is also imported from a `process` module, a bare `Command::new` is not taken for
  // clap's; a path such as `clap::Command::new` still is.
  bool std_process = std::any_of(uses.begin(), uses.end(), [](std::string_view u) {
    return contains_text(u, "process::") && !find_word_in_code(u, "Command").empty();
  });
  // `unqualified` tells whether a hit with no path in front counts.
  struct Needle {
    std::string_view text;
    bool unqualified;
  };
  // `Command` and `App` are common names, so their bare form needs a clap import;
  // `SubCommand::with_name` counts without one.
  const Needle needles[] = {
      {"Command::new(", use_imports_name(uses, "clap::", "Command") && !std_process},
      {"App::new(", use_imports_name(uses, "clap::", "App")},
      {"SubCommand::with_name(", true},
  };
  for (const auto& n : needles) {
    for (size_t h = find_text(text, n.text); h != std::string_view::npos;
         h = find_text(text, n.text, h + n.text.size())) {
      if (span_at(s.spans, h)) continue;
      std::string_view before = text.substr(0, h);
      // After `::` the path must be clap's. Otherwise the byte before must not extend the name, so
      // `SubCommand::new(` is no hit for `Command::new(`.
      bool taken = before.ends_with("::")
                       ? before.ends_with("clap::") || before.ends_with("clap::builder::")
                       : n.unqualified && !(h > 0 && (ident_byte(text[h - 1]) || text[h - 1] == '.'));
      if (!taken) continue;
      // The first argument must start with a quoted literal; a variable gives no entry.
      if (auto name = leading_quoted(vesk::text::trim_start(text.substr(h + n.text.size()))))
        out.push_back({h, CliDeclaration{std::nullopt, 0, std::move(*name), CliFramework::clap}});
    }
  }
}

// A piece's words by the case boundaries of a Rust identifier.
struct CodePoint {
  // A slice of the identifier, so words are joined from source bytes without encoding again.
  std::string_view bytes;
  UChar32 c;
};

// Cuts first at characters that are neither letters nor numbers, such as `_`, then at changes of
// case: `HTTPServer` gives `HTTP` and `Server`, `Ipv4Addr` gives `Ipv4` and `Addr`.
std::vector<std::string> identifier_words(std::string_view id) {
  std::vector<std::vector<CodePoint>> pieces(1);
  for (int32_t i = 0, n = static_cast<int32_t>(id.size()); i < n;) {
    int32_t at = i;
    UChar32 c;
    // Advances `i` past one character. Malformed UTF-8 gives a negative `c`, which then acts as a
    // separator.
    U8_NEXT(reinterpret_cast<const uint8_t*>(id.data()), i, n, c);
    if (c >= 0 && (u_isUAlphabetic(c) || u_isdigit(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE))
      pieces.back().push_back({id.substr(at, i - at), c});
    else if (!pieces.back().empty())
      pieces.emplace_back();
  }
  std::vector<std::string> words;
  for (const auto& piece : pieces) {
    // The case of the last cased letter in the current word; digits leave it as it is.
    enum { Boundary, Lower, Upper } mode = Boundary;
    std::string word;
    for (size_t k = 0; k < piece.size(); ++k) {
      UChar32 c = piece[k].c;
      bool next_upper = k + 1 < piece.size() && u_isUUppercase(piece[k + 1].c);
      bool next_lower = k + 1 < piece.size() && u_isULowercase(piece[k + 1].c);
      bool end_after = false;
      if (u_isULowercase(c)) {
        mode = Lower;
        end_after = next_upper;
      } else if (u_isUUppercase(c)) {
        // In a run of capitals, the last one before a small letter starts the next word: at `S` in
        // `HTTPServer`, `HTTP` is stored.
        if (mode == Upper && next_lower && !word.empty()) {
          words.push_back(std::move(word));
          word.clear();
        }
        mode = Upper;
      } else {
        // A digit after small letters ends the word if a capital follows, as the `4` in `Ipv4Addr`
        // does.
        end_after = mode == Lower && next_upper;
      }
      word += piece[k].bytes;
      if (end_after) {
        words.push_back(std::move(word));
        word.clear();
        mode = Boundary;
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// Raises the first character and leaves the rest, so `HTTP` stays `HTTP`.
std::string capitalised(std::string_view word) {
  if (word.empty()) return {};
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(word.data()), i, static_cast<int32_t>(word.size()), c);
  return code_domain::unicode_upper(word.substr(0, i)) + std::string(word.substr(i));
}

}  // namespace

std::string clap_case(std::string_view identifier, std::string_view rename_all) {
  std::string rule;
  // Reduces the rule's spelling: `SCREAMING_SNAKE_CASE` becomes `screamingsnake`, and `kebab-case`
  // becomes `kebab`.
  for (char c : rename_all)
    if (ident_byte(c) && c != '_') rule += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (rule.size() >= 4 && rule.ends_with("case")) rule.resize(rule.size() - 4);
  if (rule == "verbatim") return std::string(identifier);
  auto words = identifier_words(identifier);
  // A rule not listed here gives lower-case words joined by dashes, the same as kebab case.
  std::string out, sep = rule == "snake" || rule == "screamingsnake" ? "_"
                         : rule == "lower" || rule == "upper" || rule == "camel" || rule == "pascal"
                             ? ""
                             : "-";
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0) out += sep;
    const auto& w = words[k];
    if (rule == "upper" || rule == "screamingsnake")
      out += code_domain::unicode_upper(w);
    else if (rule == "pascal" || (rule == "camel" && k > 0))
      out += capitalised(w);
    else
      out += code_domain::unicode_lower(w);
  }
  return out;
}

// Entries from attributes come first, then those from builder calls, so the list is not in text
// order. None has a handler, so no lines are numbered.
std::vector<PendingDeclaration> rust_clap(std::string_view text) {
  std::vector<PendingDeclaration> out;
  if (!contains_text(text, "clap")) return out;
  auto spans = c_like_non_code_spans(text);
  Scan s{text, spans, CLikeGap{text}};
  derive_scan(s, out);
  builder_scan(s, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
