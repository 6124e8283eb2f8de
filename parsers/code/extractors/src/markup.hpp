// Markup inside code files: the parts of a template that are text for a reader, not code.
// A PHP file is markup outside its `<?php … ?>` blocks; a Blade template also outside its
// echoes (`{{ }}`, `{!! !!}`), its directives' arguments and its `@php … @endphp` blocks; a
// Vue file outside its `<script>` blocks; a JSX file in the text children of its elements.
// A word there ("Resend verification email", "<!-- OpenSearch -->") names nothing the code
// uses. Byte scans only; the result views nothing and is safe to share once built.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vesk::parsers::code::extractors::markup {

enum class Family : unsigned char { none, php, blade, vue, jsx };

// The markup rules a path's file takes (by its extension; ".blade.php" before ".php").
Family family_of(std::string_view path);

struct Span {
  size_t start = 0, end = 0;  // [start, end) bytes
  bool operator==(const Span&) const = default;
};

// The markup of a PHP, Blade or Vue file: sorted, disjoint spans. Empty for other families
// (JSX text is told by `jsx_text_at`).
std::vector<Span> markup_spans(std::string_view text, Family family);

// Whether the byte at `at` lies in the text of a JSX element: the nearest tag end before it
// (`>` of `<p>`, `<b className="x">`, `<br/>`) comes with nothing of code between (no brace,
// parenthesis, semicolon, double quote, backtick, `=` or `<`).
bool jsx_text_at(std::string_view text, size_t at);

// The markup test of one file, with its spans made on first use.
class FileMarkup {
 public:
  FileMarkup(std::string_view text, std::string_view path) : text_(text), family_(family_of(path)) {}
  bool contains(size_t at);

 private:
  std::string_view text_;
  Family family_;
  bool built_ = false;
  std::vector<Span> spans_;
};

}  // namespace vesk::parsers::code::extractors::markup
