// The cell readers the projections share: the textual POSITION reader, line splitting, the
// channel table and the three shapes of a dense cell line.
#include <array>

#include <fmt/format.h>

#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::projection_text {
namespace {

using graph::CellType;
using graph::PayloadKind;

// Channel names by cell type id (index 0 unused); "cell" for the types the dense text does
// not name on their own.
constexpr std::array<std::string_view, graph::kCellTypeCount + 1> kChannels = {
    "cell",     "code",       "doc",      "position", "intent", "method", "hit",
    "test",     "attn",       "fail",     "constraint", "decision", "env", "conv",
    "vector",   "cell",       "cell",     "msgtype",  "cell",   "cell",   "cell",
    "cell",     "cell",       "coverage", "entry",    "cell",
};
static_assert(kChannels.size() == 26);

// ":{channel padded to ten} " — the head every channel line shares.
void channel_head(std::string& out, std::string_view channel) {
  out += ':';
  out += channel;
  if (channel.size() < 10) out.append(10 - channel.size(), ' ');
  out += ' ';
}

}  // namespace

std::optional<std::string_view> json_file_field(std::string_view json) {
  constexpr std::string_view kPattern = "\"file\":\"";
  const size_t at = json.find(kPattern);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + kPattern.size();
  const size_t end = json.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return json.substr(start, end - start);
}

std::string leading_digits(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return std::string(s.substr(0, n));
}

std::optional<uint32_t> json_u32_field(std::string_view json, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 3);
  pattern += '"';
  pattern += key;
  pattern += "\":";
  const size_t at = json.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = json.substr(at + pattern.size());
  size_t n = 0;
  uint64_t v = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    v = v * 10 + uint64_t(rest[n] - '0');
    if (v > UINT32_MAX) return std::nullopt;  // stops before the product can overflow
    ++n;
  }
  if (n == 0) return std::nullopt;
  return uint32_t(v);
}

std::optional<NodeSpan> node_span(const graph::Node& node) {
  for (const graph::Cell& c : node.cells) {
    if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Json) continue;
    const std::string_view json = c.payload.data.view();
    auto file = json_file_field(json);
    if (!file) return std::nullopt;
    auto start = json_u32_field(json, "start_line");
    auto end = json_u32_field(json, "end_line");
    if (!start || !end) return std::nullopt;
    return NodeSpan{std::string(*file), *start, *end};
  }
  return std::nullopt;
}

std::string_view channel_name(CellType type) {
  const uint32_t id = graph::id(type);
  return id < kChannels.size() ? kChannels[id] : "cell";
}

std::string cell_preview(std::string_view text) {
  const size_t lf = text.find('\n');
  std::string_view first = text.substr(0, lf);
  if (lf != std::string_view::npos && !first.empty() && first.back() == '\r') first.remove_suffix(1);
  size_t i = 0, chars = 0;
  while (i < first.size() && chars < 120) {
    text::next_char(first, i);
    ++chars;
  }
  if (i < first.size() || lf != std::string_view::npos) {
    std::string out(first.substr(0, i));
    out += "\u2026";
    return out;
  }
  return std::string(first);
}

void write_cell_full(std::string& out, std::string_view channel, std::string_view text) {
  out += ':';
  out += channel;
  out += '\n';
  for (std::string_view line : text::split_lines(text)) {
    out += "  ";
    out += line;
    out += '\n';
  }
}

void write_cell_line(std::string& out, const graph::Cell& cell, bool full, code_domain::CodeSyntax syntax) {
  const std::string_view channel = channel_name(cell.kind);
  const std::string_view body = cell.payload.data.view();
  if (cell.payload.kind == PayloadKind::Bytes) {
    channel_head(out, channel);
    fmt::format_to(std::back_inserter(out), "<{} bytes>\n", body.size());
    return;
  }
  if (cell.kind == CellType::POSITION && cell.payload.kind == PayloadKind::Json) {
    const std::string_view file = json_file_field(body).value_or("");
    const uint32_t start = json_u32_field(body, "start_line").value_or(0);
    const uint32_t end = json_u32_field(body, "end_line").value_or(0);
    channel_head(out, channel);
    if (end > start)
      fmt::format_to(std::back_inserter(out), "{}:{}-{}\n", file, start, end);
    else
      fmt::format_to(std::back_inserter(out), "{}:{}\n", file, start);
    return;
  }
  // Code shown is text written for a reader, not the program: a secret literal in it is
  // masked as a value cell masks it, the whole body at once in the full text so a read that
  // spans lines is seen whole.
  if (full) {
    if (cell.kind == CellType::CODE) {
      if (code_domain::Redacted r = code_domain::redact_code(body, syntax); r.count > 0) {
        write_cell_full(out, channel, r.text);
        return;
      }
    }
    write_cell_full(out, channel, body);
    return;
  }
  channel_head(out, channel);
  if (cell.kind == CellType::CODE) {
    const size_t lf = body.find('\n');
    std::string line = code_domain::redact_code(body.substr(0, lf), syntax).text;
    if (lf != std::string_view::npos) line += '\n';  // the preview still says more follows
    out += cell_preview(line);
  } else {
    out += cell_preview(body);
  }
  out += '\n';
}

code_domain::CodeSyntax node_code_syntax(const graph::Node& node) {
  const std::optional<NodeSpan> span = node_span(node);
  return span ? code_domain::code_syntax_of_path(span->file) : code_domain::CodeSyntax::any;
}

}  // namespace vesk::projection_text
