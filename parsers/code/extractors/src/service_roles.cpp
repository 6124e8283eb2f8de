// Role rules of the service-role extractor for PHP, Scala, C# and Dart (over the declaration
// scanner's records) and for Ruby and Elixir (over the source lines and a masked copy).
#include <algorithm>

#include "quoted_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/services.hpp"

namespace vesk::parsers::code::extractors::services {
namespace {

bool alnum_(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// The match is on the whole string and is case-sensitive, so "controller" does not match
// "Controller". The template lets vectors, spans and the constant arrays share this one search.
template <class List>
bool has(const List& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}
bool any_of_names(const std::vector<std::string>& list, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return has(list, n); });
}
bool any_ends_with(const std::vector<std::string>& list, std::string_view suffix) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.ends_with(suffix); });
}

constexpr std::string_view kPhpMods[] = {"final", "abstract", "readonly"};
constexpr std::string_view kScalaMods[] = {"final", "abstract", "sealed", "case",
                                           "private", "protected", "implicit", "open"};
constexpr std::string_view kCsharpMods[] = {"public", "private", "protected", "internal",
                                            "static", "sealed", "abstract", "partial",
                                            "unsafe", "new", "file"};
constexpr std::string_view kDartMods[] = {"abstract", "base", "final", "interface", "sealed", "mixin"};
constexpr std::string_view kExtends[] = {"extends"};
// Scala lists further parents after "with", so both keywords introduce names that count as bases
// there.
constexpr std::string_view kExtendsWith[] = {"extends", "with"};

// Reduces a qualified name to its last non-empty piece, splitting at '.' and '\':
// "\App\Http\Controller" gives "Controller", and a trailing separator is ignored. A token of
// separators alone gives an empty string.
std::string base_name(std::string_view token) {
  std::string_view piece;
  size_t start = 0;
  for (size_t k = 0; k <= token.size(); ++k)
    if (k == token.size() || token[k] == '.' || token[k] == '\\') {
      if (k > start) piece = token.substr(start, k - start);
      start = k + 1;
    }
  return std::string(piece);
}

// The PHP namespace in force at `offset`: the last "namespace X" line before it.
std::optional<std::string_view> php_namespace(std::string_view src, uint64_t offset) {
  // Cutting the source at the declaration keeps a namespace that opens later in the file from
  // being applied to it.
  std::string_view head = src.substr(0, std::min<uint64_t>(offset, src.size()));
  std::optional<std::string_view> ns;
  size_t pos = 0;
  while (pos <= head.size()) {
    size_t nl = head.find('\n', pos);
    std::string_view l = head.substr(pos, nl == std::string_view::npos ? head.npos : nl - pos);
    if (l.ends_with('\r')) l.remove_suffix(1);
    l = text::trim_start(l);
    if (l.starts_with("namespace ")) {
      std::string_view rest = l.substr(10);
      size_t e = 0;
      while (e < rest.size()) {
        size_t j = e;
        int32_t cp = text::next_char(rest, j);
        // Whitespace is tested on decoded characters, so a multi-byte space also ends the name. A
        // negative result is not treated as a space, and its bytes stay in the name.
        if (rest[e] == ';' || rest[e] == '{' || (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp)))) break;
        e = j;
      }
      if (e > 0) ns = rest.substr(0, e);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return ns;
}

// Compares whole namespace segments: "App\Services\Billing" has the piece "Services", while
// "App\ServicesOld" does not.
bool has_piece(std::string_view ns, std::initializer_list<std::string_view> pieces) {
  size_t start = 0;
  for (size_t k = 0; k <= ns.size(); ++k)
    if (k == ns.size() || ns[k] == '\\') {
      std::string_view p = ns.substr(start, k - start);
      if (std::find(pieces.begin(), pieces.end(), p) != pieces.end()) return true;
      start = k + 1;
    }
  return false;
}

// Both names must carry the suffix: UserController extending ApiController passes, UserController
// extending Model does not. The bases must already be reduced by base_name.
bool controller_by_suffix(const DeclarationRecord& d, const std::vector<std::string>& bases) {
  return d.name.ends_with("Controller") && any_ends_with(bases, "Controller");
}

}  // namespace

// Keeps only names, ',' and ':' that lie outside brackets and quotes, so constructor parameters
// and type arguments never look like bases. With angle_nest, "Repo<A, B>, IFoo" gives "Repo", ",",
// "IFoo"; without it, A, B and the comma between them would come out as well.
std::vector<std::string> header_tokens(std::string_view h, bool angle_nest) {
  std::vector<std::string> out;
  size_t depth = 0, i = 0;
  while (i < h.size()) {
    char c = h[i];
    if (c == '"' || c == '\'') {
      bool closed;
      size_t j = skip_header_quote(h, i, closed);
      // An unclosed quote that runs to the end leaves nothing more to read, so the tokens gathered
      // so far are the result.
      if (!closed && j >= h.size()) return out;
      i = j;
      continue;
    }
    if (c == '(' || c == '[' || c == '{' || (angle_nest && c == '<')) { ++depth; ++i; continue; }
    if (c == ')' || c == ']' || c == '}' || (angle_nest && c == '>')) {
      // The depth is unsigned, so a stray closing bracket must not take it below zero; it would
      // wrap and hide every later token.
      if (depth > 0) --depth;
      ++i;
      continue;
    }
    if (depth == 0 && (c == ',' || c == ':')) { out.emplace_back(1, c); ++i; continue; }
    // A digit cannot start a token but may continue one. Dots and backslashes continue it too,
    // which keeps a qualified name in one piece for base_name, and a leading '@' stays attached to
    // its annotation.
    if (depth == 0 && (is_ascii_letter(c) || c == '$' || c == '@' || c == '\\' || c == '_')) {
      size_t j = i + 1;
      while (j < h.size() && (alnum_(h[j]) || h[j] == '$' || h[j] == '.' || h[j] == '\\')) ++j;
      out.emplace_back(h.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

// Takes the name after each keyword and any further names joined by commas. For "extends A, B with
// C" and the keywords extends and with, the first round takes A and B and stops at "with", and the
// next takes C. A keyword that is the last token adds nothing.
std::vector<std::string> names_after_keywords(std::span<const std::string> t,
                                              std::span<const std::string_view> keywords) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < t.size()) {
    if (!has(keywords, t[i]) || i + 1 >= t.size()) { ++i; continue; }
    size_t last = i + 1;
    out.push_back(base_name(t[last]));
    // Needing two more tokens means a trailing comma ends the list instead of reading past the
    // end.
    while (last + 2 < t.size() && t[last + 1] == ",") {
      last += 2;
      out.push_back(base_name(t[last]));
    }
    i = last + 1;
  }
  return out;
}

// The base list runs from the first ':' to "where". In "Foo : Base, IBar where T : class" that
// gives Base and IBar; the second colon belongs to the constraint.
std::vector<std::string> csharp_base_list(std::span<const std::string> t) {
  std::vector<std::string> out;
  auto colon = std::find(t.begin(), t.end(), ":");
  // A "where" ahead of the first colon means that colon opens a constraint, so the type has no
  // base list.
  if (colon == t.end() || std::find(t.begin(), colon, "where") != colon) return out;
  for (auto it = colon + 1; it != t.end(); ++it) {
    if (*it == "where") break;
    if (*it == "," || *it == ":") continue;
    out.push_back(base_name(*it));
  }
  return out;
}

// The two rules are independent, so one class can yield both hits. Only "extends" feeds the bases,
// so names after "implements" are not considered.
std::vector<RoleHit> php_roles(std::string_view src) {
  std::vector<RoleHit> out;
  for (const auto& d : scan_declarations(src, AttributeStyle::HASH_BRACKET, kPhpMods, false)) {
    auto bases = names_after_keywords(header_tokens(d.header, false), kExtends);
    if (has(d.annotations, "AsController") || any_of_names(bases, {"AbstractController", "Controller"}) ||
        controller_by_suffix(d, bases))
      out.push_back({d.name, "controller"});
    // The name suffix is tested first because php_namespace rereads the source from its start on
    // each call.
    if (d.name.ends_with("Service"))
      if (auto ns = php_namespace(src, d.offset); ns && has_piece(*ns, {"Service", "Services"}))
        out.push_back({d.name, "services_namespace"});
  }
  return out;
}

std::vector<RoleHit> scala_roles(std::string_view src) {
  std::vector<RoleHit> out;
  for (const auto& d : scan_declarations(src, AttributeStyle::AT_SIGN, kScalaMods, false)) {
    auto tokens = header_tokens(d.header, false);
    auto bases = names_after_keywords(tokens, kExtendsWith);
    if (any_of_names(bases, {"AbstractController", "InjectedController", "BaseController"}) ||
        controller_by_suffix(d, bases))
      out.push_back({d.name, "play_controller"});
    // A constructor annotation, as in "class A @Inject()(x: X)", sits in the header and not among
    // the annotations before the class. The second test accepts a qualified form such as
    // "@javax.inject.Inject", which header_tokens keeps as one token.
    bool inject = std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) {
      return t == "@Inject" || t.ends_with(".Inject");
    });
    if (d.name.ends_with("Service") && (inject || any_of_names(d.annotations, {"Inject", "Singleton"})))
      out.push_back({d.name, "di_service"});
  }
  return out;
}

std::vector<RoleHit> csharp_roles(std::string_view src) {
  std::vector<RoleHit> out;
  for (const auto& d : scan_declarations(src, AttributeStyle::BRACKET, kCsharpMods, true)) {
    auto bases = csharp_base_list(header_tokens(d.header, true));
    // ControllerBase has to be listed by name, since it does not end with "Controller" and the
    // suffix rule would miss it.
    if (has(d.annotations, "ApiController") || any_of_names(bases, {"ControllerBase", "Controller"}) ||
        controller_by_suffix(d, bases))
      out.push_back({d.name, "aspnet_controller"});
    if (any_of_names(bases, {"BackgroundService", "IHostedService"}))
      out.push_back({d.name, "hosted_service"});
    // Pairs a class with the interface named after it: OrderService with IOrderService among its
    // bases. Any class name qualifies, with or without a "Service" suffix.
    if (has(bases, "I" + d.name)) out.push_back({d.name, "iface_service"});
    if (has(bases, "Hub")) out.push_back({d.name, "signalr_hub"});
  }
  return out;
}

std::vector<RoleHit> dart_roles(std::string_view src) {
  std::vector<RoleHit> out;
  for (const auto& d : scan_declarations(src, AttributeStyle::AT_SIGN, kDartMods, true)) {
    // Nesting on angle brackets drops a bound such as "<T extends GetxController>", so its
    // "extends" is not mistaken for the class's own.
    auto bases = names_after_keywords(header_tokens(d.header, true), kExtends);
    // Both spellings are listed because the comparison is case-sensitive.
    if (any_of_names(d.annotations, {"injectable", "Injectable", "singleton", "Singleton",
                                     "lazySingleton", "LazySingleton"}))
      out.push_back({d.name, "injectable"});
    if (any_of_names(bases, {"GetxController", "GetxService"})) out.push_back({d.name, "getx"});
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::services
