// The import list of a code file's head, packed into the RPC_PACKAGE cell that gRPC client and
// server nodes carry as package evidence.
#include <algorithm>

#include "vesk/code_domain/rpc_names.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {


// The closing quote must be the same character as the opening one, so `"it's"` gives `it's`.
// Backslashes have no special meaning here, and an unclosed quote gives nullopt.
std::optional<std::string_view> first_quoted(std::string_view s) {
  size_t q = s.find_first_of("\"'`");
  if (q == npos) return std::nullopt;
  size_t e = s.find(s[q], q + 1);
  if (e == npos) return std::nullopt;
  return s.substr(q + 1, e - q - 1);
}

// Cuts the path at the first blank or delimiter, then strips a wildcard, then the separators left
// at the end. `shop.orders.*;` gives `shop.orders`, and `tonic::{Request, Status}` is cut to
// `tonic::` and then to `tonic`.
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
  // Requiring a quote directly after the marker keeps ` from ` in ordinary text, or
  // `require(name)` with a variable, from being read as an import.
  if (rest.empty() || !is_quote(rest[0])) return std::nullopt;
  return first_quoted(rest);
}

// Returns at most one module for a trimmed line. The order of the branches matters: the quoted
// markers go first because they may stand anywhere in the line, as in `const x =
// require("orders")`, while the later branches look at its first word.
std::optional<std::string_view> line_import(std::string_view line) {
  if (line.starts_with("import") && vesk::text::trim(line.substr(6)) == "(") return std::nullopt;
  for (std::string_view m : {"include_proto!(", "require(", " from "})
    if (auto v = after_marker(line, m)) return v;
  if (auto rest = vesk::text::after_word(line, "import")) {
    // A quoted path wins over the bare word, so the Go form `import pb "shop/orders"` gives the
    // path and not the alias.
    if (auto q = first_quoted(*rest)) return q;
    return module_path_of(drop_static(*rest));
  }
  if (auto rest = vesk::text::after_word(line, "from")) {
    if (!rest->empty() && is_quote((*rest)[0]))
      if (auto q = first_quoted(*rest)) return q;
    size_t imp = rest->find(" import");
    // `from shop.orders import api` gives `shop.orders`; the imported names are left to
    // from_generated_modules.
    if (imp != npos) return vesk::text::trim(rest->substr(0, imp));
    return std::nullopt;
  }
  std::optional<std::string_view> using_rest = vesk::text::after_word(line, "using");
  if (!using_rest)
    if (auto g = vesk::text::after_word(line, "global")) using_rest = vesk::text::after_word(*g, "using");
  if (using_rest) {
    std::string_view r = *using_rest;
    // `using (` and `using var` manage a resource and import nothing.
    if ((!r.empty() && r[0] == '(') || vesk::text::after_word(r, "var")) return std::nullopt;
    r = drop_static(r);
    // For an alias the right side is the module: `using Pb = Shop.Orders;` gives `Shop.Orders`.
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
  // No word boundary is asked for after `require`, so `require_relative 'orders'` is read as well.
  if (line.size() >= 7 && line.starts_with("require")) return first_quoted(line);
  return std::nullopt;
}

// The generated modules a `from pkg import order_pb2_grpc, order_pb2 as pb` line imports, each
// as "pkg.order_pb2_grpc": the module's own name, not only its folder, names its proto file.
void from_generated_modules(std::string_view line, std::vector<std::string>& out) {
  auto rest = vesk::text::after_word(line, "from");
  if (!rest) return;
  size_t imp = rest->find(" import ");
  if (imp == npos) return;
  // 8 is the length of ` import ` with both blanks, so the names start right after it.
  std::string_view from = vesk::text::trim(rest->substr(0, imp)), names = rest->substr(imp + 8);
  while (!names.empty()) {
    size_t comma = names.find(',');
    std::string_view name = vesk::text::trim(names.substr(0, comma));
    names = comma == npos ? std::string_view{} : names.substr(comma + 1);
    while (!name.empty() && (name.front() == '(' || name.front() == ' ')) name.remove_prefix(1);
    size_t end = 0;
    while (end < name.size() && is_word(name[end])) ++end;
    // Keeping just the leading word drops a trailing ` as pb` or a closing parenthesis.
    name = name.substr(0, end);
    if (code_domain::generated_module_name(name)) out.push_back(std::string(from) + "." + std::string(name));
  }
}

}  // namespace

std::optional<std::string> site_module_path(std::string_view text, size_t at) {
  // A path longer than this is no module path a stub is written after.
  constexpr size_t kMaxSegments = 8;
  // `at` may lie inside the name or on its first byte; both lead to the same start. It is clamped
  // to the text, so a larger offset doesn't read past the end.
  size_t b = std::min(at, text.size());
  while (b > 0 && is_word(text[b - 1])) --b;
  const bool scoped = b >= 2 && text.substr(b - 2, 2) == "::";
  if (!scoped && (b == 0 || text[b - 1] != '.')) return std::nullopt;
  const size_t sep = scoped ? 2 : 1, end = b - sep;
  // Segments back from the name, each a word after a separator; `start` is the first's start.
  size_t start = end;
  // For `orders::v1::orders_client::OrdersClient` the walk collects `orders_client`, `v1` and
  // `orders`, and the result is `orders::v1::orders_client`.
  for (size_t n = 0; n < kMaxSegments; ++n) {
    size_t s = start;
    while (s > 0 && is_word(text[s - 1])) --s;
    if (s == start) break;
    start = s;
    const bool more = scoped ? s >= 3 && text.substr(s - 2, 2) == "::" && is_word(text[s - 3])
                             : s >= 2 && text[s - 1] == '.' && is_word(text[s - 2]);
    // Stops before `start` moves onto another separator, so the path begins with a word even when
    // the segment limit cuts it short.
    if (!more || n + 1 == kMaxSegments) break;
    start = s - sep;
  }
  // No word stood before the separator, as in `>::Name`, so there is no path.
  if (start >= end) return std::nullopt;
  std::string_view path = text.substr(start, end - start);
  // A dotted receiver is a variable or an alias unless it is the generated module itself.
  if (!scoped) {
    size_t dot = path.rfind('.');
    if (!code_domain::generated_module_name(dot == npos ? path : path.substr(dot + 1))) return std::nullopt;
  }
  if (path.size() > 200) return std::nullopt;
  return std::string(path);
}

// Adds the module path written at each site to the file's imports, skipping duplicates and keeping
// the existing order. The 32-entry limit of file_imports doesn't apply to these additions.
std::vector<std::string> with_site_paths(std::vector<std::string> imports, std::string_view text,
                                         std::span<const size_t> offsets) {
  for (size_t o : offsets)
    if (auto p = site_module_path(text, o); p && std::find(imports.begin(), imports.end(), *p) == imports.end())
      imports.push_back(std::move(*p));
  return imports;
}

// With two or more distinct paths, each gets a cell of its own, so that the evidence for one
// module can be told from that for another. A single path yields nothing, since emit_client_node
// already puts it into the combined cell.
std::vector<graph::Cell> site_path_cells(std::string_view text, std::span<const size_t> offsets) {
  std::vector<std::string> paths;
  for (size_t o : offsets)
    if (auto p = site_module_path(text, o); p && std::find(paths.begin(), paths.end(), *p) == paths.end())
      paths.push_back(std::move(*p));
  std::vector<graph::Cell> out;
  if (paths.size() < 2) return out;
  for (const std::string& p : paths)
    if (auto cell = imports_cell_of(std::span<const std::string>(&p, 1))) out.push_back(std::move(*cell));
  return out;
}

std::vector<std::string> file_imports(std::string_view text) {
  std::vector<std::string> out;
  bool block = false;
  size_t start = 0;
  // Limits the work to 120 lines, counting blank and comment lines, and to 32 modules.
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
      // Inside a Go `import (` block each line holds a quoted path, perhaps after an alias, and a
      // line that starts with ')' ends the block.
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
    std::vector<std::string> got_all;
    if (got) got_all.emplace_back(*got);
    // Adds to what line_import found: `from shop import order_pb2_grpc` can give both `shop` and
    // `shop.order_pb2_grpc`.
    if (!block) from_generated_modules(line, got_all);
    for (const std::string& g : got_all)
      if (!g.empty() && g.size() <= 200 && out.size() < 32 && std::find(out.begin(), out.end(), g) == out.end())
        out.push_back(g);
  }
  return out;
}

std::optional<graph::Cell> imports_cell(std::string_view text) { return imports_cell_of(file_imports(text)); }

std::optional<graph::Cell> imports_cell_of(std::span<const std::string> list) {
  // An empty list gives no cell at all, not a cell with an empty array. Otherwise the payload has
  // the form `{"imports":["a","b"]}`.
  if (list.empty()) return std::nullopt;
  json::Writer w;
  w.begin_object().key("imports").begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array().end_object();
  return graph::json_cell(graph::CellType::RPC_PACKAGE, w.str());
}

}  // namespace vesk::parsers::code::extractors::grpc
