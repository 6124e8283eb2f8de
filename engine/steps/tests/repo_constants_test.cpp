/*
 * Checks how named constants are scanned from files, merged into one table per repository and then
 * overridden by pins from an overlay. Each file goes through scan_constants_job, which yields an
 * outcome; merge_repo_constants joins the outcomes in the order given, and pin_overlay_constants
 * then edits the merged table in place. That order matters, because the first value seen for a
 * name is kept and later differing ones are recorded as conflicts. Most merge tests use the small
 * line_scan scanner, so their results do not depend on real language syntax. The last test runs
 * the default scanner over a fixture folder and compares one text report.
 */
#include "vesk/engine/steps/repo_constants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vesk::engine::build::lang_build {
namespace repo_constants_test {

// Stand-in scanner: one NAME=value per line; a text starting with "boom" throws.
ConstTable line_scan(std::string_view text, std::string_view) {
  if (text.starts_with("boom")) throw std::runtime_error("scanner bug");
  ConstTable t;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The split is at the first '=', so a value may itself contain that sign. Lines without one
    // are ignored.
    if (size_t eq = line.find('='); eq != std::string_view::npos)
      bind_scanned_constant(t, line.substr(0, eq), line.substr(eq + 1));
    // The last line may have no newline. Without this break, nl + 1 would wrap to 0, nothing would
    // be removed and the loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // A file counts as contributing only if it bound a value; the merge test relies on this when
  // d.rs is scanned but left out of table.files.
  t.files = t.values.empty() ? 0 : 1;
  return t;
}

struct File {
  const char* path;
  const char* text;
};

// Outcomes keep the order of the files, which decides the value that wins. New errors are added
// after those the caller already has in the list.
RepoConstants scan_all(std::span<const File> files, std::vector<std::string>& errors) {
  std::vector<ConstScanOutcome> outs;
  for (const auto& f : files) outs.push_back(scan_constants_job(f.path, f.text, line_scan));
  return merge_repo_constants(outs, "/r", errors);
}

TEST(ConstTable, ParseConstantValue) {
  struct Case {
    const char* raw;
    const char* want;  // nullptr: refused
  };
  // A '$' is refused when a letter, '_', '{' or '(' follows, as that reads like an interpolation;
  // before a digit or at the end it is plain text. Login data in a URL is replaced by ***, but an
  // '@' in the path or with nothing before it leaves the value unchanged.
  constexpr Case kCases[] = {
      {"/api/v1", "/api/v1"},
      {"", nullptr},
      {"${BASE}/x", nullptr},
      {"#{x}", nullptr},
      {"a\nb", nullptr},
      {"$HOME/x", nullptr},
      {"$(cmd)", nullptr},
      {"$_x", nullptr},
      {"${", nullptr},
      {"cost $5", "cost $5"},
      {"ends $", "ends $"},
      {"https://user:pw@db.example:5432/x?q=1", "https://***@db.example:5432/x?q=1"},
      {"https://tok123@github.com/o/r", "https://***@github.com/o/r"},
      {"https://host/p@x", "https://host/p@x"},
      {"https://@host/x", "https://@host/x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw);
    auto got = parse_constant_value(c.raw);
    if (c.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
  // The limit is inclusive: 512 characters pass and 513 are refused.
  EXPECT_TRUE(parse_constant_value(std::string(512, 'a')));
  EXPECT_FALSE(parse_constant_value(std::string(513, 'a')));
}

TEST(ConstTable, NamePredicates) {
  EXPECT_TRUE(is_identifier(std::string(128, 'a')));
  EXPECT_FALSE(is_identifier(std::string(129, 'a')));
  EXPECT_TRUE(is_screaming_case("API_URL"));
  EXPECT_TRUE(is_screaming_case("V2"));
  EXPECT_FALSE(is_screaming_case("Api"));
  EXPECT_FALSE(is_screaming_case("_X"));
  EXPECT_FALSE(is_screaming_case("9A"));
  // Upper, lower and camel case names are all reported, and so is SALTY, so an ordinary word can
  // be taken for a secret.
  for (const char* n : {"DB_PASSWORD_FILE", "csrfToken", "SALTY", "my_api_key"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(looks_secret_name(n));
  }
  EXPECT_FALSE(looks_secret_name("API_URL"));
}

TEST(ConstTable, NormalizeMemberPath) {
  struct Case {
    const char* ref;
    const char* want;  // nullptr: none
  };
  // The separators ::, ->, ?. and !. all become a dot, and a leading this, $this or self is
  // dropped together with a call's brackets. Paths starting at process.env or os.environ give no
  // result, yet cfg.env and a lone ENV are kept. Empty parts, as in "a..b", are refused.
  constexpr Case kCases[] = {
      {"Config::API_URL", "Config.API_URL"}, {"config->apiUrl", "config.apiUrl"},
      {"cfg?.api", "cfg.api"},               {"cfg!.api", "cfg.api"},
      {"$this->baseUrl", "baseUrl"},         {"getBase()", "getBase"},
      {" self.TIMEOUT ", "TIMEOUT"},          {"process.env.API_URL", nullptr},
      {"os.environ.X", nullptr},             {"ENV", "ENV"},
      {"cfg.env", "cfg.env"},                {"this.", nullptr},
      {"a..b", nullptr},                     {"a.b-c", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ref);
    auto got = normalize_member_path(c.ref);
    if (c.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
  // The 128-character limit for identifiers holds for a single part of the path too.
  EXPECT_FALSE(normalize_member_path("a." + std::string(129, 'b')));
}

TEST(RepoConstants, MergeInWalkOrderWithConflicts) {
  constexpr File kFiles[] = {
      {"a.ts", "API=/v1\nAPI=/v0"},  // conflict inside one file
      {"b.py", "API=/v2\nHOST=h"},
      {"c.go", "API=/v1"},           // repeats a known value: nothing new
      {"README.md", "API=/x"},       // no language: not scanned, not counted
      {"d.rs", "nothing here"},      // scanned, contributes nothing
  };
  std::vector<std::string> errors;
  auto r = scan_all(kFiles, errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(r.scanned_files, 4u);
  EXPECT_EQ(r.table.values.at("API"), "/v1");
  // a.ts binds /v1 first, so its own /v0 and then /v2 from b.py become conflicts, in that order.
  // The /v1 in c.go adds nothing.
  EXPECT_EQ(r.table.conflicts.at("API"), (std::vector<std::string>{"/v0", "/v2"}));
  EXPECT_EQ(r.table.files, 3u);
  ASSERT_TRUE(r.log_line);
  // The two conflicts are both values of API: the line counts differing values, not names.
  EXPECT_EQ(*r.log_line, "[const] repo table: 2 bindings from 3 files (2 conflicts) repo=/r");
}

TEST(RepoConstants, NoBindingNoLineAndPanicCounted) {
  constexpr File kFiles[] = {{"a.ts", "boom"}, {"b.ts", "x"}, {"c.txt", "K=v"}};
  std::vector<std::string> errors = {"earlier"};
  auto r = scan_all(kFiles, errors);
  EXPECT_FALSE(r.log_line);
  EXPECT_EQ(r.scanned_files, 2u);
  // The scanner's exception does not escape the job; it becomes an error text after the existing
  // one. The file still counts as scanned, which together with b.ts gives 2.
  EXPECT_EQ(errors, (std::vector<std::string>{"earlier", "a.ts: PANIC (const table scan)"}));
  // Without a scanner the job is skipped, even for a path whose language is known.
  EXPECT_EQ(scan_constants_job("a.ts", "K=v", nullptr).kind, ConstScanOutcome::Kind::Skipped);
}

TEST(RepoConstants, PinOverlayConstants) {
  struct Case {
    const char* name;
    const char* value;
    uint64_t pinned, overrode, rejected;
  };
  constexpr Case kCases[] = {
      {"API", "/v1", 1, 1, 0},      // same as the first value, but a conflict differed
      {"HOST", "h", 1, 0, 0},       // same value
      {"HOST", "other", 1, 1, 0},   // another value
      {"NEW_ONE", "x", 1, 0, 0},    // never seen
      {"AUTH_TOKEN", "x", 0, 0, 1}, // secret-looking name
      {"HOST", "${X}", 0, 0, 1},    // refused value
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    std::vector<std::string> errors;
    constexpr File kFiles[] = {{"a.ts", "API=/v1\nHOST=h"}, {"b.ts", "API=/v2"}};
    // The table is built again for each case, so a pin from one case cannot influence the next.
    auto r = scan_all(kFiles, errors);
    ConstTable before = r.table;
    std::vector<OverlayConstant> pins = {{c.name, c.value, 3}};
    auto rep = pin_overlay_constants(r.table, pins, "/r");
    EXPECT_EQ(rep.pinned, c.pinned);
    EXPECT_EQ(rep.overrode, c.overrode);
    EXPECT_EQ(rep.rejected, c.rejected);
    EXPECT_EQ(rep.log_line, "[overlay] constants repo=/r pinned=" + std::to_string(c.pinned) +
                                " overrode=" + std::to_string(c.overrode) +
                                " rejected=" + std::to_string(c.rejected));
    if (c.rejected) {
      // A rejected pin must leave the table exactly as it was, including its conflicts.
      EXPECT_EQ(r.table, before);
    } else {
      EXPECT_EQ(r.table.values.at(c.name), c.value);
      EXPECT_FALSE(r.table.conflicts.contains(c.name));
      EXPECT_TRUE(r.table.pinned.contains(c.name));
      // API's /v2 is the one conflict in the table. Pinning API clears it and gives 0; pinning
      // another name leaves it and gives 1.
      EXPECT_EQ(count_keys_missing_from(r.table), std::string_view(c.name) == "API" ? 0u : 1u);
    }
  }
}

TEST(RepoConstants, PinsRunInNameOrderAndEmptyListDoesNothing) {
  ConstTable t;
  // The same name twice: the later entry in name order (stable) decides the value.
  std::vector<OverlayConstant> pins = {{"B", "2", 1}, {"A", "1", 2}, {"B", "3", 3}};
  auto rep = pin_overlay_constants(t, pins, "r");
  // The pins run as A=1, B=2, B=3. Entries are counted rather than names, hence 3, and only B=3
  // replaces a different value, hence 1.
  EXPECT_EQ(rep.pinned, 3u);
  EXPECT_EQ(rep.overrode, 1u);
  EXPECT_EQ(t.values.at("B"), "3");
  ConstTable empty;
  auto none = pin_overlay_constants(empty, {}, "r");
  EXPECT_TRUE(none.log_line.empty());
  EXPECT_EQ(empty, ConstTable{});
}

TEST(ConstTable, ConflictCountAndPins) {
  ConstTable t;
  for (const char* v : {"a", "b", "c", "d", "b"}) add_binding(t, "X", v);
  // The first value "a" is kept and b, c and d are conflicts; the repeated "b" is not recorded
  // twice.
  EXPECT_EQ(count_keys_missing_from(t), 3u);
  // Cfg::X becomes Cfg.X, which the table does not hold, and there is no fallback to the bare X.
  // With self. the prefix is dropped, so X is found and its value comes before its conflicts.
  EXPECT_EQ(lookup_constant_ref(t, "Cfg::X"), std::vector<std::string>{});
  EXPECT_EQ(lookup_constant_ref(t, "self.X"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Binding replaces the value and clears the conflicts, unlike add_binding, which keeps the first
  // value.
  ASSERT_TRUE(bind_constant(t, "X", "z"));
  EXPECT_EQ(count_keys_missing_from(t), 0u);
  add_binding(t, "X", "a");  // a later source value conflicts with the pin again
  EXPECT_EQ(t.conflicts.at("X"), std::vector<std::string>{"a"});
  EXPECT_FALSE(bind_constant(t, "github_Token", "q"));
  EXPECT_EQ(t.values.at("X"), "z");
}

}  // namespace
}  // namespace vesk::engine::build::lang_build

// The whole step over a small repository, in walk order (paths sorted), with the real
// per-file scanner and the overlay's constants from overlay_constants.txt (NAME=value lines).
namespace vesk::engine::build::lang_build {
namespace repo_constants_test {

// Binary mode keeps line endings as stored, since the report is compared byte for byte. A file
// that cannot be opened reads as empty text, not as an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RepoConstants, FixtureRepository) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/steps/repo_constants";
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) paths.push_back(fs::relative(e.path(), root).generic_string());
  // Directory iteration has no specified order, and the merge keeps the first value it meets, so
  // without sorting the report could differ between machines.
  std::sort(paths.begin(), paths.end());
  std::vector<ConstScanOutcome> outcomes;
  std::vector<OverlayConstant> pins;
  for (const auto& p : paths) {
    std::string text = read_file(root / p);
    if (p == "overlay_constants.txt") {
      std::istringstream lines(text);
      uint32_t n = 0;
      for (std::string line; std::getline(lines, line);)
        if (size_t eq = line.find('='); eq != std::string::npos)
          pins.push_back({line.substr(0, eq), line.substr(eq + 1), ++n});
      continue;
    }
    if (p == "expected.txt") continue;
    outcomes.push_back(scan_constants_job(p, text));
  }
  std::vector<std::string> errors;
  auto repo = merge_repo_constants(outcomes, "fixture", errors);
  auto pin = pin_overlay_constants(repo.table, pins, "fixture");
  std::string got = repo.log_line.value_or("(no line)") + "\n" + pin.log_line + "\n";
  // The values are listed after pinning, so a pinned name shows its overlay value and its earlier
  // conflicts are gone from the list below.
  for (const auto& [k, v] : repo.table.values)
    got += k + "=" + v + (repo.table.pinned.contains(k) ? " (pinned)" : "") + "\n";
  for (const auto& [k, list] : repo.table.conflicts)
    for (const auto& v : list) got += "conflict " + k + "=" + v + "\n";
  got += "scanned=" + std::to_string(repo.scanned_files) + " errors=" + std::to_string(errors.size()) + "\n";
  EXPECT_EQ(got, read_file(root / "expected.txt"));
}

}  // namespace
}  // namespace vesk::engine::build::lang_build
