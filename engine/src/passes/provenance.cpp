// Provenance tags: nodes that are dependencies, synthetic events, generated or protobuf
// code, test code or external-only endpoints get an ORIGIN cell naming that provenance;
// a node that already carries an ORIGIN cell keeps it.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

#include "build/overlay_glue.hpp"
#include "log.hpp"
#include "passes/node_kinds.hpp"
#include "passes/pass_bodies.hpp"
#include "passes/test_rules.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/code_domain/ignore.hpp"
#include "vesk/graph/http_routes.hpp"

namespace vesk::engine::passes::body {
namespace {

using graph::NodeKind;

struct DeclaredTests {
  code_domain::IgnoreMatcher matcher;
  std::string source;
  graph::RepoId repo = 0;
  uint64_t tagged = 0;
};

std::vector<DeclaredTests> declared_tests(const std::vector<RepoSetup>& setups) {
  std::vector<DeclaredTests> out;
  for (const RepoSetup& s : setups) {
    if (!s.overlay) continue;
    const auto& patterns = s.overlay->file.config.walk.tests;
    if (patterns.empty()) continue;
    DeclaredTests d;
    uint32_t line = 0;
    for (const std::string& p : patterns) (void)code_domain::add_ignore_line(d.matcher, p, ++line);
    if (d.matcher.patterns.empty()) continue;
    d.source = s.source;
    d.repo = s.repo;
    out.push_back(std::move(d));
  }
  return out;
}

bool matches_declared_test(const code_domain::IgnoreMatcher& m, std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string_view rest = p;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return false;
  return code_domain::ignore_verdict(m, rest, false) == code_domain::IgnoreVerdict::Ignore;
}

constexpr std::string_view kProtoEndings[] = {".pb.go",        ".pb-grpc.go", ".pb.dart",
                                              ".pbjson.dart",  ".pbenum.dart", ".pbserver.dart",
                                              ".pb.ts",        "_pb2.py",     "_pb2_grpc.py"};

bool generated_proto(std::string_view file) {
  for (std::string_view e : kProtoEndings)
    if (file.ends_with(e)) return true;
  return file.find(".pb.") != std::string_view::npos;
}

constexpr std::string_view kExternalOrigin = "{\"provenance\":\"external\"}";

// The files of a node's call and channel sites: each ENDPOINT_HIT cell's, and those of a
// "sites" list (queue and channel nodes). Calls of one path or topic from code and from its
// tests share one node, placed at whichever site comes first.
bool site_outside_tests(std::span<const graph::Cell> cells) {
  auto outside = [](const nlohmann::json& o) {
    auto f = o.find("file");
    return f != o.end() && f->is_string() && !f->get_ref<const std::string&>().empty() &&
           !is_test_path(f->get_ref<const std::string&>());
  };
  for (const graph::Cell& c : cells) {
    if (c.payload.kind != graph::PayloadKind::Json) continue;
    std::string_view text = c.payload.data.view();
    const bool hit = c.kind == graph::CellType::ENDPOINT_HIT;
    if (!hit && (c.kind != graph::CellType::CODE || text.find("\"sites\":[") == std::string_view::npos))
      continue;
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) continue;
    if (hit && outside(doc)) return true;
    if (auto sites = doc.find("sites"); !hit && sites != doc.end() && sites->is_array())
      for (const auto& site : *sites)
        if (site.is_object() && outside(site)) return true;
  }
  return false;
}

}  // namespace

void tag_synthetic_provenance(graph::Graph& g, const PassContext& ctx) {
  std::vector<DeclaredTests> declared = declared_tests(ctx.setups);
  // Client endpoints that reach only hosts outside the build, by the http resolver's own
  // test; one an HTTP_CALLS edge now leaves from is reached and loses a stored tag.
  std::unordered_set<graph::NodeId> external = graph::resolvers::http::external_endpoint_ids(g.repos, ctx.kinds);
  std::unordered_set<graph::NodeId> reached;
  if (!external.empty())
    graph::for_each_edge(g, [&](const graph::Edge& e) {
      if (e.category == graph::EdgeCategory::HTTP_CALLS) reached.insert(e.from);
    });
  // Each node's tag reads the shared sets and writes that node's cells only, so chunks of
  // nodes run on the pool; their counts are summed afterwards, in chunk order.
  struct Counts {
    uint64_t by_path = 0, by_qname = 0, by_declared = 0, proto = 0, generated = 0, dependency = 0,
             synthetic = 0, ext = 0;
    std::vector<uint64_t> tagged;  // per entry of `declared`
  };
  const NodeKinds kinds = node_kinds(g, ctx.kinds);
  // The file tests of the last file a chunk judged: a file's nodes lie side by side. The
  // file is copied: the node's cells, which the text views, may move when a tag is added.
  struct FileVerdict {
    std::optional<std::string> file;
    bool proto = false, test = false;
  };
  auto judge = [](FileVerdict& last, std::string_view file) -> const FileVerdict& {
    if (!last.file || *last.file != file)
      last = {std::string(file), generated_proto(file), is_test_path(file)};
    return last;
  };
  auto tag = [&](const graph::RepoGraph& r, size_t ri, size_t k, Counts& c, FileVerdict& last) {
    graph::Node& n = g.repos[ri].nodes[k];
    auto kind = kind_at(kinds, r, ri, k);
    bool is_external = false;
    if (kind == NodeKind::ENDPOINT) {
      is_external = external.contains(n.id) && !reached.contains(n.id);
      if (!is_external)
        std::erase_if(n.cells, [](const graph::Cell& c) {
          return c.kind == graph::CellType::ORIGIN && c.payload.kind == graph::PayloadKind::Json &&
                 c.payload.data == kExternalOrigin;
        });
    }
    if (graph::find_cell(n.cells, graph::CellType::ORIGIN)) return;
    const std::string* qp = graph::qname_of(r.nav, n.id);
    std::string_view q = qp ? std::string_view(*qp) : std::string_view{};
    std::string_view file = graph::calls::position_file_view(n.cells).value_or(std::string_view{});
    // A client endpoint or route without a POSITION is placed at its call or route site, so
    // one made in a test file is tagged as the rest of that file is.
    std::optional<graph::NodePosition> site;
    if (file.empty() && (kind == NodeKind::ENDPOINT || kind == NodeKind::ROUTE)) {
      site = graph::site_position(n.cells);
      if (site) file = site->file;
    }
    std::string_view value;
    if (kind == NodeKind::PACKAGE_DEP) {
      value = "dependency", ++c.dependency;
    } else if (kind == NodeKind::EVENT_HANDLER || kind == NodeKind::EVENT_EMITTER) {
      value = "synthetic", ++c.synthetic;
    } else if (q.find("ExampleInstrumentedTest") != std::string_view::npos ||
               (q.size() >= 13 && q.starts_with("androidTest::"))) {
      value = "generated", ++c.generated;
    } else if (judge(last, file).proto) {
      value = "generated_proto", ++c.proto;
    } else if (last.test && !site_outside_tests(n.cells)) {
      value = "test_fixture", ++c.by_path;
    } else if (is_test_module(q)) {
      value = "test_fixture", ++c.by_qname;
    } else {
      std::optional<size_t> d;
      if (!file.empty())
        for (size_t i = 0; i < declared.size(); ++i)
          if (declared[i].repo == n.repo) {
            d = i;
            break;
          }
      if (d && matches_declared_test(declared[*d].matcher, file)) {
        value = "test_fixture", ++c.by_declared, ++c.tagged[*d];
      } else if (kind == NodeKind::ENDPOINT && is_external) {
        value = "external", ++c.ext;
      } else {
        return;
      }
    }
    n.cells.reserve(n.cells.size() + 1);  // exact growth: no slack left for the end of the build
    n.cells.push_back(graph::json_cell(graph::CellType::ORIGIN,
                                       fmt::format("{{\"provenance\":\"{}\"}}", value)));
  };
  constexpr size_t kChunk = 4096;
  Counts zero;
  zero.tagged.assign(declared.size(), 0);
  std::vector<Counts> parts;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    graph::RepoGraph& r = g.repos[ri];
    size_t first = parts.size();
    parts.resize(first + (r.nodes.size() + kChunk - 1) / kChunk, zero);
    parallel::run_indexed(parts.size() - first, [&](size_t part) {
      size_t end = std::min(r.nodes.size(), (part + 1) * kChunk);
      FileVerdict last;
      for (size_t k = part * kChunk; k < end; ++k) tag(r, ri, k, parts[first + part], last);
    });
  }
  uint64_t by_path = 0, by_qname = 0, by_declared = 0, proto = 0, generated = 0, dependency = 0,
           synthetic = 0, ext = 0;
  for (const Counts& c : parts) {
    by_path += c.by_path, by_qname += c.by_qname, by_declared += c.by_declared, proto += c.proto;
    generated += c.generated, dependency += c.dependency, synthetic += c.synthetic, ext += c.ext;
    for (size_t i = 0; i < declared.size(); ++i) declared[i].tagged += c.tagged[i];
  }
  uint64_t tests = by_path + by_qname + by_declared;
  if (tests + proto + generated + dependency + synthetic + ext > 0)
    log_line(fmt::format(
        "[provenance] test_fixture={} (path={} qname={}) generated_proto={} generated={} "
        "dependency={} synthetic={} external={}",
        tests, by_path, by_qname, proto, generated, dependency, synthetic, ext));
  for (const DeclaredTests& d : declared)
    log_line(fmt::format("[provenance] declared tests repo={} patterns={} tagged={}", d.source,
                         d.matcher.patterns.size(), d.tagged));
}

}  // namespace vesk::engine::passes::body
