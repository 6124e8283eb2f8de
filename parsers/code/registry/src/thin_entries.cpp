// The Vue and React/Angular entries: both run the TypeScript parser.
#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "registry.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {
namespace {

ParseResult typescript_parse(std::string_view source, std::string_view path,
                             std::string_view module_qname, graph::RepoId repo,
                             ParseScratch* scratch) {
#if VESK_REGISTER_TYPESCRIPT
  return typescript::LANGUAGE.parse(source, path, module_qname, repo, scratch);
#else
  (void)source, (void)path, (void)module_qname, (void)repo, (void)scratch;
  return std::unexpected(language_init_error("typescript parser not built"));
#endif
}

// The blanks that part an HTML tag's attributes.
bool tag_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f';
}

// The value of the `lang` attribute of a script tag's text (`<script setup lang="ts"`), empty
// without one.
std::string_view script_lang(std::string_view tag) {
  for (size_t at = tag.find("lang"); at != std::string_view::npos; at = tag.find("lang", at + 4)) {
    if (at == 0 || !tag_space(tag[at - 1])) continue;
    size_t i = at + 4;
    while (i < tag.size() && tag_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && tag_space(tag[i])) ++i;
    if (i >= tag.size()) return {};
    char quote = tag[i] == '"' || tag[i] == '\'' ? tag[i] : '\0';
    size_t from = quote ? i + 1 : i;
    size_t to = from;
    while (to < tag.size() && (quote ? tag[to] != quote : !tag_space(tag[to]) && tag[to] != '>'))
      ++to;
    return tag.substr(from, to - from);
  }
  return {};
}

// One `<script …>…</script>` block: where its tag opens, its content begins and ends.
struct ScriptBlock {
  size_t open = 0, body = 0, close = 0;
};

std::optional<ScriptBlock> script_block(std::string_view source, size_t from) {
  size_t open = source.find("<script", from);
  if (open == std::string_view::npos) return std::nullopt;
  size_t gt = source.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  size_t close = source.find("</script>", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return ScriptBlock{open, gt + 1, close};
}

}  // namespace

namespace vue {

std::string script_view(std::string_view source) {
  const std::optional<ScriptBlock> block = script_block(source, 0);
  if (!block) return std::string(source);
  const size_t body = block->body, close = block->close;
  // Blank, rather than cut, the text around the block: rows, columns and byte offsets the
  // parser reports then stay those of the .vue file itself.
  std::string out(source);
  for (size_t i = 0; i < out.size(); ++i) {
    if ((i < body || i >= close) && out[i] != '\n') out[i] = ' ';
  }
  return out;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  std::string script = script_view(source);
  const std::optional<ScriptBlock> block = script_block(source, 0);
  if (!block) return typescript_parse(script, path, module_qname, repo, scratch);
#if VESK_REGISTER_TYPESCRIPT
  // A script without `lang="ts"` is JavaScript, which may hold JSX (a render function): read
  // as TypeScript, `<div>` would be a comparison and the component's options object lost.
  std::string_view lang = script_lang(source.substr(block->open, block->body - block->open));
  auto dialect =
      lang == "ts" ? typescript::ScriptDialect::TYPESCRIPT : typescript::ScriptDialect::TSX;
  ParseResult parsed = typescript::parse_script(script, path, module_qname, repo, dialect, scratch);
#else
  ParseResult parsed = typescript_parse(script, path, module_qname, repo, scratch);
#endif
  if (!parsed) return parsed;
  // Only the first script block is read; a later one with code in it (`<script setup>` beside
  // a `<script>`) is named, its declarations being in no node.
  for (auto next = script_block(source, block->close); next;
       next = script_block(source, next->close)) {
    std::string_view body = source.substr(next->body, next->close - next->body);
    if (trim_ws(body).empty()) continue;
    const auto line =
        1 +
        std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(next->open), '\n');
    std::string what = fmt::format("script block at line {} not read", line);
    report_unread(parsed->report, fmt::format("[vue] {} file={}", what, path), path, what, "vue");
  }
  return parsed;
}

}  // namespace vue

namespace react {

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  return typescript_parse(source, path, module_qname, repo, scratch);
}

}  // namespace react

}  // namespace vesk::parsers::code
