// The extractor step table. Each step is a slot; the extractors of the messaging,
// command-line, websocket, event-bus, GraphQL, data, configuration, secrets, frontend, OpenAPI
// and service-role families fill them as they land. An empty slot returns an empty fragment,
// so the merge, stamping, counters and lines of the file job already hold for all.
#include "vesk/parsers/code/extractors/extractor.hpp"

#include <fmt/format.h>

#include "messaging_steps.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/components.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/cron.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/openapi_annot.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"
#include "vesk/parsers/code/extractors/services.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"
#include "vesk/parsers/code/extractors/ts_routes.hpp"
#include "vesk/parsers/code/extractors/websockets.hpp"

namespace vesk::parsers::code::extractors {
namespace {

// Fills a table row whose work is done elsewhere, so the row still runs and adds nothing.
Fragment pending(const StepInput&) { return {}; }

// Leaves f.lines empty on purpose: the summary is made later by report_ts_routes, which its row in
// kWebSteps names.
Fragment run_ts_routes(const StepInput& in) {
  auto out = ts_routes::extract(in.source, in.path, in.module, in.repo, in.needles);
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.references = std::move(out.refs);
  f.nav = std::move(out.nav);
  f.counters[ts_client_calls_skipped] = out.client_calls_skipped;
  return f;
}

Fragment run_openapi_annot(const StepInput& in) {
  Fragment f;
  // The annotations are read against the file's parse, so without one the step returns an empty
  // fragment.
  if (!in.parse) return f;
  auto out = openapi_annot::extract(in.source, in.path, in.language, *in.parse, in.module, in.repo);
  f.nodes = std::move(out.nodes);
  f.nav = std::move(out.nav);
  f.lines = std::move(out.lines);
  return f;
}

// The scan is a template argument and not a parameter, so that each instance is a plain function
// of StepInput and fits into the step table. Handlers and clients share this one body.
template <services::WsScanOutput (*Scan)(std::string_view, std::string_view, graph::NodeId,
                                         graph::RepoId, code_guard::FileGuard&,
                                         const NeedlePresence*)>
Fragment websockets(const StepInput& in) {
  // A caller without a shared guard (a unit test) gets one of the step's own.
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  auto out = Scan(in.source, in.path, in.module, in.repo, in.guard ? *in.guard : local,
                  in.needles);
  Fragment f;
  f.nodes = std::move(out.nodes);
  // Anchors leave as markers; the step itself draws no edge from a site to its function.
  f.markers = std::move(out.anchors);
  f.nav = std::move(out.nav);
  f.lines = std::move(out.lines);
  return f;
}

// The order matters here: the report and the handler binding both read out, so they come before
// its nodes, references and nav are moved into the fragment.
Fragment cli_declarations(const StepInput& in) {
  // Kotlin declares its commands as Java does, and reports as java.
  std::string_view language = in.language == "kotlin" ? "java" : in.language;
  auto out = cli::extract_declarations(in.source, language, in.module, in.repo, in.needles);
  Fragment f;
  if (auto line = cli::report_declarations(language, out, in.path)) f.lines.push_back(std::move(*line));
  // Binding looks handlers up in the file's nav, so without one no edges are made.
  if (in.nav) f.edges = cli::bind_own_named_handlers(out, *in.nav, in.path);
  // Has to run while out still owns the nodes; after the move there would be nothing left to
  // place.
  cli::place_at_file(out.nodes, in.path);
  f.nodes = std::move(out.nodes);
  f.references = std::move(out.unresolved);
  f.nav = std::move(out.nav);
  return f;
}

// Unlike the declarations, invocations give neither edges nor references nor a line, only nodes
// placed at the file and their nav entries.
Fragment cli_invocations(const StepInput& in) {
  auto out = cli::extract_invocations(in.source, in.module, in.repo, in.needles);
  cli::place_at_file(out.nodes, in.path);
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.nav = std::move(out.nav);
  return f;
}

// Uses the caller's guard when there is one and a local guard otherwise. The local one is built in
// both cases, so the reference passed on is valid for the whole call.
Fragment scheduled_jobs(const StepInput& in) {
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  auto out = cron::extract(in.source, in.path, in.module, in.repo, in.guard ? *in.guard : local,
                           in.needles);
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.edges = std::move(out.edges);
  f.references = std::move(out.unresolved);
  f.nav = std::move(out.nav);
  f.lines = std::move(out.lines);
  return f;
}

Fragment service_roles(const StepInput& in) {
  // Stands in when the caller has no nav. With no classes to match, extract() then returns no
  // nodes, whatever the rules find.
  static const graph::CodeNav kEmpty;
  auto out = services::extract(in.source, in.language, in.nav ? *in.nav : kEmpty, in.module, in.repo);
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.edges = std::move(out.edges);
  f.nav = std::move(out.nav);
  if (out.line) f.lines.push_back(std::move(*out.line));
  return f;
}

// Access sites become mode-carrying reads on their rows; declared entities keep their module
// edge when the rehoming moves the accesses onto functions.
Fragment data_entities_step(const StepInput& in) {
  auto out = data_entities::extract(in.source, in.module, in.repo, in.needles);
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  // A reference into whichever guard is in use, so that the line index is shared and not copied.
  // It is needed after the extraction, to turn the offsets of the accesses into lines.
  LineIndex& lines = (in.guard ? *in.guard : local).lines;
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.edges = std::move(out.edges);
  f.nav = std::move(out.nav);
  f.keep = std::move(out.declared);
  f.lines = std::move(out.lines);
  // Indexed by the number of the access mode, so this order has to agree with the enum. The mode
  // none has no entry and is tested before the lookup.
  constexpr std::string_view kModes[] = {"read", "write"};
  for (const auto& a : out.accesses) {
    ReadSite r;
    if (a.mode != data_entities::AccessMode::none)
      r.mode = std::string(kModes[static_cast<size_t>(a.mode)]);
    // The read carries the entity as its target and the line of the access, not an edge; the edge
    // category for it stands in the step's row, ACCESSES_DATA.
    r.target = a.entity;
    r.line = line_of_offset(lines, a.offset);
    f.reads.push_back(std::move(r));
  }
  return f;
}

// Besides nodes, references and nav, six counts go out as counters; the step writes no line of its
// own.
Fragment run_nav_routes(const StepInput& in) {
  auto out = nav_routes::extract(in.source, in.module, in.repo, in.needles);
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.references = std::move(out.unresolved);
  f.nav = std::move(out.nav);
  f.counters[nav_routes_marked] = out.routes;
  f.counters[nav_routes_bound] = out.bound;
  f.counters[nav_routes_redirects] = out.redirects;
  f.counters[nav_routes_children] = out.children;
  f.counters[nav_routes_rejected] = out.rejected;
  f.counters[nav_routes_catchall] = out.catchall;
  return f;
}

// Operation nodes stand on their sites' lines: anchoring hangs them off their functions.
Fragment graphql_operations_step(const StepInput& in) {
  // The needle test comes first because building a guard and scanning are wasted on a file that
  // cannot hold an operation.
  if (!may_hold(in.needles, graphql::operation_needles())) return {};
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  Fragment f;
  // The extractor appends to f.lines through the reference, so f exists before the call and its
  // lines must not be assigned afterwards.
  auto out = graphql::extract_operations(in.source, in.path, in.module, in.repo, in.guard ? *in.guard : local, f.lines,
                                          in.needles);
  f.nodes = std::move(out.nodes);
  f.nav = std::move(out.nav);
  for (const auto& site : out.sites) f.markers.push_back({site.node, site.line});
  return f;
}

// Works like the operations step but needs no guard, since the schema scan takes the language and
// not the path.
Fragment graphql_schemas_step(const StepInput& in) {
  if (!may_hold(in.needles, graphql::schema_needles())) return {};
  Fragment f;
  auto out = graphql::extract_schemas(in.source, in.language, in.module, in.repo, f.lines, in.needles);
  f.nodes = std::move(out.nodes);
  f.nav = std::move(out.nav);
  for (const auto& site : out.sites) f.markers.push_back({site.node, site.line});
  return f;
}

// The hosts the file's clients call, as facts of its module: GraphQL endpoints, then tRPC
// links; an equal fact is added once.
Fragment client_links_step(const StepInput& in) {
  // Only f.nav is filled: the hosts are facts on the module, with no nodes or edges. Each of the
  // two scans has its own needle test, so a file may run one, both or neither.
  Fragment f;
  if (may_hold(in.needles, graphql::client_link_needles()))
    for (auto& [line, host] : graphql::extract_client_links(in.source, in.needles))
      graph::add_nav_fact(f.nav, in.module, graph::FactClientHost{"graphql", std::move(host), line});
  if (may_hold(in.needles, trpc::client_link_needles()))
    for (auto& link : trpc::extract_client_links(in.source))
    graph::add_nav_fact(f.nav, in.module, graph::FactClientHost{"rpc", std::move(link.host), link.line});
  return f;
}

// The template count is the component templates' own (document files).
Fragment run_nav_links(const StepInput& in) {
  auto out = nav_links::extract(in.source, in.language, in.module, in.needles);
  Fragment f;
  f.references = std::move(out.refs);
  f.counters[nav_links_router] = out.router;
  f.counters[nav_links_href] = out.href;
  f.counters[nav_links_origin] = out.origin;
  f.counters[nav_links_dynamic_skipped] = out.dynamic_skipped;
  return f;
}

// React for "react", Angular for "angular", both for "typescript", Vue only for "vue": Vue's
// composables would otherwise double every hook of a TypeScript file.
Fragment run_components(const StepInput& in) {
  // Stays empty when there is no nav or the module has no entry. It views text owned by in.nav,
  // which must not change during the extraction.
  std::string_view qname;
  if (in.nav)
    if (auto it = in.nav->qnames.find(in.module); it != in.nav->qnames.end()) qname = it->second;
  Fragment f;
  // One class can be both a React component and an Angular one: one node for one id.
  auto take = [&](ComponentNodes&& c) {
    if (c.nodes.empty()) return;
    // Collects the nodes that no earlier extractor has added. If React gave A and B and Angular
    // gives B and C, fresh holds C alone and f.nodes ends as A, B, C.
    std::vector<graph::NodeId> fresh;
    for (auto& n : c.nodes)
      if (!f.nav.kinds.contains(n.id)) {
        fresh.push_back(n.id);
        f.nodes.push_back(std::move(n));
      }
    // The module's child list is replaced before the merge, so that a component found twice is not
    // listed twice under the module.
    c.nav.children[in.module] = std::move(fresh);
    // Comes last because the duplicate test above asks f.nav.kinds, which learns of these nodes
    // only through this merge.
    graph::merge_from(f.nav, std::move(c.nav));
  };
  std::string_view l = in.language;
  if (l == "react" || l == "typescript") take(react::extract(in.source, qname, in.module, in.repo, in.needles));
  if (l == "angular" || l == "typescript") take(angular::extract(in.source, qname, in.module, in.repo, in.needles));
  if (l == "vue") take(vue::extract(in.source, in.path, qname, in.module, in.repo));
  return f;
}

// A plain hand-over: all results, lines included, move into the fragment unchanged, and the guard
// is chosen as in the other guarded steps.
Fragment data_sources_step(const StepInput& in) {
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  auto out = data_sources::extract(in.source, in.path, in.module, in.repo, in.guard ? *in.guard : local,
                                   in.needles);
  Fragment f;
  f.nodes = std::move(out.nodes);
  f.edges = std::move(out.edges);
  f.nav = std::move(out.nav);
  f.lines = std::move(out.lines);
  return f;
}

Fragment config_reads_step(const StepInput& in) {
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  Fragment f;
  auto out = config::extract_code_reads(in.source, in.path, in.module, in.repo, in.guard ? *in.guard : local,
                                        in.needles, f.lines);
  f.nodes = std::move(out.nodes);
  f.edges = std::move(out.edges);
  f.nav = std::move(out.nav);
  // Appended one by one, because the extractor may already have written into f.lines and an
  // assignment would drop that.
  for (auto& l : out.lines) f.lines.push_back(std::move(l));
  LineIndex& lines = (in.guard ? *in.guard : local).lines;
  // Config reads have no mode, hence the nullopt; the offset becomes a line through the same index
  // the guard holds.
  for (const auto& r : out.reads) f.reads.push_back({std::nullopt, r.key, line_of_offset(lines, r.offset)});
  return f;
}

// Secrets, then flags; both results make one "[secrets]" line. Only the flag reads rehome:
// secret references stay on the module.
Fragment secrets_flags_step(const StepInput& in) {
  code_guard::FileGuard local = code_guard::make_file_guard(in.source, in.path);
  // One guard serves both scans and the line lookup at the end, so the file is not prepared twice.
  code_guard::FileGuard& guard = in.guard ? *in.guard : local;
  Fragment f;
  auto secrets = secrets_flags::extract_secrets(in.source, in.path, in.module, in.repo, guard, in.needles, f.lines);
  auto flags = secrets_flags::extract_flags(in.source, in.path, in.module, in.repo, guard, in.needles, f.lines);
  const config::ConfigExtraction* both[] = {&secrets, &flags};
  // The report reads both results and therefore comes before anything is moved out of them.
  if (auto line = secrets_flags::report(both, in.language)) f.lines.push_back(fmt::format("{} path={}", *line, in.path));
  // Moved whole, while the flag entries are added to it one at a time below. That loop reads
  // flags.nodes and flags.nav, so it has to run before the nodes are moved.
  f.nav = std::move(secrets.nav);
  for (const auto& n : flags.nodes)  // the flag keys' entries, replayed in node order
    if (const auto* q = graph::qname_of(flags.nav, n.id)) {
      const auto* name = graph::name_of(flags.nav, n.id);
      // Falls back to the qualified name when a flag has no short name. A flag without a qualified
      // name gets no nav entry, though its node is still passed on.
      graph::define(f.nav, n.id, name ? *name : *q, *q, graph::NodeKind::CONFIG_KEY, graph::parent_of(flags.nav, n.id));
    }
  // Secrets go first and flags second, which fixes the order of nodes and edges in the fragment.
  for (auto* x : {&secrets, &flags}) {
    for (auto& n : x->nodes) f.nodes.push_back(std::move(n));
    for (auto& e : x->edges) f.edges.push_back(std::move(e));
  }
  // Flag reads alone become read sites. The secrets' reads are left out here, and that is what
  // keeps them on the module.
  for (const auto& r : flags.reads) f.reads.push_back({std::nullopt, r.key, line_of_offset(guard.lines, r.offset)});
  return f;
}

// Positions and ANY routes are read back from the route nodes' own cells.
std::optional<std::string> report_ts_routes(const Fragment& f, std::string_view path) {
  // A file without routes gets no line at all, not a line of zeros.
  if (f.nodes.empty()) return std::nullopt;
  uint64_t positioned = 0, any = 0;
  for (const auto& n : f.nodes)
    for (const auto& c : n.cells) {
      // Each comparison adds 0 or 1. The test for ANY matches the start of the payload's text, so
      // it relies on "method" being the first key, written without spaces. Three nodes with three
      // positions and one ANY method give "routes=3 positioned=3 any=1".
      positioned += c.kind == graph::CellType::POSITION;
      any += c.kind == graph::CellType::ROUTE_METHOD &&
             c.payload.data.starts_with("{\"method\":\"ANY\"");
    }
  return fmt::format("[ts-routes] routes={} positioned={} any={} path={}", f.nodes.size(),
                     positioned, any, path);
}

// Steps 1-16 and 18 in their fixed order; the web block (17) and the whole-file steps follow.
constexpr Step kSteps[] = {
    {"queue consumers", queues::queue_consumers_step, "extractor:queues"},
    {"queue producers", queues::queue_producers_step, "extractor:queues"},
    {"cli declarations", cli_declarations, ""},
    {"cli invocations", cli_invocations, ""},
    {"websocket handlers", websockets<services::ws_handlers>, ""},
    {"websocket clients", websockets<services::ws_clients>, ""},
    {"event emitters", eventbus::event_emitters_step, ""},
    {"event handlers", eventbus::event_handlers_step, ""},
    {"graphql operations", graphql_operations_step, ""},
    {"graphql schemas", graphql_schemas_step, ""},
    {"grpc clients", grpc::grpc_clients_step, ""},
    {"data sources", data_sources_step, "extractor:data_sources"},
    {"data entities", data_entities_step, "extractor:data_entities", nullptr, graph::EdgeCategory::ACCESSES_DATA},
    {"cron", scheduled_jobs, "extractor:cron"},
    {"config reads", config_reads_step, "extractor:config", nullptr, graph::EdgeCategory::READS_CONFIG},
    {"secrets", secrets_flags_step, "extractor:secrets_flags", nullptr, graph::EdgeCategory::READS_CONFIG},
    // Run inside the secrets step, so that one "[secrets]" line covers both scans.
    {"flags", pending, "extractor:secrets_flags"},
};
// Run apart from kSteps through web_steps(). The fourth column is a function that makes a line
// from the finished fragment; only the routes row has one, and in kSteps a nullptr there just
// leads on to the edge category.
constexpr Step kWebSteps[] = {
    {"ts routes", run_ts_routes, "", report_ts_routes},
    {"trpc", trpc::trpc_step, ""},
    {"client links", client_links_step, ""},
    {"nav routes", run_nav_routes, ""},
    {"nav links", run_nav_links, ""},
    {"components", run_components, ""},
};
constexpr Step kOpenApi = {"openapi annotations", run_openapi_annot, ""};
// Kept out of both tables because it matches names against the classes in nav, so it gives results
// only when the caller supplies a nav that already holds them.
constexpr Step kServices = {"services", service_roles, "extractor:services"};

}  // namespace

// The spans and references handed out here point at constants with static lifetime, so callers may
// keep them, and the order of a span is the order of its table.
std::span<const Step> file_steps() { return kSteps; }
std::span<const Step> web_steps() { return kWebSteps; }
const Step& openapi_step() { return kOpenApi; }
const Step& services_step() { return kServices; }

bool is_web_language(std::string_view l) {
  // A label that names no known language gives false, the same as a known language that is not
  // front end.
  auto lang = graph::language_from_name(l);
  return lang && graph::is_front_end(*lang);
}

}  // namespace vesk::parsers::code::extractors
