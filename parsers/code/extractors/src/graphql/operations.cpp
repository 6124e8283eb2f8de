// GraphQL client operations: hook, client and request calls, named by the file's first
// GraphQL document header, gql-tagged templates with a named header, and Go and .NET requests.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"
#include "graphql/scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// Bounds how far past a call's opening parenthesis the argument is looked for. Blank bytes that
// fill the window end in Other, and a long file costs no more than a short one.
constexpr size_t kArgWindow = 512;

enum class CallKind : uint8_t { Hook, Client, Request };
struct CallNeedle {
  std::string_view needle;
  CallKind kind;
};
constexpr CallNeedle kCalls[] = {
    {"useQuery(", CallKind::Hook},        {"useMutation(", CallKind::Hook},   {"useSubscription(", CallKind::Hook},
    {"useLazyQuery(", CallKind::Hook},    {"client.query(", CallKind::Client}, {"client.mutate(", CallKind::Client},
    {"client.subscribe(", CallKind::Client}, {"request(", CallKind::Request}};
constexpr std::string_view kNaming[] = {"gql`", "gql(`", "gql(\"", "graphql(`", "graphql(\""};

enum class ArgClass : uint8_t { Options, Object, Identifier, String, Array, Empty, Other };

// Classifies a call's first argument by its opening bytes. `from` is the offset just past the
// needle's parenthesis. `s` is the whole file rather than the call's line, so the window can reach
// an argument written below the call.
ArgClass classify(std::string_view s, size_t from) {
  size_t end = std::min(s.size(), from + kArgWindow);
  size_t i = from;
  while (i < end && is_blank(s[i])) ++i;
  if (i >= end) return ArgClass::Other;
  char c = s[i];
  if (c == '{') {
    ++i;
    while (i < end && is_blank(s[i])) ++i;
    size_t k = i;
    while (i < end && is_name(s[i])) ++i;
    std::string_view key = s.substr(k, i - k);
    while (i < end && is_blank(s[i])) ++i;
    // In `useQuery({ query: GET_USER })` the first key is "query" followed by ':', which gives
    // Options. `{ queryKey: [...] }` reads the whole word "queryKey" and gives Object. Just the
    // first key is looked at.
    bool doc_key = key == "query" || key == "mutation" || key == "document" || key == "subscription";
    // The byte after the key must end it as a property: ':' for a value, ',' or '}' for the
    // shorthand `{ query }`. A method such as `query() {}` therefore stays an Object.
    bool ends = i < end && (s[i] == ',' || s[i] == ':' || s[i] == '}');
    return doc_key && ends ? ArgClass::Options : ArgClass::Object;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return ArgClass::Identifier;
  if (is_quote(c)) return ArgClass::String;
  if (c == '[') return ArgClass::Array;
  if (c == ')') return ArgClass::Empty;
  return ArgClass::Other;
}

// Decides whether a needle's hit counts as a GraphQL call. The needles are shared with other
// libraries, so each kind needs its own proof from the argument, the file's signals or both.
bool accepted(CallKind kind, ArgClass arg, const ClientFileSignals& sig, bool word_start) {
  switch (kind) {
    case CallKind::Hook:
      // TanStack Query exports hooks of the same names, so a file with its signal and no GraphQL
      // client signal has its hooks refused, whatever the argument.
      return (arg == ArgClass::Options || arg == ArgClass::Identifier) && !(sig.tanstack && !sig.client);
    case CallKind::Client:
      // A document key proves the call by itself. A bare identifier could be anything, so it also
      // needs a client or a gql tag in the file.
      return arg == ArgClass::Options || (arg == ArgClass::Identifier && (sig.client || sig.gql_tag));
    case CallKind::Request:
      // The argument class is ignored here. The needle is an ordinary word, so the file signal is
      // required, and the word start keeps a name such as `sendrequest(` out.
      return sig.graphql_request && word_start;
  }
  return false;
}

// The file's document name: the header after the first naming literal that occurs.
std::optional<std::string> file_operation_name(std::string_view s, const NeedlePresence* needles) {
  // The order of the list decides, not the position in the file: a gql` anywhere is taken before
  // an earlier graphql(`.
  for (auto literal : kNaming) {
    size_t at = find_present(s, literal, needles);
    if (at == npos) continue;
    // The first literal present settles the result. If no named header follows it, the later
    // literals are not tried and the calls fall back to their own names.
    return operation_header_name(s.substr(at + literal.size()));
  }
  return std::nullopt;
}


// Joins the signals that are set with '+' for the debug line: client and gql_tag give
// "client+gql-tag", and no signal gives "none".
std::string signal_names(const ClientFileSignals& s) {
  std::string out;
  const std::pair<bool, std::string_view> rows[] = {
      {s.client, "client"}, {s.graphql_request, "graphql-request"}, {s.gql_tag, "gql-tag"}, {s.tanstack, "tanstack"}};
  for (const auto& [on, name] : rows)
    if (on) out += (out.empty() ? "" : "+") + std::string(name);
  return out.empty() ? "none" : out;
}

}  // namespace

// Reads the name after the operation keyword. `query GetUser($id: ID!)` gives "GetUser". An
// anonymous `query {` and a document that opens with a fragment give nothing. The text may run on
// far past the document, since reading stops at the first character that cannot be in a name.
std::optional<std::string> operation_header_name(std::string_view text) {
  text = vesk::text::trim(text);
  for (std::string_view kw : {"query ", "mutation ", "subscription "}) {
    if (!text.starts_with(kw)) continue;
    std::string_view rest = text.substr(kw.size());
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = i;
      int32_t cp = vesk::text::next_char(rest, j);
      if (!(cp == '_' || (cp >= 0 && u_isalnum(cp)))) break;
      // `i` moves on after a whole character is accepted, so the cut below cannot split a
      // multibyte character.
      i = j;
    }
    if (i == 0) return std::nullopt;
    return std::string(rest.substr(0, i));
  }
  return std::nullopt;
}

// Three passes feed one `emit`: client calls, named gql templates, then Go and .NET requests. A
// name is emitted once per file, so the pass order decides which line and confidence it keeps.
// Lines are counted from zero.
ExtractedNodes extract_operations(std::string_view s, std::string_view path, graph::NodeId file_node,
                                  graph::RepoId repo_id, code_guard::FileGuard& file_guard,
                                  std::vector<std::string>& lines, const NeedlePresence* needles) {
  code_guard::CodeGuard guard = code_guard::make_code_guard(file_guard);
  std::optional<ClientFileSignals> signals;
  // The outer optional tells whether the name was looked for, the inner one whether the file has
  // one. A file without a named document is thus searched once.
  std::optional<std::optional<std::string>> file_name;  // worked out at the first kept call
  std::vector<std::pair<std::string, uint32_t>> calls;
  uint64_t kept = 0, rejected[3] = {0, 0, 0};
  // Only the lines holding a call needle are read: one search per needle finds them.
  std::vector<size_t> hits;
  for (const auto& row : kCalls)
    for (size_t at = find_present(s, row.needle, needles); at != npos; at = find_text(s, row.needle, at + 1))
      hits.push_back(at);
  // The hits were gathered needle by needle. The newline count below moves forward through the
  // file, so it needs them in file order.
  std::sort(hits.begin(), hits.end());
  uint64_t number = 0;
  size_t counted = 0, line_start = 0, next = 0;
  for (size_t hit : hits) {
    if (hit < next) continue;  // its line is read already
    // Newlines are counted from the last hit on, so no byte is counted twice. In
    // "a\nb\nuseQuery(Q)" the hit is at 4: two newlines precede it, the last at 3, so `number` is
    // 2 and `line_start` is 4.
    std::string_view before = s.substr(counted, hit - counted);
    number += static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n'));
    if (size_t lf = before.rfind('\n'); lf != npos) line_start = counted + lf + 1;
    counted = hit;
    size_t lf = s.find('\n', hit);
    next = lf == npos ? s.size() : lf + 1;
    std::string_view line = s.substr(line_start, next - line_start);
    std::string_view trimmed = vesk::text::trim(line);
    // A line with tRPC client calls is left out before any counting, so it does not show up among
    // the rejected.
    if (trpc::has_trpc_client_calls(trimmed)) continue;
    if (!signals) signals = client_file_signals(s, needles);
    // `trimmed` is a view into `line`, so the pointer difference is the number of leading bytes
    // trimmed off. `base` turns positions in `trimmed` into file offsets.
    size_t base = line_start + static_cast<size_t>(trimmed.data() - line.data());
    bool taken = false;
    // A line yields at most one call. The rows are tried in table order, so a hook wins over a
    // client call or a request on the same line.
    for (const auto& row : kCalls) {
      if (trimmed.find(row.needle) == npos) continue;
      for (size_t at = trimmed.find(row.needle); at != npos && !taken; at = trimmed.find(row.needle, at + 1)) {
        size_t offset = base + at;
        if (!code_guard::admits(guard, offset)) continue;
        bool word_start = offset == 0 || !is_name(s[offset - 1]);
        if (!accepted(row.kind, classify(s, offset + row.needle.size()), *signals, word_start)) continue;
        if (!file_name) file_name = file_operation_name(s, needles);
        // Without a document name the call is named by its needle minus the parenthesis, such as
        // "useQuery" or "client.query".
        std::string name = file_name->value_or(std::string(row.needle.substr(0, row.needle.size() - 1)));
        // A file's calls bear at most nine names; only a name's first call is emitted.
        if (std::none_of(calls.begin(), calls.end(), [&](const auto& c) { return c.first == name; }))
          calls.emplace_back(std::move(name), capped_u32(number));
        ++kept;
        taken = true;
      }
      if (taken) break;
      // Counts a needle once per line, however often it occurs there. An earlier row's rejection
      // stays counted even when a later row takes the line.
      ++rejected[static_cast<size_t>(row.kind)];
    }
  }
  if (signals && debug_switches::is_on(debug_switches::Switch::GRAPHQL))
    lines.push_back(fmt::format("[graphql-ops] kept={} rejected={} hook={} client={} request={} context={}", kept,
                                rejected[0] + rejected[1] + rejected[2], rejected[0], rejected[1], rejected[2],
                                signal_names(*signals)));

  ExtractedNodes out;
  std::set<std::string, std::less<>> emitted;
  auto emit = [&](const std::string& name, uint32_t line, graph::Confidence conf) {
    // The first emission of a name wins: a template whose name a call already bears adds neither a
    // second node nor its Strong confidence.
    if (!emitted.insert(name).second) return;
    std::string qname = "graphql_op:" + name;
    // The id is built without the file's path, so the same operation name in two files of a
    // repository passes the same arguments.
    graph::NodeId id = graph::node_id(repo_id, graph::NodeKind::GRAPHQL_OPERATION, qname);
    out.nodes.push_back(graph::Node{id, repo_id, conf, {}});
    graph::define(out.nav, id, name, qname, graph::NodeKind::GRAPHQL_OPERATION, file_node);
    out.sites.push_back({id, line});
  };
  for (const auto& [name, line] : calls) emit(name, line, graph::Confidence::Medium);

  // Named gql templates; their lines are counted forward once.
  constexpr std::string_view kTag = "gql`";
  counted = 0;
  uint64_t line = 0;
  for (size_t at = find_present(s, kTag, needles); at != npos; at = find_text(s, kTag, at + 1)) {
    if (!code_guard::admits(guard, at)) continue;
    auto name = operation_header_name(s.substr(at + kTag.size()));
    if (!name) continue;
    // Skipped templates do not move `counted`, so their newlines are included when the next named
    // one is reached.
    line += static_cast<uint64_t>(std::count(s.begin() + static_cast<ptrdiff_t>(counted), s.begin() + static_cast<ptrdiff_t>(at), '\n'));
    counted = at;
    emit(*name, capped_u32(line), graph::Confidence::Strong);
  }

  // Go and .NET requests, named by their document's header or else its first root field.
  RequestCounts counts;
  uint64_t named = 0, root_field = 0, unread = 0;
  counted = 0;
  line = 0;
  // The counting below needs requests in ascending offset order, because the range runs from
  // `counted` up to `at`.
  for (const auto& request : client_requests(s, guard, counts, needles)) {
    std::optional<std::string> name;
    if (request.text && (name = operation_header_name(*request.text))) ++named;
    else if (request.text && (name = first_root_field(*request.text))) ++root_field;
    else ++unread;
    // A request without a readable document or root field emits no node; it appears in the debug
    // counts as unread.
    if (!name) continue;
    size_t at = static_cast<size_t>(request.offset);
    line += static_cast<uint64_t>(std::count(s.begin() + static_cast<ptrdiff_t>(counted), s.begin() + static_cast<ptrdiff_t>(at), '\n'));
    counted = at;
    emit(*name, capped_u32(line), graph::Confidence::Medium);
  }
  (void)path;  // the guard's line names the file it was made for
  if (auto l = code_guard::guard_line("graphql_op", guard)) lines.push_back(std::move(*l));
  if (counts.machinebox + counts.graphql_client && debug_switches::is_on(debug_switches::Switch::GRAPHQL))
    lines.push_back(fmt::format("[graphql-ops] client-request machinebox={} graphql-client={} named={} root_field={} unread={}",
                                counts.machinebox, counts.graphql_client, named, root_field, unread));
  return out;
}

}  // namespace vesk::parsers::code::extractors::graphql
