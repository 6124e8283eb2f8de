// Known-service gRPC clients: stubs named by the bare service name of a proto service.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {

// The identifier that ends where a pattern begins is the candidate service name:
// `Orders::NewStub(` and `OrdersClient(` both give `Orders`. Patterns may overlap in the text,
// since a run that is no known name counts for nothing.
constexpr std::string_view KNOWN_STUB_PATTERNS[] = {
    "Client(",          "Client>(",       "Stub(",
    "Client::new(",     "Client::connect(", "Client.new(",
    "Grpc.newBlockingStub(", "Grpc.newStub(", "Grpc.newFutureStub(",
    "Grpc.blockingStub(", "Grpc.stub(",    "::Stub.new(",
    "::NewStub(",
};
static_assert(std::size(KNOWN_STUB_PATTERNS) == 13);

}  // namespace

// Finds the constructions that the naming convention alone doesn't reveal, by looking up the word
// before each pattern among the service names passed in.
ExtractorOutput extract_known_clients(std::string_view text, std::string_view path,
                                      graph::NodeId file_node, graph::RepoId repo,
                                      std::span<const std::string> names,
                                      std::vector<std::string>* lines,
                                      code_guard::FileGuard* shared) {
  ExtractorOutput out;
  if (names.empty() || is_generated_source(text)) return out;
  queues::CodeGuard first = queues::code_guard_for(shared, text, path);
  std::unordered_set<std::string> suffix_names;
  // Names that the suffix pass reads from this text are left out entirely below, so this pass
  // emits no second node for them.
  for (auto& g : stub_suffix_sites(text, first)) suffix_names.insert(std::move(g.name));

  // The stubs are named as this file's generated code spells each service.
  const auto spelling = code_domain::stub_spelling_of_path(path);
  // Declared outside the branch because `names`, and later `known` and `offsets`, hold views into
  // these strings until the function ends.
  std::vector<std::string> spelled;
  if (spelling != code_domain::StubSpelling::as_written) {
    spelled.reserve(names.size());
    for (const auto& n : names) spelled.push_back(code_domain::spell_service(n, spelling));
    names = spelled;
  }
  std::vector<std::string_view> known;
  for (const auto& n : names)
    if (!n.empty() && std::all_of(n.begin(), n.end(), is_word)) known.push_back(n);
  // Ties in length are broken by the text, which puts equal names side by side as unique requires.
  // This order is also the order in which the nodes are emitted.
  std::sort(known.begin(), known.end(), [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  known.erase(std::unique(known.begin(), known.end()), known.end());
  std::unordered_map<std::string_view, std::vector<size_t>> offsets;
  for (auto n : known)
    if (!suffix_names.contains(std::string(n))) offsets.emplace(n, std::vector<size_t>{});
  if (offsets.empty()) return out;

  // One search per pattern; the identifier run before it names the service (after "New").
  queues::CodeGuard guard = queues::code_guard_for(shared, text, path);
  for (auto pattern : KNOWN_STUB_PATTERNS) {
    for (size_t p = text.find(pattern); p != std::string_view::npos; p = text.find(pattern, p + 1)) {
      size_t b = p;
      while (b > 0 && is_word(text[b - 1])) --b;
      std::string_view run = text.substr(b, p - b);
      // "Client(" and "Stub(" end a name: its declaration is no construction.
      bool named = pattern == "Client(" || pattern == "Stub(";
      if (named && !run.empty() && declares_stub(text, b, text.substr(b, p - b + pattern.size() - 1)))
        continue;
      auto count = [&](std::string_view name, size_t m) {
        auto it = offsets.find(name);
        // The lookup compares whole names, so `MyOrders` doesn't count for `Orders`. The guard is
        // asked just for names that are known.
        if (it != offsets.end() && guard.admits(m)) it->second.push_back(m);
      };
      // The full run is tried as well as the part after `New`, because a service name may itself
      // start with those letters. `NewOrdersClient(` counts for `Orders` at b + 3, where that name
      // starts.
      if (!run.empty()) count(run, b);
      if (run.size() > 3 && run.starts_with("New")) count(run.substr(3), b + 3);
    }
  }
  std::optional<std::vector<std::string>> imports;
  size_t sites = 0, hosts = 0;
  for (auto n : known) {
    auto it = offsets.find(n);
    if (it == offsets.end() || it->second.empty()) continue;
    auto& offs = it->second;
    // Sites were collected pattern by pattern, so the offsets are put into text order before the
    // node is built.
    std::sort(offs.begin(), offs.end());
    offs.erase(std::unique(offs.begin(), offs.end()), offs.end());
    // The imports are read once, for the first client found, and not at all when there is none.
    if (!imports) imports = file_imports(text);
    hosts += emit_client_node(out, text, {std::string(n), offs}, file_node, repo, *imports, guard.lines());
    sites += offs.size();
  }
  if (lines && guard.dropped > 0)
    lines->push_back(fmt::format("[code-guard] grpc_client lang={} dropped={} path={}",
                                 guard.language().empty() ? "none" : guard.language(),
                                 guard.dropped, path));
  if (lines && hosts > 0)
    lines->push_back(fmt::format("[grpc-client] dial hosts pass=known sites={}/{}", hosts, sites));
  return out;
}

}  // namespace vesk::parsers::code::extractors::grpc
