// gRPC client detection: generated stub constructors by their naming convention, one
// GRPC_CLIENT node per client name, and per site the dial target the channel connects to
// (inline dial call, literal target, or the last dial call in the enclosing declaration).
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {


// The needle ends in the call's '(' and begins inside the identifier, so the text before it is the
// variable part of the name; the suffix puts back the part of the service name that the needle
// consumed. `NewOrdersServiceClient(` matches "ServiceClient(", leaves `NewOrders`, and ends up as
// `Orders` + `Service`.
struct StubRow {
  std::string_view needle, suffix;
};
// A row without a '.' can also match the declaration of a stub, so stub_suffix_sites passes those
// rows through declares_stub. The Grpc rows are member calls and skip that check.
constexpr StubRow STUB_SUFFIXES[] = {
    {"ServiceClient(", "Service"},
    {"SvcClient(", "Svc"},
    {"ServiceStub(", "Service"},
    {"SvcStub(", "Svc"},
    {"ServiceGrpc.newBlockingStub(", "Service"},
    {"ServiceGrpc.newStub(", "Service"},
    {"ServiceGrpc.newFutureStub(", "Service"},
};

// The needle must end in '(', because find_dial_target takes its last byte as the opening
// parenthesis. With join_port set, the argument after the host literal is read as a port number.
struct DialRow {
  std::string_view needle;
  bool join_port;
};
// Rows that begin with '.' match after any receiver, as in `ManagedChannelBuilder.forTarget(`.
// Rows that begin with a word character must not continue a longer identifier.
constexpr DialRow DIAL_CALLS[] = {
    {"grpc.Dial(", false},           {"grpc.DialContext(", false},
    {"grpc.NewClient(", false},      {"grpc.insecure_channel(", false},
    {"grpc.secure_channel(", false}, {"grpc.aio.insecure_channel(", false},
    {"grpc.aio.secure_channel(", false}, {".forTarget(", false},
    {".forAddress(", true},          {"Grpc.newChannelBuilder(", false},
    {"Grpc.newChannelBuilderForAddress(", true}, {"GrpcChannel.ForAddress(", false},
    {"new Channel(", false},         {"Channel::from_static(", false},
    {"Endpoint::from_static(", false}, {"ClientChannel(", false},
};
// Pins the row count: adding or removing a row stops the build until this number is changed too.
static_assert(std::size(DIAL_CALLS) == 16);

// Compared with whole blank-separated words, which is why `pub(crate)` and `pub(super)` are
// entries of their own.
constexpr std::string_view MODIFIERS[] = {
    "pub",       "async",      "final",   "public",  "static",   "export",   "private", "suspend",
    "internal",  "override",   "abstract", "protected", "pub(crate)", "pub(super)", "virtual",
    "default",   "open",       "unsafe",  "extern",  "inline",   "sealed",   "partial", "readonly"};
static_assert(std::size(MODIFIERS) == 23);
constexpr std::string_view DECL_KEYWORDS[] = {"fn", "def", "fun", "func", "function"};
// Words that open a statement. is_declaration_line consults them before its shape test, which
// `while (busy) {` would otherwise pass as a signature.
constexpr std::string_view STATEMENTS[] = {
    "if",   "else",  "elif",    "for",    "foreach", "while",        "do",     "switch",
    "match", "case", "try",     "catch",  "except",  "finally",      "with",   "using",
    "lock", "synchronized", "select", "go", "defer", "return",       "throw",  "await",
    "yield", "new",  "var",     "let",    "const",   "val"};
static_assert(std::size(STATEMENTS) == 30);

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// From the '(' at `open`, the index of its matching ')' within 512 bytes.
std::optional<size_t> matching_paren(std::string_view s, size_t open) {
  int depth = 0;
  // The window counts the opening parenthesis, so a ')' that lies 512 or more bytes after it gives
  // nullopt.
  size_t limit = std::min(s.size(), open + 512);
  for (size_t i = open; i < limit; ++i) {
    char c = s[i];
    // Parentheses inside quotes are skipped, so the call `f("a)", b)` ends at its second ')'. A
    // backslash hides the byte after it, and a quote still open at the limit ends the scan with
    // nullopt.
    if (is_quote(c)) {
      for (++i; i < limit && s[i] != c; ++i)
        if (s[i] == '\\') ++i;
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')') {
      // The scan starts on the '(' itself, which raises depth to 1, so the ')' met at depth 1 is
      // the match.
      if (depth == 1) return i;
      --depth;
    }
  }
  return std::nullopt;
}

// Arguments split at top-level commas, quote-aware, never trimmed.
std::vector<std::string_view> split_args(std::string_view s) {
  return queues::split_top_level_commas(s);
}

// Drops the carriage return as well as the line feed, so CRLF files give the same lines. `start`
// must not exceed the length of `s`, since substr throws beyond it.
std::string_view line_at(std::string_view s, size_t start) {
  size_t e = s.find('\n', start);
  std::string_view l = s.substr(start, e == npos ? npos : e - start);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

// Counted in characters, not columns: region_start's comparison holds for files that indent with
// the same character throughout.
size_t indent_of(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

// Judges a trimmed line by its words and shape, without parsing. The order of the tests matters,
// because a later one would misread lines that an earlier one settles.
bool is_declaration_line(std::string_view t) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_blank(t[i])) ++i;
    size_t j = i;
    while (j < t.size() && !is_blank(t[j])) ++j;
    if (j > i) words.push_back(t.substr(i, j - i));
    i = j;
  }
  std::string_view head;
  for (auto w : words)
    if (!listed(MODIFIERS, w)) {
      // The first word that is no modifier, cut at '(', ':' or '<': `public async Task<Order>
      // Get(` gives `Task`, and `if(ready)` gives `if`.
      head = w.substr(0, w.find_first_of("(:<"));
      break;
    }
  // Covers an empty line and a line of modifiers alone. A word such as `(x)` also leaves head
  // empty, but that line goes on to the tests below.
  if (head.empty() && std::all_of(words.begin(), words.end(),
                                  [](std::string_view w) { return listed(MODIFIERS, w); }))
    return false;
  if (listed(DECL_KEYWORDS, head)) return true;
  // Tested before the statement words because `const send = (x) => {` begins with one of them and
  // still declares a function.
  if (t.find("=>") != npos && t.ends_with("{")) return true;
  if (listed(STATEMENTS, head)) return false;
  size_t paren = t.find('(');
  // A C-like signature has nothing but type characters before its first '('. `void send(int n) {`
  // passes, while `total = sum(a)` fails on its '='.
  if (!t.ends_with(";") && paren != npos) {
    auto before = vesk::text::trim(t.substr(0, paren));
    if (!before.empty() && !has_non_type_char(before) && (t.ends_with("{") || t.ends_with(")")))
      return true;
  }
  return false;
}

// Start of the enclosing declaration's line above the site at `o`.
size_t region_start(std::string_view text, size_t o) {
  // Guards `o - 1` against wrapping at zero, where rfind would search the whole text; prev_end
  // gets the same guard below. A site on the first line has nothing above it, so its region starts
  // at 0.
  size_t line_start = o == 0 ? npos : text.rfind('\n', o - 1);
  if (line_start == npos) return 0;
  line_start += 1;
  size_t site_indent = indent_of(line_at(text, line_start));
  size_t cur = line_start;
  // Looks at no more than 60 lines above the site. If none of them is a declaration, the region
  // starts at the last line looked at, so dial calls near the site are still covered.
  for (int n = 0; n < 60; ++n) {
    if (cur == 0) return 0;
    size_t prev_end = cur - 1;  // the line feed ending the line above
    size_t found = prev_end == 0 ? npos : text.rfind('\n', prev_end - 1);
    size_t start = found == npos ? 0 : found + 1;
    std::string_view line = line_at(text, start);
    std::string_view t = vesk::text::trim(line);
    // An enclosing line is indented less than the site, which rules out sibling declarations at
    // the same or a deeper level. Closing braces, comments and lines that start with '#' are
    // passed over.
    bool candidate = !t.empty() && indent_of(line) < site_indent && !t.starts_with("}") &&
                     !t.starts_with("//") && !t.starts_with("#") && !t.starts_with("*");
    if (candidate && is_declaration_line(t)) return start;
    cur = start;
  }
  return cur;
}

// Tries the call's own arguments first and the code above it second. `o` may point into the middle
// of the stub's name, so the '(' is searched for from there, up to 128 bytes on.
std::optional<std::string> site_host(std::string_view text, size_t o) {
  size_t open = text.find('(', o);
  if (open != npos && open - o <= 128) {
    if (auto close = matching_paren(text, open)) {
      std::string_view args = text.substr(open + 1, *close - open - 1);
      DialTarget d = find_dial_target(args);
      // A dial call in the arguments settles the answer even when its host can't be read. Falling
      // through would credit this site with the host of some other channel.
      if (d.kind != DialTarget::Kind::NoDial)
        return d.kind == DialTarget::Kind::Host ? std::optional(d.host) : std::nullopt;
      // A literal first argument is final too: if normalize_dial_host refuses it, the site has no
      // host. Taking front() relies on split_args giving at least one piece, even for an empty
      // argument list.
      if (auto lit = literal_argument(split_args(args).front())) return normalize_dial_host(*lit);
    }
  }
  size_t start = region_start(text, o);
  // Serves a channel held in a variable: `conn, _ := grpc.Dial("orders:50051")` above
  // `pb.NewOrdersServiceClient(conn)` gives `orders:50051`. The text stops at the site, so dial
  // calls after it don't count.
  DialTarget d = find_dial_target(text.substr(start, o - start));
  return d.kind == DialTarget::Kind::Host ? std::optional(d.host) : std::nullopt;
}

// An empty prefix also returns true, which lets declares_stub recognise a constructor whose name
// begins the line.
bool only_modifiers(std::string_view prefix) {
  size_t i = 0;
  while (i < prefix.size()) {
    while (i < prefix.size() && is_blank(prefix[i])) ++i;
    size_t j = i;
    while (j < prefix.size() && !is_blank(prefix[j])) ++j;
    if (j > i && !listed(MODIFIERS, prefix.substr(i, j - i))) return false;
    i = j;
  }
  return true;
}

// A type named `ident` is declared in the text ("class OrdersServiceClient", "struct …").
bool declares_type(std::string_view text, std::string_view ident) {
  for (std::string_view kw : {"class ", "struct ", "record "}) {
    std::string needle = fmt::format("{}{}", kw, ident);
    for (size_t at = text.find(needle); at != npos; at = text.find(needle, at + 1)) {
      size_t end = at + needle.size();
      // Both ends must fall on word boundaries: `class OrdersServiceClientBase` doesn't declare
      // `OrdersServiceClient`, and the tail of `subclass ` doesn't count as `class `.
      bool bounded = (at == 0 || !is_word(text[at - 1])) && (end == text.size() || !is_word(text[end]));
      if (bounded) return true;
    }
  }
  return false;
}

// A service name as generated code spells it: an identifier that starts with a capital.
bool generated_service_name(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z' &&
         std::all_of(name.begin(), name.end(), is_word);
}

// Groups keep the order in which their names were first seen, and a repeated name appends its
// offset to the existing group.
void add_site(std::vector<ClientSiteGroup>& groups, std::string name, size_t at) {
  auto g = std::find_if(groups.begin(), groups.end(), [&](const ClientSiteGroup& x) { return x.name == name; });
  if (g != groups.end()) g->offsets.push_back(at);
  else groups.push_back({std::move(name), {at}});
}

// Clients of any service by the names its generated code gives them, with or without a proto
// file of the repository: `pkg.New{X}Client(` (Go, beside the gRPC runtime),
// `{X}Grpc.new{Blocking,Future,}Stub(` (Java, Kotlin), `{X}Stub(` (Python, beside a _pb2_grpc
// module) and `new {X}.{X}Client(` (C#, beside a Grpc namespace). A site the stub-suffix rows
// already read (the same call's parenthesis) is not read twice.
void generated_name_sites(std::string_view text, queues::CodeGuard& guard, std::vector<ClientSiteGroup>& groups) {
  // Calls are compared by their '(' because the passes store different offsets for the same call.
  // Without this set, `pb.NewOrdersServiceClient(` would put a second site into the OrdersService
  // group.
  std::set<size_t> read;
  for (const auto& g : groups)
    for (size_t o : g.offsets)
      if (size_t p = text.find('(', o); p != npos) read.insert(p);
  auto add = [&](std::string_view name, size_t at, size_t paren) {
    // The parenthesis is marked as read last, after the name and the guard have accepted the site,
    // so a refused reading doesn't block a later one of the same call.
    if (!generated_service_name(name) || !guard.admits(at) || !read.insert(paren).second) return;
    add_site(groups, std::string(name), at);
  };
  auto word_start = [&](size_t end) {
    while (end > 0 && is_word(text[end - 1])) --end;
    return end;
  };
  // `Client(` ends many ordinary calls, so it is read just in files whose text shows a sign of
  // gRPC.
  const bool go = text.find("google.golang.org/grpc") != npos;
  const bool dotnet = text.find("Grpc") != npos;
  if (go || dotnet) {
    constexpr std::string_view kClient = "Client(";
    for (size_t m = text.find(kClient); m != npos; m = text.find(kClient, m + kClient.size())) {
      size_t b = word_start(m);
      std::string_view run = text.substr(b, m - b);
      if (b == 0 || text[b - 1] != '.') continue;
      // The length test leaves out `grpc.NewClient(`, a dial call whose run is just `New`.
      if (go && run.size() > 3 && run.starts_with("New")) {
        add(run.substr(3), m, m + kClient.size() - 1);
        continue;
      }
      // C#: the generated client is a class nested in the service's own: `new X.XClient(`.
      size_t q = word_start(b - 1);
      // The word before the dot must equal the run: `Greeter.GreeterClient(` has `Greeter` on both
      // sides, while `Api.GreeterClient(` is refused.
      if (!dotnet || text.substr(q, b - 1 - q) != run) continue;
      size_t k = q;
      while (k > 0 && is_blank(text[k - 1])) --k;
      // `new` must be a whole word with at least one blank after it, so `renew X.XClient(` is no
      // construction.
      if (k >= 3 && k < q && text.substr(k - 3, 3) == "new" && (k == 3 || !is_word(text[k - 4])))
        add(run, m, m + kClient.size() - 1);
    }
  }
  constexpr std::string_view kJava = "Grpc.new";
  for (size_t m = text.find(kJava); m != npos; m = text.find(kJava, m + kJava.size())) {
    size_t after = m + kJava.size();
    for (std::string_view stub : {"BlockingStub(", "FutureStub(", "Stub("})
      if (text.substr(after, stub.size()) == stub) {
        // The service is the word in front of `Grpc`: `GreeterGrpc.newBlockingStub(` gives
        // `Greeter`.
        size_t b = word_start(m);
        add(text.substr(b, m - b), m, after + stub.size() - 1);
        break;
      }
  }
  if (text.find("_pb2_grpc") != npos) {
    constexpr std::string_view kStub = "Stub(";
    for (size_t m = text.find(kStub); m != npos; m = text.find(kStub, m + kStub.size())) {
      size_t b = word_start(m);
      std::string_view name = text.substr(b, m - b);
      // declares_stub gets the whole identifier without its '(', here the name plus `Stub`,
      // because that is what a class declaration would spell.
      if (name.empty() || declares_stub(text, b, text.substr(b, m - b + kStub.size() - 1))) continue;
      add(name, m, m + kStub.size() - 1);
    }
  }
}

}  // namespace

// Tells a stub's declaration from a call by what precedes it on the same line. `b` must be the
// first byte of the identifier, and `ident` the full identifier without '('.
bool declares_stub(std::string_view text, size_t b, std::string_view ident) {
  if (preceded_by_decl_keyword(text, b)) return true;
  size_t ls = b == 0 ? npos : text.rfind('\n', b - 1);
  ls = ls == npos ? 0 : ls + 1;
  // In a file that declares the type, `public OrdersServiceClient(Channel c)` leaves `public` and
  // is a declaration, while `return new OrdersServiceClient(c)` leaves `return new` and is a
  // construction.
  std::string_view prefix = vesk::text::trim(text.substr(ls, b - ls));
  // A Go method with a receiver: "func (c *T) NewXServiceClient(".
  if (prefix.starts_with("func") && prefix.size() > 4 && !is_word(prefix[4]) && prefix.ends_with(")"))
    return true;
  // A constructor: only modifiers before the name of a type the file declares.
  return only_modifiers(prefix) && declares_type(text, ident);
}

// Fills one list of groups in three passes: suffix rows, generated names, container registrations.
// Stored offsets may fall inside an identifier; site_host searches forward from them for the '(',
// and site_module_path walks back to the start of the name.
std::vector<ClientSiteGroup> stub_suffix_sites(std::string_view text, queues::CodeGuard& guard) {
  std::vector<ClientSiteGroup> groups;
  for (const auto& row : STUB_SUFFIXES) {
    for (size_t m = text.find(row.needle); m != npos; m = text.find(row.needle, m + row.needle.size())) {
      if (!guard.admits(m)) continue;
      size_t b = m;
      while (b > 0 && is_word(text[b - 1])) --b;
      std::string_view run = text.substr(b, m - b);
      // The stub's own declaration (generated or hand-written) constructs nothing.
      if (row.needle.find('.') == npos &&
          declares_stub(text, b, text.substr(b, m - b + row.needle.size() - 1)))
        continue;
      if (run.size() >= 3 && run.starts_with("New")) run.remove_prefix(3);
      // `NewServiceClient(` leaves `New` and then nothing, so it names no service.
      if (run.empty()) continue;
      std::string name = fmt::format("{}{}", run, row.suffix);
      auto g = std::find_if(groups.begin(), groups.end(),
                            [&](const ClientSiteGroup& x) { return x.name == name; });
      if (g != groups.end()) g->offsets.push_back(m);
      else groups.push_back({std::move(name), {m}});
    }
  }
  // Must follow the suffix rows, whose offsets it reads to recognise calls already taken.
  generated_name_sites(text, guard, groups);
  // A client the container constructs: its type argument is the generated client of the
  // service it names, `{X}Client` (`AddGrpcClient<Basket.BasketClient>(` names Basket).
  constexpr std::string_view kRegistered = "AddGrpcClient<";
  for (size_t m = text.find(kRegistered); m != npos; m = text.find(kRegistered, m + kRegistered.size())) {
    if (!guard.admits(m)) continue;
    size_t s = m + kRegistered.size(), e = s;
    while (e < text.size() && (is_word(text[e]) || text[e] == '.')) ++e;
    // The type argument must be a plain dotted name closed by '>'. A nested generic or a `::`
    // qualifier stops the run early, and the registration is passed over.
    if (e >= text.size() || text[e] != '>') continue;
    std::string_view type = text.substr(s, e - s);
    std::string_view last = type.substr(type.rfind('.') == npos ? 0 : type.rfind('.') + 1);
    // 6 is the length of `Client`; a type named just that has no service name in front.
    if (last.size() <= 6 || !last.ends_with("Client")) continue;
    std::string name(last.substr(0, last.size() - 6));
    auto g = std::find_if(groups.begin(), groups.end(), [&](const ClientSiteGroup& x) { return x.name == name; });
    if (g != groups.end()) g->offsets.push_back(m);
    else groups.push_back({std::move(name), {m}});
  }
  return groups;
}

// Separates the front of a signature from an expression: `Task<Order> Get` holds nothing but type
// characters, while '=', '+' or a quote returns true.
bool has_non_type_char(std::string_view s) {
  for (char c : s)
    if (!is_word(c) && std::string_view(" <>[],.?:*&").find(c) == npos) return true;
  return false;
}

// Accepts an argument that is one whole string literal, with or without a name: `target:
// "orders:50051"` and `target="orders:50051"` both give `orders:50051`.
std::optional<std::string> literal_argument(std::string_view arg) {
  std::string_view t = vesk::text::trim(arg);
  if (!t.empty() && is_word(t[0])) {
    size_t i = 0;
    while (i < t.size() && is_word(t[i])) ++i;
    while (i < t.size() && is_blank(t[i])) ++i;
    // `::` and `==` are no name separators, so a scoped path or a comparison returns nullopt. So
    // does a word directly followed by a quote, which keeps prefixed strings such as `f"{host}"`
    // out.
    if (i < t.size() && t[i] == ':' && !(i + 1 < t.size() && t[i + 1] == ':')) ++i;
    else if (i < t.size() && t[i] == '=' && !(i + 1 < t.size() && t[i + 1] == '=')) ++i;
    else return std::nullopt;
    while (i < t.size() && is_blank(t[i])) ++i;
    t = t.substr(i);
    if (t.empty()) return std::nullopt;
  }
  if (t.size() < 2 || !is_quote(t[0]) || t.back() != t[0]) return std::nullopt;
  std::string_view inner = t.substr(1, t.size() - 2);
  // `"a" + "b"` starts and ends with the same quote, so a further one inside rejects it. `${`
  // marks a value that is filled in at run time.
  if (inner.find(t[0]) != npos || inner.find("${") != npos) return std::nullopt;
  return std::string(inner);
}

std::optional<std::string> normalize_dial_host(std::string_view target) {
  std::string_view t = vesk::text::trim(target);
  bool prefixed = true;
  if (t.starts_with("dns:///")) t.remove_prefix(7);
  else if (t.starts_with("dns://")) {
    size_t slash = t.find('/', 6);
    if (slash == npos) return std::nullopt;
    t = t.substr(slash + 1);
  } else if (t.starts_with("passthrough:///")) t.remove_prefix(15);
  else if (t.starts_with("http://")) t.remove_prefix(7);
  else if (t.starts_with("https://")) t.remove_prefix(8);
  else if (t.starts_with("dns:")) t.remove_prefix(4);
  else prefixed = false;
  if (!prefixed) {
    if (t.find("://") != npos) return std::nullopt;
    for (std::string_view p : {"unix:", "unix-abstract:", "vsock:", "xds:", "ipv4:", "ipv6:"})
      if (t.starts_with(p)) return std::nullopt;
  }
  t = t.substr(0, t.find_first_of("/?#"));
  if (size_t at = t.rfind('@'); at != npos) t = t.substr(at + 1);
  if (t.empty()) return std::nullopt;
  // The rest must look like a host with an optional port. `%s:50051` and `{host}:50051` fail here,
  // so templates aren't reported as hosts.
  for (char c : t)
    if (!is_word(c) && std::string_view("-.:[]~").find(c) == npos)
      return std::nullopt;
  return std::string(t);
}

// Picks the dial call that starts last in the text, which is the nearest one above a site when the
// text ends there. NoHost means that a dial call was seen but gave no readable host; site_host
// takes that as an answer and not as a reason to look further.
DialTarget find_dial_target(std::string_view text) {
  const DialRow* best = nullptr;
  size_t best_at = 0;
  for (const auto& row : DIAL_CALLS) {
    bool bounded = is_word(row.needle[0]);
    for (size_t at = text.find(row.needle); at != npos; at = text.find(row.needle, at + 1)) {
      if (bounded && at > 0 && is_word(text[at - 1])) continue;
      if (!best || at > best_at || (at == best_at && row.needle.size() > best->needle.size())) {
        best = &row;
        best_at = at;
      }
    }
  }
  if (!best) return {};
  size_t open = best_at + best->needle.size() - 1;
  auto close = matching_paren(text, open);
  if (!close) return {DialTarget::Kind::NoHost, {}};
  auto args = split_args(text.substr(open + 1, *close - open - 1));
  for (size_t i = 0; i < args.size(); ++i) {
    auto lit = literal_argument(args[i]);
    // Arguments that are no literal are passed over, so `grpc.DialContext(ctx, "orders:50051")` is
    // read from its second argument.
    if (!lit) continue;
    std::string target = *lit;
    // `.forAddress("orders", 50051)` becomes `orders:50051`. A port held in a variable leaves
    // `orders` alone.
    if (best->join_port && i + 1 < args.size()) {
      auto port = vesk::text::trim(args[i + 1]);
      if (!port.empty() && std::all_of(port.begin(), port.end(),
                                       [](char c) { return c >= '0' && c <= '9'; }))
        target = fmt::format("{}:{}", *lit, port);
    }
    auto host = normalize_dial_host(target);
    // The first literal decides. Later ones aren't tried, as they may be something other than a
    // target.
    if (!host) return {DialTarget::Kind::NoHost, {}};
    return {DialTarget::Kind::Host, *host};
  }
  return {DialTarget::Kind::NoHost, {}};
}

// Appends one node for the group and returns how many of its sites have a known host. Each offset
// adds one ENDPOINT_HIT cell and one anchor, so a client constructed three times carries three of
// both.
size_t emit_client_node(ExtractorOutput& out, std::string_view text, const ClientSiteGroup& g,
                        graph::NodeId file_node, graph::RepoId repo,
                        std::span<const std::string> imports, LineIndex& lines) {
  // The id is built from the repository, the kind and this name, with no file in it, so a client
  // found in several files keeps one id.
  std::string qname = fmt::format("grpc_client:{}", g.name);
  graph::NodeId id = graph::node_id(repo, graph::NodeKind::GRPC_CLIENT, qname);
  graph::Node node{id, repo, graph::Confidence::Medium, {}};
  auto list = with_site_paths(std::vector<std::string>(imports.begin(), imports.end()), text, g.offsets);
  if (auto cell = imports_cell_of(list)) node.cells.push_back(std::move(*cell));
  for (graph::Cell& cell : site_path_cells(text, g.offsets)) node.cells.push_back(std::move(cell));
  size_t hosts = 0;
  for (size_t o : g.offsets) {
    auto host = site_host(text, o);
    // Doubled braces are fmt's escape for a literal brace; the payload reads
    // `{"via":"grpc","host":"orders:50051"}`.
    std::string payload = host ? fmt::format("{{\"via\":\"grpc\",\"host\":\"{}\"}}", json_escape(*host))
                               : std::string("{\"via\":\"grpc\"}");
    node.cells.push_back(graph::json_cell(graph::CellType::ENDPOINT_HIT, std::move(payload)));
    if (host) ++hosts;
  }
  out.nodes.push_back(std::move(node));
  graph::define(out.nav, id, g.name, qname, graph::NodeKind::GRPC_CLIENT, file_node);
  for (size_t o : g.offsets) out.anchors.push_back({id, line_of_offset(lines, o)});
  return hosts;
}

// `lines` receives log lines and may be null; the output doesn't depend on it.
ExtractorOutput extract_clients(std::string_view text, std::string_view path,
                                graph::NodeId file_node, graph::RepoId repo,
                                std::vector<std::string>* lines, code_guard::FileGuard* shared_guard) {
  ExtractorOutput out;
  // Generated stubs declare clients of every service of their proto; they construct none.
  if (is_generated_source(text)) return out;
  queues::CodeGuard guard = queues::code_guard_for(shared_guard, text, path);
  auto groups = stub_suffix_sites(text, guard);
  // Read after the scan, because the scan is what consults the guard, and before the empty return,
  // so that a file whose sites were all refused still logs its count.
  if (lines && guard.dropped > 0)
    lines->push_back(fmt::format("[code-guard] grpc_client lang={} dropped={} path={}",
                                 guard.language().empty() ? "none" : guard.language(), guard.dropped,
                                 path));
  if (groups.empty()) return out;
  auto imports = file_imports(text);
  size_t sites = 0, hosts = 0;
  for (const auto& g : groups) {
    hosts += emit_client_node(out, text, g, file_node, repo, imports, guard.lines());
    sites += g.offsets.size();
  }
  // The fraction is sites with a host over all sites: 2 of 3 prints `sites=2/3`.
  if (lines && hosts > 0)
    lines->push_back(fmt::format("[grpc-client] dial hosts pass=suffix sites={}/{}", hosts, sites));
  return out;
}

}  // namespace vesk::parsers::code::extractors::grpc
