// C# command frameworks: System.CommandLine (`var serve = new Command("serve")` with
// `serve.SetHandler(Handler.Run)`) and Spectre.Console.Cli (`AddCommand<ServeCommand>("serve")`,
// `AddBranch("db", ...)`).
#include <algorithm>
#include <unordered_map>

#include "cli/cli_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// Finds the commands a C# text declares through two libraries and gives each a pending record with
// its offset, name and, where one can be read, handler. The entry function at the end runs a
// library's scan only if the text names that library, and both scans share one span list and one
// gap skipper. System.CommandLine sets a handler in a separate statement, so its scan first maps
// variables to handlers and then joins them to constructor calls. Spectre.Console.Cli names the
// handler in the type argument, so one match is enough. Lines are filled in last, from the
// offsets.
constexpr size_t kTypeArgWindow = 128;

// The handlers given to `{variable}.SetHandler(` or `.SetAction(` as dotted references,
// keyed by variable; the earliest call per variable that names one counts.
std::unordered_map<std::string, graph::CallQualifier> set_handler_references(
    std::string_view text, const Spans& spans, CLikeGap& gap) {
  struct Hit {
    size_t at;
    std::string variable;
    graph::CallQualifier handler;
  };
  std::vector<Hit> hits;
  for (std::string_view needle : {".SetHandler(", ".SetAction("}) {
    for (size_t h = find_text(text, needle); h != std::string_view::npos;
         h = find_text(text, needle, h + needle.size())) {
      if (span_at(spans, h)) continue;
      // Walks back from the dot to the receiver's name. A receiver that is itself a member, as in
      // `app.serve.SetHandler(`, is left out, because the map is keyed by a bare variable name.
      size_t v = h;
      while (v > 0 && ident_byte(text[v - 1])) --v;
      if (v == h || !ident_start(text[v]) || (v > 0 && text[v - 1] == '.')) continue;
      size_t i = gap.skip(h + needle.size());
      std::vector<std::string_view> segs;
      for (;;) {
        auto id = identifier_at(text, i);
        if (id.empty()) break;
        segs.push_back(id);
        i += id.size();
        if (i < text.size() && text[i] == '.') {
          ++i;
          continue;
        }
        break;
      }
      if (segs.empty() || text[i - 1] == '.') continue;
      i = gap.skip(i);
      // The reference must be the whole argument: `Handler.Run)` passes, while `ctx => Run(ctx)`
      // stops at the `=` and `Make()` at its bracket.
      if (i >= text.size() || (text[i] != ',' && text[i] != ')')) continue;
      if (auto handler = handler_from_segments(segs))
        hits.push_back({v, std::string(text.substr(v, h - v)), std::move(*handler)});
    }
  }
  // The two needles are searched one after the other, so the hits are not yet in text order. Once
  // they are, emplace keeps the first entry per variable and ignores later ones.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.at < y.at; });
  std::unordered_map<std::string, graph::CallQualifier> out;
  for (auto& hit : hits) out.emplace(std::move(hit.variable), std::move(hit.handler));
  return out;
}

void system_command_line(std::string_view text, const Spans& spans, CLikeGap& gap,
                         std::vector<PendingDeclaration>& out) {
  auto handlers = set_handler_references(text, spans, gap);
  for (size_t n : find_word_in_code(text, "new")) {
    // The word search knows only double-quoted strings and comments, so the span list filters its
    // offsets a second time.
    if (span_at(spans, n)) continue;
    size_t i = gap.skip(n + 3);
    // The identifier is compared whole, so `new RootCommand(` does not match. The 7 below is the
    // length of `Command`.
    if (identifier_at(text, i) != "Command") continue;
    i = gap.skip(i + 7);
    if (i >= text.size() || text[i] != '(') continue;
    i = gap.skip(i + 1);
    if (text.substr(i).starts_with("name:")) i = gap.skip(i + 5);
    auto name = leading_quoted(text.substr(i));
    if (!name) continue;
    CliDeclaration d{std::nullopt, 0, std::move(*name), CliFramework::syscmd};
    // For `var serve = new Command("serve")` the variable `serve` is the key. The handler is
    // copied, not moved, since several constructor calls may be assigned to the same variable
    // name.
    if (auto var = assigned_name_before(text, n))
      if (auto it = handlers.find(*var); it != handlers.end()) d.handler = it->second;
    out.push_back({n, std::move(d)});
  }
}

void spectre(std::string_view text, const Spans& spans, CLikeGap& gap,
             std::vector<PendingDeclaration>& out) {
  for (std::string_view needle : {".AddCommand", ".AddBranch"}) {
    bool command = needle == ".AddCommand";
    for (size_t h = find_text(text, needle); h != std::string_view::npos;
         h = find_text(text, needle, h + needle.size())) {
      if (span_at(spans, h)) continue;
      size_t q = h + needle.size();
      std::optional<std::string_view> type;
      if (q < text.size() && text[q] == '<') {
        // The window starts at `<`, so `>` may stand at most 128 bytes after it, and an unclosed
        // `<` costs a bounded search.
        size_t close = text.substr(q, kTypeArgWindow + 1).find('>');
        if (close == std::string_view::npos) continue;
        close += q;
        auto arg = vesk::text::trim(text.substr(q + 1, close - q - 1));
        // Nested generics, arrays and argument lists hold other bytes, so they are skipped whole
        // and not cut to a wrong name.
        bool ok = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
          return ident_byte(c) || c == '.';
        });
        if (!ok) continue;
        size_t dot = arg.rfind('.');
        type = dot == std::string_view::npos ? arg : arg.substr(dot + 1);
        q = close + 1;
      } else if (command) {
        continue;
      }
      size_t i = gap.skip(q);
      if (i >= text.size() || text[i] != '(') continue;
      i = gap.skip(i + 1);
      auto name = leading_quoted(text.substr(i));
      if (!name) continue;
      CliDeclaration d{std::nullopt, 0, std::move(*name), CliFramework::spectre};
      // Only the type argument of AddCommand is a handler; that of a branch is read past and
      // dropped. `Cli.ServeCommand` gives `ServeCommand`, and an argument ending in a dot leaves
      // an empty type and so no handler.
      if (command && type && !type->empty()) d.handler = graph::QBare{std::string(*type)};
      out.push_back({h, std::move(d)});
    }
  }
}

}  // namespace

std::vector<size_t> find_word_in_code(std::string_view text, std::string_view needle) {
  std::vector<size_t> out;
  if (needle.empty()) return out;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      // A backslash skips two bytes, so an escaped quote does not close the string. If no quote
      // closes it, the search ends with the offsets found so far.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) break;
      i = j + 1;
    } else if (text.substr(i, 2) == "/*") {
      size_t close = i + 4 <= text.size() ? text.find("*/", i + 2) : std::string_view::npos;
      if (close == std::string_view::npos) break;
      i = close + 2;
    } else if (text.substr(i, 2) == "//") {
      size_t nl = text.find('\n', i);
      i = nl == std::string_view::npos ? text.size() : nl;
    } else if (text.substr(i, needle.size()) == needle &&
               !(i > 0 && (ident_byte(text[i - 1]) || text[i - 1] == '.')) &&
               !(i + needle.size() < text.size() && ident_byte(text[i + needle.size()]))) {
      out.push_back(i);
      i += needle.size();
    } else {
      ++i;
    }
  }
  return out;
}

std::optional<std::string> assigned_name_before(std::string_view text, size_t pos) {
  auto before = vesk::text::trim_end(text.substr(0, std::min(pos, text.size())));
  if (!before.ends_with('=')) return std::nullopt;
  before.remove_suffix(1);
  if (!before.empty() && std::string_view("<=!%&*+-/>?^|").find(before.back()) != std::string_view::npos)
    return std::nullopt;
  before = vesk::text::trim_end(before);
  size_t s = before.size();
  while (s > 0 && ident_byte(before[s - 1])) --s;
  if (s == before.size() || (before[s] >= '0' && before[s] <= '9')) return std::nullopt;
  return std::string(before.substr(s));
}

std::vector<PendingDeclaration> csharp_commands(std::string_view text) {
  std::vector<PendingDeclaration> out;
  bool syscmd = contains_text(text, "System.CommandLine");
  bool spectre_cli = contains_text(text, "Spectre.Console.Cli");
  if (!syscmd && !spectre_cli) return out;
  auto spans = c_like_non_code_spans(text);
  CLikeGap gap{text};
  if (syscmd) system_command_line(text, spans, gap, out);
  if (spectre_cli) spectre(text, spans, gap, out);
  number_lines(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
