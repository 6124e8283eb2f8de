// Failure and change signals: a pasted stack trace, unified diff, changed-file list or test
// ids, read into references (file and line, paths, test-id patterns) and resolved to graph
// nodes. Reading never fails: text holding nothing recognisable yields nothing. Plain
// substring searches, one pass over the lines; no regular expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/records.hpp"

namespace vesk::engine::answers {
struct AnswerGraph;
// The note of a signal that resolved to no node (also declared with the answers).
std::string describe_signal(std::string_view text, std::string_view kind);
}  // namespace vesk::engine::answers

namespace vesk::graph::signal {

using graph::NodeId;

enum class SignalKind : uint8_t { stacktrace = 0, diff, test };
// "stacktrace", "diff", "test" exactly; anything else is no kind.
std::optional<SignalKind> kind_from_text(std::string_view text);
std::string_view kind_text(SignalKind k);

struct SignalRef {
  // As the signal wrote it: a view into the signal text (a diff's added lines all name the
  // path of their header, which is not copied per line).
  std::string_view file;
  uint32_t line = 0;  // 1-based
  bool operator==(const SignalRef&) const = default;
};

struct TestIdPattern {
  std::string joined, suffix, last;
  uint32_t pieces = 0;
  bool operator==(const TestIdPattern&) const = default;
};

SignalKind sniff_kind(std::string_view text);
std::vector<SignalRef> diff_refs(std::string_view text);
std::vector<std::string> path_list(std::string_view text);
std::vector<SignalRef> stack_refs(std::string_view text);
std::vector<TestIdPattern> test_id_patterns(std::string_view text);
std::string normalize_path(std::string_view path);
std::string_view basename(std::string_view path);
bool path_suffix_match(std::string_view a, std::string_view b);

// Counters of one resolution (one signal or one batch).
struct ResolveCounts {
  uint64_t path_suffix = 0;
  uint64_t basename_fallback = 0;
  uint64_t exact_qname = 0;
};

// One signal to node ids, each once, in the order first found; prints its "[resolve]" lines.
std::vector<NodeId> resolve_signal(const engine::answers::AnswerGraph& a, std::string_view text,
                                   std::string_view kind);
// Many signals over one set of counters; prints the one "[resolve] batch" line.
std::vector<std::vector<NodeId>> resolve_batch(
    const engine::answers::AnswerGraph& a,
    std::span<const std::pair<std::string, std::string>> signals);
std::vector<NodeId> signal_nodes(const engine::answers::AnswerGraph& a, ResolveCounts& c,
                                 std::string_view text, std::string_view kind);
std::optional<NodeId> located_node_at(const engine::answers::AnswerGraph& a, ResolveCounts& c,
                                      std::string_view file, uint32_t line);
std::optional<NodeId> resolve_test_id(const engine::answers::AnswerGraph& a, ResolveCounts& c,
                                      const TestIdPattern& p);

// A declaration before a container, then the higher degree, then the lower id.
std::optional<NodeId> pick_node(const engine::answers::AnswerGraph& a, std::span<const NodeId> ids);
std::vector<NodeId> nodes_named(const engine::answers::AnswerGraph& a, std::string_view name);
std::vector<NodeId> nodes_with_qname(const engine::answers::AnswerGraph& a, std::string_view qname);
std::optional<NodeId> resolve_name(const engine::answers::AnswerGraph& a, std::string_view name);
std::optional<NodeId> resolve_qname(const engine::answers::AnswerGraph& a, std::string_view qname);

}  // namespace vesk::graph::signal
