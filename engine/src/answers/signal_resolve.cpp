// Signal references to nodes: a file and line becomes the narrowest span holding it, a path
// every node of its file, a test id one node among the qnames that fit it. The basename and
// qname-segment indexes are the per-graph answer index's, built once.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <queue>
#include <unordered_set>

#include "vesk/engine/containers.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/signal.hpp"

namespace vesk::graph::signal {
namespace {

using engine::answers::AnswerGraph;

std::span<const engine::answers::FileSpan> spans_of(const AnswerGraph& a, std::string_view base) {
  return engine::answers::names_of(a).by_basename.find(base);
}

std::vector<NodeId> ids_of_rows(const AnswerGraph& a, std::span<const uint32_t> rows) {
  std::vector<NodeId> out;
  for (uint32_t r : rows) out.push_back(a.view.ids[r]);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<NodeId> file_nodes(const AnswerGraph& a, ResolveCounts& c, std::string_view path) {
  const std::string p = normalize_path(path);
  const auto spans = spans_of(a, basename(p));
  std::vector<NodeId> matched, all;
  for (const auto& s : spans) {
    all.push_back(s.node);
    if (path_suffix_match(s.file, p)) matched.push_back(s.node);
  }
  if (!matched.empty()) {
    c.path_suffix += matched.size();
  } else {
    c.basename_fallback += all.size();
    matched = std::move(all);
  }
  std::sort(matched.begin(), matched.end());
  return matched;
}

// `p` already normalized.
std::optional<NodeId> located_in(const AnswerGraph& a, ResolveCounts& c, const std::string& p,
                                 uint32_t line) {
  const auto spans = spans_of(a, basename(p));
  const uint32_t row = line == 0 ? 0 : line - 1;
  const engine::answers::FileSpan *suffix = nullptr, *other = nullptr;
  for (const auto& s : spans) {
    if (s.start_line > row || row > s.end_line) continue;
    auto*& best = path_suffix_match(s.file, p) ? suffix : other;
    if (!best || s.end_line - s.start_line < best->end_line - best->start_line) best = &s;
  }
  if (suffix) {
    ++c.path_suffix;
    return suffix->node;
  }
  if (other) {
    ++c.basename_fallback;
    return other->node;
  }
  return std::nullopt;
}

// The narrowest span holding each of `lines` (1-based) of one normalized path, as located_in
// picks it, for a run of lines at once: one sweep over the lines in ascending order with a
// heap of the open spans, so a diff adding a million lines to a file of many nodes costs
// (lines + spans) log spans rather than their product.
std::vector<std::optional<NodeId>> located_lines(const AnswerGraph& a, ResolveCounts& c, const std::string& p,
                                                 std::span<const uint32_t> lines) {
  const auto spans = spans_of(a, basename(p));
  std::vector<uint32_t> groups[2];  // span indices: path-suffix matches, then the others
  for (uint32_t i = 0; i < spans.size(); ++i) groups[path_suffix_match(spans[i].file, p) ? 0 : 1].push_back(i);
  std::vector<uint32_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0u);
  auto row = [&](uint32_t li) { return lines[li] == 0 ? 0u : lines[li] - 1; };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return row(x) < row(y); });
  std::vector<std::optional<uint32_t>> best[2];
  for (int g = 0; g < 2; ++g) {
    best[g].assign(lines.size(), std::nullopt);
    auto& group = groups[g];
    std::stable_sort(group.begin(), group.end(),
                     [&](uint32_t x, uint32_t y) { return spans[x].start_line < spans[y].start_line; });
    // Smallest width, then the first span in graph order, on top.
    using Open = std::pair<uint32_t, uint32_t>;
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    size_t next = 0;
    for (uint32_t li : order) {
      const uint32_t r = row(li);
      for (; next < group.size() && spans[group[next]].start_line <= r; ++next)
        if (spans[group[next]].end_line >= spans[group[next]].start_line)
          open.emplace(spans[group[next]].end_line - spans[group[next]].start_line, group[next]);
      // Lines only grow: a span that ended before this one stays closed.
      while (!open.empty() && spans[open.top().second].end_line < r) open.pop();
      if (!open.empty()) best[g][li] = open.top().second;
    }
  }
  std::vector<std::optional<NodeId>> out(lines.size());
  for (size_t li = 0; li < lines.size(); ++li) {
    if (best[0][li]) {
      ++c.path_suffix;
      out[li] = spans[*best[0][li]].node;
    } else if (best[1][li]) {
      ++c.basename_fallback;
      out[li] = spans[*best[1][li]].node;
    }
  }
  return out;
}

}  // namespace

std::optional<NodeId> located_node_at(const AnswerGraph& a, ResolveCounts& c, std::string_view file,
                                      uint32_t line) {
  return located_in(a, c, normalize_path(file), line);
}

std::optional<NodeId> resolve_test_id(const AnswerGraph& a, ResolveCounts& c, const TestIdPattern& p) {
  std::vector<NodeId> exact, suffix, bare;
  for (uint32_t r : engine::answers::names_of(a).by_segment.find(p.last)) {
    std::string_view q = a.view.qname[r];
    if (p.pieces >= 2 && q == p.joined) {
      exact.push_back(a.view.ids[r]);
    } else if (q.ends_with(p.suffix)) {
      suffix.push_back(a.view.ids[r]);
    } else if (q == p.last) {
      bare.push_back(a.view.ids[r]);
    }
  }
  if (!exact.empty()) ++c.exact_qname;
  for (const auto* group : {&exact, &suffix, &bare})
    if (auto id = pick_node(a, *group)) return id;
  return pick_node(a, nodes_named(a, p.last));
}

std::vector<NodeId> signal_nodes(const AnswerGraph& a, ResolveCounts& c, std::string_view text,
                                 std::string_view kind) {
  std::optional<SignalKind> k = kind == "auto" ? std::optional(sniff_kind(text)) : kind_from_text(kind);
  std::vector<NodeId> out;
  if (!k) return out;
  std::unordered_set<NodeId> seen;
  auto add = [&](std::optional<NodeId> id) {
    if (id && seen.insert(*id).second) out.push_back(*id);
  };
  // Consecutive references into one place of the text (a diff's added lines under their
  // header) normalize their path once.
  std::string_view last;
  std::string normalized;
  auto located = [&](const SignalRef& r) {
    if (r.file.data() != last.data() || r.file.size() != last.size() || last.data() == nullptr) {
      normalized = normalize_path(r.file);
      last = r.file;
    }
    return located_in(a, c, normalized, r.line);
  };
  switch (*k) {
    case SignalKind::diff: {
      auto refs = diff_refs(text);
      if (!refs.empty()) {
        // The added lines under one header share one view of its path: resolve them as a run.
        std::vector<uint32_t> lines;
        for (size_t i = 0; i < refs.size();) {
          size_t j = i;
          lines.clear();
          for (; j < refs.size() && refs[j].file.data() == refs[i].file.data() && refs[j].file.size() == refs[i].file.size(); ++j)
            lines.push_back(refs[j].line);
          for (auto id : located_lines(a, c, normalize_path(refs[i].file), lines)) add(id);
          i = j;
        }
      } else {
        for (const auto& p : path_list(text))
          for (NodeId id : file_nodes(a, c, p)) add(id);
      }
      break;
    }
    case SignalKind::stacktrace:
      for (const auto& r : stack_refs(text)) add(located(r));
      break;
    case SignalKind::test:
      for (const auto& p : test_id_patterns(text)) add(resolve_test_id(a, c, p));
      break;
  }
  return out;
}

std::vector<NodeId> resolve_signal(const AnswerGraph& a, std::string_view text, std::string_view kind) {
  ResolveCounts c;
  auto out = signal_nodes(a, c, text, kind);
  if (c.exact_qname > 0)
    std::fprintf(stderr, "[resolve] test-id exact-qname tokens=%llu\n", (unsigned long long)c.exact_qname);
  if (c.path_suffix + c.basename_fallback > 0)
    std::fprintf(stderr, "[resolve] file signal: path-suffix=%llu basename-fallback=%llu\n",
                 (unsigned long long)c.path_suffix, (unsigned long long)c.basename_fallback);
  return out;
}

std::vector<std::vector<NodeId>> resolve_batch(const AnswerGraph& a,
                                               std::span<const std::pair<std::string, std::string>> signals) {
  ResolveCounts c;
  std::vector<std::vector<NodeId>> out;
  size_t resolved = 0;
  for (const auto& [text, kind] : signals) {
    out.push_back(signal_nodes(a, c, text, kind));
    resolved += !out.back().empty();
  }
  if (!signals.empty())
    std::fprintf(stderr,
                 "[resolve] batch items=%zu resolved=%zu path-suffix=%llu basename-fallback=%llu exact-qname=%llu\n",
                 signals.size(), resolved, (unsigned long long)c.path_suffix,
                 (unsigned long long)c.basename_fallback, (unsigned long long)c.exact_qname);
  return out;
}

std::optional<NodeId> pick_node(const AnswerGraph& a, std::span<const NodeId> ids) {
  if (ids.empty()) return std::nullopt;
  if (ids.size() == 1) return ids[0];
  // Degrees and kinds come from the per-graph index: one lookup per candidate.
  auto facts = [&](NodeId id) {
    auto row = graph::row_of(a.view, id);
    bool decl = false;
    uint32_t degree = 0;
    if (row) {
      degree = engine::answers::names_of(a).degree[*row];
      NodeKind k = *row < a.view.graph_rows ? a.view.kind[*row] : NodeKind{};
      decl = k != NodeKind{} && !engine::is_container_kind(k);
    }
    return std::pair{decl, degree};
  };
  NodeId best = ids[0];
  auto [bd, bdeg] = facts(best);
  for (size_t i = 1; i < ids.size(); ++i) {
    auto [d, deg] = facts(ids[i]);
    bool better = d != bd ? d : deg != bdeg ? deg > bdeg : ids[i] <= best;
    if (better) {
      best = ids[i];
      bd = d;
      bdeg = deg;
    }
  }
  return best;
}

std::vector<NodeId> nodes_named(const AnswerGraph& a, std::string_view name) {
  return ids_of_rows(a, engine::answers::names_of(a).by_name.find(name));
}

std::vector<NodeId> nodes_with_qname(const AnswerGraph& a, std::string_view qname) {
  return ids_of_rows(a, engine::answers::names_of(a).by_qname.find(qname));
}

std::optional<NodeId> resolve_name(const AnswerGraph& a, std::string_view name) {
  return pick_node(a, nodes_named(a, name));
}
std::optional<NodeId> resolve_qname(const AnswerGraph& a, std::string_view qname) {
  return pick_node(a, nodes_with_qname(a, qname));
}

}  // namespace vesk::graph::signal
