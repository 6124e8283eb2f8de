// A hand-made graph for the splits and cycles answers: nodes with kinds, files and parents,
// edges with evidence and cells, and the answer inputs built over its frozen view.
#pragma once

#include <memory>
#include <string>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::split_testing {

struct SplitFixture {
  graph::Graph g;
  graph::GraphView view;
  std::unique_ptr<answers::AnswerIndex> index;
  activation::algo::AdjacencyIndex projection;
  code_domain::RepoLabels labels{{1, "app"}};

  SplitFixture() { g.repos.resize(1), g.repos[0].repo = 1; }
  // `file` empty: no position. `line` 0-based.
  void node(uint64_t id, graph::NodeKind kind, std::string qname, std::string file = {}, uint64_t parent = 0,
            int line = 3) {
    graph::RepoGraph& r = g.repos[0];
    graph::Node n{id, r.repo, graph::Confidence::Strong, {}};
    if (!file.empty())
      n.cells.push_back(graph::json_cell(graph::CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":" +
                                                                        std::to_string(line) + ",\"end_line\":40}"));
    r.nodes.push_back(std::move(n));
    r.nav.kinds[id] = kind;
    const size_t colon = qname.rfind(':');
    r.nav.names[id] = colon == std::string::npos ? qname : qname.substr(colon + 1);
    r.nav.qnames[id] = std::move(qname);
    if (parent) r.nav.parents[id] = parent;
  }
  // A MODULE node `qname` in `file` and a FUNCTION `qname::name` under it; returns the function id.
  uint64_t module_fn(uint64_t id, const std::string& qname, const std::string& file, const std::string& fn = "f") {
    node(id, graph::NodeKind::MODULE, qname, file);
    node(id + 1, graph::NodeKind::FUNCTION, qname + "::" + fn, file, id);
    return id + 1;
  }
  graph::Edge& edge(uint64_t from, uint64_t to, graph::EdgeCategory c, bool cross = false) {
    graph::Edge e;
    e.from = from, e.to = to, e.category = c;
    auto& list = cross ? g.cross_edges : g.repos[0].edges;
    list.push_back(std::move(e));
    return list.back();
  }
  static void evidence(graph::Edge& e, std::string file, std::optional<uint32_t> line) {
    code_domain::set_evidence(e, {"parser:python", std::nullopt, std::move(file), line, code_domain::EvidenceBasis::site});
  }
  answers::AnswerGraph answer() {
    view = graph::build_view(g);
    index = std::make_unique<answers::AnswerIndex>(answers::build_answer_index(g, view));
    projection = answers::view_projection(view);
    return {g, view, *index, projection};
  }
};

}  // namespace vesk::engine::split_testing
