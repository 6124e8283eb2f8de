// The contract rule families over declared fields read from SCHEMA_FIELDS texts: reading, the
// Avro, protobuf and JSON-Schema-style rules, the declared field diff, the evolution rules of
// a revision's change and the row status.
#include <gtest/gtest.h>

#include "vesk/engine/contract_breaks.hpp"
#include "vesk/engine/contract_fields.hpp"

namespace vesk::engine::contract_fields {
namespace contract_rules_test {

// Reads small JSON schema texts, runs one rule family over two sides and compares the result as
// one string. The usual path is fields() to parse, then avro_rules, proto_rules,
// json_schema_rules, diff_fields or judge_fields to compare, then brief() to flatten the
// RuleOutcome. An expected literal therefore pins the rule name, the field, both values, the
// breaking flag and the order of the changes at once. When a text does not parse, fields() fails
// the test but hands back empty DeclaredFields, so the caller goes on without touching an error
// value. The last test starts from finished outcomes and read errors instead, and checks the
// status and note a row gets.
DeclaredFields fields(const std::string& text) {
  ContractDecl d;
  d.schema_texts = {text};
  auto f = declared_fields(d);
  EXPECT_TRUE(f.has_value()) << text;
  return f ? *f : DeclaredFields{};
}

// "rule:field:producer>consumer!" per change (a trailing '!' when breaking), '~' when truncated.
std::string brief(const RuleOutcome& o) {
  // Keeps the order of o.changes, so a rule that emits the same changes in another order fails its
  // row. An outcome with no changes gives an empty string, which is how the tables say "nothing to
  // report".
  std::string s;
  for (const FieldChange& c : o.changes) {
    if (!s.empty()) s += ' ';
    s += std::string(c.rule) + ":" + c.field + ":" + c.producer.value_or("-") + ">" + c.consumer.value_or("-");
    if (c.breaking) s += '!';
  }
  // Added without a space: a cut outcome with one breaking change ends in "!~", and one with no
  // changes at all is just "~".
  if (o.truncated) s += '~';
  return s;
}

// Takes only the field arrays and wraps them in an avro text. The writer goes first and prints to
// the left of '>'; swapping the two would turn the harmless int>long into the breaking long>int.
std::string avro(const char* writer_fields, const char* reader_fields) {
  auto w = fields(std::string(R"({"format":"avro","fields":)") + writer_fields + "}");
  auto r = fields(std::string(R"({"format":"avro","fields":)") + reader_fields + "}");
  return brief(avro_rules(w, r));
}

TEST(ContractRules, DeclaredFieldsReading) {
  // Mixes good elements with ill-formed ones: an object without a name, a bare 7, an integer among
  // the reserved strings and a string where truncated wants a boolean. Reading drops these one by
  // one and does not reject the whole text.
  auto f = fields(R"({"format":"proto","response:200":[{"name":"a"}],"fields":[{"name":"x","type":"int","number":3,
    "label":"repeated","required":true,"default":true},{"type":"t"},{"name":"n","number":-3,"label":"optional"},7],
    "reserved":["5",4,"9 to 11"],"truncated":"yes"})");
  EXPECT_EQ(f.format, "proto");
  ASSERT_EQ(f.sections.size(), 2u);
  EXPECT_EQ(f.sections.begin()->first, "fields");  // bytewise key order, not document order
  const auto& fs = f.sections.at("fields");
  ASSERT_EQ(fs.size(), 2u);  // the nameless element and the number are skipped
  EXPECT_EQ(fs[0], (DeclaredField{3, "x", "int", true, true, true}));
  // The number -3 reads as no number, and the label "optional" sets no flag, so n keeps nothing
  // but its name.
  EXPECT_EQ(fs[1], (DeclaredField{std::nullopt, "n", std::nullopt, false, false, false}));
  // Only the strings survive, so the integer 4 is gone. "9 to 11" stays as text here; the proto
  // rules are the ones that read it as a range.
  EXPECT_EQ(f.reserved, (std::vector<std::string>{"5", "9 to 11"}));
  // The string "yes" is not a boolean true, so it does not mark the fields as cut.
  EXPECT_FALSE(f.truncated);

  // No text and two different texts have errors of their own. The other rows share
  // UNPARSABLE_FIELDS: the text has to be one JSON object with a string format and nothing after
  // it, so an array around a good object fails as well.
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    FieldsError error;
  } cases[] = {{"none", {}, FieldsError::NO_FIELDS},
               {"two", {R"({"format":"a"})", R"({"format":"b"})"}, FieldsError::CONFLICTING_FIELDS},
               {"no format", {R"({"fields":[]})"}, FieldsError::UNPARSABLE_FIELDS},
               {"number format", {R"({"format":3})"}, FieldsError::UNPARSABLE_FIELDS},
               {"array", {R"([{"format":"avro"}])"}, FieldsError::UNPARSABLE_FIELDS},
               {"trailing", {R"({"format":"avro"} x)"}, FieldsError::UNPARSABLE_FIELDS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContractDecl d;
    d.schema_texts.assign(c.texts.begin(), c.texts.end());
    auto got = declared_fields(d);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
  ContractDecl d;
  // Two differing texts would make declared_fields fail, and neither is JSON, yet decl_format
  // still answers because it can take the format from the provenance source.
  d.schema_texts = {"a", "b"};
  d.provenance.emplace().source = "openapi";
  EXPECT_EQ(decl_format(d), "openapi");
}

TEST(ContractRules, SplitAlternatives) {
  using V = std::vector<std::string_view>;
  // A bar inside angle brackets belongs to the inner type, so only the bar at depth zero splits.
  // The results are views into the argument; the literals here outlive them, a temporary string
  // would not.
  EXPECT_EQ(split_alternatives("map<string|int>|null"), (V{"map<string|int>", "null"}));
  // Empty alternatives are kept. For the same reason the empty text gives one empty alternative
  // and not an empty list.
  EXPECT_EQ(split_alternatives("a||b"), (V{"a", "", "b"}));
  // A closing bracket without an opener must not push the depth below zero, or the bar after it
  // would no longer count as top level.
  EXPECT_EQ(split_alternatives("x)|y"), (V{"x)", "y"}));
  EXPECT_EQ(split_alternatives(""), (V{""}));
}

TEST(ContractRules, AvroRules) {
  // Every writer alternative must resolve to some reader alternative: int fits null|long through
  // long, but null|string fails against string because null has no match. Names compare by their
  // last part, so x.Order reads as y.Order but not as x.Item. A logical type in parentheses is
  // ignored, and containers of the same kind are judged by their element. In the last row the
  // field a is equal on both sides and gives no change, the writer's extra b is harmless, and the
  // reader's extra field breaks only without a default.
  struct Case {
    const char* writer;
    const char* reader;
    const char* want;
  } cases[] = {
      {R"([{"name":"a","type":"int"}])", R"([{"name":"a","type":"long"}])", "avro_promotion:a:int>long"},
      {R"([{"name":"a","type":"long"}])", R"([{"name":"a","type":"int"}])", "avro_type_changed:a:long>int!"},
      {R"([{"name":"a","type":"bytes"}])", R"([{"name":"a","type":"string"}])", "avro_promotion:a:bytes>string"},
      {R"([{"name":"a","type":"null|string"}])", R"([{"name":"a","type":"string|null"}])",
       "avro_type_resolves:a:null|string>string|null"},
      {R"([{"name":"a","type":"null|string"}])", R"([{"name":"a","type":"string"}])",
       "avro_type_changed:a:null|string>string!"},
      {R"([{"name":"a","type":"int"}])", R"([{"name":"a","type":"null|long"}])", "avro_promotion:a:int>null|long"},
      {R"([{"name":"a","type":"x.Order"}])", R"([{"name":"a","type":"y.Order"}])",
       "avro_type_resolves:a:x.Order>y.Order"},
      {R"([{"name":"a","type":"x.Order"}])", R"([{"name":"a","type":"x.Item"}])",
       "avro_type_changed:a:x.Order>x.Item!"},
      {R"j([{"name":"a","type":"long(timestamp-millis)"}])j", R"([{"name":"a","type":"long"}])",
       "avro_type_resolves:a:long(timestamp-millis)>long"},
      {R"([{"name":"a","type":"array<int>"}])", R"([{"name":"a","type":"array<long>"}])",
       "avro_promotion:a:array<int>>array<long>"},
      {R"([{"name":"a","type":"map<int>"}])", R"([{"name":"a","type":"array<int>"}])",
       "avro_type_changed:a:map<int>>array<int>!"},
      {R"([{"name":"a","type":"int|boolean"}])", R"([{"name":"a","type":"long"}])",
       "avro_type_changed:a:int|boolean>long!"},
      {R"([{"name":"a"}])", R"([{"name":"a"}])", "avro_no_schema:a:->-"},
      {R"([{"name":"a","type":"int"},{"name":"b","type":"int"}])", R"([{"name":"a","type":"int"},
        {"name":"c","type":"int","default":true},{"name":"d","type":"int"}])",
       "avro_writer_field_ignored:b:int>- avro_reader_field_default:c:->int avro_reader_field_no_default:d:->int!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    EXPECT_EQ(avro(c.writer, c.reader), c.want);
  }
  // The reader wants b, which has no default, and that would normally break. As the writer's list
  // was cut, b may lie past the cut, so no change is claimed and only the '~' remains.
  auto w = fields(R"({"format":"avro","truncated":true,"fields":[{"name":"a","type":"int"}]})");
  auto r = fields(R"({"format":"avro","fields":[{"name":"a","type":"int"},{"name":"b","type":"int"}]})");
  EXPECT_EQ(brief(avro_rules(w, r)), "~");
}

TEST(ContractRules, AvroDeepNestingIsOneName) {
  // Cells hold any text: nesting far past any real schema must neither overflow nor hang.
  std::string deep;
  // 100000 opening brackets followed by as many closing ones: a reader that recursed once per
  // level could run out of stack here.
  for (int i = 0; i < 100000; ++i) deep += "array<";
  deep += "int";
  for (int i = 0; i < 100000; ++i) deep += ">";
  // Built by hand so that the type reaches the rules directly, without a JSON text in between. The
  // initialisers stop after the type, which leaves the field's flags at their defaults.
  DeclaredFields w{"avro", {}, {{"fields", {DeclaredField{std::nullopt, "a", deep}}}}, false};
  DeclaredFields r{"avro", {}, {{"fields", {DeclaredField{std::nullopt, "a", "long"}}}}, false};
  // The nested type is compared as one plain name, which differs from long. at(0) throws if no
  // change came back, so an empty outcome fails the test and is not read out of bounds.
  EXPECT_EQ(avro_rules(w, r).changes.at(0).rule, "avro_type_changed");
  std::string wide;
  // These brackets never close. Looking for the closing one from each of the 20000 levels to the
  // end of the text would visit about 10 * (1 + 2 + ... + 20000), or two billion characters.
  for (int i = 0; i < 20000; ++i) wide += "array<int|";
  DeclaredFields u{"avro", {}, {{"fields", {DeclaredField{std::nullopt, "a", wide}}}}, false};
  // Identical texts give no change even though the type is malformed; against long, the same text
  // gives exactly one.
  EXPECT_EQ(avro_rules(u, u).changes.size(), 0u);
  EXPECT_EQ(avro_rules(u, r).changes.size(), 1u);
}

TEST(ContractRules, ProtoRules) {
  // Fields pair up by number, so a new name under an old number is harmless, while an old name
  // under a new number breaks and shows the numbers as its values. Msg matches pkg.Msg because one
  // side is unqualified, but a.Msg and b.Msg differ. A missing label counts as singular. Reserved
  // entries are trimmed and ranges include their start, so "5 to max" covers 5. A reserved name or
  // a malformed range such as "x to 9" covers no number, and the field falls back to
  // proto_unknown_field.
  struct Case {
    const char* name;
    // Holds object members and not a whole text, so a row can give fields or reserved numbers. It
    // is spliced in after a comma, so it must not be empty: the result would no longer be valid
    // JSON.
    const char* producer;
    const char* consumer;
    const char* want;
  } cases[] = {
      {"rename", R"("fields":[{"name":"a","number":1,"type":"string"}])",
       R"("fields":[{"name":"b","number":1,"type":"string"}])", "proto_renamed:a:a>b"},
      {"renumber", R"("fields":[{"name":"a","number":1,"type":"string"}])",
       R"("fields":[{"name":"a","number":2,"type":"string"}])", "proto_number_changed:a:1>2!"},
      {"qualified", R"("fields":[{"name":"a","number":1,"type":"pkg.Msg"}])",
       R"("fields":[{"name":"a","number":1,"type":"Msg"}])", ""},
      {"two qualifications", R"("fields":[{"name":"a","number":1,"type":"a.Msg"}])",
       R"("fields":[{"name":"a","number":1,"type":"b.Msg"}])", "proto_wire_type:a:a.Msg>b.Msg!"},
      {"cardinality", R"("fields":[{"name":"a","number":1,"type":"int32","label":"repeated"}])",
       R"("fields":[{"name":"a","number":1,"type":"int32"}])", "proto_cardinality_changed:a:repeated>singular!"},
      {"reserved range", R"("fields":[{"name":"a","number":5,"type":"int32"}])", R"("reserved":[" 4 to 6 "])",
       "proto_reserved_reused:a:int32>reserved!"},
      {"reserved max", R"("fields":[{"name":"a","number":5,"type":"int32"}])", R"("reserved":["5 to max"])",
       "proto_reserved_reused:a:int32>reserved!"},
      {"reserved name", R"("fields":[{"name":"a","number":5,"type":"int32"}])", R"("reserved":["a","x to 9"])",
       "proto_unknown_field:a:int32>-"},
      {"consumer only", R"("reserved":["7"])", R"("fields":[{"name":"b","number":7}])",
       "proto_reserved_reused:b:reserved>-!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = fields(std::string(R"({"format":"proto",)") + c.producer + "}");
    auto q = fields(std::string(R"({"format":"proto",)") + c.consumer + "}");
    EXPECT_EQ(brief(proto_rules(p, q)), c.want);
  }
}

// The format only has to be a string for the reading to succeed; json_schema_rules gets the
// section, the two field lists, the truncated flags and the policy. The producer's cut is
// therefore passed as an argument and not written into the text.
std::string schema(const char* producer, const char* consumer, const SectionPolicy& policy,
                   bool producer_truncated = false) {
  auto p = fields(std::string(R"({"format":"x","s":)") + producer + "}");
  auto c = fields(std::string(R"({"format":"x","s":)") + consumer + "}");
  // The rules write into an outcome owned by the caller, so a fresh one is needed per call to keep
  // the rows apart.
  RuleOutcome o;
  json_schema_rules(o, "s", {p.sections["s"], producer_truncated}, {c.sections["s"], false}, policy);
  return brief(o);
}

TEST(ContractRules, JsonSchemaRules) {
  // An unresolved reference stops the comparison below it: with differing top-level $ref values x
  // is not reported, and with a reference in a neither a.x nor a.y is. Integer may become number
  // and a format may be dropped, but the reverse of either breaks. Reordering a union changes the
  // text, so it still yields a type_widened row. Consumer fields are reported before the
  // producer's own, and a missing parent stands for its children: a is listed as extra, a.x is
  // not.
  struct Case {
    const char* name;
    const char* producer;
    const char* consumer;
    // Picks which side effects count. Under REQUEST_POLICY a required producer field the consumer
    // lacks is breaking, but not when its parent is missing too, as with a.b without a. Under
    // RESPONSE_POLICY string against integer gives nothing.
    const SectionPolicy* policy;
    const char* want;
  } cases[] = {
      {"refs differ", R"([{"name":"$ref","type":"#/A"},{"name":"x"}])", R"([{"name":"$ref","type":"#/B"}])",
       &MESSAGE_POLICY, "unresolved_ref:$ref:#/A>#/B"},
      {"ref field hides nested", R"([{"name":"a","type":"#/A"},{"name":"a.x","type":"int"}])",
       R"([{"name":"a","type":"object"},{"name":"a.y","type":"string"}])", &MESSAGE_POLICY,
       "unresolved_ref:a:#/A>object"},
      {"integer to number", R"([{"name":"a","type":"integer"}])", R"([{"name":"a","type":"number"}])",
       &MESSAGE_POLICY, "type_widened:a:integer>number"},
      {"number to integer", R"([{"name":"a","type":"number"}])", R"([{"name":"a","type":"integer"}])",
       &MESSAGE_POLICY, "type_changed:a:number>integer!"},
      {"nullable widened", R"([{"name":"a","type":"string|null"}])", R"([{"name":"a","type":"null|string"}])",
       &MESSAGE_POLICY, "type_widened:a:string|null>null|string"},
      {"format dropped", R"j([{"name":"a","type":"string(date)"}])j", R"([{"name":"a","type":"string"}])",
       &MESSAGE_POLICY, "type_widened:a:string(date)>string"},
      {"format added", R"([{"name":"a","type":"string"}])", R"j([{"name":"a","type":"string(date)"}])j",
       &MESSAGE_POLICY, "type_changed:a:string>string(date)!"},
      {"untyped producer", R"([{"name":"a"}])", R"([{"name":"a","type":"string"}])", &MESSAGE_POLICY,
       "untyped:a:->string"},
      {"extra and nested", R"([{"name":"a"},{"name":"a.x"}])", R"([{"name":"b"}])", &MESSAGE_POLICY,
       "consumer_field_not_produced:b:->-! producer_extra_field:a:->-"},
      {"missing required", R"([{"name":"sku","type":"string","required":true},{"name":"qty"}])",
       R"([{"name":"qty"},{"name":"note"}])", &REQUEST_POLICY,
       "undeclared_request_field:note:->- missing_required_field:sku:string>-!"},
      {"required under a missing parent", R"([{"name":"a.b","required":true}])", R"([])", &REQUEST_POLICY, ""},
      {"required under a present parent", R"([{"name":"a"},{"name":"a.b","required":true}])", R"([{"name":"a"}])",
       &REQUEST_POLICY, "missing_required_field:a.b:->-!"},
      {"response types not compared", R"([{"name":"a","type":"string"}])", R"([{"name":"a","type":"integer"}])",
       &RESPONSE_POLICY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(schema(c.producer, c.consumer, *c.policy), c.want);
  }
  // b appears only on the consumer side and would be consumer_field_not_produced, but it may lie
  // in the producer's cut part and is left out. The clash on a was seen on both sides, so it
  // stands.
  EXPECT_EQ(schema(R"([{"name":"a","type":"int"}])", R"([{"name":"a","type":"string"},{"name":"b"}])",
                   MESSAGE_POLICY, true),
            "type_changed:a:int>string!~");
}

// The first argument is the older side: a field found only there is reported as removed, one found
// only in the second as added.
std::string diff(const char* producer, const char* consumer, const SectionRules& rules) {
  auto p = fields(std::string(R"({"format":"x","s":)") + producer + "}");
  auto c = fields(std::string(R"({"format":"x","s":)") + consumer + "}");
  RuleOutcome o;
  diff_fields(o, "s", {p.sections["s"], false}, {c.sections["s"], false}, rules);
  return brief(o);
}

TEST(ContractRules, DiffFields) {
  // The rule set decides what one and the same change means: number to integer breaks a request
  // but is a plain narrowing for a response. A new request field breaks only if it is required. A
  // $ref on one side alone already makes the section incomparable, and equal references hide what
  // is nested below them. Removed fields are walked in list order, so a parent hides its child
  // only when it comes first; with a.x ahead of a, both are reported.
  struct Case {
    const char* name;
    const char* producer;
    const char* consumer;
    const SectionRules* rules;
    const char* want;
  } cases[] = {
      {"payload type", R"([{"name":"a","type":"string"}])", R"([{"name":"a","type":"integer"}])", &PAYLOAD_RULES,
       "payload_type_changed:a:string>integer!"},
      {"payload untyped", R"([{"name":"a"}])", R"([{"name":"a","type":"integer"}])", &PAYLOAD_RULES,
       "untyped:a:->integer"},
      {"request widened", R"([{"name":"a","type":"integer"}])", R"([{"name":"a","type":"number"}])",
       &REQUEST_RULES, "request_type_widened:a:integer>number"},
      {"request changed", R"([{"name":"a","type":"number"}])", R"([{"name":"a","type":"integer"}])",
       &REQUEST_RULES, "request_type_changed:a:number>integer!"},
      {"response narrowed", R"([{"name":"a","type":"number"}])", R"([{"name":"a","type":"integer"}])",
       &RESPONSE_RULES, "response_type_narrowed:a:number>integer"},
      {"now optional", R"([{"name":"a","required":true}])", R"([{"name":"a"}])", &RESPONSE_RULES,
       "response_field_now_optional:a:required>optional!"},
      {"new required", R"([])", R"([{"name":"a","required":true},{"name":"b"}])", &REQUEST_RULES,
       "new_required_request_field:a:->-! request_field_added:b:->-"},
      {"only one ref", R"([{"name":"$ref","type":"#/A"},{"name":"x"}])", R"([{"name":"y"}])", &RESPONSE_RULES,
       "unresolved_ref:$ref:#/A>-"},
      {"equal refs hide nested", R"([{"name":"a","type":"#/A"},{"name":"a.x"}])",
       R"([{"name":"a","type":"#/A"},{"name":"a.y"}])", &RESPONSE_RULES, ""},
      {"parent before child", R"([{"name":"a"},{"name":"a.x"}])", R"([])", &RESPONSE_RULES,
       "response_field_removed:a:->-!"},
      {"child before parent", R"([{"name":"a.x"},{"name":"a"}])", R"([])", &RESPONSE_RULES,
       "response_field_removed:a.x:->-! response_field_removed:a:->-!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff(c.producer, c.consumer, *c.rules), c.want);
  }
}

TEST(ContractRules, EvolutionRulesOfARevision) {
  using contract_breaks::AvroMode;
  using contract_breaks::judge_fields;
  // BACKWARD lets the new revision read old data, so an added field without a default breaks;
  // FORWARD turns the roles round and the same field is ignored. Values still print as
  // before>after in both. FULL joins the two directions: int to long is a promotion one way and
  // breaking the other, hence two changes, while a result that is equal both ways appears once.
  // The proto, openapi and asyncapi rows carry BACKWARD merely to fill the column.
  struct Case {
    const char* name;
    const char* format;
    const char* before;
    // A section missing on one side is judged by kind: a response counts as a whole, added or
    // removed, while a request found only afterwards is compared with no fields, so its required
    // field is new. A payload found only before has its fields removed.
    const char* after;
    AvroMode mode;
    const char* want;
  } cases[] = {
      {"avro backward new field", "avro", R"("fields":[])", R"("fields":[{"name":"b","type":"int"}])",
       AvroMode::BACKWARD, "avro_reader_field_no_default:b:->int!"},
      {"avro forward new field", "avro", R"("fields":[])", R"("fields":[{"name":"b","type":"int"}])",
       AvroMode::FORWARD, "avro_writer_field_ignored:b:->int"},
      {"avro full promotion", "avro", R"("fields":[{"name":"a","type":"int"}])",
       R"("fields":[{"name":"a","type":"long"}])", AvroMode::FULL,
       "avro_promotion:a:int>long avro_type_changed:a:int>long!"},
      {"avro full namespace", "avro", R"("fields":[{"name":"a","type":"x.T"}])",
       R"("fields":[{"name":"a","type":"y.T"}])", AvroMode::FULL, "avro_type_resolves:a:x.T>y.T"},
      {"proto unreserved removal", "proto", R"("fields":[{"name":"a","number":1,"type":"int32"}])",
       R"("fields":[])", AvroMode::BACKWARD, "field_removed_unreserved:a:int32>-"},
      {"proto reserved removal", "proto", R"("fields":[{"name":"a","number":1,"type":"int32"}])",
       R"("fields":[],"reserved":["1"])", AvroMode::BACKWARD, "field_removed_reserved:a:int32>reserved"},
      {"proto reuse of a reserved number", "proto", R"("reserved":["1"])",
       R"("fields":[{"name":"a","number":1,"type":"int32"}])", AvroMode::BACKWARD,
       "proto_reserved_reused:a:reserved>int32!"},
      {"proto field without number", "proto", R"("fields":[{"name":"a"}])", R"("fields":[])", AvroMode::BACKWARD,
       "proto_unknown_field:a:->-"},
      {"openapi response sections", "openapi", R"("response:404":[])", R"("response:200":[])", AvroMode::BACKWARD,
       "response_added:response:200:->declared response_removed:response:404:declared>-!"},
      {"openapi request only after", "openapi", R"("response:200":[])", R"("request":[{"name":"a","required":true}],"response:200":[])",
       AvroMode::BACKWARD, "new_required_request_field:a:->-!"},
      {"asyncapi one-sided section", "asyncapi", R"("payload":[{"name":"a","type":"int"}])", R"("x":[])",
       AvroMode::BACKWARD, "payload_field_removed:a:int>-!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = fields(std::string(R"({"format":")") + c.format + "\"," + c.before + "}");
    auto a = fields(std::string(R"({"format":")") + c.format + "\"," + c.after + "}");
    auto got = judge_fields(b, a, c.format, c.mode);
    ASSERT_TRUE(got.has_value());
    // A section-level change has an empty field and prints as "response_added::->declared";
    // putting the section in gives "response_added:response:200:->declared". Each replacement uses
    // up the first "::" left, so several such changes are filled in the order they were reported.
    std::string s = brief(*got);
    // The section of a section-level change is its name: show it where the field is empty.
    for (const FieldChange& ch : got->changes)
      if (ch.field.empty()) s.replace(s.find("::"), 2, ":" + ch.section + ":");
    EXPECT_EQ(s, c.want);
  }
  // The revision after the change is cut and shows no sections, so response:404 may just lie past
  // the cut. Its removal is not claimed.
  auto b = fields(R"({"format":"openapi","response:404":[]})");
  auto a = fields(R"({"format":"openapi","truncated":true})");
  EXPECT_EQ(brief(*judge_fields(b, a, "openapi", AvroMode::BACKWARD)), "~");
  // The format argument alone decides this one: the same two field sets that were judged as
  // openapi come back as an error carrying a note.
  EXPECT_EQ(judge_fields(b, a, "jsonschema", AvroMode::BACKWARD).error(), "unsupported_format");
}

TEST(ContractRules, RowStatusAndFieldsNotes) {
  // The four outcomes set up the precedence: a breaking change was really seen and wins over a
  // cut, a cut wins over harmless changes, and a change of kind "unknown" makes the row unknown
  // without a note.
  RuleOutcome breaking_cut{{FieldChange{"s", "f", "type", {}, {}, "r", true}}, true};
  RuleOutcome cut{{FieldChange{"s", "f", "type", {}, {}, "r", false}}, true};
  RuleOutcome unknown{{FieldChange{"s", "f", "unknown", {}, {}, "r", false}}, false};
  RuleOutcome compatible{{FieldChange{"s", "f", "type", {}, {}, "r", false}}, false};
  struct Case {
    const char* name;
    // Holds either an outcome or the note that explains why there is none; such a note always
    // leads to the status unknown in this table.
    FieldVerdict verdict;
    std::string_view status;
    std::optional<std::string_view> note;
  } cases[] = {{"breaking and cut", breaking_cut, "breaking", "truncated"},
               {"cut", cut, "unknown", "truncated"},
               {"unknown change", unknown, "unknown", std::nullopt},
               {"compatible", compatible, "compatible", std::nullopt},
               {"nothing", RuleOutcome{}, "identical", std::nullopt},
               {"a note", std::unexpected(std::string_view("format_mismatch")), "unknown", "format_mismatch"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowStatus s = status_of(c.verdict);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.note, c.note);
  }
  const FieldsRead ok = DeclaredFields{}, none = std::unexpected(FieldsError::NO_FIELDS),
                   two = std::unexpected(FieldsError::CONFLICTING_FIELDS),
                   bad = std::unexpected(FieldsError::UNPARSABLE_FIELDS);
  // Missing fields are looked at before any other error and name the side they are missing on,
  // even when the other side has conflicting texts.
  EXPECT_EQ(fields_note(none, two), "producer_no_fields");
  EXPECT_EQ(fields_note(two, none), "consumer_no_fields");
  EXPECT_EQ(fields_note(none, none), "no_fields");
  // A conflict outranks an unparsable text, whichever side it is on, and neither note names a
  // side.
  EXPECT_EQ(fields_note(bad, two), "conflicting_fields");
  EXPECT_EQ(fields_note(bad, ok), "unparsable_fields");
  EXPECT_EQ(fields_note(ok, bad), "unparsable_fields");
}

}  // namespace
}  // namespace vesk::engine::contract_fields
