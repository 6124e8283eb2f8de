// The language phase's summary lines: "[recv]", "[heritage]", "[di]" and "[msgtype]". Each
// text is built by a pure function (none when its line is not printed) so the rules are
// testable without capturing standard error.
#include <algorithm>
#include <array>
#include <numeric>
#include <span>

#include <fmt/format.h>

#include "build/lang_build.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/injection_counters.hpp"

namespace vesk::engine::build {
namespace {

using Tally = std::vector<std::pair<std::string, uint64_t>>;

// Languages the two lines always list, in their printed order.
constexpr std::string_view kReceiverFixed[] = {"csharp", "java", "typescript", "python",
                                               "ruby",   "go",   "dart",       "rust"};
constexpr std::string_view kInjectFixed[] = {"python", "go",  "typescript", "java",
                                             "csharp", "php", "scala"};

// Fixed entries always appear; appended ones only when non-zero.
Tally tally_over(std::span<const std::string_view> fixed, const LanguageCounts& input) {
  // Zeros for the fixed languages come first, so those entries hold the leading positions in list
  // order. tally_text relies on that to tell them from the appended ones.
  Tally t;
  for (auto l : fixed) t.emplace_back(std::string(l), 0);
  for (const auto& [lang, n] : input) {
    // The search also covers entries appended earlier, so a language outside the fixed list has
    // its counts summed in one entry even if the input names it twice.
    auto it = std::find_if(t.begin(), t.end(), [&](const auto& e) { return e.first == lang; });
    if (it != t.end()) it->second += n;
    else t.emplace_back(lang, n);
  }
  return t;
}

uint64_t sum_of(const Tally& t) {
  return std::accumulate(t.begin(), t.end(), uint64_t{0},
                         [](uint64_t a, const auto& e) { return a + e.second; });
}

// `fixed` must be the length of the list the tally was built over. With the seven inject
// languages, an eighth entry "rust" is left out at 0 and printed as "rust=3" at 3.
std::string tally_text(const Tally& t, size_t fixed) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i >= fixed && t[i].second == 0) continue;
    if (!out.empty()) out += ' ';
    out += fmt::format("{}={}", t[i].first, t[i].second);
  }
  return out;
}

// A topic no constant folded keeps the queue extractors' "unresolved:" prefix.
bool is_unresolved_topic(std::string_view topic) {
  // The prefix is 11 characters long, so a topic that is nothing but "unresolved:" counts too.
  return topic.size() > 10 && topic.starts_with("unresolved:");
}

}  // namespace

// A name the language table does not know comes back unchanged as the caller's own view, so the
// result must not outlive the text passed in.
std::string_view graph_language_of(std::string_view lang) {
  auto l = graph::language_from_name(lang);
  return l ? graph::language_name(graph::language_row(*l).graph_language) : lang;
}

std::optional<std::string> receiver_summary_line(const LanguageCounts& receivers,
                                                 const LanguageCounts& fields,
                                                 std::string_view source) {
  const auto& kFixed = kReceiverFixed;
  Tally r = tally_over(kFixed, receivers), f = tally_over(kFixed, fields);
  // The line is dropped only when both tallies are zero. With no receivers and java=2 in the
  // fields, it is printed with every fixed receiver language at 0.
  if (sum_of(r) + sum_of(f) == 0) return std::nullopt;
  return fmt::format("[recv] receiver-typed calls bound: {} (fields: {}) repo={}",
                     tally_text(r, std::size(kFixed)), tally_text(f, std::size(kFixed)), source);
}

void log_receiver_summary(const LanguageCounts& receivers, const LanguageCounts& fields,
                          std::string_view source) {
  if (auto line = receiver_summary_line(receivers, fields, source)) log_line(*line);
}

// The vector is taken by value because it is sorted here; the caller's order stays as it was.
std::optional<std::string> heritage_line(std::vector<HeritageCounts> heritage,
                                         std::string_view source) {
  bool any = std::any_of(heritage.begin(), heritage.end(),
                         [](const HeritageCounts& h) { return h.refs_bound || h.unresolved; });
  // One non-zero count prints the line for every entry, those at zero included.
  if (!any) return std::nullopt;
  // Entries of the same language are not merged: each prints its own figure, and the stable sort
  // keeps them in input order.
  std::stable_sort(heritage.begin(), heritage.end(),
                   [](const auto& a, const auto& b) { return a.language < b.language; });
  std::string bound, unresolved;
  for (const auto& h : heritage) {
    bound += fmt::format("{}{}={}", bound.empty() ? "" : " ", h.language, h.refs_bound);
    unresolved += fmt::format("{}{}={}", unresolved.empty() ? "" : " ", h.language, h.unresolved);
  }
  return fmt::format("[heritage] refs bound: {} unresolved: {} repo={}", bound, unresolved, source);
}

std::optional<std::string> di_summary_line(const LanguageCounts& injects,
                                           const std::array<uint64_t, 16>& shapes,
                                           std::string_view source) {
  const auto& kFixed = kInjectFixed;
  Tally t = tally_over(kFixed, injects);
  uint64_t shape_sum = std::accumulate(shapes.begin(), shapes.end(), uint64_t{0});
  // References and shapes are tested together, so either one alone is enough to print the line.
  if (sum_of(t) + shape_sum == 0) return std::nullopt;
  std::string shape_text;
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (!shapes[i]) continue;
    if (!shape_text.empty()) shape_text += ' ';
    // The position in `shapes` is the index into the name table, so the two must keep the same
    // order.
    shape_text += fmt::format("{}={}", parsers::code::INJECTION_SHAPE_NAMES[i], shapes[i]);
  }
  // Reached when references were counted but no shape was.
  if (shape_text.empty()) shape_text = "none";
  return fmt::format("[di] injects refs: {} (shapes: {}) repo={}", tally_text(t, std::size(kFixed)),
                     shape_text, source);
}

std::optional<std::string> msgtype_line(const std::vector<graph::RepoGraph>& graphs,
                                        std::string_view source) {
  const auto consumer = graph::NodeKind::QUEUE_CONSUMER;
  const auto producer = graph::NodeKind::QUEUE_PRODUCER;
  uint64_t queue_nodes = 0, typed = 0, tag_topics = 0;
  // Every node is read on its own: chunks of nodes are counted on the pool.
  constexpr size_t kChunk = 8192;
  for (const auto& g : graphs) {
    // Without node kinds no node can be recognised as a queue, so the graph adds nothing.
    if (g.nodes.empty() || g.nav.kinds.empty()) continue;
    // Rounded up: 8193 nodes make two parts, the second holding one node.
    std::vector<std::array<uint64_t, 3>> parts((g.nodes.size() + kChunk - 1) / kChunk);
    parallel::run_indexed(parts.size(), [&](size_t part) {
      // Each job writes only its own element of `parts`, so the counting needs no lock.
      auto& [queues, with_type, tags] = parts[part];
      for (size_t i = part * kChunk; i < std::min(g.nodes.size(), (part + 1) * kChunk); ++i) {
        const graph::Node& n = g.nodes[i];
        auto k = g.nav.kinds.find(n.id);
        if (k == g.nav.kinds.end() || (k->second != consumer && k->second != producer)) continue;
        // Counted before the name lookup, so a queue node without a qname still enters the queue
        // and typed figures, but not the topic one.
        ++queues;
        if (graph::find_cell(n.cells, graph::CellType::MESSAGE_TYPE)) ++with_type;
        auto q = g.nav.qnames.find(n.id);
        if (q == g.nav.qnames.end()) continue;
        std::string_view base = code_domain::split_host_suffix(q->second).base;
        // The first colon is the one that matters: in "x:unresolved:orders" the rest is
        // "unresolved:orders" and counts, while cutting at the last colon would leave "orders" and
        // miss it.
        size_t colon = base.find(':');
        if (colon != std::string_view::npos && is_unresolved_topic(base.substr(colon + 1))) ++tags;
      }
    });
    for (const auto& [queues, with_type, tags] : parts)
      queue_nodes += queues, typed += with_type, tag_topics += tags;
  }
  // The other two figures count subsets of the queue nodes, so this test alone covers all three.
  if (!queue_nodes) return std::nullopt;
  return fmt::format("[msgtype] queue_nodes={} typed={} tag_topics={} repo={}", queue_nodes, typed,
                     tag_topics, source);
}

}  // namespace vesk::engine::build
