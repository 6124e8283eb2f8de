// picocli commands in Java and Kotlin: `@Command(name = "x")` (also `CommandLine.Command`) on a
// class, record or Kotlin object, which handles the command, or on a method of a class.
#include <algorithm>

#include "cli/cli_scan.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// Bounds the words read between an annotation and the name it applies to; if no target turns up
// within them, the declaration has no handler.
constexpr int kTargetWords = 16;

struct ClassName {
  // Offset of the `class` keyword, not of the name; annotated_target compares it with the offset
  // of an annotation.
  size_t at;
  std::string_view name;
};

// The classes a method annotation can sit in: `class` keywords (not `X.class`) with a name.
std::vector<ClassName> class_names(std::string_view text, const Spans& spans, CLikeGap& gap) {
  // Entries are kept in the order the words are found, and the binary search in annotated_target
  // needs that order to be ascending.
  std::vector<ClassName> out;
  for (size_t c : find_word_in_code(text, "class")) {
    if (span_at(spans, c)) continue;
    auto name = identifier_at(text, gap.skip(c + 5));
    // `Foo.class)` is dropped here because no identifier follows the keyword.
    if (!name.empty()) out.push_back({c, name});
  }
  return out;
}

// `at` is the offset just past the annotation's closing bracket and `annotation` is the offset of
// its `@`. The first locates the target, the second picks the enclosing class.
std::optional<graph::CallQualifier> annotated_target(std::string_view text, const Spans& spans,
                                                     CLikeGap& gap, size_t at, size_t annotation,
                                                     const std::vector<ClassName>& classes) {
  size_t i = gap.skip(at);
  // Steps over further annotations and their argument lists, so that `@Deprecated` or `@Foo(x =
  // 1)` before the class or method isn't read as its first word.
  while (i < text.size() && text[i] == '@') {
    i = gap.skip(dotted_name_at(text, i + 1).first);
    if (i < text.size() && text[i] == '(') {
      auto r = matching_bracket(text, spans, i, kBracketLimit);
      if (!r) return std::nullopt;
      i = gap.skip(r->second + 1);
    }
  }
  // For `public static int run(` the words public, static and int pass by, then run is followed by
  // `(` and is taken as the method name.
  for (int step = 0; step < kTargetWords; ++step) {
    auto word = identifier_at(text, i);
    if (word.empty()) return std::nullopt;
    i = gap.skip(i + word.size());
    if (word == "class" || word == "record" || word == "object") {
      auto type = identifier_at(text, i);
      if (type.empty()) return std::nullopt;
      return graph::QBare{std::string(type)};
    }
    if (i < text.size() && text[i] == '(') {
      // Finds the last class keyword before the annotation. With classes at 10 and 400 and an
      // annotation at 250, lower_bound gives the entry at 400 and the one before it, at 10, is
      // used.
      auto it = std::lower_bound(classes.begin(), classes.end(), annotation,
                                 [](const ClassName& c, size_t a) { return c.at < a; });
      if (it == classes.begin()) return graph::QBare{std::string(word)};
      return graph::QAttribute{std::string(std::prev(it)->name), std::string(word)};
    }
    // Steps over the punctuation of types, so `Map<String, Integer> run(` reads on to run; each
    // type argument uses up one of the allowed words.
    while (i < text.size() && std::string_view(",.<>?[]").find(text[i]) != std::string_view::npos)
      i = gap.skip(i + 1);
  }
  return std::nullopt;
}

}  // namespace

std::vector<PendingDeclaration> java_picocli(std::string_view text) {
  std::vector<PendingDeclaration> out;
  if (!contains_text(text, "picocli")) return out;
  auto spans = c_like_non_code_spans(text);
  CLikeGap gap{text};
  auto classes = class_names(text, spans, gap);
  for (size_t a = text.find('@'); a != std::string_view::npos; a = text.find('@', a)) {
    size_t next = a + 1;
    if (!span_at(spans, a)) {
      auto [e, seg] = dotted_name_at(text, a + 1);
      if (seg == "Command") {
        size_t b = gap.skip(e);
        if (auto r = matching_bracket(text, spans, b, kBracketLimit)) {
          // Resuming at the closing bracket keeps any `@` inside the arguments from being scanned
          // as an annotation of its own, also when no name is found.
          next = r->second;
          if (auto name = annotation_value(text.substr(r->first, r->second - r->first), "name")) {
            CliDeclaration d{annotated_target(text, spans, gap, r->second + 1, a, classes), 0,
                             std::move(*name), CliFramework::picocli};
            out.push_back({a, std::move(d)});
          }
        }
      }
    }
    a = next;
  }
  number_lines(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
