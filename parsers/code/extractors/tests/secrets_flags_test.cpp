// Secret-store and feature-flag reads: the rule scanner, argument splitting, keyword literals,
// the normalisers, the extraction results and the "[secrets]" line.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"

namespace vesk::parsers::code::extractors::secrets_flags {
namespace secrets_flags_test {

using Lines = std::vector<std::string>;

// Reads each name through x.nav rather than from the node itself, so a node that was emitted
// without being defined in the nav makes at() throw and fails the test. Order and duplicates are
// kept, which lets the comparisons below also catch a key that is emitted twice.
std::vector<std::string> qnames(const config::ConfigExtraction& x) {
  std::vector<std::string> out;
  for (const auto& n : x.nodes) out.push_back(x.nav.qnames.at(n.id));
  return out;
}
// Looks only at the node's first cell, so the source and redacted marker must come before other
// cells. Both at() calls throw on a missing node or cell instead of reading past the end.
std::string cell(const config::ConfigExtraction& x, size_t i) { return x.nodes.at(i).cells.at(0).payload.data.str(); }

// Runs the secret scan with a null presence set, while flags below hands over a real one, so both
// ways of calling the extractors are exercised. The guard is built from the same text and path as
// the scan, and the log lines are dropped.
config::ConfigExtraction secrets(std::string_view text, std::string_view path = "a.py") {
  auto guard = code_guard::make_file_guard(text, path);
  Lines lines;
  return extract_secrets(text, path, 1, 7, guard, nullptr, lines);
}
// A caller that wants the log passes its own vector; otherwise the lines go to a local one that
// dies with the call. The presence set is passed by address, so it has to stay alive until
// extract_flags returns.
config::ConfigExtraction flags(std::string_view text, std::string_view path = "a.js", Lines* lines = nullptr) {
  auto guard = code_guard::make_file_guard(text, path);
  Lines own;
  auto presence = find_needles(text);
  return extract_flags(text, path, 1, 7, guard, &presence, lines ? *lines : own);
}
using V = std::vector<std::string>;

TEST(SecretsFlags, Tables) {
  EXPECT_EQ(secret_rules().size(), 23u);
  EXPECT_EQ(flag_rules().size(), 48u);
  // 71 is 23 + 48, so a rule added to either table has to change this count as well as its own.
  EXPECT_EQ(rule_needles().size(), 71u);
  const auto& shared = messaging_needles();
  // binary_search gives a right answer only on a sorted range, so this check leans on
  // messaging_needles being in order as well as on it holding each rule needle. The failing needle
  // is printed.
  for (auto n : rule_needles()) EXPECT_TRUE(std::binary_search(shared.begin(), shared.end(), n)) << n;
}

// The text must start at the opening parenthesis: "x(a)" is refused. Commas split only at the
// outer level, so those inside quotes, f(x, y) and [1, 2] stay put, and each piece keeps its
// leading space.
TEST(SecretsFlags, SplitCallArgs) {
  auto a = split_call_args(R"(("a, b", f(x, y), [1, 2]) tail)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->args, (std::vector<std::string_view>{R"("a, b")", " f(x, y)", " [1, 2]"}));
  // The end is one past the closing parenthesis: that sits at offset 24 here, so a caller can go
  // on reading at 25, where " tail" begins.
  EXPECT_EQ(a->end, 25u);
  EXPECT_TRUE(split_call_args("()")->args.empty());
  // A blank piece counts once a comma has been seen, giving "a" and " ", while blank space alone
  // between the parentheses, as in the next check, counts as no argument at all.
  EXPECT_EQ(split_call_args("(a, )")->args.size(), 2u);
  EXPECT_EQ(split_call_args("( )")->args.size(), 0u);
  EXPECT_FALSE(split_call_args("(a"));
  EXPECT_FALSE(split_call_args("x(a)"));
  // This call is properly closed, so it is refused for its length of 3002 bytes: the splitter
  // gives up rather than scan a very long argument list.
  EXPECT_FALSE(split_call_args("(" + std::string(3000, 'a') + ")"));
  // The escaped quote keeps the string open, so the first closing parenthesis is still text and
  // only the last one ends the call.
  EXPECT_TRUE(split_call_args(R"x(("\")"))x"));
}

// Returns a value only when it is one whole string literal behind the named key. The key may be
// bare or quoted, and the separator may be = or a colon, which covers Python keywords, JS objects
// and Go struct fields with one helper.
TEST(SecretsFlags, NamedArgLiteral) {
  constexpr std::string_view path[] = {"path"};
  constexpr std::string_view id[] = {"SecretId"};
  EXPECT_EQ(named_arg_literal(R"(path="app/db", mount_point="secret")", path), "app/db");
  EXPECT_EQ(named_arg_literal(R"({ "SecretId": "prod/db" })", id), "prod/db");
  // Go passes strings by pointer, so the literal may sit inside aws.String(...) or, as in the next
  // check, behind an ampersand; both wrappers are looked through.
  EXPECT_EQ(named_arg_literal(R"({ SecretId: aws.String("prod/db") })", id), "prod/db");
  EXPECT_EQ(named_arg_literal(R"(SecretId = &"x")", id), "x");
  // The name must match as a whole word. Matching the tail of mypath would return "a" instead of
  // "b".
  EXPECT_EQ(named_arg_literal(R"(mypath="a", path = 'b'))", path), "b");
  // A doubled separator is a comparison or a scope, not an assignment. The refusals after it cover
  // values known only in part, such as "a" + x or an f-string, and a key whose opening quote is
  // never closed.
  EXPECT_FALSE(named_arg_literal(R"(path == "a")", path));
  EXPECT_FALSE(named_arg_literal(R"(path::"a")", path));
  EXPECT_FALSE(named_arg_literal(R"(path="a" + x)", path));
  EXPECT_FALSE(named_arg_literal(R"(path=f"{x}")", path));
  EXPECT_FALSE(named_arg_literal(R"("path: "a")", path));
}

TEST(SecretsFlags, Normalisers) {
  // The leading slash goes, so both spellings of a path give one key. A single segment such as
  // "config" is refused, which keeps ordinary read calls from passing as Vault paths.
  EXPECT_EQ(vault_logical_path("/secret/data/app"), "secret/data/app");
  EXPECT_FALSE(vault_logical_path("config"));
  // Only the part after "secret:" is kept, with its -AbC ending untouched; a plain name passes
  // through as it is.
  EXPECT_EQ(aws_secret_name("arn:aws:secretsmanager:us-east-1:1:secret:prod/db-AbC"), "prod/db-AbC");
  EXPECT_EQ(aws_secret_name("prod/db"), "prod/db");
  // The version part is cut, so reads of different versions of one secret meet in the same node.
  EXPECT_EQ(gcp_secret_name("projects/p/secrets/s/versions/latest"), "projects/p/secrets/s");
  EXPECT_EQ(gcp_secret_name("projects/p/secrets/s"), "projects/p/secrets/s");
}

TEST(SecretsFlags, VaultPython) {
  auto x = secrets("import hvac\nc.secrets.kv.v2.read_secret_version(path='app/db', mount_point='secret')\n");
  // The mount point is put in front of the path: "secret" and "app/db" give secret/app/db. Without
  // the keyword, as checked further down, the path stands alone.
  EXPECT_EQ(qnames(x), V{"config:secret:vault/secret/app/db"});
  EXPECT_EQ(cell(x, 0), R"({"source":"vault","redacted":true})");
  EXPECT_TRUE(x.reads.empty());
  EXPECT_EQ(qnames(secrets("import hvac\nc.secrets.kv.v2.read_secret_version(path='app/db')\n")),
            V{"config:secret:vault/app/db"});
  // A bare read call is too common to count by itself; the text must also mention Vault. The next
  // check shows that a comment is enough and that upper case matches, and that 'config' is still
  // refused there.
  EXPECT_TRUE(secrets("c.read('secret/data/app')\n").nodes.empty());
  EXPECT_EQ(qnames(secrets("# VAULT\nc.read('secret/data/app')\nc.read('config')\n")),
            V{"config:secret:vault/secret/data/app"});
}

// The key comes from two linked calls: the mount from KVv2's argument and the path from Get's
// second argument, after ctx.
TEST(SecretsFlags, VaultGoChains) {
  const V want{"config:secret:vault/secret/app/db"};
  EXPECT_EQ(qnames(secrets("import \"github.com/hashicorp/vault/api\"\ns, _ := client.KVv2(\"secret\").Get(ctx, \"app/db\")\n",
                           "a.go")),
            want);
  // Slashes at the join are trimmed, so "secret/" and "/app/db" still make secret/app/db, and the
  // argument list may run over a line break.
  EXPECT_EQ(qnames(secrets("import \"github.com/hashicorp/vault/api\"\ns, _ := client.KVv2(\"secret/\").Get(\n\tctx, \"/app/db\")\n",
                           "a.go")),
            want);
  // Put has the same shape as Get but writes, so it must not be reported as a read.
  EXPECT_TRUE(secrets("// vault\nclient.KVv2(\"secret\").Put(ctx, \"app/db\")\n", "a.go").nodes.empty());
}

TEST(SecretsFlags, AwsAndGcp) {
  EXPECT_EQ(qnames(secrets("import { SecretsManagerClient } from '@aws-sdk/client-secrets-manager';\n"
                           "await c.send(new GetSecretValueCommand({ SecretId: 'prod/db' }));\n",
                           "a.js")),
            V{"config:secret:aws_sm/prod/db"});
  // The ARN is reduced before the key is built, so this read lands on the same node as one that
  // uses the plain name prod/db.
  EXPECT_EQ(qnames(secrets("// client-secrets-manager\nnew GetSecretValueCommand({ SecretId: "
                           "'arn:aws:secretsmanager:eu-west-1:12:secret:prod/db' })\n",
                           "a.js")),
            V{"config:secret:aws_sm/prod/db"});
  // Here the key sits in a brace literal instead of call parentheses, so the scan must accept both
  // forms; the C# initialiser below relies on the same thing.
  EXPECT_EQ(qnames(secrets("import \"github.com/aws/aws-sdk-go/service/secretsmanager\"\n"
                           "in := &secretsmanager.GetSecretValueInput{\n\tSecretId: aws.String(\"prod/db\"),\n}\n",
                           "a.go")),
            V{"config:secret:aws_sm/prod/db"});
  EXPECT_EQ(qnames(secrets("using Amazon.SecretsManager;\nvar r = new GetSecretValueRequest { SecretId = \"prod/db\" };\n",
                           "a.cs")),
            V{"config:secret:aws_sm/prod/db"});
  EXPECT_EQ(qnames(secrets("from google.cloud import secretmanager\n"
                           "c.access_secret_version(name='projects/p/secrets/s/versions/latest')\n")),
            V{"config:secret:gcp_sm/projects/p/secrets/s"});
  EXPECT_EQ(qnames(secrets("from azure.keyvault.secrets import SecretClient\nc.get_secret('db-password')\n")),
            V{"config:secret:azure_kv/db-password"});
  // A refused key (white space) gives no node.
  EXPECT_TRUE(secrets("from azure.keyvault.secrets import SecretClient\nc.get_secret('db password')\n").nodes.empty());
}

TEST(SecretsFlags, OpenFeatureFlags) {
  std::string_view text =
      "import { OpenFeature } from '@openfeature/server-sdk';\nconst on = await client.getBooleanValue('new-checkout', false);\n";
  auto x = flags(text);
  EXPECT_EQ(qnames(x), V{"config:flag:new-checkout"});
  EXPECT_EQ(cell(x, 0), R"({"source":"openfeature","redacted":true})");
  ASSERT_EQ(x.reads.size(), 1u);
  EXPECT_EQ(x.reads[0].key, x.nodes[0].id);
  // The offset points at the dot of the call, not at the receiver or the key, and the read's key
  // is the id of the flag node.
  EXPECT_EQ(x.reads[0].offset, text.find(".getBooleanValue("));
  EXPECT_TRUE(flags("// openfeature\nclient.getBooleanValue(name, false)\n").nodes.empty());
  // The literal 'on' is refused as a flag key. The read has to vanish along with the node, or it
  // would point at an id that no node has.
  auto on = flags("// openfeature\nclient.getBooleanValue('on', false)\n");
  EXPECT_TRUE(on.nodes.empty());
  EXPECT_TRUE(on.reads.empty());
}

// With two arguments the flag is the second, since the first names the user; with one argument
// that one is the flag. A variable in first place, as in getTreatment(key, 'checkout'), changes
// nothing.
TEST(SecretsFlags, SplitSecondOrFirst) {
  const V want{"config:flag:checkout"};
  EXPECT_EQ(qnames(flags("import { SplitFactory } from '@splitsoftware/splitio';\nclient.getTreatment('user-1', 'checkout');\n")), want);
  EXPECT_EQ(qnames(flags("// splitio\nclient.getTreatment('checkout');\n")), want);
  EXPECT_EQ(qnames(flags("// splitio\nclient.getTreatment(key, 'checkout');\n")), want);
  EXPECT_EQ(qnames(flags("import io.split.client.SplitClient;\nString t = client.getTreatment(key, \"checkout\");\n", "A.java")),
            want);
}

// In Python the call inside the # comment is dropped, and the drop is logged with its count. The
// same call behind // in a .js file is kept, so the guard's effect depends on the language of the
// path.
TEST(SecretsFlags, CodeGuard) {
  Lines lines;
  auto py = flags("import ldclient\n# ldclient.get().variation('beta-search', ctx, False)\n", "a.py", &lines);
  EXPECT_TRUE(py.nodes.empty());
  EXPECT_EQ(lines, Lines{"[code-guard] flags lang=python dropped=1 path=a.py"});
  EXPECT_EQ(qnames(flags("// ldclient.get().variation('beta-search', ctx, false)\n", "a.js")),
            V{"config:flag:beta-search"});
}

TEST(SecretsFlags, Report) {
  std::string_view text =
      "import hvac, ldclient\nc.read('secret/app')\nldclient.get().variation('beta-search', u, False)\n"
      "ldclient.get().variation('beta-search', v, True)\n";
  auto s = secrets(text);
  auto f = flags(text, "a.py");
  // Two reads of one flag stay two reads but share one node, which is why the report below says
  // flags=1. Its providers=1 covers Vault alone; the flag library adds nothing there.
  EXPECT_EQ(f.reads.size(), 2u);
  const config::ConfigExtraction* both[] = {&s, &f};
  EXPECT_EQ(report(both, "python"), "[secrets] refs=1 providers=1 flags=1 flag_defs=0 src=python");
  auto none = secrets("x = 1\n");
  const config::ConfigExtraction* empty[] = {&none};
  // With no nodes in any extraction the report gives no line, rather than one full of zeros.
  EXPECT_FALSE(report(empty, "python"));
}

// Empty parentheses hold no key, so the call gives nothing by itself. When a brace literal follows
// them, the key is taken from there.
TEST(SecretsFlags, NoParenIsNoKey) {
  EXPECT_TRUE(secrets("// secretsmanager\nGetSecretValueInput()\n", "a.go").nodes.empty());
  EXPECT_EQ(qnames(secrets("// secretsmanager\nGetSecretValueInput() { SecretId: 'a/b' }\n", "a.go")),
            V{"config:secret:aws_sm/a/b"});
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::secrets_flags
