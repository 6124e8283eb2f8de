// The presence automaton over the needles of every gated extractor scan. Bytes that occur in no
// needle share one class, so the transition table stays small (states x classes, 16-bit states).
#include "vesk/parsers/code/extractors/needles.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <unordered_map>

#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/components.hpp"
#include "vesk/parsers/code/extractors/cron.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"
#include "vesk/parsers/code/extractors/ts_routes.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"
#include "vesk/parsers/code/extractors/websockets.hpp"
#include "messaging_needles.hpp"

namespace vesk::parsers::code::extractors {
namespace {

constexpr uint32_t kEnds = uint32_t{1} << 31;

struct Automaton {
  std::vector<std::string_view> needles;  // sorted, unique
  std::unordered_map<std::string_view, uint32_t> ids;  // needle -> its place in `needles`
  std::array<uint8_t, 256> cls{};
  size_t classes = 1;
  // Row offset of the target state (state * classes), top bit set when the target ends a
  // needle: the scan loop needs no multiply and no second table.
  std::vector<uint32_t> next;
  std::vector<std::vector<uint32_t>> out;    // needle ids ending at the state (suffixes too)
  std::vector<uint8_t> has_out;
  size_t longest = 0;  // bytes of the longest needle
};

Automaton build() {
  Automaton a;
  for (auto t : {queues::consumer_rules(), queues::producer_rules(), queues::declare_rules()})
    for (const auto& r : t) a.needles.push_back(r.needle);
  for (auto n : other_messaging_needles()) a.needles.push_back(n);
  // The graft phase's RPC gates: it reads the text of only the files whose pass saw one.
  for (auto set : {grpc::grpc_runtime_needles(), grpc::server_base_needles(), grpc::connect_needles(),
                   grpc::twirp_needles()})
    for (auto n : set) a.needles.push_back(n);
  // The configuration reads share the pass: a file without any of them costs nothing more.
  for (auto n : config::env_read_needles()) a.needles.push_back(n);
  for (auto n : data_sources::data_source_needles()) a.needles.push_back(n);
  for (auto n : secrets_flags::rule_needles()) a.needles.push_back(n);
  for (auto n : cli::invocation_needles()) a.needles.push_back(n);
  for (auto n : cli::declaration_needles()) a.needles.push_back(n);
  for (auto n : cron::presence_needles()) a.needles.push_back(n);
  for (auto set : {graphql::operation_needles(), graphql::schema_needles(), graphql::client_link_needles(),
                   graphql::lookup_needles(), trpc::client_link_needles()})
    for (auto n : set) a.needles.push_back(n);
  // The gates of the data-entity needle scans and of the web steps: routes, tRPC, navigation
  // and components.
  std::vector<std::string_view> gates = data_entities::presence_needles();
  for (auto n : ts_routes::presence_needles()) gates.push_back(n);
  for (auto n : trpc::router_gate_needles()) gates.push_back(n);
  trpc::append_caller_needles(gates);
  for (auto n : nav_routes::presence_needles()) gates.push_back(n);
  for (auto n : nav_links::presence_needles()) gates.push_back(n);
  for (auto n : react::presence_needles()) gates.push_back(n);
  for (auto n : angular::presence_needles()) gates.push_back(n);
  a.needles.insert(a.needles.end(), gates.begin(), gates.end());
  // The websocket rules' needles and hints: the websocket steps read their presence too.
  for (const auto* set : {&services::ws_handler_rules(), &services::ws_client_rules()})
    for (const auto& r : set->rules) {
      a.needles.push_back(r.needle);
      for (auto h : r.hints) a.needles.push_back(h);
    }
  std::sort(a.needles.begin(), a.needles.end());
  a.needles.erase(std::unique(a.needles.begin(), a.needles.end()), a.needles.end());
  for (auto n : a.needles) a.longest = std::max(a.longest, n.size());
  for (uint32_t id = 0; id < a.needles.size(); ++id) a.ids.emplace(a.needles[id], id);
  for (auto n : a.needles)
    for (unsigned char c : n)
      if (!a.cls[c]) a.cls[c] = static_cast<uint8_t>(a.classes++);
  size_t k = a.classes;
  // Trie.
  std::vector<std::vector<int32_t>> go(1, std::vector<int32_t>(k, -1));
  a.out.emplace_back();
  for (uint32_t id = 0; id < a.needles.size(); ++id) {
    size_t s = 0;
    for (unsigned char c : a.needles[id]) {
      auto& slot = go[s][a.cls[c]];
      if (slot < 0) {
        slot = static_cast<int32_t>(go.size());
        go.emplace_back(k, -1);
        a.out.emplace_back();
      }
      s = static_cast<size_t>(go[s][a.cls[c]]);
    }
    a.out[s].push_back(id);
  }
  // Breadth-first failure links, folded into a full transition table.
  std::vector<uint32_t> fail(go.size(), 0);
  a.next.assign(go.size() * k, 0);

  std::queue<uint32_t> q;
  for (size_t c = 0; c < k; ++c) {
    if (go[0][c] >= 0) {
      a.next[c] = static_cast<uint32_t>(go[0][c]);
      q.push(a.next[c]);
    }
  }
  while (!q.empty()) {
    uint32_t s = q.front();
    q.pop();
    auto& o = a.out[s];
    const auto& fo = a.out[fail[s]];
    o.insert(o.end(), fo.begin(), fo.end());
    for (size_t c = 0; c < k; ++c) {
      if (go[s][c] >= 0) {
        uint32_t t = static_cast<uint32_t>(go[s][c]);
        fail[t] = a.next[fail[s] * k + c];
        a.next[s * k + c] = t;
        q.push(t);
      } else {
        a.next[s * k + c] = a.next[fail[s] * k + c];
      }
    }
  }
  a.has_out.resize(go.size());
  for (size_t s = 0; s < go.size(); ++s) a.has_out[s] = !a.out[s].empty();
  if (go.size() * k >= (size_t{1} << 31)) std::abort();  // the fixed needle list is far smaller
  for (auto& v : a.next) v = static_cast<uint32_t>(v * k) | (a.has_out[v] ? kEnds : 0);
  return a;
}

const Automaton& automaton() {
  static const Automaton a = build();
  return a;
}

}  // namespace

const std::vector<std::string_view>& messaging_needles() { return automaton().needles; }

NeedlePresence find_needles(std::string_view text) {
  const Automaton& a = automaton();
  NeedlePresence p;
  p.text = text;
  p.bits.assign((a.needles.size() + 63) / 64, 0);
  const size_t k = a.classes;
  const uint32_t* next = a.next.data();
  const uint8_t* cls = a.cls.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  auto step = [&](uint32_t& row, unsigned char c) {
    uint32_t v = next[row + cls[c]];
    row = v & ~kEnds;
    if (v & kEnds) {
      for (uint32_t id : a.out[row / k]) p.bits[id / 64] |= uint64_t{1} << (id % 64);
      p.any = true;
    }
  };
  // Each step waits on the one before it; two scans over the two halves of the text run side
  // by side. The second starts a needle's length early so that every occurrence lies wholly in
  // one of them (occurrences in the overlap are found twice, which presence does not count).
  constexpr size_t kSplitFrom = 4096;
  size_t i = 0, end0 = text.size(), j = text.size();
  if (text.size() >= kSplitFrom && a.longest > 0) {
    end0 = text.size() / 2;
    j = end0 - std::min(end0, a.longest - 1);
  }
  uint32_t r0 = 0, r1 = 0;
  for (; i < end0 && j < text.size(); ++i, ++j) {
    step(r0, bytes[i]);
    step(r1, bytes[j]);
  }
  for (; i < end0; ++i) step(r0, bytes[i]);
  for (; j < text.size(); ++j) step(r1, bytes[j]);
  return p;
}

bool may_hold(const NeedlePresence* presence, std::span<const std::string_view> needles) {
  if (!presence) return true;
  if (!presence->any) return false;
  for (auto n : needles)
    if (presence->has(n)) return true;
  return false;
}

bool holds(const NeedlePresence* presence, std::string_view text, std::string_view needle) {
  return presence ? presence->has(needle) : text.find(needle) != std::string_view::npos;
}

bool NeedlePresence::has(std::string_view needle) const {
  const auto& ids = automaton().ids;
  auto it = ids.find(needle);
  if (it == ids.end()) return text.find(needle) != std::string_view::npos;
  size_t id = it->second;
  return id / 64 < bits.size() && (bits[id / 64] >> (id % 64)) & 1;
}

}  // namespace vesk::parsers::code::extractors
