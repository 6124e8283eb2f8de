// The configuration core and the dotenv and Dockerfile ENV readers: key tests, withheld and
// redacted values, derived .NET settings, edges and the summary lines.
#include <gtest/gtest.h>

#include <cstdio>

#include "vesk/parsers/code/extractors/config.hpp"

namespace vesk::parsers::code::extractors::config {
namespace config_test {

// "qname=cell" of every node, in order ("-" without a cell).
std::vector<std::string> keys(const ConfigExtraction& x) {
  std::vector<std::string> out;
  for (const auto& n : x.nodes)
    out.push_back(x.nav.qnames.at(n.id) + "=" + (n.cells.empty() ? "-" : n.cells[0].payload.data.str()));
  return out;
}

using Lines = std::vector<std::string>;

// "\"k0007\":\"v\"," for a settings document.
std::string fmt_key(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\"k%04d\":\"v\",", i);
  return buf;
}

ConfigEntry def(std::string key, std::optional<std::string> value, ConfigKind kind = ConfigKind::env) {
  return {std::move(key), std::move(value), "dotenv", kind, true, false};
}

TEST(ConfigCore, ValuesWithheldRedactedOrKept) {
  struct Case {
    ConfigEntry entry;
    std::string cell;
  };
  const std::string withheld = R"({"source":"dotenv","redacted":true})";
  const Case cases[] = {
      {def("DB_PASSWORD", "hunter2"), withheld},
      {def("SMTP_PASS", "x1"), withheld},
      {def("MYSQL_PWD", "x"), withheld},
      {def("REDIS_AUTH", "x"), withheld},
      {def("SENDGRID_KEY", "x"), withheld},
      {def("SENTRY_DSN", "https://k@o1.ingest.example/2"), withheld},
      {def("DB_CONN", "Server=a;Password=p"), withheld},
      {def("Stripe:api-key", "sk", ConfigKind::setting), withheld},
      {def("ConnectionStrings:Default", "x", ConfigKind::setting), withheld},
      {def("Logging:Monkey", "x", ConfigKind::setting), withheld},
      {def("Db:Main", "host=a;password=b", ConfigKind::setting), withheld},
      {def("DATABASE_URL", "postgres://u:p@db:5432/app"),
       R"({"value":"postgres://***@db:5432/app","source":"dotenv","redacted":true})"},
      {def("GIT_URL", "ssh://git@host/repo"), R"({"value":"ssh://git@host/repo","source":"dotenv","redacted":false})"},
      {def("NOTE", std::string(250, 'a')),
       R"({"value":")" + std::string(200, 'a') + R"(","source":"dotenv","redacted":true})"},
      {def("QUOTED", "a\"b\\c\nd"), R"({"value":"a\"b\\c d","source":"dotenv","redacted":false})"},
      {def("HEADER", "Authorization: Bearer abcdefghijklmnopqrstuvwxyz"),
       R"({"value":"Authorization: Bearer ***","source":"dotenv","redacted":true})"},
      {def("PORT", "8080"), R"({"value":"8080","source":"dotenv","redacted":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.key);
    auto x = emit_config_keys({c.entry}, 1, 7);
    ASSERT_EQ(x.nodes.size(), 1u);
    ASSERT_EQ(x.nodes[0].cells.size(), 1u);
    EXPECT_EQ(x.nodes[0].cells[0].payload.data.str(), c.cell);
  }
}

TEST(ConfigCore, KeyTests) {
  auto ok = [](ConfigKind k, std::string key, std::string source = "p") {
    return is_valid_config_key(k, {std::move(key), std::nullopt, std::move(source), k, false, false});
  };
  EXPECT_FALSE(ok(ConfigKind::flag, "on"));
  EXPECT_FALSE(ok(ConfigKind::flag, "x"));
  EXPECT_FALSE(ok(ConfigKind::flag, "ab1"));
  EXPECT_TRUE(ok(ConfigKind::flag, "a-b"));
  EXPECT_TRUE(ok(ConfigKind::flag, "new_checkout"));
  EXPECT_FALSE(ok(ConfigKind::env, "1ABC"));
  EXPECT_FALSE(ok(ConfigKind::env, std::string(129, 'A')));
  EXPECT_TRUE(ok(ConfigKind::env, std::string(128, 'A')));
  EXPECT_FALSE(ok(ConfigKind::setting, "A::B"));
  EXPECT_FALSE(ok(ConfigKind::setting, "A:"));
  EXPECT_TRUE(ok(ConfigKind::setting, "Logging:Log-Level.x"));
  EXPECT_FALSE(ok(ConfigKind::secret, "app/db/"));
  EXPECT_FALSE(ok(ConfigKind::secret, "app db"));
  EXPECT_FALSE(ok(ConfigKind::secret, "app/${x}"));
  EXPECT_FALSE(ok(ConfigKind::secret, "app/db", ""));
  EXPECT_TRUE(ok(ConfigKind::secret, "app/db"));
}

TEST(ConfigCore, NodesEdgesAndLines) {
  EXPECT_TRUE(keys(emit_config_keys({}, 1, 7)).empty());
  auto x = emit_config_keys({def("Logging__LogLevel__Default", "Warning"), def("A___B", "1"), def("__A", "1"),
                             def("A____B", "1"), def("PORT", "1"), def("PORT", "2")},
                            1, 7);
  EXPECT_EQ(keys(x), (std::vector<std::string>{
                         R"(config:env:Logging__LogLevel__Default={"value":"Warning","source":"dotenv","redacted":false})",
                         R"(config:setting:Logging:LogLevel:Default={"value":"Warning","source":"dotenv","redacted":false})",
                         R"(config:env:A___B={"value":"1","source":"dotenv","redacted":false})",
                         R"(config:setting:A:_B={"value":"1","source":"dotenv","redacted":false})",
                         R"(config:env:__A={"value":"1","source":"dotenv","redacted":false})",
                         R"(config:env:A____B={"value":"1","source":"dotenv","redacted":false})",
                         R"(config:env:PORT={"value":"1","source":"dotenv","redacted":false})"}));
  EXPECT_EQ(x.edges.size(), 7u);
  size_t with_evidence = 0;
  for (const auto& e : x.edges) with_evidence += !e.cells.empty();
  EXPECT_EQ(with_evidence, 2u);
  EXPECT_EQ(x.lines, (Lines{"[config] defined=5 valued=5 redacted=0",
                            "[config] env overrides -> settings=2 source=dotenv"}));

  ConfigEntry read{"vault", std::nullopt, "", ConfigKind::env, false, false};
  ConfigEntry secret{"app/db", std::nullopt, "vault", ConfigKind::secret, false, false};
  auto y = emit_config_keys({secret, secret, read, def("vault", "x")}, 1, 7);
  EXPECT_EQ(keys(y), (std::vector<std::string>{R"(config:secret:vault/app/db={"source":"vault","redacted":true})",
                                               R"(config:env:vault={"value":"x","source":"dotenv","redacted":false})"}));
  EXPECT_EQ(y.nav.names.at(y.nodes[0].id), "vault/app/db");
  EXPECT_EQ(y.edges.size(), 3u);  // one secret read; the env key's read, then its definition's cell
}

TEST(ConfigFiles, Dotenv) {
  auto x = extract_dotenv(
      "export DB_HOST=localhost\nexportX=1\nKEY=\n=value\nKEY2\n# K=1\nA='a # b'\nB=a #b\nC=a#b\nD='x\n"
      "E= ' spaced '\nF='a' # c\r\nSMTP_PASS=x1\n",
      1, 7);
  EXPECT_EQ(keys(x), (std::vector<std::string>{
                         R"(config:env:DB_HOST={"value":"localhost","source":"dotenv","redacted":false})",
                         R"(config:env:exportX={"value":"1","source":"dotenv","redacted":false})",
                         "config:env:KEY=-",
                         R"(config:env:A={"value":"a # b","source":"dotenv","redacted":false})",
                         R"(config:env:B={"value":"a","source":"dotenv","redacted":false})",
                         R"(config:env:C={"value":"a#b","source":"dotenv","redacted":false})",
                         R"(config:env:D={"value":"'x","source":"dotenv","redacted":false})",
                         R"(config:env:E={"value":"spaced","source":"dotenv","redacted":false})",
                         R"(config:env:F={"value":"'a'","source":"dotenv","redacted":false})",
                         R"(config:env:SMTP_PASS={"source":"dotenv","redacted":true})"}));
  auto done = extract_dotenv("SMTP_PASS=x1\nSENTRY_DSN=https://k@o1.ingest.example/2\nPORT=8080\n", 1, 7);
  EXPECT_EQ(done.lines, (Lines{"[config] defined=3 valued=3 redacted=2"}));
}

TEST(ConfigFiles, DockerfileEnv) {
  struct Case {
    std::string_view text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"ENV A=1 B='two words' C D=4", {"A=1", "B=two words", "C"}},
      {"ENV A=1 # note", {"A=1"}},
      {"ENV TAG=blue#dark", {"TAG=blue"}},
      {"env path /x", {"path=/x"}},
      {"ENV PATH /usr/bin:/bin", {"PATH=/usr/bin:/bin"}},
      {"ENV A", {"A"}},
      {"ENV =x B=2", {"B=2"}},
      {"ENV -A=1", {}},
      {"ENVIRONMENT=1\nENV\nENV\tA=1", {}},
      {"ENV A=1 \\\n  B=2", {"A=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto x = extract_dockerfile(c.text, 1, 7);
    std::vector<std::string> named;
    for (const auto& n : x.nodes) {
      std::string key = x.nav.names.at(n.id);
      if (n.cells.empty()) { named.push_back(key); continue; }
      std::string cell = n.cells[0].payload.data.str();
      size_t v = cell.find("\"value\":\"");
      named.push_back(key + "=" + cell.substr(v + 9, cell.find("\",\"source\"") - v - 9));
    }
    EXPECT_EQ(named, c.keys);
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::config

namespace vesk::parsers::code::extractors::config {
namespace config_test {

TEST(SettingsFile, Files) {
  for (std::string_view ok : {"appsettings.json", "src/AppSettings.Production.json", "a\\appsettings-local.json"})
    EXPECT_TRUE(is_appsettings_file(ok)) << ok;
  for (std::string_view bad : {"appsettings.json.bak", "myappsettings.json", "appsettings x.json", "settings.json"})
    EXPECT_FALSE(is_appsettings_file(bad)) << bad;
}

TEST(SettingsFile, Flattening) {
  struct Case {
    std::string_view text;
    std::vector<std::string> keys;
    std::string line;
  };
  const Case cases[] = {
      {R"({"Logging":{"LogLevel":{"Default":"Information"}}})", {"config:setting:Logging:LogLevel:Default"},
       "keys=1 valued=1 redacted=0 capped=0 parse_error=false"},
      {R"({"E":"","A":[1,{"B":null}]})", {"config:setting:A:0", "config:setting:A:1:B", "config:setting:E"},
       "keys=3 valued=1 redacted=0 capped=0 parse_error=false"},
      {"\xEF\xBB\xBF{ // c\n \"Url\": \"http://x//y\", /* b */ \"N\": 1.5, \"T\": true,\n}",
       {"config:setting:N", "config:setting:T", "config:setting:Url"},
       "keys=3 valued=3 redacted=0 capped=0 parse_error=false"},
      {R"({"ConnectionStrings":{"Main":"Server=x"},"K":"a","K":"b"})",
       {"config:setting:ConnectionStrings:Main", "config:setting:K"},
       "keys=2 valued=2 redacted=1 capped=0 parse_error=false"},
      {"[1]", {}, "keys=0 valued=0 redacted=0 capped=0 parse_error=true"},
      {"{\"a\": ", {}, "keys=0 valued=0 redacted=0 capped=0 parse_error=true"},
      {"", {}, "keys=0 valued=0 redacted=0 capped=0 parse_error=true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto x = extract_settings_file(c.text, "appsettings.json", 1, 7);
    std::vector<std::string> got;
    for (const auto& n : x.nodes) got.push_back(x.nav.qnames.at(n.id));
    EXPECT_EQ(got, c.keys);
    ASSERT_EQ(x.lines.size(), 1u);
    EXPECT_EQ(x.lines[0], "[config] settings file=appsettings.json " + c.line);
  }
  auto k = extract_settings_file(R"({"K":"a","K":"b"})", "appsettings.json", 1, 7);
  EXPECT_EQ(k.nodes.at(0).cells.at(0).payload.data.str(), R"({"value":"b","source":"appsettings","redacted":false})");
}

TEST(SettingsFile, CapAndDepth) {
  std::string doc = "{";
  for (int i = 0; i < 2500; ++i) doc += fmt_key(i);
  doc.back() = '}';
  auto x = extract_settings_file(doc, "appsettings.json", 1, 7);
  EXPECT_EQ(x.nodes.size(), 2000u);
  EXPECT_EQ(x.nav.qnames.at(x.nodes[0].id), "config:setting:k0000");
  EXPECT_NE(x.lines.at(0).find("capped=500 parse_error=false"), std::string::npos);
  std::string deep = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_NE(extract_settings_file(deep, "appsettings.json", 1, 7).lines.at(0).find("parse_error=true"),
            std::string::npos);
  std::string ok = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_NE(extract_settings_file(ok, "appsettings.json", 1, 7).lines.at(0).find("parse_error=false"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::config

#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace vesk::parsers::code::extractors::config {
namespace config_test {

struct ReadResult {
  std::vector<std::string> keys;
  size_t sites = 0;
  std::vector<std::string> lines;
};

ReadResult reads(std::string_view text, std::string_view path) {
  auto guard = code_guard::make_file_guard(text, path);
  ReadResult r;
  auto x = extract_code_reads(text, path, 1, 7, guard, nullptr, r.lines);
  for (const auto& n : x.nodes) r.keys.push_back(x.nav.qnames.at(n.id));
  r.sites = x.reads.size();
  for (const auto& e : x.edges) EXPECT_EQ(e.category, graph::EdgeCategory::READS_CONFIG);
  return r;
}

TEST(ConfigReads, EnvironmentNeedles) {
  struct Case {
    std::string_view path, text;
    std::vector<std::string> keys;
    size_t sites;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a.py", "u = os.getenv('API_URL')", {"config:env:API_URL"}, 3, {}},
      {"a.py", "# os.environ['X']\n", {}, 0, {"[code-guard] config lang=python dropped=2 path=a.py"}},
      {"a.js", "// os.environ['X']\n", {"config:env:X"}, 2, {}},
      {"a.ts", "const d = process.env.DATABASE_URL; const k = process.env['MY_KEY']; process.env[name]",
       {"config:env:DATABASE_URL", "config:env:MY_KEY"}, 2, {}},
      {"a.py", "os.getenv( \"SPACED\")\nos.getenv(\n'BROKEN')", {"config:env:SPACED"}, 3, {}},
      {"a.rs", "std::env::var(\"1ABC\")", {}, 0, {}},
      {"a.go", "func dial() { a := os.Getenv(\"REDIS_ADDR\") }", {"config:env:REDIS_ADDR"}, 1, {}},
      {"a.rb", "ENV.fetch('RAILS_ENV') + ENV['HOME']", {"config:env:HOME", "config:env:RAILS_ENV"}, 2, {}},
      {"a.php", "$_ENV['DB'] . $_SERVER[\"HOST\"]", {"config:env:DB", "config:env:HOST"}, 3, {}},
      {"a.py", "", {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = reads(c.text, c.path);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.sites, c.sites);
    EXPECT_EQ(r.lines, c.lines);
  }
}

TEST(ConfigReads, DotnetSettings) {
  constexpr std::string_view kProgram =
      "using Microsoft.Extensions.Configuration;\n"
      "var key = _config[\"Jwt:Key\"];\n"
      "var port = Configuration.GetValue<int>(\"Port\", 80);\n"
      "var bad = Configuration.GetValue(\"NoGeneric\");\n"
      "var cs = builder.Configuration.GetConnectionString(\"Default\");\n"
      "var lvl = config.GetSection(\"Logging\").GetSection(\"LogLevel\")[\"Default\"];\n"
      "var s = settings[\"Nope\"];\n"
      "var t = section.GetValue<string>(\"Refused\");\n";
  auto r = reads(kProgram, "Program.cs");
  EXPECT_EQ(r.keys, (std::vector<std::string>{"config:setting:Jwt:Key", "config:setting:Logging:LogLevel:Default",
                                              "config:setting:Port", "config:setting:Logging",
                                              "config:setting:Logging:LogLevel",
                                              "config:setting:ConnectionStrings:Default"}));
  EXPECT_TRUE(reads(kProgram, "Program.java").keys.empty());
  EXPECT_TRUE(reads("var key = _config[\"Jwt:Key\"];", "Program.cs").keys.empty());
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::config
