// The websocket extractor: needle rules per side, the name modes that read a fact's name
// next to a hit, and the fact nodes with their anchor requests and endpoint-hit cells.
#include "vesk/parsers/code/extractors/websockets.hpp"

#include <fmt/format.h>

#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "vesk/code_domain/redact.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

using graph::NodeKind;
using N = NameFrom;
using F = Fallback;

// kPath, kValue and kChannel are words that key_name searches for inside an argument list.
constexpr std::string_view kPath[] = {"path"};
constexpr std::string_view kValue[] = {"value"};
constexpr std::string_view kChannel[] = {"channel"};
// From here to kPhoenixJs the arrays are hints. A rule that has hints runs only when at least one
// of them occurs in the text, which keeps a short needle such as ".Upgrade(" from matching
// unrelated code.
constexpr std::string_view kGorilla[] = {"gorilla/websocket"};
// The two import paths the "ferrule" Go websocket library has been published under.
constexpr std::string_view kFerrule[] = {"nhooyr.io/websocket", "github.com/coder/websocket"};
constexpr std::string_view kFastapi[] = {"fastapi", "starlette"};
constexpr std::string_view kStarlette[] = {"starlette"};
constexpr std::string_view kJsr356[] = {"javax.websocket", "jakarta.websocket"};
constexpr std::string_view kSpringWs[] = {"WebSocketHandlerRegistry"};
constexpr std::string_view kStomp[] = {"StompEndpointRegistry"};
constexpr std::string_view kSignalR[] = {"SignalR"};
constexpr std::string_view kPhoenixEndpoint[] = {"Phoenix.Endpoint"};
constexpr std::string_view kPhoenixSocket[] = {"Phoenix.Socket"};
constexpr std::string_view kSignalRJs[] = {"@microsoft/signalr"};
constexpr std::string_view kSignalRDotnet[] = {"Microsoft.AspNetCore.SignalR.Client"};
// The quotes are part of the hint, in both styles, because an import names the package as a quoted
// string. The bare word in prose does not switch the rules on.
constexpr std::string_view kPhoenixJs[] = {"\"phoenix\"", "'phoenix'"};

// Columns: where the name comes from, argument index, keys, needle, hints, framework label, then
// optionally the decorator flag and the fallback. The needle's last character matters to the name
// readers: after "(" the argument list starts at once, and generic_call_name relies on "MapHub<"
// having opened one angle bracket already.
constexpr WsRule kHandlerRules[] = {
    {N::marker, 0, {}, "ws.on(\"connection\"", {}, "ws"},
    {N::marker, 0, {}, "ws.on('connection'", {}, "ws"},
    {N::key, 0, kPath, "new WebSocketServer(", {}, "ws"},
    {N::key, 0, kPath, "new WebSocket.Server(", {}, "ws"},
    {N::marker, 0, {}, "ws.handleUpgrade", {}, "ws"},
    {N::gateway, 0, {}, "@WebSocketGateway", {}, "nestjs"},
    {N::marker, 0, {}, ".Upgrade(", kGorilla, "gorilla"},
    {N::marker, 0, {}, "websocket.Accept(", kFerrule, "ferrule"},
    {N::argument, 0, {}, ".websocket(", kFastapi, "fastapi", true},
    {N::argument, 0, {}, "WebSocketRoute(", kStarlette, "starlette"},
    {N::argument, 0, {}, ".add_websocket_route(", kFastapi, "starlette"},
    {N::key, 0, kValue, "@ServerEndpoint(", kJsr356, "jsr356"},
    {N::argument, 1, {}, ".addHandler(", kSpringWs, "spring"},
    {N::argument, 0, {}, ".addEndpoint(", kStomp, "spring-stomp"},
    {N::generic_call, 0, {}, "MapHub<", kSignalR, "signalr"},
    {N::marker, 0, {}, "AcceptWebSocketAsync(", {}, "aspnetcore"},
    {N::class_line, 0, {}, "< ApplicationCable::Channel", {}, "actioncable", false, F::skip},
    {N::class_line, 0, {}, "< ActionCable::Channel::Base", {}, "actioncable", false, F::skip},
    {N::quoted, 0, {}, "socket \"", kPhoenixEndpoint, "phoenix", false, F::skip},
    {N::quoted, 0, {}, "channel \"", kPhoenixSocket, "phoenix", false, F::skip},
};
// Adding or removing a rule stops the build until this count is changed with it.
static_assert(std::size(kHandlerRules) == 20);

// The index is 1 where a Go call takes a context before the URL, as in DialContext(ctx, url,
// header). "DefaultDialer.Dial(" does not also hit DialContext, because the needle includes the
// parenthesis.
constexpr WsRule kClientRules[] = {
    {N::url_argument, 0, {}, "new WebSocket(", {}, "browser"},
    {N::url_argument, 0, {}, "useWebSocket(", {}, "react-use-websocket"},
    {N::url_argument, 0, {}, "io(", {}, "socketio"},
    {N::url_argument, 0, {}, "io.connect(", {}, "socketio"},
    {N::marker, 0, {}, "socket.io-client", {}, "socketio"},
    {N::url_argument, 0, {}, "ws.connect(", {}, "ws"},
    {N::url_argument, 0, {}, "WebSocketSubject(", {}, "rxjs"},
    {N::url_argument, 0, {}, "connectWebSocket(", {}, "connectWebSocket"},
    {N::url_argument, 0, {}, ".withUrl(", kSignalRJs, "signalr"},
    {N::url_argument, 0, {}, ".WithUrl(", kSignalRDotnet, "signalr-dotnet"},
    {N::url_argument, 0, {}, "DefaultDialer.Dial(", kGorilla, "gorilla"},
    {N::url_argument, 1, {}, "DefaultDialer.DialContext(", kGorilla, "gorilla"},
    {N::url_argument, 1, {}, "websocket.Dial(", kFerrule, "ferrule"},
    {N::url_argument, 0, {}, "websockets.connect(", {}, "python-websockets"},
    {N::key, 0, kChannel, "subscriptions.create(", {}, "actioncable", false, F::channel_class},
    {N::url_argument, 0, {}, "new Socket(", kPhoenixJs, "phoenix"},
    {N::argument, 0, {}, ".channel(", kPhoenixJs, "phoenix", false, F::skip},
};
static_assert(std::size(kClientRules) == 17);

// The prefix goes into the qname, so a handler and a client that share the path /chat stay apart
// as ws:/chat and ws_client:/chat. The boolean is the client switch: false here, so handler nodes
// get no via cells.
constexpr WsRuleSet kHandlers{kHandlerRules, "ws:", "handlers", NodeKind::WS_HANDLER, false,
                              "ws_handler"};
constexpr WsRuleSet kClients{kClientRules, "ws_client:", "clients", NodeKind::WS_CLIENT, true,
                             "ws_client"};

// Stands for one run-time part of a URL. url_template writes it, and name_from_url and host_of_url
// look for it to learn which stretches of the URL are known text.
constexpr char kPlaceholder = '\x01';
// Upper bound in bytes on how far an argument list is followed after a hit, so an unclosed
// parenthesis cannot pull in the rest of a large file.
constexpr size_t kArgWindow = 2048;
constexpr size_t kGenericWindow = 256;
// Limit per needle and text. Only kept hits count towards it; those refused by the word border or
// the guard do not.
constexpr size_t kMaxHits = 32;

// An empty needle is reported as not found. kept_needle_hits advances by the needle's length, so a
// match on an empty one would never move forward.
size_t find_in(std::string_view text, std::string_view needle, size_t from = 0) {
  return needle.empty() ? std::string_view::npos : find_text(text, needle, from);
}

// ASCII only: '$' and the bytes of non-ASCII letters count as word borders.
bool ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool blank(char c) { return c == ' ' || c == '\t'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Line breaks are not blanks here, so a value on the line after its key or sign is not reached.
size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

// The closing quote of the string opened at s[i] (a backslash escapes; a line break ends
// every string but a backquoted one), or the end of the text.
size_t string_close(std::string_view s, size_t i) {
  char q = s[i];
  size_t j = i + 1;
  for (; j < s.size(); ++j) {
    // Skips the escaped character, so \" does not close the string.
    if (s[j] == '\\') { ++j; continue; }
    if (s[j] == q || (s[j] == '\n' && q != '`')) break;
  }
  // If the text ends in a backslash, the skip plus the loop's own step leave j at size + 1. The
  // clamp keeps the result usable as an index limit.
  return std::min(j, s.size());
}

// Cuts `n` back so that the text does not end inside a UTF-8 sequence.
size_t char_boundary(std::string_view s, size_t n) {
  // Example: for the two bytes C3 A9 and n = 1, s[1] is a continuation byte, so n drops to 0. A
  // cut at the very end of the text needs no check and is returned as it is.
  n = std::min(n, s.size());
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// ':' or '=' that is not "::" or "==" at i; returns the position after it, or npos.
size_t assign_sign(std::string_view s, size_t i) {
  if (i >= s.size() || (s[i] != ':' && s[i] != '=')) return std::string_view::npos;
  if (i + 1 < s.size() && s[i + 1] == s[i]) return std::string_view::npos;
  return i + 1;
}

// A literal opened at s[i] by a quote, closed by the same unescaped character: its content
// and the position after it.
std::optional<std::pair<std::string_view, size_t>> quoted_at(std::string_view s, size_t i) {
  // Stricter than string_close: an unclosed literal gives nothing instead of the end of the text,
  // and a line break does not end it. Escapes stay raw in the returned content, so 'a\'b' yields
  // a\'b.
  if (i >= s.size() || !is_quote(s[i])) return std::nullopt;
  char q = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') { ++j; continue; }
    if (s[j] == q) return std::pair{s.substr(i + 1, j - i - 1), j + 1};
  }
  return std::nullopt;
}

std::optional<std::string> name_from_url(std::string_view url) {
  std::string_view cand;
  size_t first = url.find(kPlaceholder);
  if (first != std::string_view::npos) {
    std::string_view after = url.substr(url.rfind(kPlaceholder) + 1);
    if (after.starts_with("/")) cand = after;
    else if (url.substr(0, first).find("://") != std::string_view::npos) cand = url.substr(0, first);
    else return std::nullopt;
  } else {
    cand = url;
  }
  for (std::string_view scheme : {"ws://", "wss://", "http://", "https://"}) {
    if (!cand.starts_with(scheme)) continue;
    size_t slash = cand.find('/', scheme.size());
    cand = slash == std::string_view::npos ? std::string_view{} : cand.substr(slash);
    break;
  }
  cand = cand.substr(0, cand.find_first_of("?#"));
  if (cand.empty() || cand[0] != '/') return std::nullopt;
  return std::string(cand);
}

// Gives the host only when it is written out completely in the source. Just the text before the
// first placeholder is parsed.
std::optional<std::string> host_of_url(std::string_view url) {
  size_t first = url.find(kPlaceholder);
  if (first == 0) return std::nullopt;
  std::string_view head = url.substr(0, first);
  if (head.size() < 5) return std::nullopt;
  std::string_view scheme;
  for (std::string_view s : {"ws://", "wss://", "http://", "https://"})
    if (head.starts_with(s)) scheme = s;
  if (scheme.empty()) return std::nullopt;
  if (first != std::string_view::npos &&
      head.find_first_of("/?#", scheme.size()) == std::string_view::npos)
    return std::nullopt;
  return code_domain::parse_url(head).host;
}

// Reads the argument at a zero-based index if it is a plain literal. An empty list still splits
// into one empty part, which is refused as a literal rather than by the index check.
std::optional<std::string> arg_literal(std::string_view args, uint64_t index) {
  auto parts = split_top_level(args, ',');
  if (index >= parts.size()) return std::nullopt;
  if (auto lit = string_literal_arg(parts[index])) return std::string(*lit);
  return std::nullopt;
}

// Looks for a key as a whole word followed by ":" or "=" and a quoted value, taking keys in order
// and then occurrences in order. For { port: 1, path: "/ws" } it returns /ws. If no occurrence
// fits, the first argument is tried, which covers @ServerEndpoint("/chat").
std::optional<std::string> key_name(std::string_view args, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    for (size_t at = args.find(key); at != std::string_view::npos; at = args.find(key, at + 1)) {
      size_t end = at + key.size();
      // Word borders on both sides: neither "fullpath:" nor "paths:" counts as "path".
      if ((at > 0 && ident(args[at - 1])) || (end < args.size() && ident(args[end]))) continue;
      size_t i = assign_sign(args, skip_blanks(args, end));
      if (i == std::string_view::npos) continue;
      auto q = quoted_at(args, skip_blanks(args, i));
      // A value with a ${} substitution is not a fixed name; the search moves on to the next
      // occurrence.
      if (!q || q->first.find("${") != std::string_view::npos) continue;
      return std::string(q->first);
    }
  }
  return arg_literal(args, 0);
}

// Starts just behind the "<" that ends the needle, hence a depth of 1. For
// MapHub<Box<Chat>>("/chat") the depth runs 1, 2, 1, 0, and the first argument gives /chat. A line
// break, parenthesis, semicolon or brace before the closing ">" means this is no generic call.
std::optional<std::string> generic_call_name(std::string_view text, size_t after) {
  std::string_view win = text.substr(after, char_boundary(text.substr(after), kGenericWindow));
  size_t depth = 1, i = 0;
  for (; i < win.size() && depth > 0; ++i) {
    char c = win[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (c == '\n' || c == '(' || c == ')' || c == ';' || c == '{') return std::nullopt;
  }
  if (depth > 0) return std::nullopt;
  // The loop left i one past the final ">".
  i = skip_blanks(win, i);
  if (i >= win.size() || win[i] != '(') return std::nullopt;
  // Reads from the full text, not from win, so the argument list gets its own window instead of
  // what remains of the generic one.
  return arg_literal(arg_list_span(text, after + i + 1), 0);
}

// Takes the class name from the part of the line before the needle: "class ChatChannel <
// ApplicationCable::Channel" gives ChatChannel.
std::optional<std::string> class_line_name(std::string_view text, size_t hit, size_t end) {
  // The base class must end where the needle ends. A longer name such as
  // ApplicationCable::ChannelBase is another class.
  if (end < text.size() && (ident(text[end]) || text[end] == ':')) return std::nullopt;
  // A hit at offset 0 has no previous character, and hit - 1 would wrap round, so that case is
  // handled apart here and on the next line.
  size_t ls = text.rfind('\n', hit == 0 ? 0 : hit - 1);
  ls = (ls == std::string_view::npos || hit == 0) ? 0 : ls + 1;
  std::string_view head = text::trim(text.substr(ls, hit - ls));
  if (!head.starts_with("class") || head.size() < 6 || !blank(head[5])) return std::nullopt;
  std::string_view name = text::trim(head.substr(6));
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return std::nullopt;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return ident(c) || c == ':'; }))
    return std::nullopt;
  size_t cut = name.rfind("::");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 2);
  // A class that is itself called Channel, like the ApplicationCable::Channel a Rails application
  // declares, is the shared base and not an endpoint.
  if (last == "Channel") return std::nullopt;
  return std::string(name);
}

// Searches from the start of the hit, not from behind it, because the needle already contains the
// opening quote. channel "room:*", RoomChannel gives room:*. The string must close on the same
// line, and one with #{} interpolation has no fixed name.
std::optional<std::string> quoted_name(std::string_view text, size_t hit) {
  size_t le = text.find('\n', hit);
  std::string_view line = text.substr(hit, le == std::string_view::npos ? text.npos : le - hit);
  size_t open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  for (size_t j = open + 1; j < line.size(); ++j) {
    if (line[j] == '\\') { ++j; continue; }
    if (line[j] == '"') {
      std::string_view s = line.substr(open + 1, j - open - 1);
      if (s.find("#{") != std::string_view::npos) return std::nullopt;
      return std::string(s);
    }
  }
  return std::nullopt;
}

// The gate for names before they enter a qname: 1 to 256 bytes, decodable characters, no white
// space and no control characters.
bool valid_name(std::string_view s, Fallback fb) {
  if (s.empty() || s.size() > 256) return false;
  size_t i = 0;
  while (i < s.size()) {
    int32_t cp = text::next_char(s, i);
    if (cp < 0) return false;
    auto u = static_cast<uint32_t>(cp);
    if (text::is_white_space(u) || u <= 0x1F || (u >= 0x7F && u <= 0x9F)) return false;
  }
  if (fb == Fallback::channel_class) {
    // Eight is one more than the length of "Channel", so the suffix alone is refused. ChatChannel
    // passes, chatChannel does not.
    if (s.size() < 8 || !s.ends_with("Channel") || s[0] < 'A' || s[0] > 'Z') return false;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return ident(c) || c == ':'; }))
      return false;
  }
  return true;
}

uint32_t decorated_line(std::string_view text, size_t hit, uint32_t line) {
  size_t pos = text.find('\n', hit);
  for (uint32_t k = 1; k <= 5 && pos != std::string_view::npos; ++k) {
    size_t start = pos + 1;
    pos = text.find('\n', start);
    std::string_view l = text.substr(start, pos == std::string_view::npos ? text.npos : pos - start);
    // On a blank line find_first_not_of returns npos; the minimum turns that into an empty view
    // instead of an out-of-range substr.
    l = l.substr(std::min(l.size(), l.find_first_not_of(" \t")));
    if (l.starts_with("def ") || l.starts_with("async def ")) return line + k;
  }
  return line;
}

}  // namespace

const WsRuleSet& ws_handler_rules() { return kHandlers; }
const WsRuleSet& ws_client_rules() { return kClients; }

// Expects pos just behind the opening parenthesis and returns the text up to its closer, without
// it. The three bracket kinds share one depth counter.
std::string_view arg_list_span(std::string_view text, size_t pos) {
  if (pos > text.size()) return {};
  std::string_view rest = text.substr(pos);
  std::string_view win = rest.substr(0, char_boundary(rest, kArgWindow));
  size_t depth = 0;
  for (size_t i = 0; i < win.size(); ++i) {
    char c = win[i];
    if (is_quote(c)) {
      // Jumps over the string, so brackets inside it do not count.
      i = string_close(win, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return win.substr(0, i);
      --depth;
    }
  }
  // No closer within the window: what was read is returned, so that the leading arguments can
  // still be used.
  return win;
}

// Splits on the separator outside strings and brackets: a, f(b, c), "x,y" gives three parts. The
// result has at least one part, even for empty text, and a trailing separator adds an empty one.
std::vector<std::string_view> split_top_level(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_quote(c)) {
      i = string_close(text, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    else if (c == sep && depth == 0) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.substr(std::min(start, text.size())));
  return out;
}

std::optional<std::string_view> string_literal_arg(std::string_view arg) {
  std::string_view a = text::trim(arg);
  // A leading label ("url: ", "path=") names the argument; the literal follows it.
  if (!a.empty() && ((a[0] >= 'a' && a[0] <= 'z') || (a[0] >= 'A' && a[0] <= 'Z') || a[0] == '_')) {
    size_t i = 1;
    while (i < a.size() && ident(a[i])) ++i;
    // Without a sign after the word the argument stays as it was, so f"/x" still starts with a
    // letter and is refused below.
    size_t after = assign_sign(a, skip_blanks(a, i));
    if (after != std::string_view::npos) a = a.substr(skip_blanks(a, after));
  }
  auto q = quoted_at(a, 0);
  // The literal must be the whole argument: "/a" + b leaves text behind the closing quote and
  // gives nothing.
  if (!q || skip_blanks(a, q->second) != a.size()) return std::nullopt;
  if (q->first.find("${") != std::string_view::npos) return std::nullopt;
  return q->first;
}

// Rebuilds a URL from pieces joined by "+", putting a placeholder where a piece is not a complete
// literal. base + "/ws" becomes a placeholder followed by /ws. Unlike string_literal_arg, it
// accepts partly known text and leaves the judgement to name_from_url and host_of_url.
std::optional<std::string> url_template(std::string_view arg) {
  if (text::trim(arg).empty()) return std::nullopt;
  std::string out;
  for (std::string_view piece : split_top_level(arg, '+')) {
    std::string_view p = text::trim(piece);
    auto q = quoted_at(p, 0);
    if (!q || q->second != p.size()) {
      out += kPlaceholder;
      continue;
    }
    // Only backquoted strings substitute ${}; in the other quote styles those characters are
    // ordinary text.
    if (p[0] != '`') {
      out += q->first;
      continue;
    }
    std::string_view body = q->first;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '$' && i + 1 < body.size() && body[i + 1] == '{') {
        size_t close = placeholder_end(body, i);
        out += kPlaceholder;
        // The loop's own step then moves past the closing position. An unclosed substitution
        // swallows the rest of the body.
        i = close == std::string_view::npos ? body.size() : close;
        continue;
      }
      out += body[i];
    }
  }
  return out;
}

std::vector<size_t> kept_needle_hits(std::string_view text, std::string_view needle,
                                     code_guard::CodeGuard& guard) {
  std::vector<size_t> out;
  // The left border is checked only for needles that start with a word character: "io(" must not
  // hit inside audio(, while ".channel(" is expected to follow a name.
  bool needle_ident = !needle.empty() && ident(needle[0]);
  for (size_t at = find_in(text, needle); at != std::string_view::npos && out.size() < kMaxHits;
       at = find_in(text, needle, at + needle.size())) {
    if (needle_ident && at > 0 && ident(text[at - 1])) continue;
    if (!code_guard::admits(guard, at)) continue;
    out.push_back(at);
  }
  return out;
}

// Turns rule hits into nodes. For each rule whose hints and needle occur, every kept hit gets a
// name, joins or creates the node of that name, and adds an anchor request. Two new
// WebSocket("/live") calls therefore give one node, ws_client:/live, with two anchors and two
// cells.
WsScanOutput scan_websockets(std::string_view text, std::string_view path, graph::NodeId module,
                             graph::RepoId repo, const WsRuleSet& set,
                             code_guard::FileGuard& file_guard, const NeedlePresence* needles) {
  WsScanOutput out;
  // Holds indexes into out.nodes, not pointers, because the vector may reallocate as it grows.
  std::unordered_map<std::string, size_t> by_name;
  // A vector rather than a map, so the report lines come out in the order in which frameworks were
  // first hit.
  std::vector<std::pair<std::string_view, std::vector<graph::NodeId>>> frameworks;
  uint64_t hosts = 0;
  auto guard = code_guard::make_code_guard(file_guard);
  auto occurs = [&](std::string_view n) {
    return needles ? needles->has(n) : find_in(text, n) != std::string_view::npos;
  };
  for (const WsRule& rule : set.rules) {
    if (!rule.hints.empty() && std::none_of(rule.hints.begin(), rule.hints.end(), occurs))
      continue;
    // A needle that does not occur has no hits.
    if (needles && !needles->has(rule.needle)) continue;
    for (size_t hit : kept_needle_hits(text, rule.needle, guard)) {
      size_t after = hit + rule.needle.size();
      std::optional<std::string> name;
      std::optional<std::string> url;
      switch (rule.name_from) {
        case N::marker: case N::gateway: break;
        case N::argument: name = arg_literal(arg_list_span(text, after), rule.arg); break;
        case N::key: name = key_name(arg_list_span(text, after), rule.keys); break;
        case N::generic_call: name = generic_call_name(text, after); break;
        case N::url_argument: {
          auto parts = split_top_level(arg_list_span(text, after), ',');
          // url stays empty when the call has fewer arguments than the rule needs; the fallback
          // then decides what happens to the hit.
          if (rule.arg < parts.size()) url = url_template(parts[rule.arg]);
          if (url) name = name_from_url(*url);
          break;
        }
        case N::class_line: name = class_line_name(text, hit, after); break;
        case N::quoted: name = quoted_name(text, hit); break;
      }
      // An unusable name is treated like a missing one, so both take the fallback path below.
      if (name && !valid_name(*name, rule.fallback)) name.reset();
      if (!name) {
        // Only default_name keeps a nameless hit. Both skip and channel_class drop it before a
        // node or an anchor exists.
        if (rule.fallback != Fallback::default_name) continue;
        name = rule.name_from == N::gateway ? "default" : "ws";
      }
      // A name read from source may be a URL with credentials: they never reach a qname.
      if (name->find('@') != std::string::npos || name->find("://") != std::string::npos)
        name = code_domain::redact_request_url(*name).text;
      // Keyed on the name after redaction, so names that differ only in what was removed share a
      // node.
      auto [it, fresh] = by_name.try_emplace(*name, out.nodes.size());
      if (fresh) {
        std::string qname = fmt::format("{}{}", set.id_prefix, *name);
        // The id is computed from repository, kind and qname. The path is not among them, so the
        // same name in two files of a repository leads to the same inputs.
        graph::NodeId id = graph::node_id(repo, set.kind, qname);
        out.nodes.push_back({id, repo, graph::Confidence::Medium, {}});
        graph::define(out.nav, id, *name, qname, set.kind, module);
      }
      graph::Node& node = out.nodes[it->second];
      if (set.client) {
        std::optional<std::string> host;
        if (url) host = host_of_url(*url);
        if (host) ++hosts;
        // A cell is added per client hit, with or without a known host, so the cell count follows
        // the call sites and not the distinct hosts.
        node.cells.push_back(code_domain::via_json(
            "ws", host ? std::optional<std::string_view>(*host) : std::nullopt));
      }
      uint32_t line = line_of_offset(file_guard.lines, hit);
      if (rule.decorator) line = decorated_line(text, hit, line);
      out.anchors.push_back({node.id, line});
      auto fw = std::find_if(frameworks.begin(), frameworks.end(),
                             [&](const auto& f) { return f.first == rule.framework; });
      if (fw == frameworks.end()) fw = frameworks.insert(frameworks.end(), {rule.framework, {}});
      // Keeps ids unique per framework, so the n= in the report counts nodes and not hits. A node
      // reached through two frameworks is counted under both.
      if (std::find(fw->second.begin(), fw->second.end(), node.id) == fw->second.end())
        fw->second.push_back(node.id);
    }
  }
  for (const auto& [label, ids] : frameworks)
    if (!ids.empty())
      out.lines.push_back(
          fmt::format("[ws] {} framework={} n={} in {}", set.list_name, label, ids.size(), path));
  if (hosts) out.lines.push_back(fmt::format("[ws] client hosts sites={} in {}", hosts, path));
  if (auto l = code_guard::guard_line(set.guard_kind, guard)) out.lines.push_back(std::move(*l));
  return out;
}

WsScanOutput ws_handlers(std::string_view text, std::string_view path, graph::NodeId module,
                         graph::RepoId repo, code_guard::FileGuard& guard,
                         const NeedlePresence* needles) {
  return scan_websockets(text, path, module, repo, kHandlers, guard, needles);
}
WsScanOutput ws_clients(std::string_view text, std::string_view path, graph::NodeId module,
                        graph::RepoId repo, code_guard::FileGuard& guard,
                        const NeedlePresence* needles) {
  return scan_websockets(text, path, module, repo, kClients, guard, needles);
}

}  // namespace vesk::parsers::code::extractors::services
