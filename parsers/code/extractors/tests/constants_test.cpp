#include "vesk/parsers/code/extractors/constants.hpp"

#include <gtest/gtest.h>

namespace vesk::parsers::code::extractors::services {
namespace constants_test {

TEST(ConstTable, ValueRules) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"plain", "https://api.example.com/v1", "https://api.example.com/v1"},
      {"user and password", "https://u:p@db.example.com:5432/x?y=1", "https://***@db.example.com:5432/x?y=1"},
      {"bare token user-info", "https://TOKEN123@github.com/org/repo", "https://***@github.com/org/repo"},
      {"at after path", "https://host/a@b", "https://host/a@b"},
      {"template", "/users/${id}", std::nullopt},
      {"ruby interpolation", "#{x}", std::nullopt},
      {"shell var", "$HOME/x", std::nullopt},
      {"dollar digit", "$1 off", "$1 off"},
      {"dollar end", "5$", "5$"},
      {"empty", "", std::nullopt},
      {"512", std::string(512, 'a'), std::string(512, 'a')},
      {"513", std::string(513, 'a'), std::nullopt},
      {"newline", "a\nb", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_constant_value(c.in), c.want);
  }
  EXPECT_TRUE(is_identifier(std::string(128, 'a')));
  EXPECT_FALSE(is_identifier(std::string(129, 'a')));
  EXPECT_TRUE(is_screaming_case("API_URL"));
  EXPECT_TRUE(is_screaming_case("V2"));
  EXPECT_FALSE(is_screaming_case("_X"));
  EXPECT_FALSE(is_screaming_case("Api"));
  EXPECT_TRUE(looks_secret_name("csrfToken"));
  EXPECT_TRUE(looks_secret_name("SALTY"));
}

TEST(ConstTable, MergeAndPin) {
  ConstTable a, b, c, repo;
  add_binding(a, "X", "1");
  a.files = 1;
  add_binding(b, "X", "2");
  add_binding(b, "X", "3");
  add_binding(c, "X", "4");
  merge_constant_table(repo, a);
  merge_constant_table(repo, b);
  merge_constant_table(repo, c);
  EXPECT_EQ(repo.values.at("X"), "1");
  EXPECT_EQ(repo.conflicts.at("X"), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(count_keys_missing_from(repo), 3u);
  EXPECT_FALSE(bind_constant(repo, "my_token", "x"));
  EXPECT_TRUE(bind_constant(repo, "X", "9"));
  EXPECT_EQ(count_keys_missing_from(repo), 0u);
  EXPECT_EQ(repo.values.at("X"), "9");
  EXPECT_EQ(repo.files, 1u);
}

TEST(ConstScan, Languages) {
  struct Case {
    const char* name;
    const char* lang;
    const char* text;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"go block", "go", "const (\n  A = \"a\"\n  B string = \"b\"\n  C = iota\n)\nD = \"d\"\n",
       {{"A", "a"}, {"B", "b"}}},
      {"go short", "go", "x := \"v\"\na, b := \"v\", \"w\"\nconst Y = \"y\"\n", {{"Y", "y"}, {"x", "v"}}},
      {"ts export const", "typescript", "export const API = 'https://h/x' as const;\nAPI2 = 'x'\n",
       {{"API", "https://h/x"}}},
      {"ts concatenation", "typescript", "const A = 'x' + y;\n", {}},
      {"ts object", "typescript",
       "export const R = {\n  k: 'v',\n  n: { m: \"w\" }, // c\n  a: ['z'],\n  'q': 'x',\n  'a-b': 'no',\n}\nconst Z = 'z'\n",
       {{"R.k", "v"}, {"R.n.m", "w"}, {"R.q", "x"}, {"Z", "z"}, {"k", "v"}, {"m", "w"}, {"q", "x"}}},
      {"python", "python", "API_URL: str = 'https://h'\n  X = 'i'\nlower = 'x'\n", {{"API_URL", "https://h"}}},
      {"ruby", "ruby", "BASE = 'b'.freeze\nMixed = 'm'\n", {{"BASE", "b"}}},
      {"elixir", "elixir", "@endpoint \"/x\"\n@doc \"d\"\n@a\"x\"\n", {{"endpoint", "/x"}}},
      {"c define", "c_cpp", "#  define HOST \"h\"\n#define F(x) \"f\"\n", {{"HOST", "h"}}},
      {"php define", "php", "define('HOST', 'h');\ndefine('a-b', 'x');\nconst X = 'x';\n",
       {{"HOST", "h"}, {"X", "x"}}},
      {"java", "java", "static final String URL = \"u\";\nreturn x = \"y\";\n", {{"URL", "u"}}},
      {"secret name", "typescript", "const API_TOKEN = 'abc';\n", {}},
      {"backslash", "typescript", "const A = 'a\\\\b';\n", {}},
      {"terraform", "terraform", "a = \"b\"\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = scan_file_constants(c.text, c.lang);
    std::vector<std::pair<std::string, std::string>> got(t.values.begin(), t.values.end());
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(t.files, c.want.empty() ? 0u : 1u);
  }
}

TEST(ConstLookup, Normalize) {
  EXPECT_EQ(normalize_member_path("Config::API_URL"), "Config.API_URL");
  EXPECT_EQ(normalize_member_path("config->apiUrl"), "config.apiUrl");
  EXPECT_EQ(normalize_member_path("cfg?.api"), "cfg.api");
  EXPECT_EQ(normalize_member_path("cfg!.api"), "cfg.api");
  EXPECT_EQ(normalize_member_path("$this->baseUrl"), "baseUrl");
  EXPECT_EQ(normalize_member_path("getBase()"), "getBase");
  EXPECT_EQ(normalize_member_path("self.TIMEOUT"), "TIMEOUT");
  EXPECT_EQ(normalize_member_path("process.env.API_URL"), std::nullopt);
  EXPECT_EQ(normalize_member_path("os.environ.X"), std::nullopt);
  EXPECT_EQ(normalize_member_path("cfg.env"), "cfg.env");
  EXPECT_EQ(normalize_member_path("a..b"), std::nullopt);
  EXPECT_EQ(normalize_member_path("a.b-c"), std::nullopt);
}

TEST(ConstLookup, Policies) {
  ConstTable t;
  add_binding(t, "API_URL", "https://h");
  EXPECT_EQ(resolve_constant_text(t, "API_URL"), "https://h");
  EXPECT_EQ(resolve_constant_text(t, "Config.API_URL"), "https://h");
  EXPECT_EQ(resolve_constant_text(t, "apiUrl"), std::nullopt);
  add_binding(t, "config.apiUrl", "x");
  EXPECT_EQ(resolve_constant_text(t, "config.apiUrl"), "x");
  add_binding(t, "API_URL", "https://other");
  EXPECT_EQ(constant_table_get(t, "API_URL"), std::nullopt);
  EXPECT_EQ(resolve_constant_text(t, "API_URL"), std::nullopt);
  EXPECT_EQ(lookup_with_last_segment(t, "API_URL"), "https://h");
  EXPECT_EQ(lookup_constant_ref(t, "API_URL"),
            (std::vector<std::string>{"https://h", "https://other"}));
}

TEST(ConstLookup, FoldTemplate) {
  ConstTable t;
  add_binding(t, "API_BASE", "https://api.example.com");
  add_binding(t, "API", "/v2");
  add_binding(t, "lower", "/no");
  EXPECT_EQ(fold_template_prefix("${API_BASE}/users/${id}", t),
            "https://api.example.com/users/${\xE2\x80\xA6}");
  EXPECT_EQ(fold_template_prefix("${id}/x", t), std::nullopt);
  EXPECT_EQ(fold_template_prefix("${API_BASE", t), std::nullopt);
  EXPECT_EQ(fold_template_prefix("${cfg.API}/x", t), "/v2/x");
  EXPECT_EQ(fold_template_prefix("/a${lower}${API}", t), "/a${\xE2\x80\xA6}/v2");
  EXPECT_TRUE(pinned_names_in_template(t, "${API}${API}").empty());
  ASSERT_TRUE(bind_constant(t, "API", "/v3"));
  EXPECT_EQ(pinned_names_in_template(t, "${API}/${API}"), (std::vector<std::string>{"API"}));
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::services
