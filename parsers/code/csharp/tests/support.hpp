// Test helpers: parse a C# snippet and dump its records as sorted text lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/csharp/parse_file.hpp"
#include "vesk/parsers/code/module_path.hpp"
#include "../../tests/parse_dump.hpp"

namespace cstest {

using namespace vesk;
using graph::FileParse;
using graph::NodeId;

inline constexpr graph::RepoId kRepo = 7;

struct Parsed {
  FileParse fp;
  std::string err;  // what the parse wrote to stderr
};

// The module name is derived from `path`, so the path a test passes shows up in the records. A
// failed parse is recorded as a test failure and gives an empty `Parsed`, which lets the caller
// carry on without a crash.
inline Parsed parse(std::string_view src, std::string_view path) {
  auto r = parsers::code::csharp::parse_file(src, path, parsers::code::module_path_of_file(path),
                                             kRepo);
  Parsed p;
  EXPECT_TRUE(r.has_value());
  if (r) {
    // The report lines are copied before the move below, which may leave the record's own strings
    // empty.
    for (const auto& l : r->report.lines) p.err += l + "\n";
    p.fp = std::move(*r);
  }
  return p;
}

using parsetest::kind_name;
using parsetest::qname_of;
using parsetest::qualifier_text;

// One line per record: NODE kind qname [cells of facts], EDGE, IMPORT, CALL, REF, MEMBER.
inline std::vector<std::string> dump(const FileParse& fp) {
  // Lines are grouped by record type and keep the record's order within each group; nothing is
  // sorted here, so look lines up by content and not by position.
  std::vector<std::string> out;
  for (const graph::Node& n : fp.nodes) {
    std::string kind = kind_name(fp, n.id);
    std::string line = fmt::format("NODE {} {} ({})", kind, qname_of(fp, n.id),
                                   graph::confidence_name(n.confidence));
    // Only these kinds print their cells. Lines of other nodes end at the confidence, so a test
    // can match them whole without spelling out code or position.
    if (kind == "ROUTE" || kind == "ENDPOINT" || kind == "DATA_ENTITY") {
      for (const graph::Cell& c : n.cells)
        line += fmt::format(" {}={}", graph::cell_type_name(c.kind), c.payload.data);
    }
    out.push_back(line);
  }
  for (const graph::Edge& e : fp.edges) {
    out.push_back(fmt::format("EDGE {} {} -> {}", graph::category_name(e.category),
                              qname_of(fp, e.from), qname_of(fp, e.to)));
  }
  for (const graph::ImportStmt& s : fp.imports) {
    std::string t;
    // The target holds one of two alternatives; std::get below would throw if a third were ever
    // added without a branch here.
    if (const auto* m = std::get_if<graph::ImportModule>(&s.target)) {
      t = "module " + m->path;
    } else {
      const auto& y = std::get<graph::ImportSymbol>(s.target);
      t = fmt::format("symbol {} : {}", y.module, y.name);
    }
    out.push_back(fmt::format("IMPORT {} {} @{}", s.from_module, t, s.line));
  }
  for (const graph::CallSite& c : fp.calls) {
    out.push_back(fmt::format("CALL {}: {} @{}", qname_of(fp, c.from), qualifier_text(c.qualifier),
                              c.line));
  }
  for (const graph::UnresolvedRef& r : fp.unresolved) {
    out.push_back(fmt::format("REF {} {} -> {} @{}", graph::category_name(r.category),
                              qname_of(fp, r.from), qualifier_text(r.qualifier), r.line));
  }
  // Member types are keyed by the owner's id first, then by member name, and each pair becomes one
  // line.
  for (const auto& [owner, members] : fp.nav.member_types) {
    for (const auto& [m, t] : members)
      out.push_back(fmt::format("MEMBER {}.{}: {}", qname_of(fp, owner), m, t));
  }
  return out;
}

// Compares whole lines: `REF IMPLEMENTS Ok -> Bare(IFoo)` is not found when the dumped line ends
// in ` @1`.
inline bool has(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The lines of `v` that start with `prefix`, in order.
inline std::vector<std::string> starting(const std::vector<std::string>& v,
                                         std::string_view prefix) {
  // Holds copies, so the result stays valid after `v` is gone.
  std::vector<std::string> out;
  for (const auto& s : v)
    if (std::string_view(s).starts_with(prefix)) out.push_back(s);
  return out;
}

// Meant for failure messages: every line ends in a newline, the last one too, and no lines give an
// empty string.
inline std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

}  // namespace cstest
