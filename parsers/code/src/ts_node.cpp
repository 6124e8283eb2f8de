// Tree-sitter handles, the grammar ABI gate and node helpers.
#include "vesk/parsers/code/ts_node.hpp"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <limits>

#include "scan_bound.hpp"
#include "ts_alloc.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {

std::expected<void, ParseError> check_grammar_abi(const TSLanguage* language) {
  if (language == nullptr) return std::unexpected(language_init_error("no grammar"));
  uint32_t abi = ts_language_abi_version(language);
  if (abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION) {
    return std::unexpected(language_init_error(
        fmt::format("grammar ABI {} outside supported range [{}, {}]", abi,
                    TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION)));
  }
  return {};
}

std::expected<ParserPtr, ParseError> make_parser(const TSLanguage* language) {
  install_soft_allocator();
  ParseScratch fresh;
  auto parser = scratch_parser(fresh, language);
  if (!parser) return std::unexpected(parser.error());
  return std::move(fresh.parser);
}

// Processor time of the calling thread: the budget must not shrink when the machine is busy.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

struct StringInput {
  const char* data;
  uint32_t size;
};

const char* read_string(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  const auto* in = static_cast<const StringInput*>(payload);
  if (byte >= in->size) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = in->size - byte;
  return in->data + byte;
}

struct Progress {
  double deadline;      // in thread_cpu_seconds
  uint32_t calls = 0;   // progress calls so far
  bool stopped = false;
};

// Reading the thread's clock is a system call (a tenth of a parse when made at every
// call), so it is read at every 16th call only: about 1,600 operations, microseconds.
constexpr uint32_t kCallsPerClockRead = 16;

// Called by the runtime every hundred or so parse operations; true stops the parse.
bool over_budget(TSParseState* state) {
  auto* p = static_cast<Progress*>(state->payload);
  // An allocation that failed softly stops the parse at once: the reserve it drew on is small;
  // so does a parse past its memory bound, and one whose scanner was stopped.
  if (parse_allocation_failed() || parse_over_memory() || scan_stopped() != ScanStop::None)
    return true;
  if (++p->calls % kCallsPerClockRead != 0) return false;
  p->stopped = thread_cpu_seconds() > p->deadline;
  return p->stopped;
}

}  // namespace

double parse_budget_seconds(size_t bytes) {
  return kParseBudgetBase + kParseBudgetPerMiB * static_cast<double>(bytes) / (1024.0 * 1024.0);
}

uint64_t parse_memory_bound(size_t bytes) {
  return std::min(kParseMemoryMax, kParseMemoryBase + kParseMemoryPerByte * static_cast<uint64_t>(bytes));
}

ParseBudget parse_budget_of(double seconds) { return {thread_cpu_seconds() + seconds, seconds, 0}; }
uint64_t parse_memory_bound(size_t bytes, uint64_t per_byte) {
  if (per_byte == 0 || per_byte == kParseMemoryPerByte) return parse_memory_bound(bytes);
  const uint64_t cap = std::max(kParseMemoryMax, kParseMemoryBase + per_byte * kParseMemoryCapBytes);
  return std::min(cap, kParseMemoryBase + per_byte * static_cast<uint64_t>(bytes));
}

ParseBudget file_parse_budget(size_t bytes, uint64_t memory_per_byte) {
  ParseBudget b = parse_budget_of(parse_budget_seconds(bytes));
  b.memory = parse_memory_bound(bytes, memory_per_byte);
  return b;
}

ParseBudget file_parse_budget(size_t bytes) {
  ParseBudget b = parse_budget_of(parse_budget_seconds(bytes));
  b.memory = parse_memory_bound(bytes);
  return b;
}

std::expected<TreePtr, ParseError> parse_source(TSParser* parser, std::string_view source) {
  return parse_source(parser, source, file_parse_budget(source.size()));
}

std::expected<TreePtr, ParseError> parse_source_within(TSParser* parser, std::string_view source,
                                                       double budget_seconds) {
  return parse_source(parser, source, parse_budget_of(budget_seconds));
}

std::expected<TreePtr, ParseError> parse_source(TSParser* parser, std::string_view source,
                                                const ParseBudget& budget) {
  if (parser == nullptr) return std::unexpected(no_tree_error());
  // The runtime's offsets are 32-bit: a longer text cannot be parsed faithfully.
  if (source.size() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(no_tree_error());
  }
  // A budget spent by the file's earlier parses stops this one before it starts: the progress
  // calls read the clock too rarely to stop a short parse.
  if (thread_cpu_seconds() > budget.deadline) return std::unexpected(over_budget_error(budget.seconds));
  StringInput in{source.data(), static_cast<uint32_t>(source.size())};
  Progress progress{budget.deadline};
  clear_parse_allocation_failed();
  begin_parse_accounting(budget.memory);
  begin_scan_bound(budget.deadline);
  TSTree* tree = ts_parser_parse_with_options(
      parser, nullptr, TSInput{&in, &read_string, TSInputEncodingUTF8, nullptr},
      TSParseOptions{&progress, &over_budget});
  const ScanStop scan_stop = end_scan_bound();
  end_parse_accounting();
  if (parse_over_memory()) {
    // Stopped (or finished) past the bound: what it built goes, the parser's stacks too.
    if (tree) ts_tree_delete(tree);
    ts_parser_reset(parser);
    return std::unexpected(over_memory_error(budget.memory));
  }
  if (scan_stop != ScanStop::None) {
    // A stopped scanner leaves a tree read with the runtime's own tables only, if any.
    if (tree) ts_tree_delete(tree);
    ts_parser_reset(parser);
    if (scan_stop == ScanStop::OverTime) return std::unexpected(over_budget_error(budget.seconds));
    return std::unexpected(scanner_loop_error());
  }
  const bool out_of_memory = parse_allocation_failed();
  if (out_of_memory) {
    // Stopped (or finished) on the reserve: free what the parse held, then take the reserve
    // again for the next file.
    if (tree) ts_tree_delete(tree);
    ts_parser_reset(parser);
    clear_parse_allocation_failed();
    rearm_allocation_reserve();
    return std::unexpected(out_of_memory_error());
  }
  if (tree == nullptr) {
    // A stopped parse would otherwise resume on the parser's next call.
    ts_parser_reset(parser);
    if (progress.stopped) return std::unexpected(over_budget_error(budget.seconds));
    return std::unexpected(no_tree_error());
  }
  return TreePtr(tree);
}

std::expected<TreePtr, ParseError> parse_with(const TSLanguage* language,
                                              std::string_view source) {
  auto parser = make_parser(language);
  if (!parser) return std::unexpected(parser.error());
  return parse_source(parser->get(), source);
}

std::string_view kind(TSNode node) {
  if (ts_node_is_null(node)) return {};
  const char* t = ts_node_type(node);
  return t ? std::string_view(t) : std::string_view();
}

std::string_view node_text(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return {};
  uint32_t start = ts_node_start_byte(node);
  uint32_t end = ts_node_end_byte(node);
  if (start > end || end > source.size()) return {};
  return source.substr(start, end - start);
}

std::string_view node_utf8(TSNode node, std::string_view source) {
  std::string_view text = node_text(node, source);
  return is_valid_utf8(text) ? text : std::string_view();
}

std::string_view node_utf8_prefix(TSNode node, std::string_view source, size_t max_bytes) {
  std::string_view text = utf8_prefix(node_text(node, source), max_bytes);
  return is_valid_utf8(text) ? text : std::string_view();
}

std::optional<TSNode> field_child(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return std::nullopt;
  TSNode child = ts_node_child_by_field_name(node, field.data(),
                                             static_cast<uint32_t>(field.size()));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

TSNode field_node(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return node;
  return ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
}

std::vector<TSNode> field_children(TSNode node, std::string_view field) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  TSFieldId want = ts_language_field_id_for_name(ts_node_language(node), field.data(),
                                                 static_cast<uint32_t>(field.size()));
  if (want == 0) return out;
  for_each_child(node, [&](TSNode child, TSFieldId fid) {
    if (fid == want) out.push_back(child);
  });
  return out;
}

std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  for_each_child(node, [&](TSNode child, TSFieldId) { out.push_back(child); });
  return out;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  for_each_child(node, [&](TSNode child, TSFieldId) {
    if (ts_node_is_named(child)) out.push_back(child);
  });
  return out;
}

std::vector<TSNode> named_children_through_errors(TSNode node) {
  std::vector<TSNode> kids = named_children(node);
  if (ts_node_is_null(node) || !ts_node_has_error(node)) return kids;
  return read_through_errors(std::move(kids));
}

std::vector<TSNode> read_through_errors(std::vector<TSNode> kids) {
  if (std::none_of(kids.begin(), kids.end(), [](TSNode n) { return ts_node_is_error(n); }))
    return kids;
  std::vector<TSNode> out, pending(kids.rbegin(), kids.rend());
  while (!pending.empty()) {
    TSNode c = pending.back();
    pending.pop_back();
    if (!ts_node_is_error(c)) {
      out.push_back(c);
      continue;
    }
    kids = named_children(c);
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

std::optional<TSNode> child_of_kind(TSNode node, std::string_view k) {
  std::optional<TSNode> found;
  for_each_child(node, [&](TSNode child, TSFieldId) {
    if (ts_node_is_named(child) && kind(child) == k) {
      found = child;
      return false;
    }
    return true;
  });
  return found;
}

std::optional<TSNode> first_named_non_comment(TSNode node) {
  std::optional<TSNode> found;
  for_each_child(node, [&](TSNode child, TSFieldId) {
    if (!ts_node_is_named(child) || kind(child) == "comment") return true;
    found = child;
    return false;
  });
  return found;
}

std::optional<TSNode> next_named_non_comment(TSNode child) {
  if (ts_node_is_null(child)) return std::nullopt;
  for (TSNode n = ts_node_next_named_sibling(child); !ts_node_is_null(n);
       n = ts_node_next_named_sibling(n)) {
    if (kind(n) != "comment") return n;
  }
  return std::nullopt;
}

std::vector<TSNode> named_non_comment_children(TSNode node) {
  std::vector<TSNode> out;
  for_each_child(node, [&](TSNode child, TSFieldId) {
    if (ts_node_is_named(child) && kind(child) != "comment") out.push_back(child);
  });
  return out;
}

TSNode first_named_child(ReusableCursor& cursor, TSNode n) {
  if (ts_node_is_null(n)) return TSNode{};
  TSTreeCursor* cur = cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return TSNode{};
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (ts_node_is_named(c)) return c;
  } while (ts_tree_cursor_goto_next_sibling(cur));
  return TSNode{};
}

}  // namespace vesk::parsers::code
