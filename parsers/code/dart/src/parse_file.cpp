// The Dart parse entry: the parse, the MODULE node, the file-level steps in their order and
// the file's diagnostic lines.
#include "vesk/parsers/code/dart/parse_file.hpp"

#include <fmt/format.h>

#include "dart.hpp"
#include "vesk/parsers/code/unread.hpp"
#include "vesk/parsers/code/dart/language.hpp"
#include "vesk/parsers/code/debug_switch.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::dart {

namespace {

// The call line is written whatever the debug switch says; the three lines after it need
// debug_enabled() as well. This must run after the passes that fill the counters, because it only
// reads them.
void report_calls_and_gated(const DartFileState& st, std::string_view path,
                            graph::FileParse& out) {
  const CallCounts& cc = st.call_counts;
  // `bare` alone makes no line: self=0, bare=40, local_skip=0 prints nothing.
  if (cc.self + cc.local_skip > 0)
    report_line(out, fmt::format("[dart-calls] self={} bare={} local_skip={} file={}", cc.self,
                                 cc.bare, cc.local_skip, path));
  const TopLevelCounts& tc = st.top_level_counts;
  const MemberCounts& mc = st.member_counts;
  uint64_t members = mc.mixins + mc.extensions + mc.extension_types + mc.unnamed_ext_containers +
                     mc.enum_members + mc.accessors + mc.ctors + mc.operators + mc.abstract +
                     mc.enum_constants;
  // tc.accessors can be left out of the test: emit_function counts an accessor also as a body or
  // as bodyless, so it is never the only nonzero count.
  bool gated = st.type_receivers > 0 || tc.bodies + tc.bodyless + tc.initialisers > 0 ||
               members > 0;
  if (!gated || !debug_enabled()) return;
  if (st.type_receivers > 0)
    report_line(out, fmt::format("[dart-type-receivers] recorded={} file={}", st.type_receivers,
                                 path));
  if (tc.bodies + tc.bodyless + tc.initialisers > 0)
    report_line(out, fmt::format("[dart-top-level] bodies={} accessors={} bodyless={} "
                                 "initialisers={} file={}",
                                 tc.bodies, tc.accessors, tc.bodyless, tc.initialisers, path));
  if (members > 0)
    report_line(out, fmt::format("[dart-members] mixins={} extensions={} extension_types={} "
                                 "unnamed_ext_containers={} enum_members={} accessors={} "
                                 "ctors={} operators={} abstract={} enum_constants={} file={}",
                                 mc.mixins, mc.extensions, mc.extension_types,
                                 mc.unnamed_ext_containers, mc.enum_members, mc.accessors,
                                 mc.ctors, mc.operators, mc.abstract, mc.enum_constants, path));
}

}  // namespace

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  ParseScratch own;
  // `own` stands in when the caller lends no scratch. It is declared before the parser taken from
  // it, so it outlives that parser.
  ParseScratch& sc = scratch ? *scratch : own;
  // One budget for every parse of this file: the whole-file parse and the ones that resume
  // after an error region draw on it together.
  const ParseBudget budget = file_parse_budget(source.size(), LANGUAGE.parse_memory_per_byte);
  auto parser = scratch_parser(sc, tree_sitter_dart());
  if (!parser) return std::unexpected(parser.error());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());
  // Declared outside the block because it owns the trees of the resumed parses. The nodes in
  // top->nodes point into those trees, and the error report at the end reads their roots again.
  std::optional<TopLevelNodes> top;
  {
    auto nodes = top_level_nodes(root, source, *parser, budget);
    if (!nodes) return std::unexpected(nodes.error());
    top = std::move(*nodes);
  }

  DartFileState st;
  graph::CellData::Buffer text = source_buffer(source, scratch);
  // The module comes first, since its id is the parent of the file's top-level nodes. `text` is
  // lent here and moved into the context on the next line, so the two lines cannot be swapped.
  NodeId module_id = add_module_node(st.out, repo, root, source, text, path, module_qname);
  FileCtx f{source, path, module_qname, repo, module_id, std::move(text), st};

  // The receiver search and the base-URL search each read the whole tree; a file that needs
  // both reads it once. The base-URL facts still join the module after the top-level pass.
  bool want_receivers = source.find("Dio") != std::string_view::npos;
  bool want_bases = source.find("baseUrl") != std::string_view::npos;
  std::vector<BaseSite> base_sites;
  // The two substring tests are a cheap gate: a file with neither word skips the whole walk.
  if (want_receivers || want_bases) {
    ReceiverTypings typing;
    visit_named_preorder(root, [&](TSNode n, TSNode, TSNode before_parent) {
      if (want_receivers) type_receiver(n, before_parent, source, typing);
      if (want_bases)
        if (auto b = base_url_at(n, source)) base_sites.push_back(std::move(*b));
    });
    // Must be set before scan_verb_routes, which counts `.get('/p')` on one of these receivers as
    // a skip instead of making it a route. Without the word "Dio" the typing is empty here.
    st.client_receivers = client_receivers_of(typing);
  }
  walk_top_level(top->nodes, f);
  if (top->resumes > 0)
    report_line(st.out, fmt::format("[dart-resume] resumed={} statements={} file={}",
                                    top->resumes, top->resumed, path));
  {
    // One key set serves both scans, so a method and qualified name found twice gives one route
    // node.
    RouteKeys keys;
    scan_go_routes(keys, f);
    scan_verb_routes(keys, f);
  }
  // Read only after the verb scan, which still raises route_skips.
  if (st.client_endpoints + st.route_skips > 0)
    report_line(st.out, fmt::format("[dart-dio-receivers] bound={} endpoints={} route_skips={} "
                                    "file={}",
                                    st.client_receivers.size(), st.client_endpoints,
                                    st.route_skips, path));
  BaseCounts bases = add_base_facts(base_sites, f);
  uint64_t literals = record_value_literals(root, f);
  if (bases.bases + literals > 0)
    report_line(st.out, fmt::format("[dart-dio-base] bases={} (copy={}) literals={} file={}",
                                    bases.bases, bases.copy, literals, path));
  report_calls_and_gated(st, path, st.out);
  // What the errors still hide after the resumed parses is named, never dropped unsaid.
  if (ts_node_has_error(root)) {
    // The whole-file root comes first, then one root per resumed parse, so rows recovered by a
    // resumed parse are looked at together with the rest. st.out must already hold its nodes by
    // now.
    std::vector<TSNode> roots{root};
    for (const TreePtr& t : top->trees) roots.push_back(ts_tree_root_node(t.get()));
    st.out.unread = unread_rows_past_nodes(roots, source, st.out, &dart_declaration_line);
  }
  // st.out is a member, not a local variable, so without std::move the whole result would be
  // copied.
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::dart
