// YAML configuration: container env blocks, secret references, compose environments, Secret
// manifests and flag definition lists.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/config.hpp"

namespace vesk::parsers::code::extractors::config {
namespace yaml_config_test {

using V = std::vector<std::string>;

// "qname=cell" of every node, in order.
V keys(const ConfigExtraction& x) {
  V out;
  // Only the first cell is shown, and a node without cells ends in "-". So DB_PASSWORD=- below
  // means that the variable was found and no value was stored for it.
  for (const auto& n : x.nodes) out.push_back(x.nav.qnames.at(n.id) + "=" + (n.cells.empty() ? "-" : n.cells[0].payload.data.str()));
  return out;
}
V yaml(std::string_view text) { return keys(extract_yaml(text, 1, 7)); }
// The value is pasted into the JSON unescaped, so use it only for values without quotes,
// backslashes or control characters.
std::string k8s(std::string_view value) {
  return std::string(R"({"value":")") + std::string(value) + R"(","source":"k8s","redacted":false})";
}
// The cell of a secret reference has no value key at all, only the source and the redacted mark.
const std::string kRef = R"({"source":"k8s","redacted":true})";

// A literal value is stored with its variable, while valueFrom leaves the variable without a cell.
// secretKeyRef adds a node named after the secret, db-creds, and not after the key password inside
// it.
TEST(YamlConfig, ContainerEnv) {
  EXPECT_EQ(yaml("spec:\n  containers:\n    - name: api\n      env:\n        - name: DB_HOST\n          value: db\n"
                 "        - name: DB_PASSWORD\n          valueFrom:\n            secretKeyRef:\n"
                 "              name: db-creds\n              key: password\n"),
            (V{"config:env:DB_HOST=" + k8s("db"), "config:env:DB_PASSWORD=-", "config:secret:k8s/db-creds=" + kRef}));
  // The name under a config-map reference is no variable.
  EXPECT_EQ(yaml("env:\n- name: MODE\n  valueFrom:\n    configMapKeyRef:\n      name: cfg\n      key: mode\n"),
            V{"config:env:MODE=-"});
  // A # inside quotes belongs to the value, while one after a blank in a plain value starts a
  // comment: 'a # b' stays whole and x # comment becomes x.
  EXPECT_EQ(yaml("env:\n  - name: A_VALUE\n    value: 'a # b'\n  - name: B_VALUE\n    value: x # comment\n"),
            (V{"config:env:A_VALUE=" + k8s("a # b"), "config:env:B_VALUE=" + k8s("x")}));
}

// A block ends where its indentation ends: comment and blank lines never end it, and a block
// opened by a list item's key is as deep as the key, not the dash.
TEST(YamlConfig, BlocksEndWhereTheirIndentationEnds) {
  struct Case {
    std::string_view text;
    V want;
  };
  const std::string d = R"(config:env:DEBUG={"value":"1","source":"compose","redacted":false})";
  const std::string l = R"(config:env:LEVEL={"value":"2","source":"compose","redacted":false})";
  // In the second case env starts at column 2, after the dash. Items with their dash at column 2
  // still belong to it, but name: jaeger at column 2 has no dash and ends the block. In the last
  // case STORAGE lies one level below the direct children of env, so only LOG_MODE is a variable.
  const Case cases[] = {
      {"env:\n  - name: A_VAR\n# - name: ENV_PLATFORM\n\n  - name: B_VAR\n",
       {"config:env:A_VAR=-", "config:env:B_VAR=-"}},
      {"containers:\n- env:\n  - name: A_VAR\n    value: x\n  name: jaeger\n  image: j\n",
       {"config:env:A_VAR=" + k8s("x")}},
      {"steps:\n  - name: checkout\n    env:\n      BUILD_MODE: u\n  - name: build\n",
       {"config:env:BUILD_MODE=" + k8s("u")}},
      {"services:\n  api:\n    environment:\n      - DEBUG=1\n# old\n      - LEVEL=2\n", {d, l}},
      {"services:\n  api:\n    environment:\n    - DEBUG=1\n    image: x\n", {d}},
      {"env:\n  open:\n    STORAGE: local\n  LOG_MODE: json\n", {"config:env:LOG_MODE=" + k8s("json")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(yaml(c.text), c.want);
  }
}

// The block form and the flow form {name: ...} must both give the secret's name; the config-map
// reference next to it gives no node.
TEST(YamlConfig, SecretReferences) {
  EXPECT_EQ(yaml("containers:\n  - envFrom:\n      - secretRef:\n          name: app-secrets\n"),
            V{"config:secret:k8s/app-secrets=" + kRef});
  EXPECT_EQ(yaml("x:\n  secretKeyRef: {name: db-creds, key: password}\n  configMapKeyRef: {name: cfg}\n"),
            V{"config:secret:k8s/db-creds=" + kRef});
}

// A list item without "=", such as TOKEN, names a variable with no value and so gets no cell. The
// mapping form is read as well, with its trailing comment cut.
TEST(YamlConfig, ComposeEnvironment) {
  auto x = yaml("services:\n  api:\n    environment:\n      - DEBUG=1\n      - TOKEN\n    image: x\n");
  EXPECT_EQ(x, (V{R"(config:env:DEBUG={"value":"1","source":"compose","redacted":false})",
                  "config:env:TOKEN=-"}));
  EXPECT_EQ(yaml("api:\n  environment:\n    DEBUG: on # note\n"),
            V{R"(config:env:DEBUG={"value":"on","source":"compose","redacted":false})"});
  // The comment is cut but the quotes remain part of the stored value, unlike in the container env
  // test above, where 'a # b' loses them.
  EXPECT_EQ(yaml("api:\n  environment:\n    DEBUG: 'on' # note\n"),
            V{R"(config:env:DEBUG={"value":"'on'","source":"compose","redacted":false})"});
}

// A manifest is named by the name directly under metadata; one nested under labels does not count.
// Each part between --- lines is judged by its own kind, so the ConfigMap named a gives nothing
// and the SealedSecret named b does. The data entries never show up in the result.
TEST(YamlConfig, SecretManifests) {
  EXPECT_EQ(yaml("apiVersion: v1\nkind: Secret\nmetadata:\n  name: api-keys\ndata:\n  token: c2VjcmV0\n"),
            V{"config:secret:k8s/api-keys=" + kRef});
  EXPECT_TRUE(yaml("kind: ConfigMap\nmetadata:\n  name: api-keys\n").empty());
  EXPECT_TRUE(yaml("kind: Secret\nmetadata:\n  labels:\n    name: deep\n").empty());
  EXPECT_EQ(yaml("kind: ConfigMap\nmetadata:\n  name: a\n---\nkind: SealedSecret\nmetadata:\n  name: b\n"),
            V{"config:secret:k8s/b=" + kRef});
  // A reference and the manifest it names are one key.
  auto x = extract_yaml("kind: Secret\nmetadata:\n  name: db-creds\n---\nenv:\n- name: P\n  valueFrom:\n"
                        "    secretKeyRef:\n      name: db-creds\n",
                        1, 7);
  // The two nodes are the variable P and the secret db-creds, which is named twice in the text but
  // yields one node.
  EXPECT_EQ(x.nodes.size(), 2u);
  EXPECT_NE(std::find(x.lines.begin(), x.lines.end(), "[secrets] refs=1 providers=1 flags=0 flag_defs=0 src=yaml"),
            x.lines.end());
}

// A flag is the key of an item directly in a top-level flags list, wherever that key stands in the
// item. The variant key blue lies deeper and is skipped, and a flags list below x gives nothing.
TEST(YamlConfig, FlagDefinitions) {
  auto x = extract_yaml(
      "namespace: default\nflags:\n  - key: new-checkout\n    name: New checkout\n    variants:\n"
      "      - key: blue\n  - name: Other\n    key: dark-mode\n",
      1, 7);
  EXPECT_EQ(keys(x), (V{R"(config:flag:new-checkout={"source":"flipt","redacted":true})",
                        R"(config:flag:dark-mode={"source":"flipt","redacted":true})"}));
  EXPECT_EQ(x.lines.back(), "[secrets] refs=0 providers=0 flags=0 flag_defs=2 src=yaml");
  EXPECT_TRUE(yaml("x:\n  flags:\n    - key: nested-flag\n").empty());
  // A text without any finding adds no report line, not even one with zero counts.
  EXPECT_TRUE(extract_yaml("a: 1\n", 1, 7).lines.empty());
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::config
