// manifest.json: exact text, readers and their messages.
#include <gtest/gtest.h>

#include "vesk/store/manifest.hpp"

namespace vesk::store::layout {
namespace manifest_test {

TEST(Manifest, WritesTheExactText) {
  Manifest m;
  m.engine_version = "0.5.1";
  m.build_stamp = "0.5.1+p0000000000000000";
  m.repos = {{5, "b", std::nullopt, std::nullopt}, {18446744073709551615ull, "a\"\x01", "../..", "abc"}};
  // Inserted as 10 and then 9, but written 9 first: the keys are quoted in the text yet ordered as
  // numbers, where text order would put "10" ahead. An empty inner map is kept as `{}`.
  m.external_inputs_by_repo[10] = {{".vesk/x", "h"}};
  m.external_inputs_by_repo[9] = {};
  // `shards` is written even when empty, while `cross`, `members` and `pass_undo`, not set here,
  // leave no key. The text ends at the closing brace without a newline.
  EXPECT_EQ(manifest_to_json(m),
            "{\n  \"schema_version\": 2,\n  \"engine_version\": \"0.5.1\",\n  \"build_stamp\": "
            "\"0.5.1+p0000000000000000\",\n  \"shards\": [],\n  \"repos\": [\n    {\n      \"id\": 5,\n"
            "      \"label\": \"b\"\n    },\n    {\n      \"id\": 18446744073709551615,\n      \"label\": "
            "\"a\\\"\\u0001\",\n      \"root\": \"../..\",\n      \"rev\": \"abc\"\n    }\n  ],\n  "
            "\"external_inputs_by_repo\": {\n    \"9\": {},\n    \"10\": {\n      \".vesk/x\": \"h\"\n    }\n  }\n}");
  auto back = parse_manifest(manifest_to_json(m));
  ASSERT_TRUE(back) << back.error();
  // Keys that were left out must read back as the same unset values, or the two would differ.
  EXPECT_EQ(*back, m);
}

TEST(Manifest, ReaderMessages) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // prefix before " at line"
  };
  // The reader also takes the manifest as an array of its fields in order, so `[2, "e", "s"]`
  // fails for its length and not for its type. Ids must be numbers where they are values, but in
  // `external_inputs_by_repo` they are object keys and so must be numbers in quotes.
  const Case cases[] = {
      {"no shards", R"({"schema_version":2})", "missing field `shards`"},
      {"duplicate", R"({"schema_version":2,"build_stamp":"a","build_stamp":"b","shards":[]})",
       "duplicate field `build_stamp`"},
      {"trailing", R"({"schema_version":2,"shards":[]} x)", "trailing characters"},
      {"array short", R"([2, "e", "s"])", "invalid length 3, expected struct Manifest with 11 elements"},
      {"id as text", R"({"schema_version":2,"shards":[],"repos":[{"id":"1","label":""}]})",
       "invalid type: string \"1\", expected u64"},
      {"bad key", R"({"schema_version":2,"shards":[],"external_inputs_by_repo":{"abc":{}}})",
       "invalid value: expected key to be a number in quotes"},
      {"string node", R"({"schema_version":2,"shards":[],"pass_undo":[{"node":"12","confidence":"weak"}]})",
       "invalid type: string \"12\", expected u64"},
      {"shard path up", R"({"schema_version":2,"shards":[{"name":"n","path":"../../../outside/x.gmap","content_hash":"h"}]})",
       "invalid value: shard path \"../../../outside/x.gmap\" is not a plain file name ending in .gmap"},
      {"cross path absolute",
       R"({"schema_version":2,"shards":[],"cross":{"name":"cross_stack","path":"/tmp/x.gmap","content_hash":"h"}})",
       "invalid value: shard path \"/tmp/x.gmap\" is not a plain file name ending in .gmap"},
      {"shard path in a folder", R"({"schema_version":2,"shards":[{"name":"n","path":"sub/n.gmap","content_hash":"h"}]})",
       "invalid value: shard path \"sub/n.gmap\" is not a plain file name ending in .gmap"},
      {"shard path hidden", R"({"schema_version":2,"shards":[{"name":"n","path":".n.gmap","content_hash":"h"}]})",
       "invalid value: shard path \".n.gmap\" is not a plain file name ending in .gmap"},
      {"shard path not gmap", R"({"schema_version":2,"shards":[{"name":"n","path":"n.bin","content_hash":"h"}]})",
       "invalid value: shard path \"n.bin\" is not a plain file name ending in .gmap"},
      // A key the reader does not know is damage (one flipped byte of "root"), at any level.
      {"unknown top key", R"({"schema_version":2,"shards":[],"x":{"deep":[1,2.5e3]}})", "unknown field `x`"},
      {"flipped repo key", R"({"schema_version":2,"shards":[],"repos":[{"id":1,"label":"a","romt":"../.."}]})",
       "unknown field `romt`"},
      {"flipped shard key", R"({"schema_version":2,"shards":[{"name":"n","path":"n.gmap","content_hash":"h","graph_typf":"code"}]})",
       "unknown field `graph_typf`"},
      {"flipped undo key", R"({"schema_version":2,"shards":[],"pass_undo":[{"node":1,"confidence":"weak","rfpo":2}]})",
       "unknown field `rfpo`"},
      {"flipped member key", R"({"schema_version":2,"shards":[],"members":[{"name":"a","source":"s","build_stanp":"b"}]})",
       "unknown field `build_stanp`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_manifest(c.text);
    ASSERT_FALSE(r);
    // Adding " at line " makes the message match up to its end, while the exact line and column
    // stay free.
    EXPECT_TRUE(r.error().starts_with(std::string(c.error) + " at line ")) << r.error();
  }
  // Accepted although unusual: spaces and a newline after the end, and a `cross` that is null,
  // which reads the same as one left out. The shard names no graph type and gets `code`.
  auto ok = parse_manifest("{\"schema_version\":2,\"shards\":[{\"name\":\"n\",\"path\":\"n.gmap\","
                           "\"content_hash\":\"h\"}],\"cross\":null}  \n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->shards[0].graph_type, "code");
  EXPECT_FALSE(ok->cross);
  // Only the version is looked at: `shards` is a number here, which the full reader would refuse,
  // and the probe still answers 3. This lets a manifest in another format be recognised by its
  // version.
  EXPECT_EQ(probe_manifest_schema(R"({"schema_version":3,"shards":7})"), 3u);
  // The lenient reader does without `shards`, which the full reader demands.
  EXPECT_TRUE(parse_lenient_manifest(R"({"schema_version":1})"));
  // The probes read a manifest of any build: keys they do not ask for are passed over.
  EXPECT_TRUE(parse_lenient_manifest(R"({"schema_version":2,"x":1,"repos":[{"id":1,"label":"a","romt":"r"}]})"));
  // `schema_version` is the one key these cases show it cannot do without.
  EXPECT_FALSE(parse_lenient_manifest(R"({"build_stamp":"x"})"));
}

}  // namespace
}  // namespace vesk::store::layout
