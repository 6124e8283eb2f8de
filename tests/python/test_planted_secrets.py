"""Secrets planted wherever a repository holds free text or configuration (dotenv values under
every credential name form, a Terraform password, secret and sensitive Terraform variable
defaults, Solidity NatSpec tags, a docstring, argv, an overlay note and decision, a committed
sidecar row, the defaults of secret-named config reads in Python (os, python-decouple),
TypeScript, Java, Dart and Go (flag), a Spring placeholder default in Kotlin, a Kotlin
constant, secret phrases in a docstring) are searched for in every cell, every export and every
file of the saved layout: none may be found. Source code itself is the one text kept as written:
CODE cells of programs are left out of the search, those of configuration files (Terraform) and
of constants and fields (their value) are not; the code the dense texts (previews and full
bodies) and the prose quote, and the snippets overlay_propose quotes, mask what those cells mask."""
import glob
import json
import os
import re
import shutil
import tempfile
import unittest

import vesk_py

FIXTURE = os.path.join(os.environ.get("VESK_SOURCE_DIR", "."), "tests", "fixtures", "redaction", "planted_secrets")
CELL = dict((name, code) for code, name in vesk_py.cell_type_names())
MARK = re.compile(r"plant[A-Z][0-9][a-z]*")
# Markers that stand inside program code (a comment, a docstring, an argument list).
IN_CODE = {"plantC1natspec", "plantC2natspec", "plantD1doc", "plantD2comment", "plantD3argv",
           "plantG1getenv", "plantG2environ", "plantG3fallback", "plantG4phrase", "plantG5phrase",
           "plantK1const", "plantJ1nullish", "plantJ2property", "plantH1decouple", "plantH2dart", "plantH3flag",
           "plantH4value"}
KIND = dict((name, code) for code, name in vesk_py.kind_names())
# Declarations whose code is their value: searched like any other cell.
VALUE_KINDS = {KIND["STATE_VAR"], KIND["ATTRIBUTE"]}


class PlantedSecrets(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.repo = os.path.join(self.tmp.name, "repo")
        shutil.copytree(FIXTURE, self.repo)

    def tearDown(self):
        self.tmp.cleanup()

    def found(self, texts):
        return {(m, where) for where, text in texts.items() for m in MARK.findall(text)}

    def test_no_planted_secret_reaches_a_cell_an_export_or_a_layout(self):
        planted = set()
        for path in glob.glob(os.path.join(FIXTURE, "**", "*"), recursive=True) + \
                glob.glob(os.path.join(FIXTURE, ".*")) + glob.glob(os.path.join(FIXTURE, ".vesk", "*")):
            if os.path.isfile(path):
                with open(path) as fh:
                    planted |= set(MARK.findall(fh.read()))
        self.assertEqual(len(planted), 34)
        g = vesk_py.generate(self.repo)
        g.save_to_default(self.repo)
        loaded = vesk_py.load_from_gmap(vesk_py.default_gmap_dir(self.repo), self.repo)
        for name, graph in (("built", g), ("loaded", loaded)):
            with self.subTest(graph=name):
                rows = json.loads(graph.nodes_json())
                texts = {"nodes_json": graph.nodes_json(), "edges_json": graph.edges_json(),
                         "dense_text": graph.dense_text()}
                code_of_programs = ""
                for row in rows:
                    for kind, payload in graph.node_cells(row["id"]):
                        code = kind == CELL["CODE"] and not row["qname"].startswith("infra") \
                            and row["kind"] not in VALUE_KINDS
                        if code:
                            code_of_programs += payload
                        else:
                            texts[f"{row['qname']} cell {kind}"] = payload
                self.assertEqual(self.found(texts), set())
                # The full text and the prose quote the code: only what it holds may show there.
                for quoting in (graph.dense_text_full(), graph.prose([r["id"] for r in rows])):
                    self.assertLessEqual(set(MARK.findall(quoting)), set(MARK.findall(code_of_programs)))
                self.assertEqual(set(MARK.findall(code_of_programs)), IN_CODE)
                # Each read keeps its code; only the literal it falls back on is masked.
                consts = {r["qname"]: dict(graph.node_cells(r["id"])).get(CELL["CODE"]) for r in rows
                          if r["kind"] in VALUE_KINDS}
                self.assertEqual(consts["app::settings::DB_PASSWORD"],
                                 'DB_PASSWORD = os.getenv("DB_PASSWORD", "***")')
                self.assertEqual(consts["app::settings::VAULT_PASSWORD"], 'VAULT_PASSWORD = get_secret("db")')
                self.assertEqual(consts["app::settings::API_TOKEN"], "API_TOKEN = load_token(path)")
                self.assertEqual(consts["kt::Config::API_TOKEN"], 'const val API_TOKEN = "***"')
                # Defaults named, placed before a usage text or inside a property placeholder.
                self.assertEqual(consts["app::settings::SECRET_KEY"], 'SECRET_KEY = config("SECRET_KEY", default="***")')
                self.assertEqual(consts["lib::env::apiKey"],
                                 "apiKey = String.fromEnvironment('API_KEY', defaultValue: '***')")
                self.assertEqual(consts["cmd::flags::token"], 'token = flag.String("token", "***", "api token")')
                self.assertEqual(consts["kt::Settings::secret"],
                                 '@Value("\\${app.secret:***}")\n    lateinit var secret: String')
                # Every dotenv name form is withheld, the clean value kept.
                env = {r["qname"]: dict(graph.node_cells(r["id"])).get(CELL["ENV"]) for r in rows
                       if r["qname"].startswith("config:env:")}
                env = {q: c for q, c in env.items() if c is not None}  # reads in code hold no value
                self.assertEqual(json.loads(env["config:env:LOG_LEVEL"])["value"], "debug")
                self.assertEqual(sorted(q for q, c in env.items() if json.loads(c)["redacted"]),
                                 sorted(q for q in env if q != "config:env:LOG_LEVEL"))
        # A snippet around a gap quotes no more than the code cells hold: the Terraform
        # defaults the cells mask stay masked there.
        proposed = json.dumps(vesk_py.overlay_propose([self.repo]))
        self.assertLessEqual(set(MARK.findall(proposed)), IN_CODE)
        self.assertIn('default   = \\"***\\"', proposed)
        layout = {}
        for path in glob.glob(os.path.join(vesk_py.default_gmap_dir(self.repo), "*")):
            with open(path, "rb") as fh:
                layout[os.path.basename(path)] = fh.read().decode("latin-1")
        self.assertGreater(len(layout), 2)
        self.assertEqual(self.found(layout), set())


# Read forms of secret defaults beyond the fixed read names, each planted in a small program:
# no output that quotes code may show the value, while ordinary `*Key` values stay as written.
READ_FORMS = {
    "cmd/env.go": 'package main\n\nimport "os"\n\n'
                  'var apiKey = getEnv("API_KEY", "plantR1getenv")\n'
                  'var token = util.GetEnvOrDefault("AUTH_TOKEN", "plantR2orDefault")\n'
                  'var dbPassword = env.Get("DB_PASSWORD", "plantR3envget")\n'
                  'var clientSecret = lookupEnv("CLIENT_SECRET", "plantR4lookup")\n\n'
                  'type Config struct {\n'
                  '\tAPIKey string `env:"API_KEY" envDefault:"plantR5tag"`\n'
                  '\tMode   string `env:"MODE" envDefault:"strict"`\n'
                  '}\n\n'
                  'func getEnv(k, d string) string {\n\tif v := os.Getenv(k); v != "" {\n\t\treturn v\n\t}\n\treturn d\n}\n',
    "src/settings.rs": 'use std::env;\n\npub fn settings() -> (String, String) {\n'
                       '    let a = env::var("API_TOKEN").unwrap_or("plantR6unwrap".into());\n'
                       '    let b = env::var("API_TOKEN").unwrap_or_else(|_| "plantR7orElse".into());\n'
                       '    (a, b)\n}\n',
    "src/Settings.scala": 'object Settings {\n  val apiKey = sys.env.getOrElse("API_KEY", "plantR8scala")\n}\n',
    "load/locustfile.py": 'MASTER_PASSWORD = "plantR9module"\nUSERNAME = "admin"\n\n\n'
                          'def login(client):\n    client.post("/login", {"password": MASTER_PASSWORD})\n',
    "web/columns.tsx": 'export const columns = [\n  { accessorKey: "email", header: "Email" },\n'
                       '  { accessorKey: "full_name", header: "Name" },\n];\n'
                       'export const table = { storageKey: \'album-table-columns\' };\n',
    # A default given by a coalescing call, a setter of defaults, a block, an Optional and an
    # `or` form.
    "cmd/db.go": 'package main\n\nimport (\n\t"cmp"\n\t"os"\n\n\t"github.com/spf13/viper"\n)\n\n'
                 'var dbPassword = cmp.Or(os.Getenv("DB_PASSWORD"), "plantS1cmpor")\n\n'
                 'func init() {\n\tviper.SetDefault("db.password", "plantS2viper")\n\tviper.SetDefault("db.port", "5432")\n}\n',
    "config/settings.rb": 'API_TOKEN = ENV.fetch("API_TOKEN") { "plantS3block" }\n'
                          'SECRET_KEY_BASE = ENV.fetch(\'SECRET_KEY_BASE\', \'plantS4fetch\')\n',
    "src/Env.java": 'import java.util.Optional;\n\nclass Env {\n'
                    '    static final String TOKEN = Optional.ofNullable(System.getenv("API_TOKEN")).orElse("plantS5orelse");\n}\n',
    "src/app/config.clj": '(ns app.config)\n\n(def api-token (or (System/getenv "API_TOKEN") "plantS6clj"))\n',
    # Whatever call or operator gives the fallback: a helper named for its default, a chain of
    # Kotlin's calls.
    "web/github.js": 'const _ = require("lodash");\n'
                     'const token = _.defaultTo(process.env.GITHUB_TOKEN, "plantS7defaultTo");\n'
                     'const headers = { Authorization: _.defaultTo(process.env.GITHUB_TOKEN, "plantS8lodash") };\n'
                     'module.exports = { token, headers };\n',
    "src/main/kotlin/Db.kt": 'object Db {\n'
                             '    val dbPassword = System.getenv("DB_PASSWORD").orEmpty().ifEmpty { "plantS9ifempty" }\n}\n',
    # A read that takes no key, its key and default in the call chained to it; a fallback past a
    # chain of calls, members, reads and operators that ends in the read.
    "src/main/java/Cfg.java": 'import java.util.Objects;\n\npublic class Cfg {\n'
                              '    static final String DB_PASSWORD = System.getenv().getOrDefault("DB_PASSWORD", "plantU1chained");\n'
                              '    static final String ADMIN = Objects.toString(System.getenv("DB_PASSWORD"), "plantU2tostring");\n'
                              '    static final String BOT = Objects.requireNonNullElse(System.getenv("TOKEN"), "plantU3nonnull");\n}\n',
    "src/main/kotlin/Jwt.kt": 'object Jwt {\n'
                              '    val jwtSecret: String = System.getenv().getOrDefault("JWT_SECRET", "plantU4kotlin")\n'
                              '    val dbPassword = System.getenv().getOrElse("DB_PASSWORD") { "plantU5block" }\n'
                              '    val propSecret = System.getProperties().getOrDefault("jwt.secret", "plantU6props")\n}\n',
    "config/initializers/db.rb": 'DB_PASSWORD = ENV["DB_PASSWORD"].presence || "plantU7presence"\n',
    "Api/Settings.cs": 'public static class Settings\n{\n'
                       '    public static string Password = Environment.GetEnvironmentVariable("A") ?? '
                       'Environment.GetEnvironmentVariable("DB_PASSWORD") ?? "plantU8chain";\n'
                       # A password inside a connection string, a query and libpq's words.
                       '    public const string Conn = "Server=db;Database=shop;User Id=sa;Password=plantV1conn;";\n}\n',
    "src/main/java/Db.java": 'class Db {\n    static final String URL = "jdbc:mysql://db/shop?user=root&password=plantV2jdbc";\n}\n',
    "db/dsn.go": 'package db\n\nconst DSN = "host=db user=app password=plantV3libpq dbname=app"\n',
}

# Ordinary code beside secret names, as real repositories hold it: a pack quotes it as written,
# and masks the secrets beside it.
READABLE = {
    "backend/models.py": 'class Token:\n    access_token: str\n    token_type: str = "bearer"\n\n\n'
                         'class Login:\n    password: str = "plantT1model"\n',
    "web/password-input.tsx": 'export function PasswordInput({ showPassword }) {\n'
                              '  return <button aria-label={showPassword ? "Hide password" : "Show password"} />\n}\n',
    "web/basic-auth.ts": 'export function basicAuth(options) {\n'
                         '  const usernamePasswordInOptions = \'username\' in options && \'password\' in options\n'
                         '  return usernamePasswordInOptions\n}\n',
    "app/ResetPasswordController.php": '<?php\nclass ResetPasswordController\n{\n    public function reset($token)\n    {\n'
                                       '        throw ValidationException::withMessages([\'token\' => \'Invalid or expired token.\']);\n'
                                       '    }\n}\n',
    "catalog/main_test.go": 'package catalog\n\n'
                            'var rootEnv = map[string]string{"MYSQL_ROOT_PASSWORD": "plantT2root"}\n'
                            'var emptyEnv = map[string]string{"MYSQL_ALLOW_EMPTY_PASSWORD": "true"}\n'
                            'var analyzer = map[string]string{"tokenizer": "standard"}\n',
    "userservice/test_userservice.py": "ENV_OF_TEST = {'VERSION': '1', 'TOKEN_EXPIRY_SECONDS': '3600'}\n",
    # A boolean, a placeholder, a header or claim name, a sentence and a number are no secret.
    "hub/headers.py": 'def build_hf_headers(token=None):\n'
                      '    """Build headers.\n\n'
                      '    Example:\n        >>> build_hf_headers(token=True) # explicitly use cached token\n\n'
                      '    To never send a token, set token=False.\n    """\n'
                      '    return {}\n\n\n'
                      'def describe(fields):\n'
                      '    token = fields.get("hf_token", "<not set>")\n'
                      '    if token != "<not set>":\n        return token\n    return None\n',
    "web/api-key.ts": "export function apiKeyHeaders(key: string) {\n  const apiKeyHeader = 'X-API-Key'\n"
                      "  return { [apiKeyHeader]: key }\n}\n",
    "identity/messages.py": 'PASSWORD_LEAST_CHAR_1 = "Passwords must contain at least {0} characters."\n'
                            'JWT_ACCOUNT_KEY = "acct"\n',
    "Identity.API/appsettings.json": '{\n  "TokenLifetimeMinutes": 120\n}\n',
    # A rule list, an option, an identifier, a method, a duration, a conditional's words and a
    # message beside secret names; names assigned at once judged one by one.
    "app/Http/Requests/LoginRequest.php": "<?php\nclass LoginRequest\n{\n    public function rules()\n    {\n"
                                          "        return ['password' => 'required|min:6'];\n    }\n}\n",
    "web/session.ts": "export function load(url: string) {\n  return fetch(url, { credentials: 'same-origin' })\n}\n"
                      "export const PROVIDER_USER_META_KEY = '_two_factor_provider'\n"
                      "export const client = { token_endpoint_auth_method: 'client_secret_basic' }\n"
                      "export function kind(visible: boolean) {\n  const type = visible ? \"password\" : \"text\"\n"
                      "  return type\n}\n",
    "cmd/config.go": 'package cmd\n\nimport "time"\n\ntype Config struct {\n'
                     '\tTTL time.Duration `env:"TOKEN_TTL" envDefault:"24h"`\n}\n',
    "tests/test_login.py": 'def test_login():\n'
                           '    email, username, password = "test@test.com", "username", "password"\n'
                           '    assert email\n',
    "app/models/user.rb": 'class User\n  def check\n'
                          '    errors.add :password, "Complexity requirement not met. Length should be 8-70 characters"\n'
                          '  end\nend\n',
}


class SecretReadForms(unittest.TestCase):
    def test_every_read_form_is_masked_in_every_text_and_plain_keys_stay(self):
        with tempfile.TemporaryDirectory() as d:
            for rel, text in READ_FORMS.items():
                os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
                with open(os.path.join(d, rel), "w") as fh:
                    fh.write(text)
            g = vesk_py.generate(d, overlay=False)
            layout_dir = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, layout_dir, True)
            g.save_to(layout_dir)
            rows = json.loads(g.nodes_json())
            ids = [r["id"] for r in rows]
            values = {r["qname"]: dict(g.node_cells(r["id"])).get(CELL["CODE"]) or "" for r in rows
                      if r["kind"] in VALUE_KINDS}
            texts = {"values": "\n".join(values.values()), "dense_text": g.dense_text(), "prose": g.prose(ids),
                     "dense_text_full": g.dense_text_full(), "dense_text_subset full": g.dense_text_subset(ids, full=True),
                     "proposed": json.dumps(vesk_py.overlay_propose([d]))}
            for q in ("MASTER_PASSWORD", "apiKey", "settings", "login", "dbPassword", "API_TOKEN", "api-token", "TOKEN",
                      "token", "headers", "Db", "Cfg", "Jwt", "DB_PASSWORD", "Settings", "URL", "DSN"):
                texts["pack " + q] = g.pack(q, budget=100000)["text"]
            for path in glob.glob(os.path.join(layout_dir, "*")):
                with open(path, "rb") as fh:
                    texts["layout " + os.path.basename(path)] = fh.read().decode("latin-1")
            self.assertEqual(self.leaks(texts), set())
            # The key a chained call names stays readable, and so does the rest of a connection string.
            for kept in ('System.getenv().getOrDefault("DB_PASSWORD", "***")', 'getOrDefault("JWT_SECRET", "***")',
                         'getOrElse("DB_PASSWORD") { "***" }', 'getOrDefault("jwt.secret", "***")',
                         'ENV["DB_PASSWORD"].presence || "***"', 'Objects.toString(System.getenv("DB_PASSWORD"), "***")',
                         '?user=root&password=***"', 'host=db user=app password=*** dbname=app'):
                self.assertIn(kept, texts["prose"])
            self.assertIn('"Server=db;Database=shop;User Id=sa;Password=***;"', texts["pack Settings"])
            for masked in ('cmp.Or(os.Getenv("DB_PASSWORD"), "***")', 'viper.SetDefault("db.password", "***")',
                           '_.defaultTo(process.env.GITHUB_TOKEN, "***")', '.orEmpty().ifEmpty { "***" }',
                           'ENV.fetch("API_TOKEN") { "***" }', ".orElse(\"***\")", '(System/getenv "API_TOKEN") "***"'):
                self.assertIn(masked, texts["prose"])
            self.assertIn('viper.SetDefault("db.port", "5432")', texts["prose"])
            self.assertIn('sys.env.getOrElse("API_KEY", "***")', texts["prose"])
            self.assertIn('unwrap_or_else(|_| "***".into())', texts["prose"])
            self.assertIn('MASTER_PASSWORD = "***"', texts["pack MASTER_PASSWORD"])
            # A clean default and property keys holding plain words are code, not secrets.
            self.assertIn('`env:"API_KEY" envDefault:"***"`', texts["prose"])
            self.assertIn('envDefault:"strict"', texts["prose"])
            self.assertIn('accessorKey: "email"', texts["values"])
            self.assertIn("storageKey: 'album-table-columns'", texts["values"])

    def test_ordinary_code_beside_secret_names_stays_readable(self):
        with tempfile.TemporaryDirectory() as d:
            for rel, text in READABLE.items():
                os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
                with open(os.path.join(d, rel), "w") as fh:
                    fh.write(text)
            g = vesk_py.generate(d, overlay=False)
            rows = json.loads(g.nodes_json())
            ids = [r["id"] for r in rows]
            packs = "\n".join(g.pack(q, budget=100000)["text"]
                              for q in ("token", "password", "login", "reset", "env", "auth", "apiKeyHeaders", "jwt",
                                        "headers"))
            prose = g.prose(ids)
            full = g.dense_text_full()
            self.assertEqual(self.leaks({"pack": packs, "prose": prose, "dense_text_full": full,
                                         "dense_text_subset full": g.dense_text_subset(ids, full=True)}), set())
            # The full text quotes every other line of code byte for byte.
            for r in rows:
                for kind, payload in g.node_cells(r["id"]):
                    if kind == CELL["CODE"] and not MARK.search(payload):
                        self.assertIn("".join("  " + line + "\n" for line in payload.splitlines()), full)
            self.assertLessEqual({line.strip().removeprefix("var ") for line in full.splitlines() if "***" in line},
                                 {'password: str = "***"', 'rootEnv = map[string]string{"MYSQL_ROOT_PASSWORD": "***"}'})
            for line in ('token_type: str = "bearer"', '"Hide password" : "Show password"',
                         "'username' in options && 'password' in options", "'Invalid or expired token.'",
                         '"MYSQL_ALLOW_EMPTY_PASSWORD": "true"', '"tokenizer": "standard"',
                         "'TOKEN_EXPIRY_SECONDS': '3600'", 'password: str = "***"', '"MYSQL_ROOT_PASSWORD": "***"',
                         'fields.get("hf_token", "<not set>")', "apiKeyHeader = 'X-API-Key'",
                         '"Passwords must contain at least {0} characters."', 'JWT_ACCOUNT_KEY = "acct"'):
                self.assertIn(line, prose)
            for line in ("'password' => 'required|min:6'", "credentials: 'same-origin'",
                         "PROVIDER_USER_META_KEY = '_two_factor_provider'",
                         "token_endpoint_auth_method: 'client_secret_basic'", 'visible ? "password" : "text"',
                         'envDefault:"24h"', '"test@test.com", "username", "password"',
                         '"Complexity requirement not met. Length should be 8-70 characters"'):
                self.assertIn(line, full)
            for line in ("build_hf_headers(token=True)", "set token=False", 'fields.get("hf_token", "<not set>")',
                         "apiKeyHeader = 'X-API-Key'", 'JWT_ACCOUNT_KEY = "acct"'):
                self.assertIn(line, packs)
            # A pack masks those two secrets and nothing else.
            masked = {line.strip().removeprefix("var ") for line in packs.splitlines() if "***" in line}
            self.assertLessEqual(masked, {'password: str = "***"',
                                          'rootEnv = map[string]string{"MYSQL_ROOT_PASSWORD": "***"}'})
            self.assertIn('token_type: str = "bearer"', packs)

    def leaks(self, texts):
        return {(m, where) for where, text in texts.items() for m in MARK.findall(text)}


def every_text(test, d, queries):
    """Every text an answer or a stored file holds for the repository at d, built and loaded back:
    value cells, other cells, the dense texts, the prose, packs by id and by query, and each file
    of the saved layout."""
    g = vesk_py.generate(d, overlay=False)
    layout_dir = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, layout_dir, True)
    g.save_to(layout_dir)
    loaded = vesk_py.load_from_gmap(layout_dir, d)
    texts = {}
    for name, graph in (("built", g), ("loaded", loaded)):
        rows = json.loads(graph.nodes_json())
        ids = [r["id"] for r in rows]
        texts[name + " values"] = "\n".join(
            dict(graph.node_cells(r["id"])).get(CELL["CODE"]) or "" for r in rows if r["kind"] in VALUE_KINDS)
        texts[name + " other cells"] = "\n".join(
            p for r in rows for k, p in graph.node_cells(r["id"]) if k != CELL["CODE"])
        texts[name + " dense_text"] = graph.dense_text()
        texts[name + " prose"] = graph.prose(ids)
        texts[name + " pack_ids"] = graph.pack_ids(ids, budget=200000)["text"]
        texts[name + " dense_text_full"] = graph.dense_text_full()
        texts[name + " dense_text_subset full"] = graph.dense_text_subset(ids, full=True)
        for q in queries:
            texts[f"{name} pack {q}"] = graph.pack(q, budget=100000)["text"]
    for path in glob.glob(os.path.join(layout_dir, "*")):
        with open(path, "rb") as fh:
            texts["layout " + os.path.basename(path)] = fh.read().decode("latin-1")
    return texts


# A secret-named setting's value given by any syntax, in nine languages: a conversion around the
# literal, a constant handed to a definer, a subscript, a conditional testing the read, a variable
# holding the read, a coalescing call, a text block or raw string, a credential passed by position
# to a connection or token call, and a sentence of a document.
ANY_SYNTAX = {
 # Go
 "go/handlers.go": 'package main\n\nimport (\n\t"os"\n\t"github.com/samber/lo"\n)\n\n'
   'var jwtKey = []byte("plantW1zm9vymfy")\n\n'
   'func login() string {\n\tsecretKey := []byte("plantW2zm9vymfy")\n\ttok, _ := token.SignedString([]byte("plantW3sign"))\n\t_ = secretKey\n\treturn tok\n}\n\n'
   'func dbPass() string {\n\tp := os.Getenv("DB_PASSWORD")\n\tif p == "" {\n\t\tp = "plantW4empty"\n\t}\n\treturn p\n}\n\n'
   'func apiToken() string {\n\ts := os.Getenv("API_TOKEN")\n\tif len(s) == 0 {\n\t\ts = "plantW5len"\n\t}\n\treturn s\n}\n\n'
   'var dbPassword = lo.CoalesceOrEmpty(os.Getenv("DB_PASSWORD"), "plantW6coalesce")\n\n'
   'func basic(req *http.Request) {\n\treq.SetBasicAuth("admin", "plantW7basic")\n\tcfg["jwt_secret"] = "plantW8subscript"\n}\n\n'
   'func open() {\n\tdb, _ := sql.Open("mysql", "root:plantA2dsn@tcp(db:3306)/app")\n'
   '\tapp.Use(jwtware.New(jwtware.Config{\n\t\tSigningKey: jwtware.SigningKey{Key: []byte("plantA1composite")},\n\t}))\n\t_ = db\n}\n\n'
   'const dsn = `host=db user=app\npassword=plantW9raw\ndbname=app`\n\n'
   'var plainKey = []byte("email")\nvar region = "us-east-1"\n'
   'var docsURL = "https://api.x.io/v1?apikey=YOUR_API_KEY"\nvar resetLink = "/account?password_reset=1"\n',
 # PHP
 "php/wp-config.php": "<?php\ndefine('DB_NAME', 'wordpress');\ndefine('DB_USER', 'wpuser');\n"
   "define('DB_PASSWORD', 'plantX1wppass');\ndefine( 'AUTH_KEY', 'plantX2authkey' );\ndefine('SECURE_AUTH_SALT', 'plantX3salt');\n"
   "define('DB_HOST', 'localhost');\n",
 "php/db.php": "<?php\nclass Db {\n  public function connect() {\n"
   "    $k = isset($_ENV['DB_PASSWORD']) ? $_ENV['DB_PASSWORD'] : 'plantX4isset';\n"
   "    $pdo = new PDO($dsn, \"root\", \"plantX5pdo\");\n"
   "    $my = mysqli_connect('localhost', 'root', 'plantX6mysqli', 'app');\n"
   "    $config['db_password'] = 'plantX7subscript';\n"
   "    $jwt = JWT::encode($payload, 'plantX8jwt', 'HS256');\n"
   "    return $pdo;\n  }\n}\n",
 # Python
 "py/app/__init__.py": 'import os\nimport jwt\nfrom flask import Flask\n\n\ndef create_app():\n    app = Flask(__name__)\n'
   '    app.secret_key = "plantY1secretkey"\n    app.config["SECRET_KEY"] = "plantY2config"\n    app.config["DEBUG"] = "true"\n    return app\n\n\n'
   'TOKEN = os.environ["TOKEN"] if "TOKEN" in os.environ else "plantY3ifelse"\n\n\n'
   'def sign(payload):\n    return jwt.encode(payload, "plantY4jwt", algorithm="HS256")\n\n\n'
   'def db_password():\n    value = os.getenv("DB_PASSWORD")\n    if not value:\n        value = "plantY5notpw"\n    return value\n\n\n'
   'JWT_SECRET = b"plantY6bytes"\nDSN = """\nhost=db\npassword=plantY7triple\n"""\nREGION = "eu-west-1"\n',
 # Java
 "java/src/main/java/app/JwtConfig.java": 'package app;\n\nimport java.sql.DriverManager;\nimport java.util.Objects;\n\npublic class JwtConfig {\n'
   '    static final String SECRET = System.getenv("JWT_SECRET") != null ? System.getenv("JWT_SECRET") : "plantZ1ternary";\n'
   '    static final String KEY = Objects.requireNonNullElseGet(System.getenv("JWT_SECRET"), () -> "plantZ2elseget");\n'
   '    static final String PROPS = """\n        spring.datasource.username=root\n        spring.datasource.password=plantZ3block\n        """;\n'
   '    static final String URL = """\n        jdbc:mysql://db/app?user=root&password=plantZ4jdbcblock\n        """;\n'
   '    Connection open(String url) throws Exception {\n        return DriverManager.getConnection(url, "root", "plantZ5conn");\n    }\n'
   '    Key key() { return Keys.hmacShaKeyFor("plantZ6hmac".getBytes()); }\n'
   '    Algorithm alg() { return Algorithm.HMAC256("plantZ7alg"); }\n'
   '    static final String REGION = "us-east-1";\n}\n',
 # Kotlin
 "kt/src/main/kotlin/app/Jwt.kt": 'package app\n\nimport java.sql.DriverManager\n\nobject Jwt {\n'
   '    val secret = if (System.getenv("JWT_SECRET") != null) System.getenv("JWT_SECRET") else "plantL1ifelse"\n'
   '    val signingKey = "plantL2bytes".toByteArray()\n'
   '    val algorithm = Algorithm.HMAC256("plantL3alg")\n'
   '    val props = """\n        password=plantL4block\n    """.trimIndent()\n'
   '    fun open(url: String) = DriverManager.getConnection(url, "root", "plantL5conn")\n'
   '    val region = "us-east-1"\n}\n',
 # JS / TS
 "js/auth.js": 'const jwt = require("jsonwebtoken");\n'
   'const secretKey = Buffer.from("plantM1buffer");\n'
   'function sign(payload) {\n  return jwt.sign(payload, "plantM2sign", { expiresIn: "1h" });\n}\n'
   'function check(token) {\n  return jwt.verify(token, "plantM3verify");\n}\n'
   'const SECRET = process.env.JWT_SECRET ? process.env.JWT_SECRET : "plantM4ternary";\n'
   'const sequelize = new Sequelize("app", "root", "plantM5sequelize", { dialect: "mysql" });\n'
   'config["apiKey"] = "plantM6subscript";\n'
   'module.exports = { sign, check, secretKey, SECRET, sequelize };\n',
 "ts/jwt.ts": 'import { SignJWT } from "jose";\n'
   'export const JWT_SECRET = new TextEncoder().encode("plantN1encoder");\n'
   'export function token(): string {\n  let t = process.env.API_TOKEN;\n  if (!t) t = "plantN2holder";\n  return t;\n}\n'
   'export const dsn = `\nhost=db\npassword=plantN3template\n`;\n'
   'export const region = "us-east-1";\n',
 # Ruby
 "rb/lib/auth.rb": 'require "jwt"\n\nmodule Auth\n'
   '  def self.encode(payload)\n    JWT.encode(payload, "plantO1jwt", "HS256")\n  end\n\n'
   '  def self.decode(token)\n    JWT.decode token, "plantA3command", true, algorithm: "HS256"\n  end\n\n'
   '  SECRET = ENV["API_TOKEN"] ? ENV["API_TOKEN"] : "plantO2ternary"\n'
   '  ENV["SECRET_KEY_BASE"] = "plantO3subscript"\n'
   '  HMAC_SECRET = "plantO4freeze".freeze\n'
   '  REGION = "us-east-1"\nend\n',
 # C#
 "cs/Auth/JwtSetup.cs": 'using System.Text;\n\npublic static class JwtSetup\n{\n'
   '    public static string Secret = Environment.GetEnvironmentVariable("JWT_SECRET") != null ? Environment.GetEnvironmentVariable("JWT_SECRET") : "plantP1ternary";\n'
   '    public static SymmetricSecurityKey Key() => new SymmetricSecurityKey(Encoding.UTF8.GetBytes("plantP2symmetric"));\n'
   '    public static byte[] secretKey = Encoding.ASCII.GetBytes("plantP3ascii");\n'
   '    public static NetworkCredential Cred() => new NetworkCredential("mailer", "plantP4credential");\n'
   '    public static string Conn = """\n        Server=db;Database=app;User Id=sa;Password=plantP5raw;\n        """;\n'
   '    public static string Region = "us-east-1";\n}\n',
 # Markdown
 "README.md": "# App\n\nRun it with `make run`.\n\nThe admin password is `plantQ1admin`.\n\n"
   "The default token is \"plantQ2token\".\n\nThe password field is required. The API key is `<your key>`.\n",
}
# Text beside them that stays readable.
BESIDE = ['var plainKey = []byte("email")', 'var region = "us-east-1"', "define('DB_HOST', 'localhost');",
          'app.config["DEBUG"] = "true"', 'REGION = "eu-west-1"', '"https://api.x.io/v1?apikey=YOUR_API_KEY"',
          '"/account?password_reset=1"', "spring.datasource.username=root", 'getConnection(url, "root", "***")']


class SecretsGivenByAnySyntax(unittest.TestCase):
    def test_no_value_of_a_secret_name_shows_in_any_output(self):
        with tempfile.TemporaryDirectory() as d:
            for rel, text in ANY_SYNTAX.items():
                os.makedirs(os.path.dirname(os.path.join(d, rel)) or d, exist_ok=True)
                with open(os.path.join(d, rel), "w") as fh:
                    fh.write(text)
            planted = set(MARK.findall("".join(ANY_SYNTAX.values())))
            self.assertEqual(len(planted), 59)
            texts = every_text(self, d, ("jwt", "secret", "password", "token", "config", "auth", "db", "connect", "sign"))
            texts["proposed"] = json.dumps(vesk_py.overlay_propose([d]))
            self.assertEqual({(m, w) for w, t in texts.items() for m in MARK.findall(t)}, set())
            # Every planted line is quoted somewhere, masked.
            quoted = "\n".join(texts.values())
            self.assertIn('var jwtKey = []byte("***")', quoted)
            self.assertIn("define('DB_PASSWORD', '***');", quoted)
            self.assertIn('app.config["SECRET_KEY"] = "***"', quoted)
            self.assertIn('The admin password is `***`.', quoted)
            for kept in BESIDE:
                self.assertIn(kept, quoted)


# A secret given over several lines, by position to a login or credential call, to a key
# constructor or signer, and in a README's sentences, tables and fenced code.
OVER_LINES_CALLS_AND_READMES = {
 "java/src/main/java/app/Keys.java": 'package app;\n\npublic class Keys {\n    static final String API_SECRET =\n        "plantF1java";\n'
   '    void send(HttpHeaders headers) {\n        headers.setBasicAuth("user", "plantG4basic");\n    }\n}\n',
 "kt/src/main/kotlin/Keys.kt": 'object Keys {\n    const val API_SECRET =\n        "plantF2kotlin"\n}\n',
 "py/keys.py": 'import configparser\nimport smtplib\n\nimport requests\n\nAPI_SECRET = \\\n    "plantF3python"\nAPI_TOKEN = (\n    "plantF4paren"\n)\n\n\n'
   'def send(url, config):\n    smtp = smtplib.SMTP("mail")\n    smtp.login("u@x.com", "plantG1smtp")\n'
   '    requests.get(url, auth=("admin", "plantG2auth"))\n    return config.get("db", "password", fallback="plantG3fallback")\n',
 "ts/keys.ts": 'export const API_SECRET =\n  "plantF5ts";\nexport const cfg = {\n  interactionToken:\n    "plantF6objkey",\n};\n',
 "swift/Sources/App/configure.swift": 'import Vapor\n\nlet apiSecret =\n    "plantF7swift"\n\n'
   'func configure(_ app: Application) {\n    app.jwt.keys.add(hmac: "plantH2vapor", digestAlgorithm: .sha256)\n}\n',
 "c/fetch.c": '#include <curl/curl.h>\n\nvoid fetch(CURL *c) {\n    curl_easy_setopt(c, CURLOPT_USERPWD, "user:plantG5curl");\n}\n',
 "rust/src/main.rs": 'fn main() {\n    let client = reqwest::blocking::Client::new();\n'
   '    let _ = client.get("https://x.io").basic_auth("u", Some("plantG6reqwest")).send();\n}\n',
 "php/database/seeders/UserSeeder.php": "<?php\nclass UserSeeder\n{\n    public function run()\n    {\n"
   "        User::create(['email' => 'a@b.c', 'password' => bcrypt('plantG7bcrypt')]);\n"
   "        User::create(['email' => 'c@d.e', 'password' => Hash::make($this->password)]);\n    }\n}\n",
 "rb/spec/user_spec.rb": 'describe User do\n  let(:password) { "plantG8rspec" }\n  it "logs in" do\n    expect(password).to be_present\n  end\nend\n',
 "cs/Auth/Jwt.cs": 'public static class Jwt\n{\n'
   '    public static SymmetricSecurityKey Key() => new SymmetricSecurityKey("plantH1csharp"u8.ToArray());\n}\n',
 "ex/lib/app/token.ex": 'defmodule App.Token do\n  @api_key "plantH4elixir"\n\n'
   '  def signer, do: Joken.Signer.create("HS256", "plantH3joken")\nend\n',
 "scala/src/main/scala/App.scala": 'object App {\n  val m = Map("password" -> "plantH5scala")\n}\n',
 "README.md": "# App\n\n## Accounts\n\n| Role | Email | Password |\n|------|-------|----------|\n| admin | a@b.c | plantI1table |\n"
   "| user | u@b.c | plantI2table |\n\n| Role | Email | Notes |\n|------|-------|-------|\n| admin | a@b.c | first account |\n\n"
   "Log in as `admin` / `plantI3login`.\n\nThe default login is admin:plantI4default\n\nCredentials: `admin` / `plantI5creds`\n\n"
   "Set the API key to `plantI6setkey` before running.\n\npassword: <code>plantI9code</code>\n\n"
   "```go\nvar secret = []byte(\"plantI7fence\")\n```\n\n```python\nAPI_SECRET = \"plantI8fence\"\n```\n\n"
   "Log in at http://localhost:3000/admin to start.\n",
}
# Text beside them that stays readable.
BESIDE_CALLS = ["'password' => Hash::make($this->password)", "| admin | a@b.c | first account |",
                "Log in at http://localhost:3000/admin to start.", 'curl_easy_setopt(c, CURLOPT_USERPWD, "user:***")',
                'config.get("db", "password", fallback="***")', "Log in as `admin` / `***`."]


class SecretsOverLinesCallsAndReadmes(unittest.TestCase):
    def test_no_value_shows_in_any_output(self):
        with tempfile.TemporaryDirectory() as d:
            for rel, text in OVER_LINES_CALLS_AND_READMES.items():
                os.makedirs(os.path.dirname(os.path.join(d, rel)) or d, exist_ok=True)
                with open(os.path.join(d, rel), "w") as fh:
                    fh.write(text)
            planted = set(MARK.findall("".join(OVER_LINES_CALLS_AND_READMES.values())))
            self.assertEqual(len(planted), 29)
            texts = every_text(self, d, ("Keys", "secret", "password", "token", "send", "login", "README", "Accounts",
                                         "configure"))
            self.assertEqual({(m, w) for w, t in texts.items() for m in MARK.findall(t)}, set())
            quoted = "\n".join(texts.values())
            for kept in BESIDE_CALLS:
                self.assertIn(kept, quoted)


if __name__ == "__main__":
    unittest.main()
