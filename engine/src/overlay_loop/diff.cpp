// The unified diff accept reports: common head and tail trimmed, a longest-common-subsequence
// table over the middle when it stays under four million cells, else a block replacement.
#include <fmt/format.h>

#include "vesk/engine/overlay_loop.hpp"

namespace vesk::engine::overlay_loop {
namespace {

// The views point into `t`, so the text must outlive them. A final newline opens no extra line and
// a trailing carriage return is dropped: "a\nb" and "a\r\nb\r\n" both give two equal lines, so a
// change of line endings alone produces an empty diff.
std::vector<std::string_view> split_lines(std::string_view t) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < t.size()) {
    const size_t nl = t.find('\n', at);
    std::string_view line = t.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return out;
}

enum class Op : uint8_t { Keep, Del, Ins };
struct Step {
  Op op;
  std::string_view line;
};

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text, bool old_existed) {
  const auto a = split_lines(old_text), b = split_lines(new_text);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  // The tail may only claim lines the head left over, so no line is counted twice: for old "x" and
  // new "x", "x" the head takes 1 and the tail stays 0.
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  std::vector<Step> steps;
  for (size_t i = 0; i < head; ++i) steps.push_back({Op::Keep, a[i]});
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  const auto A = std::span(a).subspan(head, n);
  const auto B = std::span(b).subspan(head, m);
  // Taken in 128 bits so that a huge product can't wrap and pass the limit below.
  unsigned __int128 cells = (unsigned __int128)n * m;
  if (cells <= 4'000'000) {
    std::vector<uint32_t> L((n + 1) * (m + 1), 0);
    // Length of the longest common subsequence of A from i and B from j. The extra row and column
    // stay zero as the base, and filling from the end lets the walk below run forwards.
    auto at = [&](size_t i, size_t j) -> uint32_t& { return L[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;) at(i, j) = A[i] == B[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    // On a tie the deletion goes first, so a replaced line prints as "-" before "+".
    while (i < n || j < m) {
      if (i < n && j < m && A[i] == B[j]) {
        steps.push_back({Op::Keep, A[i]});
        ++i, ++j;
      } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
        steps.push_back({Op::Del, A[i++]});
      } else {
        steps.push_back({Op::Ins, B[j++]});
      }
    }
  } else {
    for (std::string_view l : A) steps.push_back({Op::Del, l});
    for (std::string_view l : B) steps.push_back({Op::Ins, l});
  }
  for (size_t i = a.size() - tail; i < a.size(); ++i) steps.push_back({Op::Keep, a[i]});

  std::vector<size_t> changes;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].op != Op::Keep) changes.push_back(i);
  if (changes.empty()) return {};
  std::vector<std::string> lines;
  lines.push_back(old_existed ? "--- a/.vesk/overlay.toml" : "--- /dev/null");
  lines.push_back("+++ b/.vesk/overlay.toml");
  // Old and new lines before each step.
  std::vector<size_t> old_before(steps.size() + 1, 0), new_before(steps.size() + 1, 0);
  for (size_t i = 0; i < steps.size(); ++i) {
    old_before[i + 1] = old_before[i] + (steps[i].op != Op::Ins);
    new_before[i + 1] = new_before[i] + (steps[i].op != Op::Del);
  }
  size_t g = 0;
  while (g < changes.size()) {
    // Changes at most 7 steps apart have at most six kept lines between them, so their three-line
    // contexts meet and they share a hunk. Steps 2 and 9 join; steps 2 and 10 split into hunks
    // ending before 6 and starting at 7.
    size_t last = g;
    while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 7) ++last;
    const size_t from = changes[g] >= 3 ? changes[g] - 3 : 0;
    const size_t to = std::min(steps.size(), changes[last] + 4);  // exclusive
    const size_t oc = old_before[to] - old_before[from], nc = new_before[to] - new_before[from];
    // A side with no lines names the line before it instead of its first line, so a new file gives
    // "-0,0".
    lines.push_back(fmt::format("@@ -{},{} +{},{} @@", old_before[from] + (oc ? 1 : 0), oc, new_before[from] + (nc ? 1 : 0), nc));
    for (size_t i = from; i < to; ++i)
      lines.push_back(fmt::format("{}{}", steps[i].op == Op::Keep ? ' ' : steps[i].op == Op::Del ? '-' : '+', steps[i].line));
    g = last + 1;
  }
  // The headers count too: 450 lines keep 399, and the notice reports 51 more.
  if (lines.size() > 400) {
    const size_t cut = lines.size() - 399;
    lines.resize(399);
    lines.push_back(fmt::format("... diff cut at {} lines ({} more)", 400, cut));
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace vesk::engine::overlay_loop
