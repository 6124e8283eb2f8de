// Ruby Thor commands: in a class derived from Thor, each public method documented by a `desc`
// line before its `def`, handled by the method, and each `subcommand "x", Klass` mount,
// handled by the mounted class. Class bodies are followed by indentation.
#include <algorithm>

#include "cli/cli_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// `start` is an offset into the whole text, so `start + indent` is the line's first visible byte,
// the one looked up in the spans. `indent` counts bytes, a tab being one. `text` is a view, so the
// source must outlive the lines.
struct Line {
  size_t start;
  std::string_view text;  // trailing white space removed
  size_t indent;
  bool blank;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    // The slice includes the line feed, which trimming removes; `"  def x\n"` becomes `"  def x"`
    // with indent 2.
    auto line = vesk::text::trim_end(text.substr(at, end - at));
    auto body = vesk::text::trim_start(line);
    out.push_back({at, line, line.size() - body.size(), body.empty()});
    at = end;
  }
  return out;
}

std::string_view leading_word(std::string_view s) {
  size_t j = 0;
  if (j < s.size() && ident_start(s[j]))
    while (j < s.size() && ident_byte(s[j])) ++j;
  return s.substr(0, j);
}

// The class name of a `class X < Thor` header, or none.
std::optional<std::string_view> thor_class_name(std::string_view body) {
  // Expects the line without its indent. `class Tools::Cli < Thor` gives `Cli`: the parent is what
  // follows `<`, the name the last segment before it.
  if (!body.starts_with("class") || body.size() < 6 || (body[5] != ' ' && body[5] != '\t'))
    return std::nullopt;
  std::string_view rest = body.substr(5);
  size_t lt = rest.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  auto parent = vesk::text::trim_start(rest.substr(lt + 1));
  // `::Thor` names the same class from the top level.
  if (parent.starts_with("::")) parent.remove_prefix(2);
  if (!parent.starts_with("Thor")) return std::nullopt;
  // Rejects longer names such as `Thorax` and nested ones such as `Thor::Group`.
  if (parent.size() > 4 && (ident_byte(parent[4]) || parent[4] == ':')) return std::nullopt;
  auto name = vesk::text::trim(rest.substr(0, lt));
  if (size_t colons = name.rfind("::"); colons != std::string_view::npos) name = name.substr(colons + 2);
  if (name.empty() || name[0] < 'A' || name[0] > 'Z' ||
      !std::all_of(name.begin(), name.end(), ident_byte))
    return std::nullopt;
  return name;
}

// Walks the lines below the class header and carries the command word of a `desc` in `pending`
// until a `def` takes it up.
void member_scan(const std::vector<Line>& lines, size_t class_line, std::string_view klass,
                 const Spans& spans, std::vector<PendingDeclaration>& out) {
  std::optional<size_t> member_indent;
  bool is_private = false;
  std::optional<std::string> pending;
  auto add = [&](const Line& l, std::string name, std::optional<graph::CallQualifier> handler) {
    out.push_back({l.start, CliDeclaration{std::move(handler), 0, std::move(name), CliFramework::thor}});
  };
  for (size_t k = class_line + 1; k < lines.size(); ++k) {
    const Line& l = lines[k];
    // Checked before the indent, so that a comment or string text at the left margin does not end
    // the class.
    if (l.blank || span_at(spans, l.start + l.indent)) continue;
    // A line indented no deeper than the header, normally its `end`, closes the body.
    if (l.indent <= lines[class_line].indent) return;
    // The first code line of the body sets the members' indent. Lines at another depth, such as
    // method bodies, are skipped; a nested Thor class gets its own scan from `ruby_thor`.
    if (!member_indent) member_indent = l.indent;
    if (l.indent != *member_indent) continue;
    std::string_view body = l.text.substr(l.indent);
    auto word = leading_word(body);
    auto rest = vesk::text::trim_start(body.substr(word.size()));
    if (word == "def") {
      auto name = leading_word(rest);
      // For `def self.x` the word is `self` and the next byte a dot, so it is passed over and
      // `pending` waits for a later `def`.
      char after = name.size() < rest.size() ? rest[name.size()] : 0;
      if (name.empty() || after == '!' || after == '.' || after == '=' || after == '?' ||
          name == "initialize" || is_private || !pending)
        continue;
      // The `desc` word wins if it differs from the method by dashes alone: `dry-run` with `def
      // dry_run` stays `dry-run`, while `go` with `def run` gives `run`. The handler is the method
      // in both cases.
      std::string dashed = *pending;
      std::replace(dashed.begin(), dashed.end(), '-', '_');
      std::string command = dashed == name ? *pending : std::string(name);
      // One `desc` documents one method.
      pending.reset();
      if (is_plain_command_name(command))
        add(l, std::move(command), graph::QAttribute{std::string(klass), std::string(name)});
    } else if (word == "desc") {
      // `desc:` and `desc =` are a hash key and an assignment, not a call.
      if (rest.starts_with(':') || rest.starts_with('=')) continue;
      // Cleared first, so a `desc` without a readable literal also drops the word before it.
      pending.reset();
      if (auto lit = first_quoted_literal(rest)) {
        auto content = vesk::text::trim_start(lit->first);
        // The usage text `greet NAME` gives `greet`.
        size_t cut = 0;
        while (cut < content.size() && !ascii_white(content[cut])) ++cut;
        if (cut > 0) pending = std::string(content.substr(0, cut));
      }
    } else if (word == "public" && rest.empty()) {
      is_private = false;
    } else if ((word == "private" || word == "protected") && rest.empty()) {
      is_private = true;
    } else if (word == "no_commands") {
      pending.reset();
    } else if (word == "subcommand") {
      auto lit = first_quoted_literal(rest);
      if (!lit || !is_plain_command_name(lit->first)) continue;
      std::optional<graph::CallQualifier> handler;
      auto tail = vesk::text::trim_start(lit->second);
      // `subcommand "db", Tools::Db` is handled by `Db`, the last path segment. With no class
      // after the comma the mount is still recorded, without a handler.
      if (tail.starts_with(',')) {
        tail = vesk::text::trim_start(tail.substr(1));
        size_t j = 0;
        while (j < tail.size() && (ident_byte(tail[j]) || tail[j] == ':')) ++j;
        auto path = tail.substr(0, j);
        size_t colons = path.rfind("::");
        auto last = colons == std::string_view::npos ? path : path.substr(colons + 2);
        if (!last.empty()) handler = graph::QBare{std::string(last)};
      }
      add(l, std::string(lit->first), std::move(handler));
    }
  }
}

}  // namespace

// Gives the content and the text after the closing quote. An opening parenthesis is stepped over,
// so `desc("x")` reads like `desc "x"`.
std::optional<std::pair<std::string_view, std::string_view>> first_quoted_literal(
    std::string_view text) {
  auto s = vesk::text::trim_start(text);
  if (s.starts_with('(')) s = vesk::text::trim_start(s.substr(1));
  auto content = bounded_quoted_literal(s);
  if (!content) return std::nullopt;
  // The content is the raw source slice, so its size plus the two quotes is the literal's length.
  return std::pair{*content, s.substr(content->size() + 2)};
}

std::vector<PendingDeclaration> ruby_thor(std::string_view text) {
  std::vector<PendingDeclaration> out;
  if (!contains_text(text, "Thor")) return out;
  auto spans = python_non_code_spans(text, HashDialect::Ruby);
  auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.blank || span_at(spans, l.start + l.indent)) continue;
    if (auto klass = thor_class_name(l.text.substr(l.indent))) member_scan(lines, i, *klass, spans, out);
  }
  // Runs last, as it needs the positions of all entries. A nested class is scanned after its outer
  // one, so these may be out of order; `number_lines` copes with that.
  number_lines(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
