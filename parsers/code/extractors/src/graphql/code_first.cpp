// Code-first GraphQL resolvers: the frame of every language (needle counts, import gates,
// assembly), and the TypeScript rules: the methods under @Query, @Mutation, @Subscription and
// @ResolveField decorators of NestJS and type-graphql classes, and the root types they belong
// to. Lines are read once each; the class above a decorator is the last class line met on
// the way down. Python and C# classes have files of their own.
#include <algorithm>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "graphql/scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// Needles may overlap: `class Query(graphene.ObjectType):` holds both "ObjectType):" and
// "graphene.ObjectType" and adds two to the total. The totals count needle hits, not resolvers.
constexpr std::string_view kNeedles[] = {"@Query(",         "@Mutation(",           "@Subscription(",
                                         "@Resolver(",      "@ResolveField(",       "@strawberry.type",
                                         "@strawberry.mutation", "ObjectType):", "graphene.ObjectType"};
// Decorators that tell the root type by themselves. "@ResolveField(" is absent because it yields a
// field but no root.
constexpr std::string_view kRootDecorators[][2] = {
    {"@Query(", "Query"}, {"@Mutation(", "Mutation"}, {"@Subscription(", "Subscription"}};
// Words that can be the last one before a '(' without being a resolver's name, as in `if (` or
// `constructor(`.
constexpr std::string_view kKeywords[] = {"if",     "get",    "set",    "for",     "async",    "while",
                                          "await",  "public", "static", "return",  "private",  "readonly",
                                          "function", "protected", "constructor"};

// Hits do not overlap, since each search resumes after the whole needle.
uint64_t count(std::string_view s, std::string_view needle, const NeedlePresence* needles) {
  uint64_t n = 0;
  for (size_t at = find_present(s, needle, needles); at != npos; at = find_text(s, needle, at + needle.size())) ++n;
  return n;
}

bool ts_family(std::string_view l) { return l == "vue" || l == "react" || l == "angular" || l == "typescript"; }

// The byte after the name must be a quote or '/', so a longer package name that merely begins with
// it is refused.
bool module_after(std::string_view s, size_t at, std::string_view name) {
  if (s.substr(at, name.size()) != name) return false;
  size_t e = at + name.size();
  return e < s.size() && (s[e] == '"' || s[e] == '\'' || s[e] == '/');
}

// The first quote directly followed by either module name decides; each name is searched
// once, its first quoted occurrence kept.
ResolverImport ts_import(std::string_view s) {
  auto first_quoted = [&](std::string_view name) {
    // A hit without a quote right before it, such as a mention in prose, is passed over and the
    // search goes on.
    for (size_t at = find_text(s, name); at != npos; at = find_text(s, name, at + 1))
      if (at > 0 && (s[at - 1] == '"' || s[at - 1] == '\'') && module_after(s, at, name)) return at;
    return npos;
  };
  size_t nest = first_quoted("@nestjs/graphql"), typed = first_quoted("type-graphql");
  if (nest == npos && typed == npos) return ResolverImport::none;
  // npos is the largest size_t, so a name that was not found loses this comparison without a case
  // of its own.
  return nest < typed ? ResolverImport::nestjs : ResolverImport::type_graphql;
}

// The index of a piece is its 0-based line number, which the records rely on. Empty text gives one
// empty line, and a final line feed gives an empty last line. The pieces are views into `s`.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t lf = s.find('\n', start);
    out.push_back(s.substr(start, lf == npos ? npos : lf - start));
    if (lf == npos) break;
    start = lf + 1;
  }
  return out;
}

bool class_line(std::string_view line) {
  line = vesk::text::trim_start(line);
  // Each word is tried once and in this order, which is enough for `export default abstract class
  // X`.
  for (std::string_view word : {"export ", "default ", "abstract "})
    if (line.starts_with(word)) line = vesk::text::trim_start(line.substr(word.size()));
  return line.starts_with("class ");
}

// The name is the last blank-separated word before the first '('. `async findUser(@Args() id` has
// the head `async findUser` and yields "findUser".
std::optional<std::string> field_name(std::string_view line) {
  line = vesk::text::trim(line);
  // Blank and decorator lines yield nothing, which lets the caller go on to the next line, past
  // decorators stacked above the method.
  if (line.empty() || line.front() == '@') return std::nullopt;
  std::string_view head = vesk::text::trim(line.substr(0, line.find('(')));
  if (head.empty()) return std::nullopt;
  size_t cut = head.size();
  while (cut > 0 && !is_blank(head[cut - 1])) --cut;
  // A leading '*' marks a generator and a trailing '?' an optional member; neither is part of the
  // name.
  std::string_view word = head.substr(cut);
  while (!word.empty() && word.front() == '*') word.remove_prefix(1);
  while (!word.empty() && word.back() == '?') word.remove_suffix(1);
  if (std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords)) return std::nullopt;
  if (!is_identifier(word)) return std::nullopt;
  return std::string(word);
}


// The first "import strawberry…" / "from graphene…" line decides.
ResolverImport python_import(std::string_view s, const NeedlePresence* needles) {
  ResolverImport found = ResolverImport::none;
  // A text that holds neither name is answered before any line is walked.
  if (find_present(s, "strawberry", needles) == npos && find_present(s, "graphene", needles) == npos) return found;
  for_each_line(s, [&](std::string_view line) {
    // The callback has no way to end the walk, so once a framework is found the later lines return
    // at once and the first import stands.
    if (found != ResolverImport::none) return;
    line = vesk::text::trim_start(line);
    for (std::string_view word : {"import ", "from "})
      if (line.starts_with(word)) {
        std::string_view rest = vesk::text::trim_start(line.substr(word.size()));
        // The byte after the name must not continue it: `from strawberry.types` counts, `import
        // graphenex` does not.
        for (auto [name, framework] : {std::pair{std::string_view("strawberry"), ResolverImport::strawberry},
                                       std::pair{std::string_view("graphene"), ResolverImport::graphene}})
          if (rest.starts_with(name) && (rest.size() == name.size() || !is_name(rest[name.size()]))) {
            found = framework;
            return;
          }
      }
  });
  return found;
}

}  // namespace

// The root names are copied before `roots` is moved into the records, and the field count is taken
// before the fields are moved. Because roots go in first and the sort is stable, a root and a
// field on the same line keep the root ahead.
void assemble(ResolverScan& out, std::vector<ResolverRecord> roots, std::vector<ResolverRecord> fields) {
  for (const auto& r : roots) out.roots.push_back(r.name);
  out.fields = fields.size();
  out.records = std::move(roots);
  for (auto& f : fields) out.records.push_back(std::move(f));
  std::stable_sort(out.records.begin(), out.records.end(),
                   [](const ResolverRecord& a, const ResolverRecord& b) { return a.line < b.line; });
}

uint64_t count_misplaced_decorators(std::span<const std::string_view> lines) {
  uint64_t n = 0;
  for (auto line : lines) {
    // `w` is the width of the indentation, the only column where a needle counts as well placed.
    // In "  foo @Query(" w is 2 and the hit is at 6, so it is counted.
    size_t w = line.size() - vesk::text::trim_start(line).size();
    bool is_class = line.substr(w).starts_with("class ");
    for (auto needle : kNeedles) {
      // On a class line the base class cannot stand first, so these two needles are in their
      // proper place there.
      if (is_class && (needle == "ObjectType):" || needle == "graphene.ObjectType")) continue;
      for (size_t at = line.find(needle); at != npos; at = line.find(needle, at + needle.size()))
        if (at != w) ++n;
    }
  }
  return n;
}

// The gates run in order: language, then import. A gate that fails books the whole total under its
// own reason and returns with no records. C# leaves before the count because it has its own
// needles and gates.
ResolverScan scan_code_first_resolvers(std::string_view s, std::string_view language, const NeedlePresence* needles) {
  ResolverScan out;
  if (language == "csharp") return scan_csharp_resolvers(s, needles);
  for (auto needle : kNeedles) out.total += count(s, needle, needles);
  bool python = language == "python";
  if (!ts_family(language) && !python) {
    out.rejected_lang = out.total;
    return out;
  }
  out.import = python ? python_import(s, needles) : ts_import(s);
  if (out.import == ResolverImport::none) {
    out.rejected_import = out.total;
    return out;
  }
  auto lines = split_lines(s);
  // This is only a tally; misplaced needles do not stop the scan below.
  out.rejected_position = count_misplaced_decorators(lines);
  if (python) {
    auto found = python_resolvers(lines, out.import);
    assemble(out, std::move(found.roots), std::move(found.fields));
    return out;
  }
  std::vector<ResolverRecord> roots, fields;
  // Index of the nearest class line at or above the current line. It is not cleared when a class
  // ends.
  std::optional<size_t> last_class;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view lead = vesk::text::trim_start(lines[i]);
    if (class_line(lines[i])) last_class = i;
    for (const auto& root : kRootDecorators)
      if (lead.starts_with(root[0])) {
        // Each root is recorded once, at the class of its first decorator, or at the decorator's
        // own line when no class came before it. Later classes with the same decorator add fields
        // only.
        bool seen = std::any_of(roots.begin(), roots.end(), [&](const ResolverRecord& r) { return r.name == root[1]; });
        if (!seen) roots.push_back({std::string(root[1]), capped_u32(last_class.value_or(i))});
      }
    std::string_view trimmed = vesk::text::trim(lines[i]);
    bool decorated = trimmed.starts_with("@Query(") || trimmed.starts_with("@Mutation(") ||
                     trimmed.starts_with("@Subscription(") || trimmed.starts_with("@ResolveField(");
    if (!decorated) continue;
    for (size_t k = i; k < std::min(lines.size(), i + 4); ++k)
      if (auto name = field_name(lines[k])) {
        // The record points at the line of the name, not at the decorator.
        fields.push_back({std::move(*name), capped_u32(k)});
        break;
      }
  }
  assemble(out, std::move(roots), std::move(fields));
  return out;
}

}  // namespace vesk::parsers::code::extractors::graphql
