"""Secrets planted wherever a repository holds free text or configuration (dotenv values under
every credential name form, a Terraform password, secret and sensitive Terraform variable
defaults, Solidity NatSpec tags, a docstring, argv, an overlay note and decision, a committed
sidecar row, the defaults of secret-named config reads in Python (os, python-decouple),
TypeScript, Java, Dart and Go (flag), a Spring placeholder default in Kotlin, a Kotlin
constant, secret phrases in a docstring) are searched for in every cell, every export and every
file of the saved layout: none may be found. Source code itself is the one text kept as written:
CODE cells of programs are left out of the search, those of configuration files (Terraform) and
of constants and fields (their value) are not; the code previews of the dense text and the
prose, and the snippets overlay_propose quotes, mask what those cells mask."""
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
            # The full dense text quotes the source itself, as CODE cells of programs hold it.
            texts = {"values": "\n".join(values.values()), "dense_text": g.dense_text(), "prose": g.prose(ids),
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
            ids = [r["id"] for r in json.loads(g.nodes_json())]
            packs = "\n".join(g.pack(q, budget=100000)["text"]
                              for q in ("token", "password", "login", "reset", "env", "auth", "apiKeyHeaders", "jwt",
                                        "headers"))
            prose = g.prose(ids)
            self.assertEqual(self.leaks({"pack": packs, "prose": prose}), set())
            for line in ('token_type: str = "bearer"', '"Hide password" : "Show password"',
                         "'username' in options && 'password' in options", "'Invalid or expired token.'",
                         '"MYSQL_ALLOW_EMPTY_PASSWORD": "true"', '"tokenizer": "standard"',
                         "'TOKEN_EXPIRY_SECONDS': '3600'", 'password: str = "***"', '"MYSQL_ROOT_PASSWORD": "***"',
                         'fields.get("hf_token", "<not set>")', "apiKeyHeader = 'X-API-Key'",
                         '"Passwords must contain at least {0} characters."', 'JWT_ACCOUNT_KEY = "acct"'):
                self.assertIn(line, prose)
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


if __name__ == "__main__":
    unittest.main()
