// Reading failure and change signals: the kind sniffer, the added lines of a unified diff, a
// changed-file list, stack frames and test ids, and the note of a signal that resolved to
// nothing. One pass over the lines per reader; plain substring searches.
#include <limits>

#include "vesk/engine/signal.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::signal {
namespace {

// Turns the raw text of a failure or change signal into file and line references, paths or test-id
// patterns, and words the sentence reported when nothing resolved. sniff_kind chooses a reader for
// a text of undeclared kind; the readers then work independently, sharing only the token and frame
// helpers. The paths in the references are views into the input, so the text must outlive them.
// describe_signal counts by looser rules of its own, so its number can exceed what the readers
// return.
constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

// Lines between line feeds, one trailing carriage return dropped.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the leading digits, when there is at least one and it fits 32 bits.
std::optional<uint32_t> leading_u32(std::string_view s) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < s.size() && is_digit(s[i])) {
    v = v * 10 + uint64_t(s[i] - '0');
    // Checked after every digit, so the 64-bit sum cannot wrap: "4294967295" is accepted,
    // "4294967296" gives nullopt, and "42abc" stops at 42.
    if (v > kMax) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  return uint32_t(v);
}

bool has_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    int32_t c = text::next_char(s, i);
    if (c >= 0 && text::is_white_space(uint32_t(c))) return true;
  }
  return false;
}

// Cuts at Unicode white space (and, when `punct`, at ',', '(' and ')'); empty tokens skipped.
template <class F>
void for_each_token(std::string_view line, bool punct, F&& f) {
  size_t i = 0, start = 0;
  while (i < line.size()) {
    size_t at = i;
    int32_t c = text::next_char(line, i);
    bool cut = (c >= 0 && text::is_white_space(uint32_t(c))) || (punct && (c == ',' || c == '(' || c == ')'));
    if (cut) {
      if (at > start) f(line.substr(start, at - start));
      // Resuming after the whole character drops multi-byte white space completely. With `punct`,
      // "at f(a.js:3)" yields "at", "f" and "a.js:3".
      start = i;
    }
  }
  if (line.size() > start) f(line.substr(start));
}

std::string_view header_path(std::string_view line) {
  // The caller must have matched a four-character prefix such as "+++ "; substr throws on a
  // shorter line. Anything after a tab, such as a timestamp, is not part of the path.
  std::string_view rest = line.substr(4);
  if (size_t tab = rest.find('\t'); tab != std::string_view::npos) rest = rest.substr(0, tab);
  return text::trim(rest);
}

// A Python frame line: File "path", line N. `path`/`digits_at` give where it was found.
struct PyFrame {
  std::string_view path;
  std::string_view after_line;  // the text after "line "
};
std::optional<PyFrame> python_frame(std::string_view line) {
  std::string_view t = text::trim_start(line);
  if (t.size() < 6 || !t.starts_with("File \"")) return std::nullopt;
  size_t close = t.find('"', 6);
  if (close == std::string_view::npos) return std::nullopt;
  size_t ln = t.find("line ", close);
  if (ln == std::string_view::npos) return std::nullopt;
  return PyFrame{t.substr(6, close - 6), t.substr(ln + 5)};
}

// A "head:field" token: head non-empty, holding '.', not ending with '.'; field non-empty.
std::optional<std::pair<std::string_view, std::string_view>> frame_token(std::string_view tok) {
  size_t colon = tok.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view head = tok.substr(0, colon);
  if (head.empty() || head.find('.') == std::string_view::npos || head.ends_with('.')) return std::nullopt;
  std::string_view field = tok.substr(colon + 1);
  // Keeps only the part up to the second colon, so "app.ts:10:5" gives head "app.ts" and field
  // "10", dropping the column.
  if (size_t next = field.find(':'); next != std::string_view::npos) field = field.substr(0, next);
  if (field.empty()) return std::nullopt;
  return std::pair{head, field};
}

}  // namespace

std::string_view kind_text(SignalKind k) {
  return k == SignalKind::stacktrace ? "stacktrace" : k == SignalKind::diff ? "diff" : "test";
}

// Exact, case-sensitive match. "auto" also gives nullopt, so callers handle it before asking here.
std::optional<SignalKind> kind_from_text(std::string_view t) {
  if (t == "stacktrace") return SignalKind::stacktrace;
  if (t == "diff") return SignalKind::diff;
  if (t == "test") return SignalKind::test;
  return std::nullopt;
}

SignalKind sniff_kind(std::string_view text) {
  auto has = [&](std::string_view s) { return text.find(s) != std::string_view::npos; };
  // Diff marks are tested first because the changed code inside a diff may itself contain text
  // that looks like a stack frame.
  if (has("+++ ") || has("--- a/") || has("\n@@ ")) return SignalKind::diff;
  if ((has("File \"") && has("line ")) || has(".go:") || has("\n  at ")) return SignalKind::stacktrace;
  std::string_view t = text::trim(text);
  if (t.find("::") == std::string_view::npos) return SignalKind::stacktrace;
  // Only a single unbroken token counts as a test id: "a.py::test_x" is a test, while "a::b c::d"
  // falls to stacktrace, so a list of ids needs its kind given explicitly.
  if (has_white_space(t)) return SignalKind::stacktrace;
  return SignalKind::test;
}

std::vector<SignalRef> diff_refs(std::string_view text) {
  std::vector<SignalRef> out;
  std::optional<std::string_view> file;
  // The line number on the new side of the diff. After "@@ -3,2 +10,3 @@", the lines " a", "+b",
  // "-c", "+d" give references at 11 and 12: the context line takes 10 and the removed one takes
  // none.
  uint32_t counter = 0;
  auto advance = [&] {
    if (counter != kMax) ++counter;
  };
  text::for_each_line(text, [&](std::string_view line) {
    if (line.size() >= 4 && line.starts_with("+++ ")) {
      std::string_view p = header_path(line);
      if (p.size() >= 2 && p.starts_with("b/")) p.remove_prefix(2);
      if (p == "/dev/null") {
        // A deleted file has no new side, so its lines are ignored until the next "+++ " header
        // names a path.
        file.reset();
      } else {
        file = p;
      }
      return;
    }
    if (line.size() >= 4 && line.starts_with("--- ")) return;
    if (line.size() >= 3 && line.starts_with("@@ ")) {
      std::string_view rest = line.substr(3);
      size_t plus = rest.find('+');
      if (plus == std::string_view::npos) return;
      std::string_view num = rest.substr(plus + 1);
      if (size_t next = num.find('+'); next != std::string_view::npos) num = num.substr(0, next);
      // The digits end at the comma of "+10,3". A missing or overflowing number restarts the count
      // at 0 rather than keeping the previous hunk's position.
      counter = num.empty() ? 0 : leading_u32(num).value_or(0);
      return;
    }
    if (!file) return;
    if (line.starts_with('-') || line.starts_with('\\')) return;
    if (line.starts_with('+')) out.push_back({*file, counter});
    // Added and context lines both advance. Lines such as "index" between two files also get here,
    // but the next hunk header overwrites the count.
    advance();
  });
  return out;
}

std::vector<std::string> path_list(std::string_view text) {
  std::vector<std::string> out;
  text::for_each_line(text, [&](std::string_view line) {
    std::string_view t = text::trim(line);
    // The dot is what marks a line as a path, so a bare "Makefile" is skipped.
    if (t.empty() || t.find('.') == std::string_view::npos) return;
    out.emplace_back(t);
  });
  return out;
}

std::vector<SignalRef> stack_refs(std::string_view text) {
  std::vector<SignalRef> out;
  text::for_each_line(text, [&](std::string_view line) {
    // A Python frame whose number can be read ends the work on its line, so the token scan cannot
    // report it again; otherwise the line still goes through that scan.
    if (auto f = python_frame(line)) {
      size_t digits = 0;
      while (digits < f->after_line.size() && is_digit(f->after_line[digits])) ++digits;
      if (auto n = leading_u32(f->after_line.substr(0, digits)); n && digits > 0) {
        out.push_back({f->path, *n});
        return;
      }
    }
    for_each_token(line, true, [&](std::string_view tok) {
      auto ft = frame_token(tok);
      if (!ft) return;
      // A field without leading digits, or with a number past 32 bits, drops just this token.
      // Repeated frames are kept, in text order.
      if (auto n = leading_u32(ft->second)) out.push_back({ft->first, *n});
    });
  });
  return out;
}

std::vector<TestIdPattern> test_id_patterns(std::string_view text) {
  std::vector<TestIdPattern> out;
  for_each_token(text, false, [&](std::string_view tok) {
    if (tok.find("::") == std::string_view::npos) return;
    std::vector<std::string_view> kept;
    size_t at = 0;
    while (true) {
      size_t sep = tok.find("::", at);
      std::string_view piece = tok.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at);
      // Drops the file part and the empty pieces around stray separators.
      // "tests/a.py::TestX::test_y" keeps TestX and test_y, giving joined "TestX::test_y" and last
      // "test_y".
      if (!piece.empty() && piece.find('.') == std::string_view::npos && piece.find('/') == std::string_view::npos)
        kept.push_back(piece);
      if (sep == std::string_view::npos) break;
      at = sep + 2;
    }
    // A token such as "a.py::" has nothing left to look up and makes no pattern.
    if (kept.empty()) return;
    TestIdPattern p;
    for (auto piece : kept) {
      if (!p.joined.empty()) p.joined += "::";
      p.joined += piece;
    }
    // The leading separator makes a suffix match start on a segment boundary, so "::test_y" does
    // not fit a qname ending in "my_test_y".
    p.suffix = "::" + p.joined;
    p.last = std::string(kept.back());
    p.pieces = uint32_t(kept.size());
    out.push_back(std::move(p));
  });
  return out;
}

std::string normalize_path(std::string_view path) { return graph::normalize_path(path); }

std::string_view basename(std::string_view path) {
  // Either slash separates, and a path ending in one has an empty basename.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool path_suffix_match(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  auto ends = [](std::string_view x, std::string_view y) {
    // The strict size test keeps the index in range, and the '/' test demands whole path
    // components: "/ci/src/app.ts" matches "src/app.ts", but "myapp.ts" does not match "app.ts".
    return x.size() > y.size() && x.ends_with(y) && x[x.size() - y.size() - 1] == '/';
  };
  // Tried both ways, since either path may carry the extra leading folders.
  return ends(a, b) || ends(b, a);
}

}  // namespace vesk::graph::signal

namespace vesk::engine::answers {

std::string describe_signal(std::string_view text, std::string_view kind) {
  using namespace graph::signal;
  std::optional<SignalKind> k;
  std::string suffix;
  if (kind == "auto") {
    k = sniff_kind(text);
    suffix = " (auto-detected)";
  } else {
    k = kind_from_text(kind);
  }
  if (!k) {
    std::string note = "`";
    note.append(kind).append("` is not a signal kind (stacktrace, test, diff or auto), so nothing was resolved");
    return note;
  }
  // The note counts by the first digit only, so a frame whose number overflows still counts.
  uint64_t count = 0;
  std::string_view unit1, unitn;
  if (*k == SignalKind::stacktrace) {
    unit1 = "stack frame", unitn = "stack frames";
    text::for_each_line(text, [&](std::string_view line) {
      if (auto f = python_frame(line); f && !f->after_line.empty() && is_digit(f->after_line[0])) {
        ++count;
        return;
      }
      for_each_token(line, true, [&](std::string_view tok) {
        // Reading the first character is valid because frame_token returns no empty field.
        if (auto ft = frame_token(tok); ft && is_digit(ft->second[0])) ++count;
      });
    });
  } else if (*k == SignalKind::diff) {
    unit1 = "added line", unitn = "added lines";
    bool has_file = false;
    text::for_each_line(text, [&](std::string_view line) {
      if (line.starts_with("+++ ")) {
        has_file = header_path(line) != "/dev/null";
      } else if (line.starts_with('+') && has_file) {
        ++count;
      }
    });
    // Mirrors signal_nodes, which reads the text as a list of paths when the diff holds no added
    // lines.
    if (count == 0) {
      unit1 = "path", unitn = "paths";
      count = path_list(text).size();
    }
  } else {
    unit1 = "test id", unitn = "test ids";
    for_each_token(text, false, [&](std::string_view tok) {
      // Counts tokens that test_id_patterns would drop, such as "a.py::".
      if (tok.find("::") != std::string_view::npos) ++count;
    });
  }
  // With "auto" the detected kind is shown, as in "the diff signal (auto-detected) held 1 added
  // line".
  std::string_view shown = kind == "auto" ? kind_text(*k) : kind;
  return "the " + std::string(shown) + " signal" + suffix + " held " + std::to_string(count) + " " +
         std::string(count == 1 ? unit1 : unitn) + "; none resolved to a node in this graph";
}

}  // namespace vesk::engine::answers
