// The Vue and React/Angular entries: both run the TypeScript parser.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// An attribute of an HTML opening tag's text (`<script setup lang="ts">`): its value, empty
// for a bare one (`setup`); none when the tag has no such attribute.
std::optional<std::string_view> tag_attribute(std::string_view tag, std::string_view name) {
  size_t i = 0;
  while (i < tag.size() && !tag_space(tag[i]) && tag[i] != '>') ++i;  // the tag's own name
  while (i < tag.size()) {
    while (i < tag.size() && tag_space(tag[i])) ++i;
    const size_t from = i;
    while (i < tag.size() && !tag_space(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/')
      ++i;
    const std::string_view attr = tag.substr(from, i - from);
    if (attr.empty()) {
      ++i;  // a '>', '/' or stray '='
      continue;
    }
    size_t j = i;
    while (j < tag.size() && tag_space(tag[j])) ++j;
    std::string_view value;
    if (j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && tag_space(tag[j])) ++j;
      const char quote = j < tag.size() && (tag[j] == '"' || tag[j] == '\'') ? tag[j] : '\0';
      const size_t begin = quote ? j + 1 : j;
      size_t to = begin;
      while (to < tag.size() && (quote ? tag[to] != quote : !tag_space(tag[to]) && tag[to] != '>'))
        ++to;
      value = tag.substr(begin, to - begin);
      i = quote && to < tag.size() ? to + 1 : to;
    }
    if (attr == name) return value;
  }
  return std::nullopt;
}

// One `<script …>…</script>` block: where its tag opens, its content begins and ends.
struct ScriptBlock {
  size_t open = 0, body = 0, close = 0;
};

// The '>' that ends the opening tag at `open`, passing quoted attribute values
// (`generic="T extends Record<K, V>"`); the first '>' when a quote is left open.
size_t tag_end(std::string_view source, size_t open) {
  char quote = '\0';
  for (size_t i = open; i < source.size(); ++i) {
    const char c = source[i];
    if (quote) {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return source.find('>', open);
}

std::optional<ScriptBlock> script_block(std::string_view source, size_t from) {
  size_t open = source.find("<script", from);
  if (open == std::string_view::npos) return std::nullopt;
  size_t gt = tag_end(source, open);
  if (gt == std::string_view::npos) return std::nullopt;
  size_t close = source.find("</script>", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return ScriptBlock{open, gt + 1, close};
}

std::string_view opening_tag(std::string_view source, const ScriptBlock& b) {
  return source.substr(b.open, b.body - b.open);
}

// Whether a script tag's `lang` makes it TypeScript (`<T>x` assertions) rather than
// JavaScript or TSX, which the TSX dialect reads.
bool typescript_lang(std::string_view tag) { return tag_attribute(tag, "lang") == "ts"; }

// The script blocks of a component the compiler joins: its first plain `<script>` (the options)
// and its first `<script setup>`, in file order, when their languages agree; otherwise only
// the first block. Every other block is `unread`.
struct ComponentScripts {
  std::vector<ScriptBlock> read, unread;
};

ComponentScripts component_scripts(std::string_view source) {
  ComponentScripts out;
  std::optional<ScriptBlock> options, setup;
  for (auto b = script_block(source, 0); b; b = script_block(source, b->close)) {
    std::optional<ScriptBlock>& slot =
        tag_attribute(opening_tag(source, *b), "setup") ? setup : options;
    if (!slot && (out.read.empty() || typescript_lang(opening_tag(source, out.read[0])) ==
                                          typescript_lang(opening_tag(source, *b)))) {
      slot = *b;
      out.read.push_back(*b);
    } else {
      out.unread.push_back(*b);
    }
  }
  return out;
}

}  // namespace

namespace vue {

std::string script_view(std::string_view source) {
  const ComponentScripts scripts = component_scripts(source);
  if (scripts.read.empty()) return std::string(source);
  // Blank, rather than cut, the text around the blocks: rows, columns and byte offsets the
  // parser reports then stay those of the .vue file itself.
  std::string out(source.size(), ' ');
  for (size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') out[i] = '\n';
  for (const ScriptBlock& b : scripts.read)
    std::copy(source.begin() + std::ptrdiff_t(b.body), source.begin() + std::ptrdiff_t(b.close),
              out.begin() + std::ptrdiff_t(b.body));
  // Two blocks on one line (`}</script><script setup>import …`) would read as one statement
  // running into the next: a semicolon where the first one closes parts them.
  if (scripts.read.size() == 2) {
    const ScriptBlock &first = scripts.read[0], &second = scripts.read[1];
    if (source.substr(first.close, second.body - first.close).find('\n') == std::string_view::npos)
      out[first.close] = ';';
  }
  return out;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  const ComponentScripts scripts = component_scripts(source);
  if (scripts.read.empty()) return typescript_parse(source, path, module_qname, repo, scratch);
  std::string script = script_view(source);
#if VESK_REGISTER_TYPESCRIPT
  // A script without `lang="ts"` is JavaScript, which may hold JSX (a render function): read
  // as TypeScript, `<div>` would be a comparison and the component's options object lost.
  auto dialect = typescript_lang(opening_tag(source, scripts.read[0]))
                     ? typescript::ScriptDialect::TYPESCRIPT
                     : typescript::ScriptDialect::TSX;
  ParseResult parsed = typescript::parse_script(script, path, module_qname, repo, dialect, scratch);
#else
  ParseResult parsed = typescript_parse(script, path, module_qname, repo, scratch);
#endif
  if (!parsed) return parsed;
  // A block beyond the joined ones (a second `<script setup>`, or one in another language)
  // holding code is named, its declarations being in no node.
  for (const ScriptBlock& next : scripts.unread) {
    std::string_view body = source.substr(next.body, next.close - next.body);
    if (trim_ws(body).empty()) continue;
    const auto line =
        1 +
        std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(next.open), '\n');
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
