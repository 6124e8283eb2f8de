// queue: producers to consumers of one topic, or of a consumer's broker pattern (segment
// wildcards, or a Kafka expression cut to its literal prefix), when the families agree.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "bodies.hpp"
#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {

// Links queue producers to consumers in two passes. run_queue first files the consumers by topic
// text and, where their broker family reads the topic as a pattern, also as a TopicPattern in
// buckets keyed by how the pattern starts. It then takes the producers, looks up the equal topic
// text, tries the bucket candidates and adds a cross edge where the families agree.
// channel_families supplies those families from the code cells, in first-seen order without
// repeats. The buckets hold positions in the consumer list, so that list must be complete before
// they are built.
std::vector<std::string> channel_families(std::span<const Cell> cells) {
  std::vector<std::string> out;
  constexpr std::string_view kKey = "\"family\":\"";
  for (const Cell& c : cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Json) continue;
    std::string_view t = c.payload.data;
    size_t at = t.find(kKey);
    if (at == std::string_view::npos) continue;
    size_t start = at + kKey.size(), end = t.find('"', start);
    if (end == std::string_view::npos || end == start) continue;
    std::string f(t.substr(start, end - start));
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

// Recursive match of whole segments. The "any" token stands for zero or more segments, "one" for
// exactly one, and the tail token for one or more at the end of the pattern. With '#' as "any",
// "a.#.c" matches "a.c" by skipping nothing and "a.x.y.c" by skipping two.
bool match_segments(std::span<const std::string_view> topic, std::span<const std::string_view> pat,
                    const TopicTokens& tk) {
  if (pat.empty()) return topic.empty();
  std::string_view p = pat[0];
  // Tested before the empty-topic check, so that a closing "any" token can match nothing: "a.#"
  // accepts "a".
  if (p == tk.any) {
    for (size_t skip = 0; skip <= topic.size(); ++skip)
      if (match_segments(topic.subspan(skip), pat.subspan(1), tk)) return true;
    return false;
  }
  if (topic.empty()) return false;
  // The topic is known to be non-empty here, which is what makes the tail token demand at least
  // one segment. Anywhere but last in the pattern it fails the match.
  if (tk.tail && p == *tk.tail) return pat.size() == 1;
  if (p != tk.one && p != topic[0]) return false;
  return match_segments(topic.subspan(1), pat.subspan(1), tk);
}

bool TopicPattern::matches(std::string_view consumer_topic, std::string_view producer_topic) const {
  // A prefix pattern carries all it needs and ignores the consumer topic. A segmented one stores
  // only its tokens, so the caller must pass the consumer topic it was built from.
  if (prefix) return exact ? producer_topic == *prefix : producer_topic.starts_with(*prefix);
  auto t = split_keep(producer_topic, tokens.separator);
  auto p = split_keep(consumer_topic, tokens.separator);
  return match_segments(t, p, tokens);
}

// Reduces an expression to the literal text a topic must begin with. "^orders\.v1.*" loses the
// '^', takes "orders", the escaped dot and "v1", then stops at the bare dot, giving prefix
// "orders.v1" with exact false. A plain name returns nullopt and leaves catchall alone; an
// expression with no usable prefix returns nullopt and sets it.
std::optional<TopicPattern> kafka_pattern(std::string_view topic, bool& catchall) {
  // A dot or a '$' does not by itself make an expression, so an ordinary name such as
  // "orders.created" stays with the exact lookup.
  bool regex = topic.starts_with("^") || topic.find_first_of("?*+[(|\\") != std::string_view::npos;
  if (!regex) return std::nullopt;
  if (topic.starts_with("^")) topic.remove_prefix(1);
  // Alternatives need not share a beginning, so no single prefix is taken from them.
  if (topic.find('|') != std::string_view::npos) {
    catchall = true;
    return std::nullopt;
  }
  std::string prefix;
  bool exact = false;
  size_t i = 0;
  auto is_digit_or_letter = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  auto literal = [&](size_t start, size_t end) -> bool {  // false: stop before it
    // These quantifiers allow zero occurrences, so the character before them is not certain: "ab*"
    // keeps only "a". A '+' needs at least one, so "ab+" keeps "ab".
    if (end < topic.size() && (topic[end] == '*' || topic[end] == '?' || topic[end] == '{'))
      return false;
    prefix.append(topic.substr(start, end - start));
    return true;
  };
  while (true) {
    if (i >= topic.size()) {
      exact = true;
      break;
    }
    char c = topic[i];
    if (c == '\\') {
      // A backslash before a letter or digit may be a class such as \d, not a literal, so the
      // prefix ends there.
      if (i + 1 >= topic.size() || is_digit_or_letter(topic[i + 1])) break;
      size_t j = i + 1;
      text::next_char(topic, j);
      if (!literal(i + 1, j)) break;
      i = j;
      continue;
    }
    if (c == '$') {
      // The prefix is the whole topic only if '$' closes the expression; more text after it leaves
      // a plain prefix.
      exact = i + 1 == topic.size();
      break;
    }
    if (std::string_view("()*+.?[]^{}").find(c) != std::string_view::npos) break;
    size_t j = i;
    text::next_char(topic, j);
    if (!literal(i, j)) break;
    i = j;
  }
  if (prefix.empty()) {
    catchall = true;
    return std::nullopt;
  }
  TopicPattern p;
  p.family = "kafka";
  p.prefix = std::move(prefix);
  p.exact = exact;
  return p;
}

namespace {

// One consumer filed under its literal topic text. Its confidence is kept because an exact edge
// takes the weaker of both ends, whereas pattern edges are given Weak outright.
struct ConsumerEntry {
  std::vector<std::string> families;
  NodeId node = 0;
  Confidence confidence = Confidence::Strong;
};
struct PatternConsumer {
  std::vector<TopicPattern> patterns;
  std::string topic;
  NodeId node = 0;
};

bool has(const std::vector<std::string>& v, std::string_view w) {
  return std::find(v.begin(), v.end(), w) != v.end();
}

// Builds a pattern only when some whole segment is a wildcard and some other one is non-empty
// literal text. "orders.*" qualifies, "orders.created" is left to the exact lookup, and "*.#" sets
// catchall because it would tie the consumer to unrelated producers.
std::optional<TopicPattern> segmented(std::string_view topic, std::string_view family,
                                      TopicTokens tk, bool& catchall) {
  auto segs = split_keep(topic, tk.separator);
  auto wild = [&](std::string_view s) {
    return s == tk.one || s == tk.any || (tk.tail && s == *tk.tail);
  };
  if (std::none_of(segs.begin(), segs.end(), wild)) return std::nullopt;
  bool literal = std::any_of(segs.begin(), segs.end(),
                             [&](std::string_view s) { return !s.empty() && !wild(s); });
  if (!literal) {
    catchall = true;
    return std::nullopt;
  }
  TopicPattern p;
  p.family = std::string(family);
  p.tokens = tk;
  return p;
}

// Serves as a yes or no: a non-null result means that topic was set, and the callers look at
// nothing else. On null, topic keeps its old value.
const std::string_view* topic_of(const RepoGraph& r, const Node& n, NodeKind kind,
                                 std::string_view prefix, std::string_view& topic) {
  static constexpr std::string_view kNone;
  if (kind_of(r, n.id) != kind) return nullptr;
  const std::string* q = qname_of(r, n.id);
  if (!q) return nullptr;
  std::string_view base = code_domain::split_host_suffix(*q).base;
  if (!base.starts_with(prefix)) return nullptr;
  topic = base.substr(prefix.size());
  return &kNone;
}

// Pattern consumers by what a matching topic must begin with (the first literal segment of
// a segmented pattern, the first byte of a Kafka prefix), so a producer looks at the few
// consumers that can match instead of every pattern of the build. A consumer with any
// pattern that starts with a wildcard is tried for every producer.
struct PatternBuckets {
  // Keys come from start_key for both filing and lookup; the values are positions in the consumer
  // list.
  std::unordered_map<std::string, std::vector<size_t>> by_start;
  std::vector<size_t> always;
};

// The leading byte keeps the schemes apart: "orders" is filed as ".orders" for dotted topics and
// "/orders" for slashed ones, while a zero byte marks Kafka prefixes.
std::string start_key(char sep, std::string_view start) {
  std::string k;
  k.reserve(start.size() + 1);
  k.push_back(sep);
  k.append(start);
  return k;
}

// "orders.*.created" gives ".orders", while "#.created" gives nullopt because its start is open.
// Prefixes are never empty here, since kafka_pattern turns those away, so the one-byte key is
// always there.
std::optional<std::string> bucket_key(const TopicPattern& p, std::string_view topic) {
  if (p.prefix) return start_key('\0', std::string_view(*p.prefix).substr(0, 1));
  std::string_view first = topic.substr(0, topic.find(p.tokens.separator));
  if (first == p.tokens.one || first == p.tokens.any || (p.tokens.tail && first == *p.tokens.tail))
    return std::nullopt;
  return start_key(p.tokens.separator, first);
}

PatternBuckets bucket_patterns(const std::vector<PatternConsumer>& patterned) {
  PatternBuckets b;
  for (size_t i = 0; i < patterned.size(); ++i) {
    std::vector<std::string> keys;
    // One open-ended pattern moves the whole consumer to the always list, where its other patterns
    // are tried too, so it needs no keyed entry.
    bool all = true;
    for (const TopicPattern& p : patterned[i].patterns) {
      auto k = bucket_key(p, patterned[i].topic);
      if (!k) all = false;
      else if (std::find(keys.begin(), keys.end(), *k) == keys.end()) keys.push_back(std::move(*k));
    }
    if (!all) {
      b.always.push_back(i);
      continue;
    }
    for (std::string& k : keys) b.by_start[std::move(k)].push_back(i);
  }
  return b;
}

// Ascending positions in the pattern list, so pairs come out in list order.
std::vector<size_t> pattern_candidates(const PatternBuckets& b, std::string_view topic) {
  std::vector<size_t> out = b.always;
  auto add = [&](const std::string& key) {
    if (auto it = b.by_start.find(key); it != b.by_start.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  };
  // The producer's family is not consulted, so every scheme is probed: "orders.eu" looks under
  // ".orders", "/orders.eu" and the zero byte with "o".
  for (char sep : {'.', '/'}) add(start_key(sep, topic.substr(0, topic.find(sep))));
  if (!topic.empty()) add(start_key('\0', topic.substr(0, 1)));
  std::sort(out.begin(), out.end());
  // A consumer with patterns of several families can turn up in more than one bucket; without this
  // it would be paired twice.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

void run_queue(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  uint64_t paired = 0, skipped_unresolved = 0, family_mismatch = 0, wildcard = 0, catchall_n = 0;
  std::unordered_map<std::string, std::vector<ConsumerEntry>> exact;
  std::vector<PatternConsumer> patterned;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::QUEUE_CONSUMER)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      std::string_view topic;
      if (!topic_of(r, n, NodeKind::QUEUE_CONSUMER, "queue_consumer:", topic)) continue;
      if (topic.starts_with("unresolved:")) {
        ++skipped_unresolved;
        continue;
      }
      auto families = channel_families(n.cells);
      bool catchall = false;
      PatternConsumer pc{{}, std::string(topic), n.id};
      for (const std::string& f : families) {
        std::optional<TopicPattern> p;
        // These three share one token set: '*' for one segment, '#' for any number, '>' for the
        // rest. MQTT uses '/' and '+' instead and has no tail token.
        if (f == "rabbitmq" || f == "nats" || f == "jms")
          p = segmented(topic, f, TopicTokens{'.', "*", "#", std::string_view(">")}, catchall);
        else if (f == "mqtt")
          p = segmented(topic, f, TopicTokens{'/', "+", "#", std::nullopt}, catchall);
        else if (f == "kafka")
          p = kafka_pattern(topic, catchall);
        if (p) pc.patterns.push_back(std::move(*p));
      }
      // Adds at most one per consumer, however many of its families gave a catch-all.
      catchall_n += catchall;
      if (!pc.patterns.empty()) patterned.push_back(std::move(pc));
      // Pattern consumers are filed here as well, so a producer using the same text still pairs.
      // The families are moved away, so this must follow the loop that reads them.
      exact[std::string(topic)].push_back({std::move(families), n.id, n.confidence});
    }
  PatternBuckets buckets = bucket_patterns(patterned);
  constexpr std::string_view kWords[] = {"exact", "pattern"};
  EvidenceRules rules("queue", kWords);
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::QUEUE_PRODUCER)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      std::string_view topic;
      if (!topic_of(r, n, NodeKind::QUEUE_PRODUCER, "queue_producer:", topic)) continue;
      if (topic.starts_with("unresolved:")) {
        ++skipped_unresolved;
        continue;
      }
      auto families = channel_families(n.cells);
      // A producer with no known family, or a generic one, agrees with any consumer.
      bool generic_p = families.empty() || has(families, "generic");
      if (auto it = exact.find(std::string(topic)); it != exact.end())
        for (const ConsumerEntry& c : it->second) {
          bool agree = generic_p || c.families.empty() || has(c.families, "generic") ||
                       std::any_of(families.begin(), families.end(),
                                   [&](const std::string& f) { return has(c.families, f); });
          if (!agree) {
            ++family_mismatch;
            continue;
          }
          g.cross_edges.push_back(Edge{n.id, c.node, EdgeCategory::QUEUE_FLOWS,
                                       weaker(n.confidence, c.confidence), {}}
                                      .with_cell(rules.cell("exact")));
          ++paired;
        }
      for (size_t at : pattern_candidates(buckets, topic)) {
        const PatternConsumer& pc = patterned[at];
        // Equal text was already handled by the exact lookup; going on could add a second edge or
        // count the mismatch twice.
        if (pc.topic == topic) continue;
        bool matched = false, made = false;
        for (const TopicPattern& p : pc.patterns) {
          if (!p.matches(pc.topic, topic)) continue;
          matched = true;
          if (generic_p || has(families, p.family)) {
            g.cross_edges.push_back(Edge{n.id, pc.node, EdgeCategory::QUEUE_FLOWS, Confidence::Weak, {}}
                                        .with_cell(rules.cell("pattern")));
            ++paired;
            ++wildcard;
            made = true;
            // One edge per producer and consumer is enough, even if several patterns match.
            break;
          }
        }
        // Counted once per consumer, and only when a topic matched but no matching pattern had an
        // agreeing family.
        if (matched && !made) ++family_mismatch;
      }
    }
  // The wildcard count is left out of the sum because each of those pairs is also in paired.
  if (paired + skipped_unresolved + family_mismatch + catchall_n)
    fmt::print(stderr,
               "[queues] resolver paired={} skipped_unresolved={} family_mismatch={} wildcard={} "
               "skipped_catchall={}\n",
               paired, skipped_unresolved, family_mismatch, wildcard, catchall_n);
  rules.report();
}

}  // namespace vesk::graph::resolvers
