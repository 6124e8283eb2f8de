// Collection accessor calls of document-store clients, by fixed needles.
#include <algorithm>
#include <array>
#include <string>

#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::data_entities {
namespace {


// Searched in this order; the last one takes a generic argument list first.
constexpr std::array<std::string_view, 5> kForms = {".collection(", ".Collection(", ".getCollection(",
                                                    ".GetCollection(", ".GetCollection<"};
constexpr size_t kGenericLimit = 256;

// Offset after the '(' that follows a generic list opened just before `from`, or none.
std::optional<size_t> after_generics(std::string_view text, size_t from) {
  // Starts at 1 because the needle has already consumed the first `<`. In
  // `.GetCollection<List<Foo>>(` the depth goes 2, 1, 0, and the last `>` is the one that counts.
  int depth = 1;
  size_t end = std::min(text.size(), from + kGenericLimit);
  for (size_t i = from; i < end; ++i) {
    char c = text[i];
    // These bytes end the search at once, so a list with two type arguments gives no site, and the
    // `>` of an arrow is never taken for a closer.
    if (c == '\n' || c == ',' || c == '-' || c == ';') return std::nullopt;
    if (c == '<') ++depth;
    if (c == '>' && --depth == 0) {
      size_t j = i + 1;
      while (j < text.size() && is_blank(text[j])) ++j;
      if (j < text.size() && text[j] == '(') return j + 1;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// The span points at static storage, so callers may keep it.
std::span<const std::string_view> collection_call_needles() { return kForms; }

// Sites come out grouped by needle, not in source order, so a caller that needs source order has
// to sort them. `position` is the offset of the dot and `argument` the offset just past the
// opening parenthesis.
std::vector<CollectionCallSite> collection_call_sites(std::string_view text, const NeedlePresence* needles) {
  std::vector<CollectionCallSite> sites;
  for (size_t form = 0; form < kForms.size(); ++form) {
    std::string_view needle = kForms[form];
    if (!holds(needles, text, needle)) continue;
    for (size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + needle.size())) {
      if (p == 0) continue;
      char before = text[p - 1];
      // The dot must follow a receiver: a word, a closed call or an index. `db.collection(` and
      // `client.db().collection(` pass; `db?.collection(` does not.
      if (!is_word(before) && before != ')' && before != ']') continue;
      if (form + 1 < kForms.size()) {
        sites.push_back({p, p + needle.size()});
      } else if (auto arg = after_generics(text, p + needle.size())) {
        sites.push_back({p, *arg});
      }
    }
  }
  return sites;
}

// Accepts a lone identifier as the first argument. In `.collection(users, o)` the comma ends it
// and `users` is returned; `users.name` fails because a dot follows. The view points into `text`.
std::optional<std::pair<size_t, std::string_view>> ident_arg_at(std::string_view text,
                                                                const CollectionCallSite& site) {
  size_t i = site.argument;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i >= text.size()) return std::nullopt;
  char first = text[i];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return std::nullopt;
  size_t start = i;
  while (i < text.size() && is_word(text[i])) ++i;
  std::string_view ident = text.substr(start, i - start);
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i >= text.size() || (text[i] != ')' && text[i] != ',')) return std::nullopt;
  return std::pair{site.position, ident};
}

std::vector<std::pair<size_t, std::string_view>> collection_calls_with_ident_arg(std::string_view text) {
  std::vector<std::pair<size_t, std::string_view>> out;
  for (const auto& site : collection_call_sites(text))
    if (auto hit = ident_arg_at(text, site)) out.push_back(*hit);
  // Puts the sites, which arrive needle by needle, into source order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Changes only A to Z, so the copy has the same length and multi-byte characters pass through
// unharmed.
std::string ascii_lowercase_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

namespace {

constexpr size_t kCloseLimit = 256;
constexpr size_t kChainLimit = 64;

// Prefix rows tried in order: the find-and-modify family first, since "find" would take it.
struct ModeRow {
  // Must be lower case, since chained_mode lowers the method name before comparing.
  // `countDocuments` becomes `countdocuments` and matches `count`.
  std::string_view prefix;
  AccessMode mode;
};
constexpr ModeRow kModes[] = {
    {"findoneandupdate", AccessMode::write}, {"findoneanddelete", AccessMode::write},
    {"findoneandreplace", AccessMode::write}, {"insert", AccessMode::write},
    {"update", AccessMode::write},           {"delete", AccessMode::write},
    {"replace", AccessMode::write},          {"bulkwrite", AccessMode::write},
    {"find", AccessMode::read},              {"aggregate", AccessMode::read},
    {"count", AccessMode::read},             {"distinct", AccessMode::read},
    {"estimateddocumentcount", AccessMode::read}};

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// The mode of the operation chained on the call whose argument list continues at `from`.
AccessMode chained_mode(std::string_view s, size_t from) {
  int depth = 0;
  size_t end = std::min(s.size(), from + kCloseLimit);
  size_t close = std::string_view::npos;
  for (size_t i = from; i < end; ++i) {
    // `from` already lies inside the argument list, so the first `)` met at depth zero closes it.
    // The decrement also runs when that test fails, which is how nested pairs are closed.
    if (s[i] == '(') ++depth;
    else if (s[i] == ')' && depth-- == 0) { close = i; break; }
  }
  if (close == std::string_view::npos) return AccessMode::none;
  // The dot, the method name and its opening parenthesis must all fall within these bytes, or the
  // mode is none.
  std::string_view tail = s.substr(close + 1, kChainLimit);
  size_t i = skip_blanks(tail, 0);
  if (i >= tail.size() || tail[i] != '.') return AccessMode::none;
  i = skip_blanks(tail, i + 1);
  size_t start = i;
  while (i < tail.size() && is_word(tail[i])) ++i;
  // A name without a parenthesis is a property, not an operation, and gives no mode.
  if (i == start || i >= tail.size() || tail[i] != '(') return AccessMode::none;
  std::string method = ascii_lowercase_copy(tail.substr(start, i - start));
  if (method.size() <= 3) return AccessMode::none;
  for (const auto& row : kModes)
    if (method.starts_with(row.prefix)) return row.mode;
  return AccessMode::none;
}

}  // namespace

std::optional<MongoCollectionAccess> mongo_collection_access(std::string_view s,
                                                             const CollectionCallSite& site) {
  size_t i = skip_blanks(s, site.argument);
  if (i >= s.size()) return std::nullopt;
  std::string name;
  size_t after;
  if (is_quote(s[i])) {
    char q = s[i];
    size_t j = i + 1;
    while (j < s.size() && s[j] != q && s[j] != '\n' && s[j] != '\r' && s[j] != '\\') ++j;
    // An empty name, or one broken by a line end or a backslash, gives none; escapes are not
    // decoded.
    if (j >= s.size() || s[j] != q || j == i + 1) return std::nullopt;
    name = s.substr(i + 1, j - i - 1);
    after = j + 1;
  } else if (s.substr(i).starts_with("nameof(")) {
    size_t open = i + 7;
    // `close` counts from `open`, not from the start of the text, hence the sum used for `after`.
    // `nameof(Db.Users)` gives `Users`.
    size_t close = s.substr(open, kCloseLimit).find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = trim_blanks(s.substr(open, close));
    if (inner.empty() ||
        !std::all_of(inner.begin(), inner.end(), [](char c) { return is_word(c) || c == '.'; }))
      return std::nullopt;
    if (size_t dot = inner.rfind('.'); dot != std::string_view::npos) inner = inner.substr(dot + 1);
    name = inner;
    after = open + close + 1;
  } else {
    return std::nullopt;
  }
  // The name must be the whole first argument. For `"logs_" + year` a plus sign follows, so the
  // half name is refused.
  size_t k = skip_blanks(s, after);
  if (k >= s.size() || (s[k] != ')' && s[k] != ',')) return std::nullopt;
  // `${` and `#{` mark interpolated strings, whose real name is known only at run time.
  if (name.empty() || name.size() > 127 || name.find("${") != std::string::npos ||
      name.find("#{") != std::string::npos)
    return std::nullopt;
  // Starting at `k` works for both endings: a `)` there closes the call at once, and a comma leads
  // on through the other arguments.
  AccessMode mode = chained_mode(s, k);
  return MongoCollectionAccess{std::move(name), site.position, mode};
}

// Keeps the order of `sites` and drops those without a readable name.
std::vector<MongoCollectionAccess> mongo_collection_accesses(std::string_view s,
                                                             const std::vector<CollectionCallSite>& sites) {
  std::vector<MongoCollectionAccess> out;
  for (const auto& site : sites)
    if (auto a = mongo_collection_access(s, site)) out.push_back(std::move(*a));
  return out;
}

}  // namespace vesk::parsers::code::extractors::data_entities
