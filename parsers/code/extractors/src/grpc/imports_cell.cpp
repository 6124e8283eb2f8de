// The import list of a code file's head, packed into the RPC_PACKAGE cell that gRPC client and
// server nodes carry as package evidence.
#include <algorithm>

#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {


std::optional<std::string_view> first_quoted(std::string_view s) {
  size_t q = s.find_first_of("\"'`");
  if (q == npos) return std::nullopt;
  size_t e = s.find(s[q], q + 1);
  if (e == npos) return std::nullopt;
  return s.substr(q + 1, e - q - 1);
}

std::string_view module_path_of(std::string_view s) {
  size_t end = 0;
  while (end < s.size() && !is_blank(s[end]) && std::string_view("(,;={").find(s[end]) == npos)
    ++end;
  s = s.substr(0, end);
  if (s.ends_with("::*")) s.remove_suffix(3);
  else if (s.ends_with(".*") || s.ends_with("._") || s.ends_with("\\*")) s.remove_suffix(2);
  while (!s.empty() && (s.back() == '.' || s.back() == ':' || s.back() == '\\')) s.remove_suffix(1);
  return s;
}

std::string_view drop_static(std::string_view s) { return vesk::text::after_word(s, "static").value_or(s); }

// "include_proto!(", "require(", " from ": a quoted text right after the marker.
std::optional<std::string_view> after_marker(std::string_view line, std::string_view marker) {
  size_t at = line.find(marker);
  if (at == npos) return std::nullopt;
  std::string_view rest = vesk::text::trim_start(line.substr(at + marker.size()));
  if (rest.empty() || !is_quote(rest[0])) return std::nullopt;
  return first_quoted(rest);
}

std::optional<std::string_view> line_import(std::string_view line) {
  if (line.starts_with("import") && vesk::text::trim(line.substr(6)) == "(") return std::nullopt;
  for (std::string_view m : {"include_proto!(", "require(", " from "})
    if (auto v = after_marker(line, m)) return v;
  if (auto rest = vesk::text::after_word(line, "import")) {
    if (auto q = first_quoted(*rest)) return q;
    return module_path_of(drop_static(*rest));
  }
  if (auto rest = vesk::text::after_word(line, "from")) {
    if (!rest->empty() && is_quote((*rest)[0]))
      if (auto q = first_quoted(*rest)) return q;
    size_t imp = rest->find(" import");
    if (imp != npos) return vesk::text::trim(rest->substr(0, imp));
    return std::nullopt;
  }
  std::optional<std::string_view> using_rest = vesk::text::after_word(line, "using");
  if (!using_rest)
    if (auto g = vesk::text::after_word(line, "global")) using_rest = vesk::text::after_word(*g, "using");
  if (using_rest) {
    std::string_view r = *using_rest;
    if ((!r.empty() && r[0] == '(') || vesk::text::after_word(r, "var")) return std::nullopt;
    r = drop_static(r);
    if (size_t eq = r.find('='); eq != npos) r = vesk::text::trim_start(r.substr(eq + 1));
    return module_path_of(r);
  }
  if (auto rest = vesk::text::after_word(line, "use")) return module_path_of(*rest);
  if (line.size() > 7 && (line.starts_with("#include") || line.starts_with("# include"))) {
    std::string_view rest =
        vesk::text::trim_start(line.substr(line.starts_with("#include") ? 8 : 9));
    if (!rest.empty() && rest[0] == '<') {
      size_t gt = rest.find('>');
      if (gt == npos) return std::nullopt;
      return rest.substr(1, gt - 1);
    }
    return first_quoted(rest);
  }
  if (line.size() >= 7 && line.starts_with("require")) return first_quoted(line);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> file_imports(std::string_view text) {
  std::vector<std::string> out;
  bool block = false;
  size_t start = 0;
  for (int n = 0; n < 120 && start < text.size() && out.size() < 32; ++n) {
    size_t nl = text.find('\n', start);
    std::string_view raw = text.substr(start, nl == npos ? npos : nl - start);
    start = nl == npos ? text.size() : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = vesk::text::trim(raw);
    if (line.empty() || line.starts_with("//") || line.starts_with("/*") || line.starts_with("*"))
      continue;
    std::optional<std::string_view> got;
    if (block) {
      if (line.starts_with(")")) {
        block = false;
        continue;
      }
      got = first_quoted(line);
    } else if (line.starts_with("import") && vesk::text::trim(line.substr(6)) == "(") {
      block = true;
      continue;
    } else {
      got = line_import(line);
    }
    if (got && !got->empty() && got->size() <= 200 &&
        std::find(out.begin(), out.end(), *got) == out.end())
      out.emplace_back(*got);
  }
  return out;
}

std::optional<graph::Cell> imports_cell(std::string_view text) {
  auto list = file_imports(text);
  if (list.empty()) return std::nullopt;
  json::Writer w;
  w.begin_object().key("imports").begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array().end_object();
  return graph::json_cell(graph::CellType::RPC_PACKAGE, w.str());
}

}  // namespace vesk::parsers::code::extractors::grpc
