// Connect and Twirp: the constructors their code generators emit for the repository's proto
// services. A handler (Connect) or server (Twirp) constructor gives one RPC_PROCEDURE per rpc
// of the service, handled by the same-named method of the type it is given; a client
// constructor gives one RPC_CALL per rpc invoked on that client, used by the functions the
// invocations stand in. Plain byte scans over the text; the record only supplies types,
// methods and function spans.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {


// Endings of a Go constructor after ".New" and the service name, tried in this order.
struct GoSuffix {
  std::string_view suffix;
  // twirp picks the runtime whose presence lets the row apply; procedure separates server-side
  // constructors, which give RPC_PROCEDURE nodes, from client ones, which give RPC_CALL nodes.
  bool twirp, procedure;
};
// The longer client endings must precede plain "Client", which they also end with. With services
// Echo and EchoJSON both known, NewEchoJSONClient( in a Twirp file is read as Echo, because
// "JSONClient" is tried first.
constexpr GoSuffix GO_SUFFIXES[] = {
    {"ProtobufClient", true, false}, {"JSONClient", true, false}, {"Handler", false, true},
    {"Client", false, false},        {"Server", true, true},
};

// Each entry ends in "(", so a longer name such as createClientPool( does not match, and the
// offset of the parenthesis follows from the length of the entry.
constexpr std::string_view TS_CLIENT_FACTORIES[] = {"createClient(", "createPromiseClient(",
                                                    "createCallbackClient("};
// The current and the older import paths / package names of the Connect runtimes.
constexpr std::string_view CONNECT_GO_MODULES[] = {"connectrpc.com/connect",
                                                   "github.com/bufbuild/connect-go"};
// These are matched as substrings, so an import of @connectrpc/connect-web also counts as Connect.
constexpr std::string_view CONNECT_NPM_PACKAGES[] = {"@connectrpc/connect", "@bufbuild/connect"};

// A chained call is looked for only this far past the constructor's "(".
constexpr size_t kArgumentLimit = 2048;

// One constructor call. The service field views the key of the index entry, not the scanned text,
// so the index must outlive the site. For Go, start is the package qualifier before ".New"; for
// TypeScript it is the factory name.
struct RpcSite {
  std::string_view service;
  size_t start = 0, open_paren = 0;
  bool twirp = false, procedure = false;
};

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != npos; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_word);
}

size_t skip_blanks(std::string_view t, size_t i) {
  while (i < t.size() && is_blank(t[i])) ++i;
  return i;
}

size_t word_end(std::string_view t, size_t i) {
  while (i < t.size() && is_word(t[i])) ++i;
  return i;
}

// Finds qualified calls of the form pkg.New<Service><Ending>( and resolves the service through the
// index. In pb.NewEchoHandler( the word after ".New" is EchoHandler; cutting "Handler" leaves
// Echo, which must be a known service.
void go_sites(std::string_view t, const RpcServiceIndex& index, bool connect, bool twirp,
              std::vector<RpcSite>& out) {
  constexpr std::string_view kNew = ".New";
  for (size_t at = t.find(kNew); at != npos; at = t.find(kNew, at + kNew.size())) {
    size_t q = at;
    while (q > 0 && is_word(t[q - 1])) --q;
    // Without a word before the dot there is no package qualifier, as in f().NewEchoClient(, and
    // the match is dropped.
    if (q == at) continue;
    size_t rs = at + kNew.size(), re = word_end(t, rs);
    if (re >= t.size() || t[re] != '(') continue;
    std::string_view rest = t.substr(rs, re - rs);
    for (const auto& s : GO_SUFFIXES) {
      // The strict length check keeps at least one character for the service name, so a bare
      // pkg.NewClient( never matches.
      if (rest.size() <= s.suffix.size() || !rest.ends_with(s.suffix)) continue;
      // An ending counts only when its own runtime is in play, so NewEchoServer( is ignored in a
      // file that has Connect alone.
      if (!(s.twirp ? twirp : connect)) continue;
      auto entry = index.find(rest.substr(0, rest.size() - s.suffix.size()));
      // A failed lookup moves on to the next ending instead of giving up: with Connect also
      // present, NewEchoJSONClient( can still resolve to a service named EchoJSON when Echo is
      // unknown.
      if (entry == index.end()) continue;
      // A Go-spelled alias is replaced by the service it stands for, so that grouping and ids use
      // the proto's own name. An ambiguous alias keeps its own entry, which lets the caller count
      // the site and drop it.
      if (!entry->second.go_name_of.empty() && !entry->second.ambiguous) entry = index.find(entry->second.go_name_of);
      out.push_back({entry->first, q, re, s.twirp, s.procedure});
      break;
    }
  }
}

// Reads the first argument of each client factory as a service name. In createClient(pb.Echo,
// transport) the run is pb.Echo and the part after its last dot, Echo, is looked up.
void ts_sites(std::string_view t, const RpcServiceIndex& index, std::vector<RpcSite>& out) {
  for (auto factory : TS_CLIENT_FACTORIES)
    for (size_t at = t.find(factory); at != npos; at = t.find(factory, at + factory.size())) {
      // A word character just before the match means it is the tail of a longer identifier, such
      // as recreateClient(.
      if (at > 0 && is_word(t[at - 1])) continue;
      size_t i = skip_blanks(t, at + factory.size()), j = i;
      while (j < t.size() && (is_word(t[j]) || t[j] == '.')) ++j;
      std::string_view run = t.substr(i, j - i);
      std::string_view service = run.substr(run.rfind('.') == npos ? 0 : run.rfind('.') + 1);
      size_t k = skip_blanks(t, j);
      // The name must be the whole argument; a call or an index expression there is followed by
      // some other character and is skipped.
      if (k >= t.size() || (t[k] != ',' && t[k] != ')') || service.empty()) continue;
      auto entry = index.find(service);
      // Entries with go_name_of set exist only for Go constructors and must not match here, where
      // services are named as in the proto.
      if (entry == index.end() || !entry->second.go_name_of.empty()) continue;
      out.push_back({entry->first, at, at + factory.size() - 1, false, false});
    }
}

// The type given to a handler or server constructor as its first argument: a composite
// literal there, or one assigned to the plain variable passed there.
std::optional<std::string_view> handler_type_of_site(std::string_view t, const RpcSite& site) {
  size_t i = skip_blanks(t, site.open_paren + 1);
  // The direct case: NewEchoHandler(&Server{}) gives Server without any search for a variable.
  if (auto name = type_literal_at(t, i)) return name;
  size_t e = word_end(t, i);
  if (e == i) return std::nullopt;
  size_t k = skip_blanks(t, e);
  // Only a lone variable can be traced to an assignment. An argument such as newServer() or s.impl
  // stops at "(" or "." and gives no type.
  if (k >= t.size() || (t[k] != ',' && t[k] != ')')) return std::nullopt;
  std::string_view var = t.substr(i, e - i);
  // The search covers the whole text, not just the enclosing scope, and the first assignment of a
  // type literal wins. For srv := &Server{} passed later as srv, the result is Server.
  for (size_t at = t.find(var); at != npos; at = t.find(var, at + 1)) {
    size_t end = at + var.size();
    // Both neighbours are checked so that srv is not found inside srv2 or mysrv.
    if ((at > 0 && is_word(t[at - 1])) || (end < t.size() && is_word(t[end]))) continue;
    size_t op = skip_blanks(t, end);
    // Accepts := and a single =, stepping over the operator to reach the value; == is a comparison
    // and is passed over.
    if (t.substr(op, 2) == ":=") op += 2;
    else if (op < t.size() && t[op] == '=' && t.substr(op, 2) != "==") op += 1;
    else continue;
    if (auto name = type_literal_at(t, skip_blanks(t, op))) return name;
  }
  return std::nullopt;
}

// The outermost function whose span holds `row` (the earliest start, then the earliest end).
std::optional<graph::NodeId> outermost_span(const marker_swap::SpanTable& spans, uint32_t row) {
  const marker_swap::SpanEntry* best = nullptr;
  // Comparing start, end and node id together makes the choice independent of the table's order,
  // even when two functions have equal spans. A call inside a closure is thus credited to the
  // function around it.
  for (const auto& e : spans)
    if (e.start_line <= row && e.end_line >= row &&
        (!best || std::tie(e.start_line, e.end_line, e.node) <
                      std::tie(best->start_line, best->end_line, best->node)))
      best = &e;
  if (!best) return std::nullopt;
  return best->node;
}

// One invocation that may be an rpc. The name views the scanned text, and the offset is that of
// the receiver, or of the dot for a chained call.
struct Use {
  size_t offset;
  std::string_view name;
};

// The variable a client constructor is assigned to, from the text of its line before it.
std::optional<std::string_view> assigned_receiver(std::string_view t, size_t start) {
  // At offset 0 there is no earlier character to search from, and start - 1 would wrap around, so
  // the line is taken to begin at 0.
  size_t ls = start == 0 ? npos : t.rfind('\n', start - 1);
  ls = ls == npos ? 0 : ls + 1;
  std::string_view before = vesk::text::trim_end(t.substr(ls, start - ls));
  // The Go form, c := pb.NewEchoClient(.
  if (before.ends_with(":=")) {
    before.remove_suffix(2);
  } else if (before.ends_with(":")) {
    // A field of an object or composite literal, as in echo: createClient(, where the field name
    // becomes the receiver.
    before.remove_suffix(1);
  } else if (before.ends_with("=") &&
             !(before.size() >= 2 && std::string_view("<=!>").find(before[before.size() - 2]) != npos)) {
    before.remove_suffix(1);
    // Cuts a type annotation: const c: Client<T> = leaves const c, whose last word is the
    // receiver. The excluded characters before "=" rule out <=, ==, != and >=.
    before = before.substr(0, before.find(':'));
  } else {
    return std::nullopt;
  }
  before = vesk::text::trim_end(before);
  // Taking only the last word drops keywords and owners, so this.client = gives client.
  size_t b = before.size();
  while (b > 0 && is_word(before[b - 1])) --b;
  std::string_view recv = before.substr(b);
  if (recv.empty() || (recv[0] >= '0' && recv[0] <= '9')) return std::nullopt;
  return recv;
}

// Collects each receiver.name( in the text, whatever the scope or position relative to the
// constructor. The names are not checked against the service here; emit_calls keeps only those
// that match an rpc.
void assignment_uses(std::string_view t, const RpcSite& site, std::vector<Use>& out) {
  auto recv = assigned_receiver(t, site.start);
  if (!recv) return;
  for (size_t at = t.find(*recv); at != npos; at = t.find(*recv, at + 1)) {
    size_t dot = at + recv->size();
    // A dot may precede the receiver, so this.client.say( is found, while a word character there
    // means a different identifier.
    if ((at > 0 && is_word(t[at - 1])) || dot >= t.size() || t[dot] != '.') continue;
    size_t e = word_end(t, dot + 1);
    if (e == dot + 1 || e >= t.size() || t[e] != '(') continue;
    out.push_back({at, t.substr(dot + 1, e - dot - 1)});
  }
}

// A method invoked on the constructor's result directly: "New...(...).Say(".
void chained_use(std::string_view t, const RpcSite& site, std::vector<Use>& out) {
  // The limit bounds the search for the closing parenthesis; a longer argument list yields no
  // chained use.
  size_t limit = std::min(t.size(), site.open_paren + 1 + kArgumentLimit);
  // The scan begins after the constructor's own "(", which is therefore already counted. In
  // NewC(f(x)).Say( the depth goes 1, 2, 1, 0, and the dot is expected right after the last step.
  int depth = 1;
  for (size_t i = site.open_paren + 1; i < limit; ++i) {
    char c = t[i];
    // Parentheses inside quoted text must not change the depth. A backslash skips the next
    // character, so an escaped quote does not end the literal.
    if (is_quote(c)) {
      for (++i; i < limit && t[i] != c; ++i)
        if (t[i] == '\\') ++i;
      continue;
    }
    if (c == '(') ++depth;
    // The decrement runs only when the character is ")", and the code below is reached only when
    // the constructor's own call closes.
    if (c != ')' || --depth > 0) continue;
    size_t dot = i + 1;
    if (dot >= t.size() || t[dot] != '.') return;
    size_t e = word_end(t, dot + 1);
    if (e > dot + 1 && e < t.size() && t[e] == '(') out.push_back({dot, t.substr(dot + 1, e - dot - 1)});
    return;
  }
}

// With package acme.v1 this gives acme.v1.Echo.Say, without one Echo.Say. Node ids are derived
// from this text, so changing its form changes the ids.
std::string dotted_name(std::string_view service, std::string_view method,
                        const std::optional<std::string>& package) {
  return package ? fmt::format("{}.{}.{}", *package, service, method)
                 : fmt::format("{}.{}", service, method);
}

// Appends nodes, edges and names to the caller's output. Both emit functions use one instance, so
// rows is built once per file.
struct Emitter {
  ProtoRpcOutput& out;
  std::string_view path;
  graph::NodeId file_node;
  graph::RepoId repo;
  LineIndex rows;  // of the file's text

  // The qualified name must be built exactly as in id_of, because edges are added with that id
  // before the node itself.
  void node(graph::NodeKind kind, std::string_view prefix, std::string_view service,
            std::string_view method, const RpcServiceEntry& entry, graph::Cell position) {
    std::string qname = fmt::format("{}{}", prefix, dotted_name(service, method, entry.package));
    graph::NodeId id = graph::node_id(repo, kind, qname);
    graph::Node n{id, repo, graph::Confidence::Medium, {}};
    n.cells.push_back(std::move(position));
    out.nodes.push_back(std::move(n));
    graph::define(out.nav, id, fmt::format("{}.{}", service, method), qname, kind, file_node);
  }
  void edge(graph::NodeId from, graph::NodeId to, graph::EdgeCategory category) {
    out.edges.push_back(graph::Edge{from, to, category, graph::Confidence::Medium, {}});
  }
  graph::NodeId id_of(graph::NodeKind kind, std::string_view prefix, std::string_view service,
                      std::string_view method, const RpcServiceEntry& entry) const {
    return graph::node_id(repo, kind, fmt::format("{}{}", prefix, dotted_name(service, method, entry.package)));
  }
};

using Groups = std::map<std::string_view, std::vector<const RpcSite*>>;

void emit_procedures(std::string_view t, const Groups& groups, const RpcServiceIndex& index,
                     std::span<const graph::Node> file_nodes, const graph::CodeNav& nav, Emitter& em) {
  constexpr auto kind = graph::NodeKind::RPC_PROCEDURE;
  for (const auto& [service, sites] : groups) {
    // The lookup cannot miss, since group keys come from entries of this same index.
    const RpcServiceEntry& entry = index.find(service)->second;
    if (entry.methods.empty()) continue;
    // Types are pooled over all constructor sites of the service, so a method on the type given at
    // any one of them can be the handler.
    std::set<std::string_view> types;
    for (const auto* s : sites)
      if (auto ty = handler_type_of_site(t, *s)) types.insert(*ty);
    // Only classes and structs declared in this file qualify; a handler type from another file
    // leaves its procedures unowned.
    std::vector<graph::NodeId> impls;
    for (const auto& n : file_nodes) {
      auto k = graph::kind_of(nav, n.id);
      const std::string* name = graph::name_of(nav, n.id);
      if ((k == graph::NodeKind::CLASS || k == graph::NodeKind::STRUCT) && name && types.contains(*name))
        impls.push_back(n.id);
    }
    // Sites are sorted by offset, so the first of the group is the earliest constructor in the
    // text.
    uint32_t fallback = line_of_offset(em.rows, sites.front()->start);
    for (const auto& method : entry.methods) {
      graph::NodeId id = em.id_of(kind, "rpc:", service, method, entry);
      std::string key = method_key(method);
      const graph::Node* impl = nullptr;
      if (!impls.empty())
        for (const auto& n : file_nodes) {
          if (graph::kind_of(nav, n.id) != graph::NodeKind::METHOD) continue;
          auto parent = graph::parent_of(nav, n.id);
          const std::string* name = graph::name_of(nav, n.id);
          // The method must belong to one of the handler types, and names are compared through
          // method_key on both sides. The first match in file_nodes order is taken.
          if (parent && name && std::find(impls.begin(), impls.end(), *parent) != impls.end() &&
              method_key(*name) == key) {
            impl = &n;
            break;
          }
        }
      graph::Cell position = marker_swap::location_json(em.path, fallback);
      if (impl) {
        // A found implementation supplies the position when it has one; otherwise the
        // constructor's line stands.
        if (const auto* c = graph::find_cell(impl->cells, graph::CellType::POSITION)) position = *c;
        em.edge(id, impl->id, graph::EdgeCategory::HANDLED_BY);
      } else {
        // With no handler to point at, the file contains the procedure, so that the node is still
        // attached to the graph.
        em.edge(em.file_node, id, graph::EdgeCategory::CONTAINS);
        ++em.out.counters.unowned;
      }
      em.node(kind, "rpc:", service, method, entry, std::move(position));
      // One per rpc, not per site. The earliest site decides the runtime if a service is built
      // with both.
      ++(sites.front()->twirp ? em.out.counters.twirp_procedures : em.out.counters.connect_procedures);
    }
  }
}

void emit_calls(std::string_view t, const Groups& groups, const RpcServiceIndex& index,
                std::span<const graph::Node> file_nodes, const graph::CodeNav& nav, Emitter& em) {
  constexpr auto kind = graph::NodeKind::RPC_CALL;
  if (groups.empty()) return;
  auto spans = marker_swap::function_spans(file_nodes, nav);
  for (const auto& [service, sites] : groups) {
    const RpcServiceEntry& entry = index.find(service)->second;
    if (entry.methods.empty()) continue;
    // keys, offsets and entry.methods share one index, so the position of a matched key selects
    // both the offset list and the method name.
    std::vector<std::string> keys;
    for (const auto& m : entry.methods) keys.push_back(method_key(m));
    std::vector<std::vector<size_t>> offsets(keys.size());
    std::vector<Use> uses;
    for (const auto* s : sites) {
      assignment_uses(t, *s, uses);
      chained_use(t, *s, uses);
    }
    for (const auto& u : uses) {
      auto k = std::find(keys.begin(), keys.end(), method_key(u.name));
      // Drops calls that are not rpcs of this service, such as c.Close( when no rpc has that name,
      // and those in line comments.
      if (k == keys.end() || in_line_comment(t, u.offset)) continue;
      offsets[k - keys.begin()].push_back(u.offset);
    }
    for (size_t m = 0; m < keys.size(); ++m) {
      auto& offs = offsets[m];
      // A client that is constructed but never seen invoking this rpc gives no node for it.
      if (offs.empty()) continue;
      // Two sites assigned to a variable of the same name each report the same calls, so repeats
      // are removed. Sorting is needed for unique and also puts the earliest call first, which
      // gives the node's position.
      std::sort(offs.begin(), offs.end());
      offs.erase(std::unique(offs.begin(), offs.end()), offs.end());
      graph::NodeId id = em.id_of(kind, "rpc_call:", service, entry.methods[m], entry);
      std::vector<graph::NodeId> seen;
      for (size_t off : offs) {
        // A call outside all function spans is credited to the file, and the edge is then CONTAINS
        // instead of USES.
        graph::NodeId from = outermost_span(spans, line_of_offset(em.rows, off)).value_or(em.file_node);
        // Several calls from one function add a single edge.
        if (std::find(seen.begin(), seen.end(), from) != seen.end()) continue;
        seen.push_back(from);
        em.edge(from, id, from == em.file_node ? graph::EdgeCategory::CONTAINS : graph::EdgeCategory::USES);
      }
      em.node(kind, "rpc_call:", service, entry.methods[m], entry,
              marker_swap::location_json(em.path, line_of_offset(em.rows, offs.front())));
      ++(sites.front()->twirp ? em.out.counters.twirp_calls : em.out.counters.connect_calls);
    }
  }
}

}  // namespace

// Builds the lookup in two passes: declarations sharing a name are merged first, then Go spellings
// are added as aliases. Aliases carry no methods or package of their own, so a user must follow
// go_name_of to the real entry.
RpcServiceIndex rpc_service_index(std::span<const ProtoServiceSummary> services) {
  RpcServiceIndex index;
  for (const auto& s : services) {
    if (!is_identifier(s.name)) continue;
    std::vector<std::string> methods;
    for (const auto& m : s.method_names)
      if (is_identifier(m)) methods.push_back(m);
    // The method list is copied here, because the merge below still needs it when the name already
    // exists.
    auto [it, fresh] = index.try_emplace(s.name, RpcServiceEntry{methods, s.package, false, {}});
    if (fresh) continue;
    RpcServiceEntry& e = it->second;
    // Ambiguity is final; otherwise a third declaration, with the first one's package, would
    // refill the cleared list.
    if (e.ambiguous) continue;
    if (e.package != s.package) {
      e.ambiguous = true;
      e.methods.clear();
      continue;
    }
    // Within one package the lists are united, with first-seen order kept and duplicates left out.
    for (auto& m : methods)
      if (std::find(e.methods.begin(), e.methods.end(), m) == e.methods.end()) e.methods.push_back(std::move(m));
  }
  // Go's generated constructors name a service camel-cased (`NewReaderServiceHandler` for
  // `readerService`); a name some service has as its own stays that service's.
  std::vector<std::pair<std::string, std::string>> go_names;
  // Aliases are collected before being inserted, so this loop never visits one.
  for (const auto& [name, entry] : index)
    if (entry.go_name_of.empty())
      if (std::string go = code_domain::spell_service(name, code_domain::StubSpelling::go); go != name)
        go_names.emplace_back(std::move(go), name);
  for (auto& [go, name] : go_names) {
    if (auto own = index.find(go); own != index.end() && own->second.go_name_of.empty()) continue;
    auto [it, fresh] = index.try_emplace(go, RpcServiceEntry{{}, std::nullopt, false, name});
    // Two services with the same Go spelling cannot be told apart from a constructor name, so the
    // alias becomes ambiguous.
    if (!fresh && it->second.go_name_of != name) it->second.ambiguous = true;
  }
  return index;
}

// Reads an optional "&", a dotted name and "{", returning the last part of the name as a view into
// the text. For &svc.Greeter{} the run is svc.Greeter and the result Greeter; svc.Greeter( gives
// nothing.
std::optional<std::string_view> type_literal_at(std::string_view t, size_t offset) {
  size_t i = std::min(offset, t.size());
  if (i < t.size() && t[i] == '&') i = skip_blanks(t, i + 1);
  size_t j = i;
  while (j < t.size() && (is_word(t[j]) || t[j] == '.')) ++j;
  std::string_view run = t.substr(i, j - i);
  size_t dot = run.rfind('.');
  std::string_view name = dot == npos ? run : run.substr(dot + 1);
  size_t k = skip_blanks(t, j);
  if (name.empty() || k >= t.size() || t[k] != '{') return std::nullopt;
  return name;
}

// Finds the sites, filters and sorts them, splits them into procedures and calls by service, then
// emits each group. The result is empty for other languages, for an empty index and when neither
// runtime applies.
ProtoRpcOutput extract_proto_rpc_sites(std::string_view text, std::string_view path,
                                       std::string_view language, graph::NodeId file_node,
                                       graph::RepoId repo, const RpcServiceIndex& services,
                                       std::span<const graph::Node> file_nodes,
                                       const graph::CodeNav& file_nav, bool twirp) {
  ProtoRpcOutput out;
  bool go = language == "go";
  bool web = language == "typescript" || language == "vue" || language == "angular";
  if (services.empty() || (!go && !web)) return out;
  // Connect is recognised from the text itself, while Twirp is decided by the caller's flag and
  // holds for Go only.
  bool connect = contains_any(text, go ? std::span(CONNECT_GO_MODULES) : std::span(CONNECT_NPM_PACKAGES));
  if (!go) twirp = false;
  if (!connect && !twirp) return out;
  if (is_generated_source(text)) return out;

  std::vector<RpcSite> sites;
  if (go) go_sites(text, services, connect, twirp, sites);
  else ts_sites(text, services, sites);
  // A constructor name in a line comment or after a declaration keyword is not a call.
  std::erase_if(sites, [&](const RpcSite& s) {
    return in_line_comment(text, s.start) || preceded_by_decl_keyword(text, s.start);
  });
  // Both emit functions take the front of a group as its earliest site. The order is not given by
  // the scan, since ts_sites searches the text once per factory.
  std::stable_sort(sites.begin(), sites.end(),
                   [](const RpcSite& a, const RpcSite& b) { return a.start < b.start; });

  // The groups hold pointers into sites, which must not be changed or reordered from here on.
  Groups procedures, calls;
  for (const auto& s : sites) {
    // Ambiguous services are counted once per site and emit nothing, because the package in the
    // node's name would be a guess.
    if (services.find(s.service)->second.ambiguous) {
      ++out.counters.ambiguous;
      continue;
    }
    (s.procedure ? procedures : calls)[s.service].push_back(&s);
  }
  Emitter em{out, path, file_node, repo, make_line_index(text)};
  emit_procedures(text, procedures, services, file_nodes, file_nav, em);
  emit_calls(text, calls, services, file_nodes, file_nav, em);
  return out;
}

}  // namespace vesk::parsers::code::extractors::grpc
