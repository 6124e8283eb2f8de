// The queue extractor: rule tables of nineteen messaging frameworks, the per-file consumer and
// producer scans, the channel site cell, topic identity, consumer callbacks and their binding,
// and the rescan that folds constant topics once the repository's constants are known.
// Everything here is a pure function of its inputs; the tables are constant, and the broker
// word list is built once per process (thread-safe) on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::queues {

enum class QueueFramework : uint8_t {
  Celery, Dramatiq, BullMQ, Sidekiq, Oban, Nats, RabbitMQ, Kafka, RedisList, Sqs, Sns, PubSub,
  AzureServiceBus, Mqtt, RedisPubSub, Jms, JobRunr, Hangfire, Asynq
};
inline constexpr size_t kFrameworkCount = 19;
std::string_view framework_name(QueueFramework f);    // "Kafka"
std::string_view framework_family(QueueFramework f);  // "kafka"; both Redis ones "redis"

// How a rule reads the identity of a matched call; the tag order is compared by the scan.
enum class IdentityTag : uint8_t {
  ArgLiteral, ArgIndex, ArgIndexOr, Keyed, KeyedOrArg, Chain, NoIdentity, Receiver, ArgReceiver,
  DeclaredSymbol, EnclosingSymbol, LambdaCallee
};
struct CallIdentity {
  IdentityTag tag = IdentityTag::ArgLiteral;
  uint8_t i = 0, j = 0;                   // ArgIndex(i), ArgIndexOr(i, j)
  std::span<const std::string_view> keys;  // lower case
};
// "ArgIndexOr(1,0)", "Keyed([\"topic\"])", "Receiver".
std::string identity_debug(const CallIdentity& id);

struct QueueRule {
  std::string_view needle;                      // case-sensitive substring
  std::span<const std::string_view> libraries;  // lower case; empty: every file
  QueueFramework framework;
  CallIdentity identity;
};
std::span<const QueueRule> consumer_rules();  // 89 rows
std::span<const QueueRule> producer_rules();  // 88 rows
std::span<const QueueRule> declare_rules();   // 3 rows
// Library words of the Nats..Jms rows, consumer, producer, declaration rows in order, each
// once (63 words).
std::span<const std::string> broker_library_words();

struct HandlerArg {
  enum class Kind : uint8_t { Positional, KeywordOrPositional, Keywords } kind{};
  std::span<const std::string_view> keys;
  uint8_t index = 0;
};
std::optional<HandlerArg> handler_arg(std::string_view needle);

enum class TopicForm : uint8_t { Literal, Arn, Url, Path };
std::string_view topic_form_name(TopicForm f);  // "literal", "arn", "url", "path"
struct QueueTopic {
  std::string name;  // 1..128 bytes, no line break
  TopicForm form = TopicForm::Literal;
  bool operator==(const QueueTopic&) const = default;
};
std::optional<QueueTopic> normalize_topic_name(std::string_view text);
// Longer than 10 bytes and starting with "unresolved:"; every caller that leaves
// unresolved topics out of pairing and reports asks this.
bool is_unresolved_topic(std::string_view text);

// One scan's view of the file's code guard: the file's shared non-code spans (made here when
// the caller has none) and this scan's own count of refused hits.
struct CodeGuard {
  code_guard::FileGuard* shared = nullptr;
  std::optional<code_guard::FileGuard> own;
  uint64_t dropped = 0;
  bool admits(size_t offset);
  LineIndex& lines();              // the file's line index
  uint32_t line(uint64_t offset);  // the 0-based row of `offset`, from that index
  std::string_view language() const;  // "rust", "python", or empty for an unguarded file
};
CodeGuard code_guard_for(code_guard::FileGuard* shared, std::string_view text,
                         std::string_view path);

struct RuleHit {
  std::optional<QueueTopic> topic;
  std::optional<std::string> expression;  // only when no topic
  uint64_t offset = 0;
};
std::vector<RuleHit> scan_rule_hits(std::string_view text, std::string_view needle,
                                    const CallIdentity& id, CodeGuard& guard);

// ---- readers of Part of the identity, exposed for the callback reader and tests ----
std::optional<std::string_view> call_args(std::string_view text, size_t pos,
                                          std::string_view needle);
std::optional<QueueTopic> literal_at(std::string_view text, size_t p);
std::optional<QueueTopic> keyed_literal(std::string_view text,
                                        std::span<const std::string_view> keys);
std::optional<std::string> keyed_expression(std::string_view text,
                                            std::span<const std::string_view> keys);
std::optional<std::string> identifier_arg(std::string_view args, size_t i);
std::optional<QueueTopic> identifier_topic(std::string_view text);
std::optional<QueueTopic> declared_symbol(std::string_view text, size_t pos,
                                          std::string_view* line = nullptr);
bool declared_is_type(std::string_view text, size_t pos);

// ---- consumer callbacks ----
std::vector<Handler> consume_callbacks(std::string_view text, size_t offset,
                                       std::string_view needle, const HandlerArg& arg,
                                       LineIndex& lines);
std::optional<std::pair<CallbackRef, bool>> callback_ref(std::string_view arg);
std::optional<CallbackRef> callback_name(std::string_view text);
std::vector<std::string_view> split_call_args(std::string_view args);

// ---- message types ----
struct MessageTypeFact {
  std::string type, raw, form, window;  // form "generic"/"struct_literal", window "near"/"file"
  bool operator==(const MessageTypeFact&) const = default;
};
std::optional<MessageTypeFact> find_message_type(std::string_view text,
                                                 std::span<const uint64_t> offsets);

// ---- the scan ----
// Given an expression text, the literal it stands for.
using ConstantLookup = std::function<std::optional<std::string>(std::string_view)>;
struct FoldCounters {
  uint64_t folded = 0, unresolved = 0;
};

struct QueueFileFacts {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;  // CONTAINS from the file node, one per node
  std::vector<SiteMarker> markers;
  std::vector<HandlerLink> handler_links;
  graph::CodeNav nav;
  std::vector<std::string> lines;  // diagnostic lines, for the merging thread to print
};

QueueFileFacts scan_queue_rules(std::string_view text, std::string_view path,
                                graph::NodeId file, graph::RepoId repo,
                                std::span<const QueueRule> rules,
                                std::span<const QueueRule> declarations, graph::NodeKind kind,
                                std::string_view prefix, const ConstantLookup* lookup,
                                FoldCounters& counters, code_guard::FileGuard* guard = nullptr,
                                const NeedlePresence* presence = nullptr);
QueueFileFacts extract_consumers(std::string_view text, std::string_view path,
                                 graph::NodeId file, graph::RepoId repo,
                                 code_guard::FileGuard* guard = nullptr,
                                 const NeedlePresence* presence = nullptr);
QueueFileFacts extract_producers(std::string_view text, std::string_view path,
                                 graph::NodeId file, graph::RepoId repo,
                                 code_guard::FileGuard* guard = nullptr,
                                 const NeedlePresence* presence = nullptr);

// The CODE cell {"framework","family","sites"} of a channel node; `escaped_path` is already
// JSON-escaped.
std::string channel_site_cell(std::string_view framework, std::string_view family,
                              std::span<const uint32_t> lines, std::string_view escaped_path);

// ---- callback binding ----
using CallbackCounts = extractors::QueueCallbackCounts;
std::optional<graph::NodeId> find_class_method(const graph::CodeNav& nav,
                                               const marker_swap::SpanTable& spans,
                                               uint32_t line, std::string_view member);
CallbackCounts extract_callbacks(graph::FileParse& file, graph::NodeId module,
                                 std::span<const HandlerLink> links);

// ---- constant folding at graft time ----
struct FoldedRescan {
  QueueFileFacts consumers, producers;
  std::string path;
  uint64_t folded = 0, unresolved = 0;
};
FoldedRescan rescan_with_constants(std::string_view text, std::string_view path,
                                   graph::NodeId module, graph::RepoId repo,
                                   const ConstantLookup& lookup);
// Replaces the record's queue nodes (and what hangs off them) by the rescan's.
void merge_folded_rescan(graph::FileParse& file, graph::NodeId module, std::string_view language,
                         FoldedRescan&& rescan);

}  // namespace vesk::parsers::code::extractors::queues
