// The generic build of a small hand-made Python repository, dumped as sorted text and
// compared with tests/fixtures/graph/generic_build/expected.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "vesk/graph/build.hpp"

namespace vesk::graph {
namespace dump_test {

using namespace vesk::graph::testing;

// An id with no registered name prints as "?", so an edge or binding that points at a missing node
// still shows up in the dump instead of throwing.
std::string qn(const RepoGraph& g, NodeId id) {
  auto it = g.nav.qnames.find(id);
  return it == g.nav.qnames.end() ? "?" : it->second;
}

// One line per node, edge and binding, sorted: stable across hash-map orders.
std::string dump(const RepoGraph& g) {
  std::vector<std::string> lines;
  for (const Node& n : g.nodes) {
    std::string roles;
    // The first role opens the " roles=" suffix and later ones are joined with commas, so a node
    // without roles gets no suffix at all.
    for (NodeKind r : node_roles(kind_of(g.nav, n.id), n.cells)) {
      roles += roles.empty() ? " roles=" : ",";
      roles += node_kind_name(r);
    }
    lines.push_back("node " + std::string(node_kind_name(kind_of(g.nav, n.id).value_or(NodeKind{}))) + " " +
                    qn(g, n.id) + roles);
  }
  for (const Edge& e : g.edges) {
    // The evidence payload is printed as stored, so a change in its text or field order changes
    // the dump even when the edge itself is the same.
    const Cell* ev = find_cell(e.cells, CellType::EVIDENCE);
    lines.push_back("edge " + std::string(category_name(e.category)) + " " + qn(g, e.from) +
                    " -> " + qn(g, e.to) + (ev ? " " + ev->payload.data : ""));
  }
  for (const auto& [importer, names] : g.import_bindings)
    for (const auto& [name, target] : names)
      lines.push_back("bind " + qn(g, importer) + " " + name + " = " + qn(g, target));
  // Sorting whole lines groups them by their first word: "bind" lines come first, then "edge",
  // then "node".
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<FileParse> sample_files() {
  FileBuilder app("app/main.py"), models("app/models.py"), views("app/views.py"),
      ui("web/card.tsx");
  NodeId m_main = app.module("main", "app::main");
  NodeId run = app.add(NodeKind::FUNCTION, "run", "app::main::run", m_main);
  app.edge(m_main, run, EdgeCategory::DEFINES);
  app.import_module("app::main", "app.models", std::nullopt, 0);
  app.import_symbol("app::main", "", "views", 1, std::nullopt, 1);
  app.import_symbol("app::main", ".models", "User", 0, std::string("U"), 2);  // no such module
  // The same import with the dot carried by the level: "models" at level 1, against ".models" at
  // level 0 above. Both ask for the alias U, so the dump shows which of them binds it.
  app.import_symbol("app::main", "models", "User", 1, std::string("U"), 3);

  NodeId m_models = models.module("models", "app::models");
  NodeId user = models.add(NodeKind::CLASS, "User", "app::models::User", m_models);
  NodeId save = models.add(NodeKind::METHOD, "save", "app::models::User::save", user);
  models.edge(m_models, user, EdgeCategory::DEFINES);
  models.edge(user, save, EdgeCategory::DEFINES);

  NodeId m_views = views.module("views", "app::views");
  NodeId page = views.add(NodeKind::FUNCTION, "Page", "app::views::Page", m_views);
  // Shares its name and qualified name with the function above and differs in kind, which gives it
  // an id of its own. This pair is the one overlay counted as COMPONENT=1 in the expected note.
  NodeId comp = views.add(NodeKind::COMPONENT, "Page", "app::views::Page", m_views);
  views.edge(m_views, page, EdgeCategory::DEFINES);
  views.edge(m_views, comp, EdgeCategory::CONTAINS);
  // Starts at the overlay, so the dump also covers what becomes of an edge whose source is folded.
  // The target belongs to another builder, which works because ids are plain values.
  views.edge(comp, run, EdgeCategory::USES);

  NodeId m_card = ui.module("card", "web::card.tsx");
  ui.import_module("web::card.tsx", "app.views", std::string("v"), 4);
  (void)m_card;

  std::vector<FileParse> files;
  files.push_back(app.take());
  files.push_back(models.take());
  files.push_back(views.take());
  files.push_back(ui.take());
  return files;
}

TEST(GenericBuildDump, MatchesFixture) {
  BuildNotes notes;
  RepoGraph g = build_generic(kRepo, sample_files(), {}, notes);
  // The whole list is compared, so an additional note from the build fails the test as much as a
  // changed one.
  EXPECT_EQ(notes.lines,
            (std::vector<std::string>{
                "[roles] folded 1 overlays into declarations (COMPONENT=1 HOOK=0 SERVICE=0 "
                "DIRECTIVE=0 PIPE=0 GUARD=0 COMPOSABLE=0) standalone=0"}));
  const std::string path =
      std::string(VESK_SOURCE_DIR) + "/tests/fixtures/graph/generic_build/expected.txt";
  std::ifstream in(path);
  std::stringstream want;
  // If the fixture can't be opened, nothing is read and the comparison below fails, naming the
  // path. The match is exact, including the newline after the last line.
  want << in.rdbuf();
  EXPECT_EQ(dump(g), want.str()) << "fixture: " << path;
}

}  // namespace
}  // namespace vesk::graph
