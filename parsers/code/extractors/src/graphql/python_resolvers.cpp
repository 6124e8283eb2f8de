// Python resolver classes: strawberry and graphene classes named Query, Mutation or
// Subscription, their member lines found by indentation, and the fields those members
// declare, named as the framework exposes them.
#include <algorithm>

#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// The class body walks of a file visit at most this many lines per line of the file: only
// root classes nested in each other, or brackets left open across many classes, come near it.
constexpr size_t kWalkBudgetPerLine = 8;

// These types count as field declarations when written bare or under `graphene`. Under another
// qualifier they may belong to an unrelated library, such as a database column type.
constexpr std::string_view kGrapheneTypes[] = {"Field",   "Float",   "ID",      "Int",     "List",    "Date",
                                               "Time",    "UUID",    "String",  "BigInt",  "Base64",  "NonNull",
                                               "Boolean", "Decimal", "Dynamic", "DateTime", "JSONString"};

bool ident_byte(char c) { return is_word(c); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Counts leading white space in bytes, so a tab weighs the same as one space.
size_t indent(std::string_view line) { return line.size() - vesk::text::trim_start(line).size(); }

// The run of identifier bytes at the start when it is a name (no digit first).
std::string_view leading_name(std::string_view s, bool dollar = false) {
  size_t i = 0;
  while (i < s.size() && (ident_byte(s[i]) || (dollar && s[i] == '$'))) ++i;
  // The test for an empty run comes first, so `s[0]` is not read on empty text.
  if (i == 0 || digit(s[0])) return {};
  return s.substr(0, i);
}

// The closing quote of the quote at `i` (a backslash escapes a byte), or the end.
size_t quote_end(std::string_view s, size_t i) {
  char q = s[i];
  for (++i; i < s.size() && s[i] != q; ++i)
    if (s[i] == '\\') ++i;
  // For an unclosed quote the result is the size, or one more when the text ends in a backslash:
  // `"a\` has size 3 and gives 4. Callers must therefore test with `>=`, not for equality.
  return i;
}

// Openers minus closers, quotes skipped, up to a '#'.
int64_t bracket_count(std::string_view s) {
  // `Field(String, x=[1,` gives 2 and a lone `)` gives -1. Callers add up the results line by line
  // to follow an expression over several lines.
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      i = quote_end(s, i);
    } else if (c == '#') {
      // A '#' drops the rest of the text, so the text must be a single line; joined lines would
      // lose everything after the first comment.
      break;
    } else if (c == '(' || c == '[' || c == '{') {
      ++n;
    } else if (c == ')' || c == ']' || c == '}') {
      --n;
    }
  }
  return n;
}

size_t count_of(std::string_view s, std::string_view needle) {
  size_t n = 0;
  // Occurrences do not overlap, since the search resumes past the whole needle. The needle must
  // not be empty, or the search would stay in place.
  for (size_t at = s.find(needle); at != npos; at = s.find(needle, at + needle.size())) ++n;
  return n;
}

// The quote a line leaves open: an odd number of triple quotes.
std::string_view open_triple(std::string_view line) {
  // `"""Doc."""` holds two and leaves nothing open; `"""Doc` holds one and opens a string that
  // runs on to later lines.
  if (count_of(line, "\"\"\"") % 2) return "\"\"\"";
  if (count_of(line, "'''") % 2) return "'''";
  return {};
}

// Tells whether a decorator's name really ends here, so that `@strawberry.type` is not found at
// the start of a longer name.
bool marker_end(std::string_view rest) {
  return rest.empty() || rest[0] == ' ' || rest[0] == '(' || rest[0] == '\t' || rest[0] == '#';
}

// Looks for the setting that turns camel-casing off, in both spellings. One hit anywhere applies
// to every class of the file. White space is removed first so that `auto_camel_case = False`
// matches too, but name and value must share a line.
bool auto_camel_case(std::span<const std::string_view> lines) {
  std::string packed;
  for (auto line : lines) {
    packed.clear();
    for (size_t i = 0; i < line.size();) {
      size_t j = i;
      int32_t cp = vesk::text::next_char(line, j);
      if (cp < 0 || !vesk::text::is_white_space(static_cast<uint32_t>(cp))) packed.append(line.substr(i, j - i));
      i = j;
    }
    if (packed.find("auto_camel_case=False") != npos || packed.find("auto_camelcase=False") != npos) return false;
  }
  return true;
}

// The member lines of the class whose line is `c`, in order; `budget` counts the lines the
// walks of a file may still visit.
std::vector<size_t> member_lines(std::span<const std::string_view> lines, size_t c, size_t& budget) {
  // With the class at indent 0, `    a = Field(` sets the member indent to 4 and opens a bracket.
  // The lines up to its `)` are skipped, `    def f(self):` is the next member, and its body at
  // indent 8 is not one.
  std::vector<size_t> out;
  if (c >= lines.size()) return out;
  size_t class_indent = indent(lines[c]);
  int64_t d = 0;
  std::string_view t;
  std::optional<size_t> m;
  // Every visited line uses up budget, skipped ones included. The budget is shared by reference,
  // so a walk may stop early because earlier classes spent it.
  for (size_t k = c + 1; k < lines.size() && budget > 0; ++k, --budget) {
    std::string_view line = lines[k];
    // Inside a triple-quoted string nothing counts until its closing quote. The code after that
    // quote can still close brackets opened before the string.
    if (!t.empty()) {
      size_t at = line.find(t);
      if (at == npos) continue;
      d = std::max<int64_t>(0, d + bracket_count(line.substr(at + t.size())));
      t = {};
      continue;
    }
    // Continuation lines are passed over before any indent test, so a `)` back at the class's own
    // indent does not end the body.
    if (d > 0) {
      d = std::max<int64_t>(0, d + bracket_count(line));
      t = open_triple(line);
      continue;
    }
    std::string_view trimmed = vesk::text::trim(line);
    // Skipped ahead of the indent test, because a blank line or a comment at column 0 does not end
    // a Python class. It also means that member lines are never empty, which the callers rely on
    // when they take `front()`.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    size_t i = indent(line);
    if (i <= class_indent) break;
    // The first statement of the body fixes the member indent. Deeper lines belong to method
    // bodies or nested blocks.
    if (!m) m = i;
    if (i == *m) out.push_back(k);
    d = std::max<int64_t>(0, bracket_count(line));
    t = open_triple(line);
  }
  return out;
}

// Handles two forms: a method under a field decorator, and an attribute assigned from a field call
// such as `user: User = strawberry.field(resolver=get_user)`.
void strawberry_members(std::span<const std::string_view> lines, const std::vector<size_t>& members, bool camel,
                        std::vector<ResolverRecord>& out) {
  for (size_t x = 0; x < members.size(); ++x) {
    size_t k = members[x];
    std::string_view member = vesk::text::trim(lines[k]);
    if (member.front() == '@') {
      if (auto rest = strawberry_field_rest(member.substr(1))) {
        if (!marker_end(*rest)) continue;
        // Other decorators may stand between this one and its method, so they are stepped over
        // until a member that is not a decorator.
        size_t y = x + 1;
        while (y < members.size() && vesk::text::trim(lines[members[y]]).front() == '@') ++y;
        if (y == members.size()) continue;
        auto fn = python_def_name(vesk::text::trim(lines[members[y]]));
        if (!fn) continue;
        // The name argument is read from the decorator's line `k`, while the record points at the
        // line of the `def`.
        out.push_back({python_field_name(*fn, python_name_argument(lines, k, *rest), camel), capped_u32(members[y])});
        continue;
      }
    }
    auto attr = python_class_attribute(member);
    if (!attr) continue;
    auto rest = strawberry_field_rest(attr->second);
    if (!rest) continue;
    std::string_view args = vesk::text::trim_start(*rest);
    // An attribute needs a real call. A bare decorator is a field, but a bare reference to the
    // function is not.
    if (!args.starts_with('(')) continue;
    out.push_back({python_field_name(attr->first, python_name_argument(lines, k, args), camel), capped_u32(k)});
  }
}

// The dotted name a graphene field's value starts with, when it is one.
std::optional<std::string_view> dotted_name(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (ident_byte(v[i]) || v[i] == '.')) ++i;
  std::string_view name = v.substr(0, i);
  if (name.empty()) return std::nullopt;
  // Each segment must be a name: `graphene.List` passes, while `1.5`, `.x` and `a..b` are refused.
  for (size_t start = 0;;) {
    size_t dot = name.find('.', start);
    std::string_view seg = name.substr(start, dot == npos ? npos : dot - start);
    if (seg.empty() || digit(seg[0])) return std::nullopt;
    if (dot == npos) break;
    start = dot + 1;
  }
  return name;
}

// `Field` and names ending in "ConnectionField" pass under any qualifier. The table's other types
// must be bare or under `graphene`: `graphene.String` passes and `models.String` does not.
bool graphene_field_type(std::string_view dotted) {
  size_t dot = dotted.rfind('.');
  std::string_view qualifier = dot == npos ? std::string_view{} : dotted.substr(0, dot);
  std::string_view type = dot == npos ? dotted : dotted.substr(dot + 1);
  if (type == "Field") return true;
  if (type.size() >= 15 && type.ends_with("ConnectionField")) return true;
  return (qualifier.empty() || qualifier == "graphene") &&
         std::find(std::begin(kGrapheneTypes), std::end(kGrapheneTypes), type) != std::end(kGrapheneTypes);
}

void graphene_members(std::span<const std::string_view> lines, const std::vector<size_t>& members, bool camel,
                      std::vector<ResolverRecord>& out) {
  // Resolver methods are gathered before the fields are read, because a class usually declares its
  // attributes above them.
  std::vector<std::pair<std::string_view, size_t>> resolves;
  for (size_t k : members)
    if (auto field = graphene_resolver_field(lines[k])) resolves.emplace_back(*field, k);
  for (size_t k : members) {
    auto attr = python_class_attribute(vesk::text::trim(lines[k]));
    if (!attr) continue;
    auto dotted = dotted_name(attr->second);
    if (!dotted) continue;
    std::string_view after = vesk::text::trim_start(attr->second.substr(dotted->size()));
    if (!after.starts_with('(') || !graphene_field_type(*dotted)) continue;
    // The record points at the resolver when there is one, else at the declaration. With `user =
    // graphene.Field(User)` at 3 and `def resolve_user` at 5, the line is 5. The match uses the
    // Python name, before camel-casing.
    size_t line = k;
    for (const auto& [field, at] : resolves)
      if (field == attr->first) {
        line = at;
        break;
      }
    out.push_back({python_field_name(attr->first, python_name_argument(lines, k, after), camel), capped_u32(line)});
  }
}

}  // namespace

std::string_view root_type_name(RootType r) {
  constexpr std::string_view kNames[] = {"Query", "Mutation", "Subscription"};
  // The enumerator is the index, so the names must stay in the order of RootType's values.
  return kNames[static_cast<size_t>(r)];
}

// Expects a trimmed line and returns the root with the text after the name. The whole word is read
// before comparing, so `class QueryBase` does not match.
std::optional<std::pair<RootType, std::string_view>> python_class_root_name(std::string_view line) {
  if (!line.starts_with("class ")) return std::nullopt;
  std::string_view rest = vesk::text::trim_start(line.substr(6));
  size_t i = 0;
  while (i < rest.size() && is_name(rest[i])) ++i;
  std::string_view name = rest.substr(0, i);
  for (RootType r : {RootType::Query, RootType::Mutation, RootType::Subscription})
    if (name == root_type_name(r)) return std::pair{r, rest.substr(i)};
  return std::nullopt;
}

std::vector<PythonRootClass> find_python_root_classes(std::span<const std::string_view> lines, ResolverImport import) {
  std::vector<PythonRootClass> out;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view trimmed = vesk::text::trim(lines[k]);
    if (import == ResolverImport::strawberry) {
      if (!trimmed.starts_with("@strawberry.type") || !marker_end(trimmed.substr(16))) continue;
      // The class must come within four lines of its decorator. Blank lines and further decorators
      // are passed over, and the first other line settles the matter.
      for (size_t j = k + 1; j < lines.size() && j <= k + 4; ++j) {
        std::string_view next = vesk::text::trim(lines[j]);
        if (next.empty() || next.front() == '@') continue;
        if (auto root = python_class_root_name(next)) out.push_back({root->first, capped_u32(j)});
        break;
      }
      continue;
    }
    auto root = python_class_root_name(trimmed);
    if (!root) continue;
    std::string_view rest = vesk::text::trim_start(root->second);
    if (!rest.starts_with('(')) continue;
    size_t close = rest.find(')');
    if (close == npos) continue;
    std::string_view bases = rest.substr(1, close - 1);
    constexpr std::string_view kBase = "ObjectType";
    for (size_t at = bases.find(kBase); at != npos; at = bases.find(kBase, at + 1)) {
      size_t e = at + kBase.size();
      // The base must be a whole word: `graphene.ObjectType` passes because a '.' precedes it,
      // while `MyObjectType` and `ObjectTypeMixin` do not.
      if ((at == 0 || !is_name(bases[at - 1])) && (e >= bases.size() || !is_name(bases[e]))) {
        out.push_back({root->first, capped_u32(k)});
        break;
      }
    }
  }
  return out;
}

// Expects a trimmed line. `async def users(self):` gives "users". A parenthesis must follow the
// name, and `default(x)` fails because no blank follows "def".
std::optional<std::string_view> python_def_name(std::string_view line) {
  if (line.starts_with("async") && line.size() > 5 && (line[5] == ' ' || line[5] == '\t')) {
    line = vesk::text::trim_start(line.substr(6));
    if (line.size() < 3) return std::nullopt;
  }
  if (!line.starts_with("def") || line.size() < 4 || (line[3] != ' ' && line[3] != '\t')) return std::nullopt;
  std::string_view rest = vesk::text::trim_start(line.substr(4));
  std::string_view name = leading_name(rest);
  if (name.empty()) return std::nullopt;
  if (!vesk::text::trim_start(rest.substr(name.size())).starts_with('(')) return std::nullopt;
  return name;
}

// Splits `name = value` or `name: type = value` into name and value. An annotation without a value
// gives nothing, and neither does a target such as `a.b = 1`.
std::optional<std::pair<std::string_view, std::string_view>> python_class_attribute(std::string_view line) {
  std::string_view name = leading_name(line);
  if (name.empty()) return std::nullopt;
  std::string_view rest = vesk::text::trim_start(line.substr(name.size()));
  if (rest.empty()) return std::nullopt;
  size_t eq = npos;
  if (rest[0] == ':') {
    // An '=' inside brackets belongs to the annotation: in `x: Annotated[int, f(a=1)] = v` the one
    // before `v` is found.
    int64_t depth = 0;
    for (size_t i = 1; i < rest.size() && eq == npos; ++i) {
      char c = rest[i];
      if (c == '(' || c == '[' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '}') --depth;
      else if (c == '=' && depth == 0) eq = i;
    }
    if (eq == npos) return std::nullopt;
  } else if (rest[0] == '=') {
    eq = 0;
  } else {
    return std::nullopt;
  }
  if (eq + 1 < rest.size() && rest[eq + 1] == '=') return std::nullopt;
  return std::pair{name, vesk::text::trim_start(rest.substr(eq + 1))};
}

// Returns what follows the field function's name, which is empty for a bare decorator. Longer
// names such as `strawberry.field_x` and `strawberry.field.y` are refused.
std::optional<std::string_view> strawberry_field_rest(std::string_view text) {
  for (std::string_view needle : {"strawberry.field", "strawberry.mutation", "strawberry.subscription"}) {
    if (!text.starts_with(needle)) continue;
    std::string_view rest = text.substr(needle.size());
    if (!rest.empty() && (is_name(rest[0]) || rest[0] == '.')) continue;
    return rest;
  }
  return std::nullopt;
}

std::optional<std::string_view> unquote(std::string_view text) {
  if (text.empty() || (text[0] != '"' && text[0] != '\'')) return std::nullopt;
  size_t close = quote_end(text, 0);
  if (close >= text.size()) return std::nullopt;
  // The content is returned as written, with escapes left undecoded. The caller's identifier test
  // then refuses content with a backslash.
  return text.substr(1, close - 1);
}

bool plain_identifier(std::string_view text) {
  return !text.empty() && !digit(text[0]) && std::all_of(text.begin(), text.end(), ident_byte);
}

// Finds the literal `name="..."` among the call's own arguments. `args` starts at the opening
// parenthesis on line `k`, and the call may run over up to 32 more lines.
std::optional<std::string> python_name_argument(std::span<const std::string_view> lines, size_t k,
                                                std::string_view args) {
  if (!args.starts_with('(')) return std::nullopt;
  std::string joined(args);
  int64_t depth = bracket_count(args);
  for (size_t j = k + 1; depth >= 1 && j < lines.size() && j <= k + 32; ++j) {
    // The newline keeps line ends visible in the joined text, so a comment can be skipped without
    // losing the arguments below it.
    joined += '\n';
    joined += lines[j];
    depth += bracket_count(lines[j]);
  }
  std::string_view s = joined;
  // Words are compared at level 1 alone, so in `(Argument(String, name="x"), name="y")` the inner
  // name is passed over and "y" is returned.
  int64_t level = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      i = quote_end(s, i);
    } else if (c == '#') {
      size_t lf = s.find('\n', i);
      if (lf == npos) return std::nullopt;
      i = lf;
    } else if (c == '(' || c == '[' || c == '{') {
      ++level;
    } else if (c == ')' || c == ']' || c == '}') {
      // The call's own closing bracket ends the search, so a `name=` later on the line is not
      // taken for its argument.
      if (--level <= 0) return std::nullopt;
    } else if (level == 1 && is_name(c) && (i == 0 || !ident_byte(s[i - 1]))) {
      size_t e = i;
      while (e < s.size() && is_name(s[e])) ++e;
      if (s.substr(i, e - i) == "name") {
        std::string_view after = vesk::text::trim_start(s.substr(e));
        if (after.starts_with('=') && !after.starts_with("==")) {
          auto quoted = unquote(vesk::text::trim_start(after.substr(1)));
          // A value that is not a plain literal, such as `name=NAME`, gives nothing, and the field
          // falls back to its Python name.
          if (quoted && plain_identifier(*quoted)) return std::string(*quoted);
          return std::nullopt;
        }
      }
      // Steps to the word's last byte, since the loop adds one. Words are skipped whole, so the
      // end of `filename` is not read as `name`.
      i = e - 1;
    }
  }
  return std::nullopt;
}

// An explicit name is used unchanged. Otherwise `created_at` becomes "createdAt" when camel-casing
// is on, and stays as it is when off.
std::string python_field_name(std::string_view member, const std::optional<std::string>& explicit_name, bool camel) {
  if (explicit_name) return *explicit_name;
  if (!camel) return std::string(member);
  size_t cut = member.find('_');
  std::string out(member.substr(0, cut));
  while (cut != npos) {
    size_t start = cut + 1;
    cut = member.find('_', start);
    std::string_view piece = member.substr(start, cut == npos ? npos : cut - start);
    // An empty piece comes from a doubled or trailing underscore and keeps one: `a__b` gives "a_B"
    // and `x_` stays "x_".
    if (piece.empty()) {
      out += '_';
      continue;
    }
    size_t j = 0;
    // Takes the piece's first character whole, as it may be several bytes long. The rest keeps its
    // case, so `user_ID` gives "userID".
    vesk::text::next_char(piece, j);
    out += code_domain::unicode_upper(piece.substr(0, j));
    out += piece.substr(j);
  }
  return out;
}

std::optional<std::string_view> graphene_resolver_field(std::string_view line) {
  auto name = python_def_name(vesk::text::trim(line));
  if (!name || !name->starts_with("resolve_")) return std::nullopt;
  // Drops the eight bytes of "resolve_": `resolve_user` gives "user".
  return name->substr(8);
}

// Finds the root classes, walks each one's members and returns both lists with zero-based lines. A
// root name is recorded once, at its first class, but the fields of all classes bearing that name
// are collected.
RootsAndFields python_resolvers(std::span<const std::string_view> lines, ResolverImport import) {
  RootsAndFields out;
  bool camel = auto_camel_case(lines);
  auto classes = find_python_root_classes(lines, import);
  for (const auto& c : classes) {
    std::string_view name = root_type_name(c.root);
    bool seen = std::any_of(out.roots.begin(), out.roots.end(), [&](const ResolverRecord& r) { return r.name == name; });
    if (!seen) out.roots.push_back({std::string(name), c.line});
  }
  std::vector<size_t> starts;
  for (const auto& c : classes) starts.push_back(c.line);
  std::sort(starts.begin(), starts.end());
  // A class listed twice, as under two matching decorators, must be walked once, or its fields
  // would be recorded twice.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  size_t budget = kWalkBudgetPerLine * lines.size();
  for (size_t c : starts) {
    auto members = member_lines(lines, c, budget);
    if (import == ResolverImport::strawberry) strawberry_members(lines, members, camel, out.fields);
    else graphene_members(lines, members, camel, out.fields);
  }
  // Nested classes and graphene resolver lines can put fields out of file order. The stable sort
  // restores it and keeps fields with the same line in the order they were found.
  std::stable_sort(out.fields.begin(), out.fields.end(),
                   [](const ResolverRecord& a, const ResolverRecord& b) { return a.line < b.line; });
  return out;
}

}  // namespace vesk::parsers::code::extractors::graphql
