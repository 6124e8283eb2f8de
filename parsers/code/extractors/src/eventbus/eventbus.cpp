// Event bus sites: typed publications and handler declarations first (type sites), then the
// first accepted occurrence of each emit or handle needle whose gate says the call goes to a
// bus, named by a literal, a constant path or an EventBridge DetailType.
#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/eventbus.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::eventbus {
namespace {


// Chooses the check a match must pass in scan_side: None takes it as it stands, Receiver judges
// what is before the dot, and Declaration also rules out text that defines a function of that
// name.
enum class Gate : uint8_t { None, Declaration, Receiver };
struct EventNeedle {
  std::string_view text;
  // A bridge needle has its name read by bridge_name instead of from the first argument. A
  // broker_owned one is dropped after acceptance when the file mentions a message broker library.
  bool bridge, broker_owned;
  Gate gate;
};
// Texts are matched with case. Those of the bridge rows stop before the parenthesis, because
// bridge_name expects to find it; the others include it, so reading starts at the first argument.
constexpr EventNeedle EMIT_NEEDLES[] = {
    {".emit(", false, false, Gate::Receiver},
    {".dispatch(", false, false, Gate::Receiver},
    {"Subject.next(", false, false, Gate::None},
    {"EventBridge.putEvents", true, false, Gate::None},
    {"eventBridge.putEvents", true, false, Gate::None},
    {"publish(", false, true, Gate::Declaration},
    {".trigger(", false, false, Gate::Receiver},
    {"dispatchEvent(", false, false, Gate::Receiver},
    {".Publish(", false, true, Gate::Declaration},
};
constexpr EventNeedle HANDLE_NEEDLES[] = {
    {".on(", false, true, Gate::Receiver},
    {".addEventListener(", false, false, Gate::Receiver},
    {".subscribe(", false, true, Gate::Declaration},
    {"@EventPattern(", false, false, Gate::None},
    {"@OnEvent(", false, false, Gate::None},
    {"def handle_event(", false, false, Gate::None},
    {".addListener(", false, false, Gate::Receiver},
    {".Subscribe(", false, true, Gate::Declaration},
    {".SubscribeAsync(", false, true, Gate::Declaration},
    {".SubscribeOnce(", false, true, Gate::Declaration},
    {".SubscribeOnceAsync(", false, true, Gate::Declaration},
};
static_assert(std::size(EMIT_NEEDLES) == 9 && std::size(HANDLE_NEEDLES) == 11);

// The read mode says how the type is taken from the text after the needle: Run takes the longest
// stretch of name characters, UpTo stops at a comma or the closing character, and Annotation looks
// at the argument or the annotated method. The closing field is used by UpTo alone.
struct TypeNeedle {
  std::string_view text;
  enum class Read : uint8_t { Run, UpTo, Annotation } read;
  char closing;
};
constexpr TypeNeedle EMIT_TYPES[] = {
    {"publishEvent(new ", TypeNeedle::Read::Run, 0}, {".publish(new ", TypeNeedle::Read::Run, 0},
    {".Publish(new ", TypeNeedle::Read::Run, 0},     {".Send(new ", TypeNeedle::Read::Run, 0},
    {".send(new ", TypeNeedle::Read::Run, 0},
};
constexpr TypeNeedle HANDLE_TYPES[] = {
    {"INotificationHandler<", TypeNeedle::Read::UpTo, '>'},
    {"IRequestHandler<", TypeNeedle::Read::UpTo, '>'},
    {"@EventsHandler(", TypeNeedle::Read::UpTo, ')'},
    {"@EventListener", TypeNeedle::Read::Annotation, 0},
    {"@TransactionalEventListener", TypeNeedle::Read::Annotation, 0},
};

// Classes and factory functions whose result, when assigned, makes a variable a bus in
// declared_bus_variables.
constexpr std::string_view BUS_CLASSES[] = {"EventEmitter", "EventEmitter2", "EventTarget", "Emitter",
                                            "mitt", "createNanoEvents", "AsyncIOEventEmitter"};
// A capitalised receiver from this list is a class reference, not an instance, and receiver_gate
// refuses it even though names such as EventEmitter end like a bus.
constexpr std::string_view STATIC_CLASSES[] = {"EventEmitter", "EventEmitter2", "EventTarget",
                                               "Emitter", "AsyncIOEventEmitter"};
constexpr std::string_view EVENT_MODULES[] = {"events", "node:events", "eventemitter2", "eventemitter3",
                                              "mitt", "nanoevents", "tiny-emitter", "@nestjs/event-emitter"};
// Entries must be lower case, because they are searched in the lowered text.
constexpr std::string_view PUBSUB_MARKERS[] = {"graphql-subscriptions", "pubsub-js", "@nestjs/cqrs",
                                               "wisper", "asaskevich/eventbus"};
// Words that may stand before a call. Without them "return publish(x);" would look like a
// declaration whose return type is "return".
constexpr std::string_view STATEMENT_WORDS[] = {
    "return", "await", "yield", "new",  "throw", "else",  "do",    "then",   "case",   "in",
    "not",    "and",   "or",    "if",   "elif",  "while", "for",   "print",  "echo",   "puts",
    "typeof", "unless", "until", "when", "go",   "defer", "delete", "raise", "assert"};
static_assert(std::size(STATEMENT_WORDS) == 29);
constexpr std::string_view DECL_WORDS[] = {"fn", "def", "fun", "defp", "func", "function"};
// When nothing but these words stands before the name, a following colon or brace marks a method
// definition, as in "async publish(e): void {".
constexpr std::string_view MODIFIER_WORDS[] = {"*",        "async",    "static",   "public", "export",
                                               "private",  "default",  "override", "readonly",
                                               "abstract", "protected", "get",     "set"};
constexpr std::string_view kMicroservices = "@nestjs/microservices";

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// Bytes from 0x80 up count as letters, so each byte of a non-ASCII character passes without
// decoding.
bool is_alnum_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// The comparison itself respects case; is_bus_like_name passes text it has already lowered.
bool ends_with_ci(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Lazily computed facts of one file, shared by every needle of a scan.
struct Facts {
  // A view, so the scanned text must outlive this object and must not change once a fact has been
  // cached.
  std::string_view text;
  std::optional<std::string> lower;
  // An empty optional means not computed yet, which is different from a computed false; each fact
  // therefore costs one search per file at most.
  std::optional<bool> broker, pubsub_marker, subclass, microservices, event_module;
  std::optional<std::vector<std::pair<std::string, bool>>> bus_vars;

  const std::string& lowered() {
    if (!lower) {
      lower = std::string(text);
      for (auto& c : *lower) c = vesk::text::ascii_lower(c);
    }
    return *lower;
  }
  bool has_broker_word() {
    if (!broker) {
      const auto& l = lowered();
      broker = false;
      for (const auto& w : queues::broker_library_words())
        if (l.find(w) != npos) {
          broker = true;
          break;
        }
    }
    return *broker;
  }
  bool has_pubsub_marker() {
    if (!pubsub_marker) {
      const auto& l = lowered();
      pubsub_marker = std::any_of(std::begin(PUBSUB_MARKERS), std::end(PUBSUB_MARKERS),
                                  [&](std::string_view m) { return l.find(m) != npos; });
    }
    return *pubsub_marker;
  }
  // The quotes are part of the search, so the package name in a comment or a longer path does not
  // count.
  bool quotes_microservices() {
    if (!microservices)
      microservices = text.find("'@nestjs/microservices'") != npos ||
                      text.find("\"@nestjs/microservices\"") != npos;
    return *microservices;
  }
  bool event_module_imported() {
    if (!event_module) event_module = imports_event_module(text);
    return *event_module;
  }
  bool emitter_subclass();
  const std::vector<std::pair<std::string, bool>>& declared_bus_variables();
};

// Answers for the file as a whole: one fitting class makes every "this" or "self" receiver
// acceptable, whichever class encloses the call. First come the "extends" clauses, then Python
// class headers.
bool Facts::emitter_subclass() {
  if (subclass) return *subclass;
  bool base = false;
  for (size_t at = text.find("extends"); at != npos; at = text.find("extends", at + 1)) {
    // Requires a whole word, so an identifier that merely ends in "extends" is passed over.
    if (at > 0 && is_name(text[at - 1])) continue;
    if (at + 7 >= text.size() || !is_blank(text[at + 7])) continue;
    std::string_view rest = vesk::text::trim_start(text.substr(at + 7));
    size_t n = 0;
    while (n < rest.size() && (is_name(rest[n]) || rest[n] == '.')) ++n;
    std::string_view name = rest.substr(0, n);
    if (size_t d = name.rfind('.'); d != npos) name = name.substr(d + 1);
    // EventTarget is a platform class and needs no import. The other base names are common enough
    // that they count only together with an imported event module.
    if (name == "EventTarget") return *(subclass = true);
    if (name == "Emitter" || name == "EventEmitter" || name == "EventEmitter2") base = true;
  }
  size_t ls = 0;
  while (ls < text.size()) {
    size_t nl = text.find('\n', ls);
    std::string_view line = text.substr(ls, nl == npos ? npos : nl - ls);
    ls = nl == npos ? text.size() : nl + 1;
    std::string_view t = vesk::text::trim_start(line);
    // Python form: for "class Foo(Base, pyee.EventEmitter):" the bases are split at commas and
    // reduced to their last segment, which gives "EventEmitter".
    if (!t.starts_with("class ")) continue;
    size_t lp = t.find('(');
    size_t rp = lp == npos ? npos : t.find(')', lp);
    if (rp == npos) continue;
    std::string_view bases = t.substr(lp + 1, rp - lp - 1);
    size_t s = 0;
    for (size_t i = 0; i <= bases.size(); ++i) {
      if (i < bases.size() && bases[i] != ',') continue;
      std::string_view part = vesk::text::trim(bases.substr(s, i - s));
      s = i + 1;
      if (size_t d = part.rfind('.'); d != npos) part = part.substr(d + 1);
      if (part == "EventEmitter" || part == "AsyncIOEventEmitter")
        return *(subclass = event_module_imported());
    }
  }
  return *(subclass = base && event_module_imported());
}

// Collects variables assigned from a bus class or factory by walking backwards from each mention.
// In "bus!: Emitter<A> = new Emitter<A>()" it passes "new" and the equals sign, skips the type
// back to the colon, drops the "!" and stores "bus". The flag in each pair marks a constructed
// EventTarget.
const std::vector<std::pair<std::string, bool>>& Facts::declared_bus_variables() {
  if (bus_vars) return *bus_vars;
  // Filled with an empty list first, so a file without such variables is not searched again.
  bus_vars.emplace();
  for (auto cls : BUS_CLASSES) {
    for (size_t at = text.find(cls); at != npos; at = text.find(cls, at + 1)) {
      if (at > 0 && is_name(text[at - 1])) continue;
      size_t after = at + cls.size();
      // Demanding '<' or '(' directly after the name separates a construction from an import or a
      // type mention, and keeps "EventEmitter" from matching inside "EventEmitter2(".
      if (after >= text.size() || (text[after] != '<' && text[after] != '(')) continue;
      size_t b = at;
      while (b > 0 && (is_name(text[b - 1]) || text[b - 1] == '.')) --b;
      while (b > 0 && is_blank(text[b - 1])) --b;
      bool built = false;
      if (b >= 3 && text.substr(b - 3, 3) == "new" && (b == 3 || !is_name(text[b - 4]))) {
        built = true;
        b -= 3;
        while (b > 0 && is_blank(text[b - 1])) --b;
      }
      if (b == 0 || text[b - 1] != '=') continue;
      // Rules out comparisons and compound assignments such as "==" and "+=", where the last
      // character is also an equals sign.
      if (b >= 2 && std::string_view("!%&*+-/<=>?^|").find(text[b - 2]) != npos) continue;
      size_t eq = b - 1, end = eq;
      int angle = 0;
      // Looks for the colon of a type annotation to the left of the equals sign. Angle brackets
      // are balanced so that a colon or comma inside type arguments is ignored; with no colon
      // found, end stays at the equals sign and the name is what stands right before it.
      for (size_t k = eq; k > 0; --k) {
        char c = text[k - 1];
        if (c == '>') {
          ++angle;
          continue;
        }
        if (c == '<') {
          if (angle == 0) break;
          --angle;
          continue;
        }
        if (angle > 0) continue;
        if (c == ':') {
          end = k - 1;
          break;
        }
        if (std::string_view("\n\"'`(),;={}").find(c) != npos) break;
      }
      size_t e = end;
      while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '!' || text[e - 1] == '?'))
        --e;
      size_t s = e;
      while (s > 0 && is_name(text[s - 1])) --s;
      if (s == e) continue;
      std::pair<std::string, bool> entry{std::string(text.substr(s, e - s)), cls == "EventTarget" && built};
      // The whole pair is compared, so one name may be listed twice, once as a target and once as
      // another bus; receiver_gate allows for that.
      if (std::find(bus_vars->begin(), bus_vars->end(), entry) == bus_vars->end())
        bus_vars->push_back(std::move(entry));
    }
  }
  return *bus_vars;
}

// The via text names the rule that accepted a call and the counter says why one was refused; both
// serve the debug lines of scan_side.
struct Verdict {
  bool accepted = false;
  std::string_view via = "-";
  enum class Counter : uint8_t { None, Decl, NoBus, TypeSite } counter = Counter::None;
};

Verdict reject(Verdict::Counter c) { return {false, "-", c}; }

// Walks back from `at` over blanks, '!' and '?', and over a call's parentheses; the receiver
// name and whether it is a call result, or none for an unmatched ')'.
std::optional<std::pair<std::string_view, bool>> receiver_before(std::string_view t, size_t at) {
  // For "getBus().emit(" with at on the last dot, the walk goes from ')' back to its '(' and
  // returns "getBus" with the call flag set. The name may be empty, which receiver_gate refuses.
  size_t i = at;
  while (i > 0 && (is_blank(t[i - 1]) || t[i - 1] == '!' || t[i - 1] == '?')) --i;
  bool call = false;
  if (i > 0 && t[i - 1] == ')') {
    call = true;
    int depth = 0;
    size_t k = i;
    bool found = false;
    while (k > 0) {
      char c = t[--k];
      if (c == ')') ++depth;
      else if (c == '(' && --depth == 0) {
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
    i = k;
  }
  size_t s = i;
  while (s > 0 && is_name(t[s - 1])) --s;
  return std::pair{t.substr(s, i - s), call};
}

// Accepts a call by the first rule that fits: a bus-like receiver name, "this" or "self" in a file
// with an emitter subclass, a variable known to hold a bus, or an emit in a file that quotes the
// microservices package.
Verdict receiver_gate(const EventNeedle& n, size_t m, Facts& f) {
  std::string_view t = f.text;
  size_t dot = m;
  // A needle without its own dot, such as "dispatchEvent(", must have one just before it, so a
  // bare function call is refused.
  if (n.text[0] != '.') {
    if (m == 0 || t[m - 1] != '.') return reject(Verdict::Counter::NoBus);
    dot = m - 1;
  }
  auto recv = receiver_before(t, dot);
  if (!recv || recv->first.empty()) return reject(Verdict::Counter::NoBus);
  auto [name, call] = *recv;
  bool static_ref = !name.empty() && name[0] >= 'A' && name[0] <= 'Z' && listed(STATIC_CLASSES, name);
  if (!static_ref) {
    if (is_bus_like_name(name, call)) return {true, "receiver"};
    if (!call) {
      if (name == "this" || name == "self") {
        if (f.emitter_subclass()) return {true, "subclass"};
      } else {
        const auto& vars = f.declared_bus_variables();
        // Both flags can be set for one name. A constructed EventTarget is enough by itself, while
        // the other classes also need an event module import.
        bool target = false, other = false;
        for (const auto& [v, is_target] : vars)
          if (v == name) (is_target ? target : other) = true;
        if (target || (other && f.event_module_imported())) return {true, "bound"};
      }
    }
    // Outside the call test, so a receiver that is a call result can qualify too; class references
    // were excluded earlier.
    if (n.text == ".emit(" && f.quotes_microservices()) return {true, "microservices"};
  }
  return reject(Verdict::Counter::NoBus);
}

// Separates a call from a definition of the same name. With a receiver, a bus-like name accepts
// it; without one, the text around it is tested for the shape of a declaration. What is left needs
// a pub/sub library mentioned in the file.
Verdict declaration_gate(const EventNeedle& n, size_t m, size_t e, Facts& f) {
  std::string_view t = f.text;
  std::string_view after = vesk::text::trim_start(t.substr(e));
  // A constructed argument is the business of type_sites, which records the type; taking it here
  // as well would count one publication twice.
  if (after.starts_with("new ")) return reject(Verdict::Counter::TypeSite);
  std::optional<size_t> recv_end;
  size_t s = m;
  if (n.text[0] == '.') {
    recv_end = m;
  } else {
    while (s > 0 && is_name(t[s - 1])) --s;
    if (s > 0 && t[s - 1] == '.') recv_end = s - 1;
    else if (s > 1 && t[s - 1] == ':' && t[s - 2] == ':') recv_end = s - 2;
  }
  if (recv_end) {
    auto recv = receiver_before(t, *recv_end);
    if (recv && is_bus_like_name(recv->first, recv->second)) return {true, "receiver"};
  } else {
    // With s at 0 there is no earlier byte to search from, hence the separate case; both it and a
    // missing line break give line start 0.
    size_t ls = s == 0 ? npos : t.rfind('\n', s - 1);
    ls = ls == npos ? 0 : ls + 1;
    std::string_view p = vesk::text::trim(t.substr(ls, s - ls));
    std::vector<std::string_view> words;
    for (size_t i = 0; i < p.size();) {
      while (i < p.size() && is_blank(p[i])) ++i;
      size_t j = i;
      while (j < p.size() && !is_blank(p[j])) ++j;
      if (j > i) words.push_back(p.substr(i, j - i));
      i = j;
    }
    std::string_view w = words.empty() ? std::string_view{} : words[0];
    if (listed(DECL_WORDS, w)) return reject(Verdict::Counter::Decl);
    // Covers a Go method whose receiver follows "func" without a blank. There the first word is
    // "func(b" or the like and the list test above does not match.
    if (p.size() > 4 && (p.starts_with("func ") || p.starts_with("func(")) && p.ends_with(")"))
      return reject(Verdict::Counter::Decl);
    int depth = e < t.size() && t[e] == '(' ? 2 : 1;
    size_t close = npos;
    for (size_t i = e; i < t.size(); ++i) {
      if (t[i] == '(') ++depth;
      else if (t[i] == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close != npos) {
      std::string_view r = vesk::text::trim_start(t.substr(close + 1));
      size_t k = 0;
      // Passes over what may stand between the parameters and the body, such as "throws
      // IOException", to reach the brace, semicolon or arrow that decides.
      while (k < r.size() && (is_word(r[k]) || is_blank(r[k]) || r[k] == '$' || r[k] == ',' || r[k] == '.'))
        ++k;
      std::string_view r2 = r.substr(k);
      auto first_ok = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
      // The extra characters are ones a return type may end with, as in "Task<int>", "byte[]" or
      // "char*".
      auto last_ok = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_$&*>?]").find(c) != npos;
      };
      // Catches typed definitions: in "void publish(Event e) {" the first word is "void" and a
      // brace follows. A bare "publish('x');" has no first word and passes.
      if (!w.empty() && first_ok(w.front()) && last_ok(w.back()) && !listed(STATEMENT_WORDS, w) &&
          (r2.starts_with("{") || r2.starts_with(";") || r2.starts_with("=>")))
        return reject(Verdict::Counter::Decl);
      // True for an empty list as well, so a method written as plain "publish(e) {" is recognised.
      bool all_mod = std::all_of(words.begin(), words.end(),
                                 [](std::string_view x) { return listed(MODIFIER_WORDS, x); });
      if (all_mod && (r.starts_with(":") || r.starts_with("{"))) return reject(Verdict::Counter::Decl);
    }
  }
  if (f.has_pubsub_marker()) return {true, "import"};
  return reject(Verdict::Counter::NoBus);
}

// Absent means there is no literal to read and scan_side may try a constant path; Bad means a
// literal is there but unusable, and no other reading is tried.
enum class NameKind : uint8_t { Absent, Bad, Name };
struct NameRead {
  NameKind kind = NameKind::Absent;
  std::string name;
  bool constant = false;
};

// Reads a single or double quoted literal that must close on its own line. Backslashes get no
// special treatment, and a template string counts as Absent because it does not start with either
// quote.
NameRead quoted_event_name(std::string_view t, size_t e) {
  std::string_view rest = vesk::text::trim_start(t.substr(std::min(e, t.size())));
  if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return {};
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '\n' || rest[i] == '\r') return {NameKind::Bad, {}, false};
    if (rest[i] == rest[0]) {
      std::string_view name = rest.substr(1, i - 1);
      if (!is_valid_event_name(name)) return {NameKind::Bad, {}, false};
      return {NameKind::Name, std::string(name), false};
    }
  }
  return {NameKind::Bad, {}, false};
}

// Reads an argument such as Events.USER_CREATED or Topic::Created, of at most four segments, and
// returns the path as written, separators included. Any other form gives Absent.
NameRead constant_path(std::string_view t, size_t e) {
  size_t i = e;
  while (i < t.size() && is_blank(t[i])) ++i;
  size_t start = i;
  std::vector<std::string_view> segs;
  while (true) {
    if (i >= t.size() || !is_name(t[i]) || (t[i] >= '0' && t[i] <= '9')) return {};
    size_t j = i;
    while (j < t.size() && is_name(t[j])) ++j;
    segs.push_back(t.substr(i, j - i));
    if (segs.size() > 4) return {};
    i = j;
    if (i < t.size() && t[i] == '.') ++i;
    else if (i + 1 < t.size() && t[i] == ':' && t[i + 1] == ':') i += 2;
    else break;
  }
  std::string_view path = t.substr(start, i - start);
  size_t k = i;
  while (k < t.size() && is_blank(t[k])) ++k;
  // The path must be the entire argument. A call like Events.make() or a sum of two constants
  // stops at some other character and is refused.
  if (k >= t.size() || (t[k] != ')' && t[k] != ',')) return {};
  bool shape;
  // A qualified path needs a capital first letter. A single name must be all capitals, digits and
  // underscores with at least one capital, so USER_CREATED passes while userCreated, probably a
  // variable, does not.
  if (segs.size() >= 2) {
    shape = segs[0][0] >= 'A' && segs[0][0] <= 'Z';
  } else {
    bool cap = false, ok = true;
    for (char c : segs[0]) {
      if (c >= 'A' && c <= 'Z') cap = true;
      else if (!((c >= '0' && c <= '9') || c == '_')) ok = false;
    }
    shape = ok && cap;
  }
  // Refuses an argument that is a bus itself, such as EVENT_BUS. Passing true switches off the
  // plural endings, so a constant like USER_EVENTS is still accepted.
  if (!shape || is_bus_like_name(segs.back(), true)) return {};
  return {NameKind::Name, std::string(path), true};
}

// Searches the argument list of the call for the first DetailType key, bare or quoted, and reads
// its literal. For ({Entries: [{DetailType: 'OrderPlaced'}]}) the key is met at depth 4 and the
// result is OrderPlaced.
NameRead bridge_name(std::string_view t, size_t e) {
  size_t i = e;
  while (i < t.size() && is_blank(t[i])) ++i;
  if (i >= t.size() || t[i] != '(') return {};
  int depth = 0;
  constexpr std::string_view key = "DetailType";
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (is_quote(c)) {
      if (c != '`' && t.substr(i + 1, key.size()) == key && i + 1 + key.size() < t.size() &&
          t[i + 1 + key.size()] == c) {
        size_t k = i + 2 + key.size();
        while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
        // A single '=' covers keyword arguments; "==" and "=>" are excluded because they do not
        // assign a value to the key.
        if (k < t.size() && (t[k] == ':' || (t[k] == '=' && !(k + 1 < t.size() && (t[k + 1] == '=' || t[k + 1] == '>')))))
          return quoted_event_name(t, k + 1);
      }
      // Jumps over the rest of the string, so brackets inside it do not disturb the depth.
      for (++i; i < t.size() && t[i] != c; ++i)
        if (t[i] == '\\') ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      // At depth 1 this closes the call itself; going on would pick up a DetailType that belongs
      // to later code.
      if (depth < 2) return {};
      --depth;
    } else if (t.substr(i, key.size()) == key && (i == 0 || !is_name(t[i - 1])) &&
               (i + key.size() >= t.size() || !is_name(t[i + key.size()]))) {
      size_t k = i + key.size();
      while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
      if (k < t.size() && (t[k] == ':' || (t[k] == '=' && !(k + 1 < t.size() && (t[k + 1] == '=' || t[k + 1] == '>')))))
        return quoted_event_name(t, k + 1);
    }
  }
  return {};
}

// Gathers the result of one side of one file. The set works on names, and prefix and kind are
// fixed per scan, so a name gives one node.
struct Builder {
  EventScan scan;
  std::unordered_set<std::string> seen;
  graph::NodeId file;
  graph::RepoId repo;
  graph::NodeKind kind;
  std::string_view prefix;

  // Returns the id for a repeated name too, with false beside it. The first confidence stays: a
  // name found as a type site keeps Medium even if a needle finds it again as Weak.
  std::pair<graph::NodeId, bool> define(const std::string& name, graph::Confidence conf) {
    std::string qname = fmt::format("{}{}", prefix, name);
    graph::NodeId id = graph::node_id(repo, kind, qname);
    if (!seen.insert(name).second) return {id, false};
    scan.nodes.push_back({id, repo, conf, {}});
    graph::define(scan.nav, id, name, qname, kind, file);
    return {id, true};
  }
};

// An empty result means that scan_side attaches no ORIGIN cell. For ".emit(" the file decides, not
// the receiver, so every emit name of a file quoting the microservices package gets that
// transport.
std::string_view transport_of(std::string_view needle, Facts& f) {
  if (needle == "@EventPattern(") return "nestjs-microservices";
  if (needle == "EventBridge.putEvents" || needle == "eventBridge.putEvents") return "aws-eventbridge";
  if (needle == ".emit(" && f.quotes_microservices()) return "nestjs-microservices";
  return {};
}

// `debug`: the lines of skipped AWS SDK commands go there.
std::vector<TypeSite> type_sites(std::string_view t, std::span<const TypeNeedle> needles, bool emit,
                                 std::vector<std::string>* debug = nullptr,
                                 const NeedlePresence* presence = nullptr) {
  std::vector<TypeSite> out;
  // Needles the presence pass did not see have no sites (the pass holds every type needle).
  auto seen = [&](const TypeNeedle& n) { return !presence || presence->has(n.text); };
  if (std::none_of(needles.begin(), needles.end(), seen)) return out;
  // A mention of the AWS SDK package anywhere in the file makes ".send(new X" ambiguous, so those
  // sites are skipped for the whole file while the other needles still count.
  bool aws = emit && t.find("@aws-sdk/") != npos;
  for (const auto& n : needles)
    for (size_t at = seen(n) ? t.find(n.text) : npos; at != npos; at = t.find(n.text, at + n.text.size())) {
      std::string_view rest = t.substr(at + n.text.size());
      std::optional<std::string> name;
      if (n.read == TypeNeedle::Read::Annotation) name = annotated_parameter_type(rest);
      else name = read_type_name(rest, n.read == TypeNeedle::Read::UpTo ? std::optional(n.closing) : std::nullopt);
      if (!name) continue;
      if (aws && n.text == ".send(new ") {  // an AWS SDK command, not an event
        if (debug) debug->push_back(fmt::format("[eventbus] aws-sdk command skipped type={}", *name));
        continue;
      }
      out.push_back({std::move(*name), at});
    }
  return out;
}

}  // namespace

// Judges by the end of the name after leading '$', '@' and '_' are dropped and case is lowered:
// "$eventBus" and "_mediator" pass. The plural endings do not count for call results, since
// getEvents() more likely returns a list than a bus.
bool is_bus_like_name(std::string_view name, bool call_result) {
  while (!name.empty() && (name[0] == '$' || name[0] == '@' || name[0] == '_')) name.remove_prefix(1);
  if (name.empty()) return false;
  std::string l(name);
  for (auto& c : l) c = vesk::text::ascii_lower(c);
  if (l.ends_with("bus") || l.ends_with("pubsub") || l.ends_with("emitter")) return true;
  if (!call_result && l.size() >= 6 && l.ends_with("events")) return true;
  if (l.ends_with("mediator") || l.ends_with("publisher")) return true;
  if (!call_result && l.size() >= 13 && l.ends_with("notifications")) return true;
  return ends_with_ci(l, "dispatcher");
}

// A module name in quotes proves nothing alone, so each hit must follow require(, import(, "from"
// or "import". Thus from 'events' counts and x = 'events' does not. Python's pyee is looked for
// separately at line starts.
bool imports_event_module(std::string_view text) {
  auto context = [&](size_t q) {
    size_t i = q;
    while (i > 0 && is_blank(text[i - 1])) --i;
    std::string_view before = text.substr(0, i);
    if (before.ends_with("require(") || before.ends_with("import(")) return true;
    // The character before the word is checked, so an identifier ending in "from" is not taken for
    // the keyword.
    for (std::string_view w : {"from", "import"})
      if (before.ends_with(w) && (before.size() == w.size() || !is_name(before[before.size() - w.size() - 1])))
        return true;
    return false;
  };
  for (auto mod : EVENT_MODULES)
    for (char q : {'\'', '"'}) {
      std::string needle = std::string(1, q) + std::string(mod) + q;
      for (size_t at = text.find(needle); at != npos; at = text.find(needle, at + 1))
        if (context(at)) return true;
    }
  size_t ls = 0;
  while (ls < text.size()) {
    size_t nl = text.find('\n', ls);
    std::string_view line = text.substr(ls, nl == npos ? npos : nl - ls);
    ls = nl == npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = vesk::text::trim_start(line);
    for (std::string_view p : {"from pyee", "import pyee"})
      if (t.starts_with(p) && (t.size() == p.size() || !is_name(t[p.size()]))) return true;
  }
  return false;
}

// Accepts 1 to 128 bytes with at least one letter or digit. "user:created" and "Order placed"
// pass; "__", a leading or trailing space and two spaces in a row fail.
bool is_valid_event_name(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  auto first = static_cast<unsigned char>(s[0]);
  // The first character is held to a shorter list than the rest, so ".created" and "*" are refused
  // although both characters may occur later in a name.
  if (!is_alnum_char(first) && std::string_view("#$@_").find(s[0]) == npos) return false;
  bool alnum = false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (is_alnum_char(c)) {
      alnum = true;
      continue;
    }
    if (c == ' ') {
      if (i == 0 || i + 1 >= s.size() || s[i - 1] == ' ' || s[i + 1] == ' ') return false;
      continue;
    }
    if (i > 0 && std::string_view("#$*+-./:@_").find(static_cast<char>(c)) != npos) continue;
    if (i == 0) continue;
    return false;
  }
  return alnum;
}

// Reduces a type reference to its bare name, which must start with an ASCII capital:
// "com.app.OrderPlaced.class" gives "OrderPlaced". With a closing character given, text that has
// neither it nor a comma yields nothing.
std::optional<std::string> read_type_name(std::string_view t, std::optional<char> closing) {
  std::string_view s;
  if (closing) {
    size_t end = t.find_first_of(std::string(",") + *closing);
    if (end == npos) return std::nullopt;
    s = t.substr(0, end);
  } else {
    size_t n = 0;
    while (n < t.size() && (is_alnum_char(static_cast<unsigned char>(t[n])) || t[n] == '.' || t[n] == ':' || t[n] == '_'))
      ++n;
    s = t.substr(0, n);
  }
  s = vesk::text::trim(s);
  // Must come before the cut at the last dot, which would otherwise leave "class" as the name.
  if (s.ends_with(".class")) s.remove_suffix(6);
  if (size_t c = s.rfind("::"); c != npos) s = s.substr(c + 2);
  if (size_t d = s.rfind('.'); d != npos) s = s.substr(d + 1);
  // UpTo stops at the first closing character, so a generic argument arrives as "Order<X"; this
  // leaves "Order".
  s = s.substr(0, s.find('<'));
  if (s.empty() || s.size() > 128 || !(s[0] >= 'A' && s[0] <= 'Z')) return std::nullopt;
  for (char c : s)
    if (!is_alnum_char(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  return std::string(s);
}

// Expects the text right after the annotation. It tries the annotation's argument first, then the
// first parameter of the method below, so "@EventListener" above "void on(OrderPlaced e)" gives
// "OrderPlaced".
std::optional<std::string> annotated_parameter_type(std::string_view t) {
  if (!t.empty() && t[0] == '(') {
    if (auto n = read_type_name(t.substr(1), ')')) return n;
  }
  if (!t.empty() && t[0] == '(') {
    size_t rp = t.find(')');
    if (rp != npos) t = t.substr(rp + 1);
  }
  std::string joined;
  size_t ls = 0;
  // Four lines, counting the rest of the annotation's own, bound the search so that it does not
  // wander to a distant method.
  for (int n = 0; n < 4 && ls <= t.size(); ++n) {
    size_t nl = t.find('\n', ls);
    std::string_view line = t.substr(ls, nl == npos ? npos : nl - ls);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (n) joined += '\n';
    joined += line;
    if (nl == npos) break;
    ls = nl + 1;
  }
  size_t lp = joined.find('(');
  if (lp == std::string::npos) return std::nullopt;
  std::string_view arg = std::string_view(joined).substr(lp + 1);
  arg = arg.substr(0, arg.find_first_of(",)"));
  arg = vesk::text::trim_start(arg);
  size_t w = 0;
  while (w < arg.size() && !is_blank(arg[w])) ++w;
  return read_type_name(arg.substr(0, w), std::nullopt);
}

std::vector<TypeSite> emit_type_sites(std::string_view text) { return type_sites(text, EMIT_TYPES, true); }
std::vector<TypeSite> handle_type_sites(std::string_view text) {
  return type_sites(text, HANDLE_TYPES, false);
}

// Runs one side over a file: type sites first, then one pass per needle that stops at its first
// accepted and named match. The order matters, because define() keeps the confidence of whoever
// names an event first.
EventScan scan_side(Side side, std::string_view text, std::string_view path, graph::NodeId file,
                    graph::RepoId repo, const queues::ConstantLookup* lookup,
                    EventFoldCounters& counters, code_guard::FileGuard* shared_guard,
                    const NeedlePresence* presence) {
  bool emit = side == Side::Emit;
  Builder b;
  b.file = file;
  b.repo = repo;
  b.kind = emit ? graph::NodeKind::EVENT_EMITTER : graph::NodeKind::EVENT_HANDLER;
  b.prefix = emit ? "event_emit:" : "event_handle:";
  Facts f;
  f.text = text;
  queues::CodeGuard guard = queues::code_guard_for(shared_guard, text, path);
  const bool debug = debug_switches::is_on(debug_switches::Switch::EVENT);
  const bool queue_debug = debug_switches::is_on(debug_switches::Switch::QUEUE);
  std::string_view side_word = emit ? "emitter" : "handler";
  std::vector<std::string>* debug_lines = debug ? &b.scan.lines : nullptr;
  for (const auto& site : emit ? type_sites(text, EMIT_TYPES, true, debug_lines, presence)
                               : type_sites(text, HANDLE_TYPES, false, debug_lines, presence)) {
    if (!guard.admits(site.offset)) continue;
    auto [id, fresh] = b.define(site.type, graph::Confidence::Medium);
    (void)fresh;
    // Pushed for repeated types as well, so each site gets a marker although the node exists once.
    // The needle pass below adds one for a fresh name only.
    b.scan.markers.push_back({id, guard.line(site.offset)});
  }
  std::span<const EventNeedle> needles = emit ? std::span<const EventNeedle>(EMIT_NEEDLES)
                                              : std::span<const EventNeedle>(HANDLE_NEEDLES);
  for (const auto& n : needles) {
    std::optional<NameRead> accepted;
    size_t accepted_at = 0;
    std::string_view via = "-";
    uint64_t decl = 0, no_bus = 0, type_site = 0, bad = 0, unnamed = 0;
    // A needle missing from the presence set skips its search; without a set the text is searched
    // directly.
    size_t first = presence && !presence->has(n.text) ? npos : text.find(n.text);
    for (size_t m = first; m != npos; m = text.find(n.text, m + n.text.size())) {
      size_t e = m + n.text.size();
      if (!guard.admits(m)) continue;
      // These receivers belong to message broker clients, so the match is passed over without
      // being counted as a rejection.
      if (n.text == "publish(") {
        std::string_view upto = text.substr(0, e);
        if (upto.ends_with("nc.publish(") || upto.ends_with("channel.publish(") ||
            upto.ends_with("basic_publish("))
          continue;
      }
      // Starts as accepted, which is the outcome for Gate::None.
      Verdict verdict{true, "-", Verdict::Counter::None};
      if (n.gate == Gate::Receiver) verdict = receiver_gate(n, m, f);
      if (n.gate == Gate::Declaration) verdict = declaration_gate(n, m, e, f);
      if (!verdict.accepted) {
        using C = Verdict::Counter;
        ++(verdict.counter == C::Decl ? decl : verdict.counter == C::TypeSite ? type_site : no_bus);
        continue;
      }
      NameRead name = n.bridge ? bridge_name(text, e) : quoted_event_name(text, e);
      // Tried for Absent alone: a literal that was found but is malformed must not be read again
      // as something else.
      if (!n.bridge && name.kind == NameKind::Absent) name = constant_path(text, e);
      if (name.kind != NameKind::Name) {
        ++(name.kind == NameKind::Bad ? bad : unnamed);
        continue;
      }
      accepted = std::move(name);
      accepted_at = m;
      via = verdict.via;
      // Later matches of the same needle are not looked at, so the counters above cover just the
      // matches before this one.
      break;
    }
    if (debug) {
      uint64_t kept = accepted ? 1 : 0, constant = accepted && accepted->constant ? 1 : 0;
      if (n.gate != Gate::None && bad + kept + no_bus + decl + type_site + unnamed > 0)
        b.scan.lines.push_back(fmt::format(
            "[eventbus] verb-gate needle='{}' kept={} rejected decl={} no_bus={} type_site={} via={}",
            n.text, kept, decl, no_bus, type_site, via));
      if (bad > 0)
        b.scan.lines.push_back(fmt::format("[eventbus] bad-name needle='{}' skipped={} kept={}", n.text,
                                           bad, accepted ? "true" : "false"));
      if (unnamed + constant > 0)
        b.scan.lines.push_back(fmt::format("[eventbus] unnamed needle='{}' skipped={} constant={}",
                                           n.text, unnamed, constant));
    }
    if (!accepted) continue;
    // Checked after acceptance, so the suppression can be logged with its name. The needle then
    // yields nothing for this file, and later matches are not tried in its place.
    if (n.broker_owned && f.has_broker_word()) {
      if (queue_debug)
        b.scan.lines.push_back(fmt::format("[queues] broker-event suppressed {}='{}' name={}", side_word,
                                           n.text, accepted->name));
      continue;
    }
    std::string name = accepted->name;
    // Replaces a constant path by its value, say Events.USER_CREATED by "user.created". If the
    // lookup finds nothing or the value is no valid event name, the path stays as the name and
    // counts as unresolved.
    if (accepted->constant && lookup) {
      auto v = (*lookup)(name);
      bool valid = v && is_valid_event_name(*v);
      if (debug)
        b.scan.lines.push_back(fmt::format("[eventbus] const-fold {} needle='{}' path={} -> {}", side_word,
                                           n.text, name, valid ? *v : std::string("(unresolved)")));
      if (valid) {
        name = *v;
        ++counters.folded;
      } else {
        ++counters.unresolved;
      }
    }
    auto [id, fresh] = b.define(name, graph::Confidence::Weak);
    if (fresh) b.scan.markers.push_back({id, guard.line(accepted_at)});
    if (auto via = transport_of(n.text, f); !via.empty()) {
      // Goes through the nodes by id because the name may have been defined earlier, even by a
      // type site. The cell test keeps a second needle from adding another ORIGIN.
      for (auto& node : b.scan.nodes)
        if (node.id == id && !graph::find_cell(node.cells, graph::CellType::ORIGIN))
          node.cells.push_back(graph::json_cell(
              graph::CellType::ORIGIN,
              fmt::format("{{\"provenance\":\"synthetic\",\"delivery\":\"transport\",\"via\":\"{}\"}}", via)));
    }
  }
  // Reported only when no lookup is given, so scanning the same file again with one does not
  // repeat the line.
  if (!lookup && guard.dropped > 0)
    b.scan.lines.push_back(fmt::format("[code-guard] {} lang={} dropped={} path={}",
                                       emit ? "event_emitter" : "event_handler",
                                       guard.language().empty() ? "none" : guard.language(), guard.dropped, path));
  // The scan is a member of a local object, which the language does not move implicitly on return;
  // without the move it would be copied.
  return std::move(b.scan);
}

EventScan extract_emitters(std::string_view text, std::string_view path, graph::NodeId file,
                           graph::RepoId repo, code_guard::FileGuard* shared_guard,
                           const NeedlePresence* presence) {
  // No lookup is passed here, so constant paths stay as names and the counters remain unused.
  EventFoldCounters c;
  return scan_side(Side::Emit, text, path, file, repo, nullptr, c, shared_guard, presence);
}

EventScan extract_handlers(std::string_view text, std::string_view path, graph::NodeId file,
                           graph::RepoId repo, code_guard::FileGuard* shared_guard,
                           const NeedlePresence* presence) {
  EventFoldCounters c;
  return scan_side(Side::Handle, text, path, file, repo, nullptr, c, shared_guard, presence);
}

}  // namespace vesk::parsers::code::extractors::eventbus
