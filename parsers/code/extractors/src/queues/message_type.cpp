// Message types of queue sites: the last type argument of a well-known generic messaging type,
// or a package-qualified struct literal, near each hit first; generic types file-wide last.
#include <algorithm>
#include <cctype>

#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {

// Guesses the message type of a queue site from the code around it. find_message_type takes the
// offsets in order, cuts a window around each, and looks there for generic messaging types and
// then for struct literals. The first window with a candidate decides, and the nearest candidate
// in it wins. If no window has one, generic types in the whole text are measured from the first
// offset. Candidate positions are relative to the text that was searched.
constexpr std::string_view GENERIC_NEEDLES[] = {
    "Message<",       "ConsumerRecord<", "ProducerRecord<", "ConsumeResult<",
    "KafkaTemplate<", "KafkaProducer<",  "KafkaConsumer<",  "IProducer<",
    "IConsumer<",     "ProducerBuilder<", "ConsumerBuilder<"};
// Exact, case-sensitive matches on the part before the dot: `kafka.Foo{` gives no candidate,
// `events.OrderPlaced{` does.
constexpr std::string_view EXCLUDED_PACKAGES[] = {
    "nats", "jetstream", "kafka", "sarama", "amqp", "amqp091", "mqtt",  "sqs",     "sns",
    "pubsub", "azservicebus", "aws", "types", "redis", "bytes", "http", "sync",   "time",
    "strings", "errors", "sql", "json", "url", "os", "io", "fmt", "context", "tls", "log", "slog"};
static_assert(std::size(EXCLUDED_PACKAGES) == 30);
constexpr std::string_view EXCLUDED_TYPES[] = {
    "Msg",     "Conn",    "Header",  "Reader",   "Writer",   "Config",     "Client",
    "Server",  "Message", "Options", "Request",  "Delivery", "Response",   "Publishing",
    "ProducerMessage", "ConsumerMessage"};
static_assert(std::size(EXCLUDED_TYPES) == 16);

// `raw` keeps the source spelling, while `type` is the bare name that message_type_name took from
// it.
struct TypeCandidate {
  std::string raw;
  size_t position = 0;
  std::string type;
};

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

std::optional<std::string> message_type_name(std::string_view s) {
  // Cutting at '<' first keeps the outer type: `List<Order>` becomes `List`. Later steps turn
  // `com.acme.Order[]` into `Order`.
  s = s.substr(0, s.find('<'));
  s = trim_blanks(s);
  while (!s.empty() && (s.back() == '?' || s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  size_t cut = s.find_last_of(".:");
  if (cut != std::string_view::npos) s = s.substr(cut + 1);
  if (s.empty() || s.size() > 64) return std::nullopt;
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), is_word)) return std::nullopt;
  return std::string(s);
}

std::vector<TypeCandidate> generic_candidates(std::string_view t) {
  std::vector<TypeCandidate> out;
  for (auto needle : GENERIC_NEEDLES) {
    for (size_t at = t.find(needle); at != std::string_view::npos; at = t.find(needle, at + 1)) {
      if (at > 0 && is_word(t[at - 1])) continue;
      size_t start = at + needle.size(), last = start;
      int depth = 1;
      bool closed = false;
      size_t i = start;
      // The closing '>' must lie within 512 bytes of the start of the type arguments.
      for (; i < t.size() && i - start < 513; ++i) {
        char c = t[i];
        if (c == '\n' || c == '"' || c == '(' || c == ')' || c == ';' || c == '{' || c == '}')
          break;
        if (c == '<') ++depth;
        else if (c == '>') {
          if (depth == 1) {
            closed = true;
            break;
          }
          // A '>' at greater depth closes a nested type; the one at depth 1 ends the list. Commas
          // move `last` at depth 1 alone, so `<String, Map<A, B>>` gives `Map<A, B>` as raw.
          --depth;
        } else if (c == ',' && depth == 1) last = i + 1;
      }
      if (!closed) continue;
      std::string_view raw = trim_blanks(t.substr(last, i - last));
      if (auto name = message_type_name(raw)) out.push_back({std::string(raw), at, *name});
    }
  }
  return out;
}

std::vector<TypeCandidate> struct_candidates(std::string_view w) {
  std::vector<TypeCandidate> out;
  for (size_t i = w.find('{'); i != std::string_view::npos; i = w.find('{', i + 1)) {
    size_t b = i;
    while (b > 0 && (is_word(w[b - 1]) || w[b - 1] == '.')) --b;
    std::string_view expr = w.substr(b, i - b);
    // Limits what may stand before the literal, so `&events.Placed{` passes while
    // `[]events.Placed{` does not.
    bool ok_before = b == 0 || is_blank(w[b - 1]) || w[b - 1] == '&' || w[b - 1] == '(' ||
                     w[b - 1] == ',' || w[b - 1] == '=';
    size_t dot = expr.find('.');
    if (!ok_before || dot == std::string_view::npos) continue;
    std::string_view pkg = expr.substr(0, dot), type = expr.substr(dot + 1);
    // Exactly one dot is allowed, which rules out longer chains such as `a.b.C{`.
    if (type.find('.') != std::string_view::npos) continue;
    if (pkg.empty() || pkg[0] < 'a' || pkg[0] > 'z' || listed(EXCLUDED_PACKAGES, pkg)) continue;
    if (type.empty() || type[0] < 'A' || type[0] > 'Z' || listed(EXCLUDED_TYPES, type)) continue;
    auto name = message_type_name(type);
    if (!name) continue;
    out.push_back({std::string(expr), b, *name});
    // Skips to the matching brace, so literals nested in this one do not become candidates.
    int depth = 1;
    size_t k = i + 1;
    for (; k < w.size() && depth > 0; ++k) {
      if (w[k] == '{') ++depth;
      else if (w[k] == '}') --depth;
    }
    // The literal is still open at the window's end, so nothing outside it remains to scan. The
    // candidate already added stays.
    if (depth > 0) break;
    i = k - 1;
  }
  return out;
}

// The list must not be empty. At equal distance the earlier position wins, which makes the result
// independent of list order.
const TypeCandidate& nearest(const std::vector<TypeCandidate>& c, size_t site) {
  auto dist = [&](const TypeCandidate& x) {
    return x.position > site ? x.position - site : site - x.position;
  };
  const TypeCandidate* best = &c[0];
  for (const auto& x : c)
    if (dist(x) < dist(*best) || (dist(x) == dist(*best) && x.position < best->position))
      best = &x;
  return *best;
}

MessageTypeFact fact(const TypeCandidate& c, std::string_view form, std::string_view window) {
  return {c.type, c.raw, std::string(form), std::string(window)};
}

}  // namespace

std::optional<MessageTypeFact> find_message_type(std::string_view text,
                                                 std::span<const uint64_t> offsets) {
  for (uint64_t off : offsets) {
    size_t f = std::min<size_t>(off, text.size());
    size_t start = floor_char_boundary(text, f < 600 ? 0 : f - 600);
    // Moves past UTF-8 continuation bytes so that the window does not end inside a character;
    // floor_char_boundary does the same for its start.
    size_t end = std::min(text.size(), f + 400);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    std::string_view w = text.substr(start, end - start);
    // Rebases the hit to the window. With f = 1000 and start = 400 the site is 600, comparable
    // with candidate positions.
    size_t site = f - start;
    if (auto g = generic_candidates(w); !g.empty()) return fact(nearest(g, site), "generic", "near");
    if (auto s = struct_candidates(w); !s.empty())
      return fact(nearest(s, site), "struct_literal", "near");
  }
  auto g = generic_candidates(text);
  if (g.empty()) return std::nullopt;
  // With no offsets, distance is measured from the start of the file, so the earliest candidate
  // wins.
  return fact(nearest(g, offsets.empty() ? 0 : offsets[0]), "generic", "file");
}

}  // namespace vesk::parsers::code::extractors::queues
