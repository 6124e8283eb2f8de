// C# resolver classes: HotChocolate root types declared by attribute or by class name, and
// the public methods and properties that become their fields, named as HotChocolate names
// them. Structure comes from a masked copy of the text (comments, literals and preprocessor
// lines blanked), names and attribute arguments from the text itself.
#include <algorithm>

#include <unicode/uchar.h>

#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "graphql/scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// Deepest nesting that find_csharp_root_classes enters. It bounds the recursion on heavily nested
// input; classes below it are left out.
constexpr unsigned kMaxDepth = 64;

// Used for the hit counts only. Which classes are roots is decided from the parsed attributes and
// names, so a needle need not lead to a record.
constexpr std::string_view kCsharpNeedles[] = {"[QueryType",  "[MutationType", "[SubscriptionType",  "ExtendObjectType",
                                         "class Query", "class Mutation", "class Subscription"};
// Words allowed between the attribute lists and `class`. Any other word there ends the header
// walk, and the block is not taken as a class.
constexpr std::string_view kClassModifiers[] = {"new",     "file",     "static",   "public",   "sealed",   "unsafe",
                                                "private", "partial",  "internal", "abstract", "protected"};
// Words that cannot be a member's name even when they stand right before a '('.
constexpr std::string_view kCsharpKeywords[] = {"in",      "new",     "ref",     "out",      "this",     "base",    "async",
                                          "where",   "public",  "static",  "sealed",   "extern",   "unsafe",  "typeof",
                                          "nameof",  "params",  "private", "virtual",  "partial",  "default", "internal",
                                          "override", "abstract", "readonly", "required", "protected"};
// One of these words before the name marks a declaration that is not a resolver field, such as an
// event or a nested type.
constexpr std::string_view kNotMembers[] = {"enum",   "class",    "event",    "const",    "struct",   "record",
                                            "delegate", "operator", "implicit", "explicit", "interface"};
// Methods that every C# object has; a public override of one does not become a field.
constexpr std::string_view kObjectMethods[] = {"ToString", "GetHashCode", "Equals", "GetType"};

template <size_t N>
bool one_of(std::string_view w, const std::string_view (&table)[N]) {
  return std::find(std::begin(table), std::end(table), w) != std::end(table);
}

bool blank(char c) { return is_blank(c); }
size_t cs_skip_blanks(std::string_view s, size_t i, size_t end) {
  while (i < end && blank(s[i])) ++i;
  return i;
}
size_t word_end(std::string_view s, size_t i, size_t end) {
  while (i < end && is_name(s[i])) ++i;
  return i;
}

// 0-based lines of offsets, from the line feeds found once.
struct LineIndex {
  std::vector<size_t> feeds;
  explicit LineIndex(std::string_view s) {
    for (size_t at = s.find('\n'); at != npos; at = s.find('\n', at + 1)) feeds.push_back(at);
  }
  uint32_t line(size_t offset) const {
    return capped_u32(static_cast<size_t>(std::lower_bound(feeds.begin(), feeds.end(), offset) - feeds.begin()));
  }
};

// The closer that balances the opener at `open` (all three kinds alike), literals and
// comments stepped over; `end` when none comes first.
size_t matching_close(std::string_view s, size_t open, size_t end) {
  // `open` must be the offset of an opener, so that depth is 1 after the first step. Callers take
  // a result equal to `end` as "unclosed".
  size_t depth = 0;
  for (size_t i = open; i < end;) {
    char c = s[i];
    if (may_open_literal(c)) {
      auto [skipped, after] = skip_csharp_literal_or_comment(s, s.size(), i);
      if (skipped) {
        // At least one byte is consumed even if the skip reports no progress, so the loop always
        // ends.
        i = std::max(after, i + 1);
        continue;
      }
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0 && --depth == 0) return i;
    ++i;
  }
  return end;
}

// The pieces of [start, end) between commas outside brackets ('(' '<' '[' '{').
std::vector<std::pair<size_t, size_t>> split_commas(std::string_view s, size_t start, size_t end, bool quotes) {
  // There is always at least one piece, an empty one for an empty range, so a caller may read the
  // first without a check. `quotes` is for raw text, where a comma can stand in a string; masked
  // text has its strings blanked already.
  std::vector<std::pair<size_t, size_t>> out;
  int64_t depth = 0;
  size_t piece = start;
  for (size_t i = start; i < end; ++i) {
    char c = s[i];
    if (quotes && c == '"') {
      // A backslash skips the byte after it, so an escaped quote does not end the string.
      for (++i; i < end && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
    } else if (c == '(' || c == '<' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '>' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.emplace_back(piece, i);
      piece = i + 1;
    }
  }
  out.emplace_back(piece, end);
  return out;
}

// The comparison is exact and case-sensitive; a class called QueryBase is no root by name.
std::optional<RootType> root_named(std::string_view name) {
  for (RootType r : {RootType::Query, RootType::Mutation, RootType::Subscription})
    if (name == root_type_name(r)) return r;
  return std::nullopt;
}

// The root an ExtendObjectType argument names: a type, typeof/nameof of one, or its name
// quoted, positional or as `Name = …`.
std::optional<RootType> extended_root(std::string_view args) {
  // `args` still has its brackets: `(typeof(Query))` or `<Query>`. An attribute without arguments
  // gives none.
  std::string_view inner;
  if (args.size() >= 2 && args.front() == '(' && args.back() == ')') {
    inner = args.substr(1, args.size() - 2);
  } else if (args.starts_with('<')) {
    size_t close = args.find('>');
    if (close == npos) return std::nullopt;
    inner = args.substr(1, close - 1);
  } else {
    return std::nullopt;
  }
  std::optional<std::string_view> type;
  auto pieces = split_commas(inner, 0, inner.size(), true);
  // A `Name = …` argument wins over the positional one, wherever it stands in the list.
  for (auto [a, b] : pieces) {
    std::string_view p = vesk::text::trim(inner.substr(a, b - a));
    if (!p.starts_with("Name")) continue;
    std::string_view rest = vesk::text::trim_start(p.substr(4));
    if (rest.starts_with('=') && !rest.starts_with("==")) {
      type = vesk::text::trim(rest.substr(1));
      break;
    }
  }
  if (!type) {
    std::string_view first = vesk::text::trim(inner.substr(pieces[0].first, pieces[0].second - pieces[0].first));
    // The first argument is some other named one, so there is no positional type to read.
    if (first.find('=') != npos) return std::nullopt;
    type = first;
  }
  std::string_view t = *type;
  // Both prefixes are 7 bytes long and the closing bracket is one more. "typeof(Query)" has 13
  // bytes, so 5 are taken from offset 7: "Query".
  if ((t.starts_with("typeof(") || t.starts_with("nameof(")) && t.ends_with(')'))
    t = vesk::text::trim(t.substr(7, t.size() - 8));
  if (!t.empty() && (t[0] == '"' || t[0] == '\'')) {
    auto content = unquote(t);
    return content ? root_named(*content) : std::nullopt;
  }
  // Only the last part of a qualified name counts, so `Types.Query` and `global::Query` both give
  // Query.
  size_t cut = t.find_last_of(".:");
  return root_named(cut == npos ? t : t.substr(cut + 1));
}

bool hotchocolate_using(std::string_view s) {
  bool found = false;
  for_each_line(s, [&](std::string_view line) {
    // The line walk cannot be stopped, so later lines return here once a directive is found.
    if (found) return;
    std::string_view rest = vesk::text::trim_start(line);
    if (auto r = strip_keyword(rest, "global")) rest = *r;
    auto used = strip_keyword(rest, "using");
    if (!used) return;
    rest = *used;
    if (auto r = strip_keyword(rest, "static")) rest = *r;
    // Drops an alias: `using HC = HotChocolate.Types;` is judged by what follows the '='.
    if (size_t eq = rest.find('='); eq != npos && is_identifier(vesk::text::trim(rest.substr(0, eq))))
      rest = vesk::text::trim_start(rest.substr(eq + 1));
    constexpr std::string_view kRoot = "HotChocolate";
    // The name must end here, so `HotChocolate.Types` passes and a longer word that starts the
    // same way does not.
    found = rest.starts_with(kRoot) && (rest.size() == kRoot.size() || !is_name(rest[kRoot.size()]));
  });
  return found;
}

// ---- member headers ----

struct Token {
  // A Group is a whole bracketed stretch taken as one token, so parameters and type arguments
  // cannot be mistaken for the member's own words. Offsets are valid in the masked and the raw
  // text alike.
  enum class Kind : uint8_t { Word, Group, Punct };
  Kind kind;
  size_t start, end;
  char open = 0;  // groups
};

// `public Task<User> GetUser(int id)` becomes Word, Word, Group '<', Word, Group '('. A default
// value such as `int n = 1` stays hidden in its group, so a '=' token can only come from outside
// the brackets.
std::vector<Token> tokenize(std::string_view m, size_t start, size_t end) {
  std::vector<Token> out;
  for (size_t i = start; i < end;) {
    char c = m[i];
    if (blank(c)) {
      ++i;
    } else if (is_name(c)) {
      size_t e = word_end(m, i, end);
      out.push_back({Token::Kind::Word, i, e});
      i = e;
    } else if (c == '(' || c == '<' || c == '[') {
      size_t depth = 0, k = i;
      for (; k < end; ++k) {
        char d = m[k];
        if (d == '(' || d == '<' || d == '[') ++depth;
        else if ((d == ')' || d == '>' || d == ']') && --depth == 0) break;
      }
      // An unclosed group runs to `end`; the minimum keeps the token inside the range.
      size_t e = std::min(end, k + 1);
      out.push_back({Token::Kind::Group, i, e, c});
      i = e;
    } else {
      out.push_back({Token::Kind::Punct, i, i + 1});
      ++i;
    }
  }
  return out;
}

// HotChocolate's default field name: camel case with a leading run of capitals lowered (the
// last one kept when a letter follows the run).
std::string camel_case(std::string_view name) {
  std::vector<size_t> ends;  // character ends of the leading capitals
  size_t i = 0;
  while (i < name.size()) {
    size_t j = i;
    int32_t cp = vesk::text::next_char(name, j);
    if (cp < 0 || !u_isupper(cp)) break;
    ends.push_back(j);
    i = j;
  }
  // "URLPath" has four leading capitals followed by a letter, so three are lowered: "urlPath".
  // "ID" ends with its run and gives "id". In "ID2" a digit follows, so both are lowered: "id2". A
  // single capital is always lowered.
  size_t counted = ends.size();
  if (counted >= 2 && i < name.size()) {
    size_t j = i;
    int32_t next = vesk::text::next_char(name, j);
    if (next >= 0 && u_isalpha(next)) --counted;
  }
  std::string out;
  size_t from = 0;
  for (size_t k = 0; k < counted; ++k) {
    // Lowered one character at a time along the recorded ends, so a capital of several bytes is
    // not cut.
    out += code_domain::unicode_lower(name.substr(from, ends[k] - from));
    from = ends[k];
  }
  out += name.substr(from);
  return out;
}

// A GraphQLName whose argument is not a quoted plain identifier, for example a constant, is passed
// over, and the conventional name is used instead.
std::optional<std::string> explicit_name(const std::vector<CSharpAttribute>& attrs) {
  for (const auto& a : attrs) {
    if (a.name != "GraphQLName") continue;
    if (a.args.size() < 2 || a.args.front() != '(' || a.args.back() != ')') continue;
    auto content = unquote(vesk::text::trim(a.args.substr(1, a.args.size() - 2)));
    if (content && plain_identifier(*content)) return std::string(*content);
  }
  return std::nullopt;
}

// Turns one member into a field or refuses it. Structure is read from the masked `m`, words from
// the raw `s`; both must have the same offsets, which mask_csharp provides.
std::optional<ResolverRecord> member_field(std::string_view s, std::string_view m, const CSharpMember& member,
                                           const CSharpRootClass& cls, const LineIndex& lines) {
  auto [attrs, from] = read_csharp_attribute_lists(s, m, member.header_start, member.header_end);
  if (std::any_of(attrs.begin(), attrs.end(), [](const CSharpAttribute& a) { return a.name == "GraphQLIgnore"; }))
    return std::nullopt;
  auto tokens = tokenize(m, from, std::min(member.header_end, m.size()));
  auto word = [&](size_t k) { return s.substr(tokens[k].start, tokens[k].end - tokens[k].start); };
  // A '=' outside brackets means an initializer. It also refuses the remainder ` = 5` that
  // split_csharp_members reports as a statement after the block of `public int X { get; } = 5;`.
  for (const auto& t : tokens)
    if (t.kind == Token::Kind::Punct && m[t.start] == '=') return std::nullopt;
  std::optional<size_t> name_at;
  bool method = false;
  // Looks for the first '(' group with a usable word before it, stepping over a type parameter
  // list as in `Find<T>(`. In `public (int, int) Pair()` the first group follows the keyword
  // `public` and is skipped, so the name is "Pair".
  for (size_t k = 0; k < tokens.size() && !name_at; ++k) {
    if (tokens[k].kind != Token::Kind::Group || tokens[k].open != '(' || k == 0) continue;
    size_t before = k - 1;
    if (tokens[before].kind == Token::Kind::Group && tokens[before].open == '<') {
      if (before == 0) continue;
      --before;
    }
    if (tokens[before].kind == Token::Kind::Word && !one_of(word(before), kCsharpKeywords)) {
      name_at = before;
      method = true;
    }
  }
  // Without a parameter list, a block or arrow member is a property and its last word is the name.
  // A statement of that shape is a plain field such as `public int x;` and is refused.
  if (!name_at) {
    if (member.kind == CSharpMember::Kind::Statement || tokens.empty() || tokens.back().kind != Token::Kind::Word)
      return std::nullopt;
    name_at = tokens.size() - 1;
  }
  std::string_view name = word(*name_at);
  if (!is_identifier(name) || one_of(name, kCsharpKeywords)) return std::nullopt;
  bool is_public = false;
  for (size_t k = 0; k < *name_at; ++k) {
    if (tokens[k].kind != Token::Kind::Word) continue;
    std::string_view w = word(k);
    // In a static class every member is static, so the word excludes a member only in other
    // classes.
    if (one_of(w, kNotMembers) || (w == "static" && !cls.is_static)) return std::nullopt;
    is_public = is_public || w == "public";
  }
  // `public` must be written out before the name. A member named like its class is a constructor.
  if (!is_public || name == cls.name) return std::nullopt;
  if (method) {
    if (one_of(name, kObjectMethods)) return std::nullopt;
    // These return types carry no value. `Task<User>` is not caught, because the token right
    // before the name is then its '<' group.
    if (*name_at > 0 && tokens[*name_at - 1].kind == Token::Kind::Word) {
      std::string_view ret = word(*name_at - 1);
      if (ret == "void" || ret == "Task" || ret == "ValueTask") return std::nullopt;
    }
  }
  std::string field;
  // A given name is used as it stands, without prefix, suffix or case changes.
  if (auto given = explicit_name(attrs)) {
    field = std::move(*given);
  } else {
    std::string_view conventional = name;
    if (method) {
      // `GetUsersAsync` becomes "Users" and then "users". `Getaway` keeps its start because no
      // capital follows "Get", and the size checks keep a method called just `Get` or `Async` from
      // ending up empty. Properties keep both parts.
      if (conventional.size() > 3 && conventional.starts_with("Get") && conventional[3] >= 'A' && conventional[3] <= 'Z')
        conventional.remove_prefix(3);
      if (conventional.size() > 5 && conventional.ends_with("Async")) conventional.remove_suffix(5);
    }
    if (!is_identifier(conventional)) return std::nullopt;
    field = camel_case(conventional);
  }
  return ResolverRecord{std::move(field), lines.line(tokens[*name_at].start)};
}

}  // namespace

std::optional<std::string_view> strip_keyword(std::string_view text, std::string_view keyword) {
  return vesk::text::after_word(text, keyword);
}

// The copy has the same length and the same line feeds as the text, so an offset found in one
// holds in the other. The structure functions below depend on that.
std::string mask_csharp(std::string_view s) {
  std::string out(s);
  auto blank_span = [&](size_t a, size_t b) {
    for (size_t k = a; k < b; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  bool line_start = true;
  for (size_t i = 0; i < s.size();) {
    size_t end = npos;
    // '#' opens a preprocessor line only as the first non-blank byte of its line. The span stops
    // before the line feed, which then sets `line_start` again.
    if (s[i] == '#' && line_start) {
      size_t lf = s.find('\n', i);
      end = lf == npos ? s.size() : lf;
    } else if (auto [skipped, after] = may_open_literal(s[i]) ? skip_csharp_literal_or_comment(s, s.size(), i)
                                                               : std::pair{false, i};
               skipped) {
      end = after;
    }
    if (end != npos) {
      // The lower bound guarantees progress, and the upper bound keeps the blanking inside the
      // copy.
      end = std::min(s.size(), std::max(end, i + 1));
      blank_span(i, end);
      i = end;
      line_start = false;
      continue;
    }
    char c = s[i];
    if (c == '\n') line_start = true;
    else if (c != ' ' && c != '\t' && c != '\f' && c != '\r') line_start = false;
    ++i;
  }
  return out;
}

// Expects masked text and splits one level only: bodies are stepped over, and the caller descends
// by calling again with a body's range. A header begins right after the previous member and so
// includes its attribute lists.
std::vector<CSharpMember> split_csharp_members(std::string_view m, size_t start, size_t end) {
  std::vector<CSharpMember> out;
  end = std::min(end, m.size());
  size_t depth = 0, header = start;
  for (size_t i = start; i < end; ++i) {
    char c = m[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // A stray closer is ignored so that the unsigned depth cannot wrap.
      if (depth > 0) --depth;
    } else if (depth > 0) {
      // Inside parentheses or square brackets, braces, semicolons and arrows belong to the header,
      // for instance in a default value or an attribute argument.
      continue;
    } else if (c == '{') {
      // An unclosed block gets `end` as its body's end and is the last member reported.
      size_t close = matching_close(m, i, end);
      out.push_back({CSharpMember::Kind::Block, i, close, header, i});
      header = close + 1;
      i = close;
    } else if (c == ';') {
      out.push_back({CSharpMember::Kind::Statement, 0, 0, header, i});
      header = i + 1;
    } else if (c == '=' && i + 1 < end && m[i + 1] == '>') {
      // An expression body runs to the first ';' outside brackets, so the braces of `=> x switch {
      // … };` do not end it or pass for a member's block.
      out.push_back({CSharpMember::Kind::Arrow, 0, 0, header, i});
      int64_t inner = 0;
      size_t k = i + 2;
      for (; k < end; ++k) {
        char d = m[k];
        if (d == '(' || d == '[' || d == '{') ++inner;
        else if (d == ')' || d == ']' || d == '}') --inner;
        else if (d == ';' && inner <= 0) break;
      }
      header = k + 1;
      i = k;
    } else if (c == '}') {
      // An unmatched '}' starts a new header, so that what stood before it is not joined to the
      // next member.
      header = i + 1;
    }
  }
  return out;
}

// Also returns the offset of the first non-blank byte after the lists, where modifiers begin.
// Callers continue from there instead of searching past the attributes again.
std::pair<std::vector<CSharpAttribute>, size_t> read_csharp_attribute_lists(std::string_view s, std::string_view m,
                                                                             size_t start, size_t end) {
  std::vector<CSharpAttribute> out;
  end = std::min(end, m.size());
  size_t i = cs_skip_blanks(m, start, end);
  while (i < end && m[i] == '[') {
    size_t close = matching_close(m, i, end);
    // An unclosed list ends the reading with the offset still on its '['; the attributes read so
    // far are kept.
    if (close >= end) break;
    // Commas are sought in the masked text, where those inside strings are already blank, hence no
    // quote handling.
    for (auto [a, b] : split_commas(m, i + 1, close, false)) {
      size_t k = cs_skip_blanks(m, a, b);
      size_t w = word_end(m, k, b);
      if (w > k) {
        size_t colon = cs_skip_blanks(m, w, b);
        // Drops a target such as `method:` in `[method: GraphQLName("x")]`. A double colon is a
        // namespace qualifier and stays with the name.
        if (colon < b && m[colon] == ':' && !(colon + 1 < b && m[colon + 1] == ':')) k = cs_skip_blanks(m, colon + 1, b);
      }
      size_t n = k;
      while (n < b && (is_name(m[n]) || m[n] == '.' || m[n] == ':')) ++n;
      // An empty piece, as after a trailing comma, has no name and is skipped.
      if (n == k) continue;
      std::string_view name = s.substr(k, n - k);
      // Reduced to the bare name, so `HotChocolate.Types.QueryTypeAttribute` and `QueryType`
      // compare equal. The size check keeps an attribute called just `Attribute` from becoming
      // empty.
      if (size_t cut = name.find_last_of(".:"); cut != npos) name.remove_prefix(cut + 1);
      if (name.size() > 9 && name.ends_with("Attribute")) name.remove_suffix(9);
      // The arguments come from the raw text, since their string literals are blank in `m`. They
      // keep their brackets and are empty when there are none.
      out.push_back({name, vesk::text::trim(s.substr(n, b - n))});
    }
    i = cs_skip_blanks(m, close + 1, end);
  }
  return {std::move(out), i};
}

// Walks one level of members and descends into braced namespaces and into classes, roots or not.
// An outer class is appended before the ones nested in it.
void find_csharp_root_classes(std::string_view s, std::string_view m, size_t start, size_t end, unsigned depth,
                              std::vector<CSharpRootClass>& out) {
  if (depth > kMaxDepth) return;
  for (const auto& member : split_csharp_members(m, start, end)) {
    if (member.kind != CSharpMember::Kind::Block) continue;
    auto [attrs, from] = read_csharp_attribute_lists(s, m, member.header_start, member.header_end);
    size_t i = cs_skip_blanks(m, from, member.header_end);
    size_t header = i;
    bool is_static = false, is_class = false;
    while (i < member.header_end) {
      size_t e = word_end(m, i, member.header_end);
      std::string_view w = m.substr(i, e - i);
      if (w == "class") {
        is_class = true;
        i = cs_skip_blanks(m, e, member.header_end);
        break;
      }
      // `e == i` means no word stands here; without this test the loop would not move on.
      if (e == i || !one_of(w, kClassModifiers)) break;
      is_static = is_static || w == "static";
      i = cs_skip_blanks(m, e, member.header_end);
    }
    if (!is_class) {
      // Only the braced form opens a block. `namespace X;` is a statement, so the classes after it
      // are found at the same level.
      std::string_view decl = m.substr(header, member.header_end - header);
      if (decl.starts_with("namespace") && decl.size() > 9 && blank(decl[9]))
        find_csharp_root_classes(s, m, member.body_start + 1, member.body_end, depth + 1, out);
      continue;
    }
    std::string_view name = s.substr(i, word_end(m, i, member.header_end) - i);
    if (!is_identifier(name)) continue;
    std::optional<RootType> root;
    // The first attribute that yields a root wins. An ExtendObjectType that names another type
    // yields none, so later attributes and then the class name are tried.
    for (const auto& a : attrs) {
      if (a.name == "SubscriptionType") root = RootType::Subscription;
      else if (a.name == "MutationType") root = RootType::Mutation;
      else if (a.name == "QueryType") root = RootType::Query;
      else if (a.name == "ExtendObjectType") root = extended_root(a.args);
      if (root) break;
    }
    if (!root) root = root_named(name);
    if (root) out.push_back({*root, name, header, member.body_start, member.body_end, is_static});
    find_csharp_root_classes(s, m, member.body_start + 1, member.body_end, depth + 1, out);
  }
}

ResolverScan scan_csharp_resolvers(std::string_view s, const NeedlePresence* needles) {
  ResolverScan out;
  std::vector<size_t> hits;
  for (auto needle : kCsharpNeedles)
    for (size_t at = find_present(s, needle, needles); at != npos; at = find_text(s, needle, at + needle.size())) {
      size_t e = at + needle.size();
      // Both neighbours must end the word, so "class QueryHandler" is not a hit for "class Query".
      if ((at == 0 || !is_name(s[at - 1])) && (e >= s.size() || !is_name(s[e]))) hits.push_back(at);
    }
  std::sort(hits.begin(), hits.end());
  out.total = hits.size();
  // The plain search is the cheap test; the line walk then demands a real using directive, since a
  // mention elsewhere is not enough.
  if (find_present(s, "HotChocolate", needles) == npos || !hotchocolate_using(s)) {
    out.rejected_import = out.total;
    return out;
  }
  out.import = ResolverImport::hotchocolate;
  std::string masked = mask_csharp(s);
  for (size_t at : hits)
    if (masked[at] == ' ') ++out.rejected_position;
  std::vector<CSharpRootClass> classes;
  find_csharp_root_classes(s, masked, 0, s.size(), 0, classes);
  LineIndex lines(s);
  std::vector<ResolverRecord> roots, fields;
  // Several classes can extend one root. Two classes for Query give one root record, at the first
  // class found, while the loop after this one takes the fields of both.
  for (const auto& c : classes) {
    std::string_view name = root_type_name(c.root);
    if (std::none_of(roots.begin(), roots.end(), [&](const ResolverRecord& r) { return r.name == name; }))
      roots.push_back({std::string(name), lines.line(std::min(c.header, s.size()))});
  }
  // The body range starts after its '{', which split_csharp_members would otherwise read as a
  // block around all the members.
  for (const auto& c : classes)
    for (const auto& member : split_csharp_members(masked, c.body_start + 1, c.body_end))
      if (auto f = member_field(s, masked, member, c, lines)) fields.push_back(std::move(*f));
  std::stable_sort(fields.begin(), fields.end(),
                   [](const ResolverRecord& a, const ResolverRecord& b) { return a.line < b.line; });
  assemble(out, std::move(roots), std::move(fields));
  return out;
}

}  // namespace vesk::parsers::code::extractors::graphql
