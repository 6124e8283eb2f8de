// Test helpers: parse a text and render the FileParse as sorted, readable lines, so a
// fixture's expected.txt shows every node, edge, call, reference and import by qname.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace ts_test {

using namespace vesk;
using graph::FileParse;

// Drops the extension, then turns each slash into "::", so "src/app.ts" becomes "src::app".
inline std::string module_qname_of(std::string_view path) {
  std::string s(path);
  // A dot counts as the start of an extension only when no slash follows it, so "a.b/c" keeps its
  // dot. Only the last extension goes: "x.d.ts" leaves "x.d".
  if (auto dot = s.rfind('.'); dot != std::string::npos && s.find('/', dot) == std::string::npos)
    s.resize(dot);
  std::string out;
  for (char ch : s) {
    if (ch == '/') {
      out += "::";
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The module qname comes from the path, so a test that passes another path also changes the qname
// prefix it must expect.
inline FileParse parse(std::string_view src, std::string_view path = "src/app.ts",
                       graph::RepoId repo = 7) {
  auto r = parsers::code::typescript::parse_file(src, path, module_qname_of(path), repo);
  // A failed parse gives an empty FileParse and its error is dropped; a test then sees missing
  // lines, not a message.
  if (!r) return {};
  return std::move(*r);
}

// The file's report lines, each ended by a newline.
inline std::string report_text(const FileParse& fp) {
  std::string out;
  for (const auto& l : fp.report.lines) out += l + "\n";
  return out;
}

// An id the file's nav cannot name is written in hex, so id 255 shows as "#ff" and the line is
// still printed.
inline std::string qn(const FileParse& fp, graph::NodeId id) {
  if (auto* q = graph::qname_of(fp.nav, id)) return *q;
  return fmt::format("#{:x}", id);
}

// The wrapper word keeps call shapes apart: base "api" with name "post" gives "Attr(api.post)",
// while a plain call to "post" gives "Bare(post)".
inline std::string qualifier_text(const graph::CallQualifier& q) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, graph::QBare>) return "Bare(" + v.name + ")";
        if constexpr (std::is_same_v<T, graph::QSelfMethod>) return "Self(" + v.name + ")";
        if constexpr (std::is_same_v<T, graph::QSuperMethod>) return "Super(" + v.name + ")";
        if constexpr (std::is_same_v<T, graph::QAttribute>)
          return "Attr(" + v.base + "." + v.name + ")";
        if constexpr (std::is_same_v<T, graph::QComplexReceiver>)
          return "Complex(" + v.receiver + "." + v.name + ")";
      },
      q);
}

// Rows of a POSITION cell as "a-b" (0-based), "" when there is none.
inline std::string rows_of(const graph::Node& n) {
  const graph::Cell* p = graph::find_cell(n.cells, graph::CellType::POSITION);
  if (!p) return "";
  const std::string s = p->payload.data.str();
  // Reads the value as text, from just after the key to the next comma or closing brace, without
  // parsing the JSON. The key must include its quotes and colon; one that is not found gives "?".
  auto num = [&](std::string_view key) {
    auto at = s.find(key);
    if (at == std::string::npos) return std::string("?");
    at += key.size();
    auto end = s.find_first_of(",}", at);
    return s.substr(at, end - at);
  };
  return num("\"start_line\":") + "-" + num("\"end_line\":");
}

inline std::string dump(const FileParse& fp) {
  std::vector<std::string> lines;
  for (const auto& n : fp.nodes) {
    // The kind is looked up in nav by id, so a node nav has no kind for prints "?".
    auto k = graph::kind_of(fp.nav, n.id);
    std::string kind(k ? graph::node_kind_name(*k) : "?");
    std::string line = fmt::format("node {} {}", kind, qn(fp, n.id));
    std::string rows = rows_of(n);
    if (!rows.empty()) line += " rows=" + rows;
    // Strong is left unsaid, here and for edges: a line without "conf=" means Strong.
    if (n.confidence != graph::Confidence::Strong)
      line += fmt::format(" conf={}", graph::confidence_name(n.confidence));
    // Payloads are copied unescaped, so a doc holding line feeds spreads its entry over several
    // output lines.
    for (const auto& c : n.cells) {
      if (c.kind == graph::CellType::DOC) line += " doc=\"" + c.payload.data + "\"";
      if (c.kind == graph::CellType::ENDPOINT_HIT) line += " hit=" + c.payload.data;
      // Code bodies stay out of the dump except on a DATA_ENTITY node, where the CODE payload is
      // shown as its table.
      if (c.kind == graph::CellType::CODE && k &&
          *k == graph::NodeKind::DATA_ENTITY)
        line += " table=" + c.payload.data;
    }
    lines.push_back(std::move(line));
  }
  for (const auto& e : fp.edges) {
    std::string line = fmt::format("edge {} {} -> {}", graph::category_name(e.category),
                                   qn(fp, e.from), qn(fp, e.to));
    if (e.confidence != graph::Confidence::Strong)
      line += fmt::format(" conf={}", graph::confidence_name(e.confidence));
    for (const auto& c : e.cells) line += " ev=" + c.payload.data;
    lines.push_back(std::move(line));
  }
  for (const auto& c : fp.calls)
    lines.push_back(
        fmt::format("call {} {} line={}", qn(fp, c.from), qualifier_text(c.qualifier), c.line));
  for (const auto& r : fp.unresolved)
    lines.push_back(fmt::format("ref {} {} {} line={} module={}", graph::category_name(r.category),
                                qn(fp, r.from), qualifier_text(r.qualifier), r.line,
                                qn(fp, r.from_module)));
  // A missing alias prints as "-".
  for (const auto& i : fp.imports) {
    if (auto* m = std::get_if<graph::ImportModule>(&i.target)) {
      lines.push_back(fmt::format("import module {} alias={} line={}", m->path,
                                  m->alias.value_or("-"), i.line));
    } else if (auto* s = std::get_if<graph::ImportSymbol>(&i.target)) {
      lines.push_back(fmt::format("import symbol {} {} alias={} line={}", s->module, s->name,
                                  s->alias.value_or("-"), i.line));
    }
  }
  // Only the Abstract and UrlPrefix facts get a line; a fact of another type leaves no trace in
  // the dump.
  for (const auto& [id, facts] : fp.nav.facts)
    for (const auto& f : facts) {
      if (std::holds_alternative<graph::FactAbstract>(f))
        lines.push_back("fact " + qn(fp, id) + " Abstract");
      if (auto* u = std::get_if<graph::FactUrlPrefix>(&f))
        lines.push_back("fact " + qn(fp, id) + " UrlPrefix(" + u->key + ")");
    }
  for (const auto& [id, members] : fp.nav.member_types)
    for (const auto& [m, t] : members)
      lines.push_back(fmt::format("member_type {} {}: {}", qn(fp, id), m, t));
  // Sorting whole entries hides the order of the parser's lists and of the nav maps. The
  // comparison is by character, so "line=10" comes before "line=9". Duplicates are kept, so an
  // edge emitted twice shows twice.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Binary mode keeps line endings as stored, which matters when the text is compared exactly. A
// file that cannot be opened reads as an empty string.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace ts_test
