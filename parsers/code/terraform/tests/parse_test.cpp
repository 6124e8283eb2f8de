// The Terraform parser over small sources: block nodes and their names, positions, module
// imports and the reference edges between one file's resources.
#include <gtest/gtest.h>

#include "../../tests/fileparse_queries.hpp"
#include "vesk/parsers/code/terraform/language.hpp"
#include "vesk/parsers/code/terraform/parse_file.hpp"

namespace parse_test {

using namespace fpq;
using graph::CellType;
using graph::EdgeCategory;
using V = std::vector<std::string>;

// A refused source marks the test as failed but does not end it. The check is EXPECT_TRUE because
// the ASSERT macros return without a value, which a function returning FileParse cannot do; the
// caller gets an empty FileParse instead.
FileParse parse(std::string_view src, std::string_view module = "infra::main",
                std::string_view path = "infra/main.tf") {
  auto r = parsers::code::terraform::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return std::move(*r);
}

// "kind qname (short name)" of every node after the MODULE, in order.
V nodes_of(const FileParse& fp) {
  V out;
  // Starts at 1 because node 0 is the file's MODULE. A parse with no nodes gives an empty list,
  // since the condition fails at once.
  for (size_t i = 1; i < fp.nodes.size(); ++i) {
    NodeId id = fp.nodes[i].id;
    out.push_back(parsetest::kind_name(fp, id) + " " + qname_of(fp, id) + " (" +
                  *graph::name_of(fp.nav, id) + ")");
  }
  return out;
}

TEST(TerraformEntry, GrammarHasEveryKindRead) {
  // Comparing the returned list with an empty one, rather than checking a count, makes a failure
  // print the names the grammar lacks.
  EXPECT_EQ(missing_vocabulary(tree_sitter_hcl(),
                               {"block", "body", "attribute", "identifier", "string_lit",
                                "template_literal", "expression", "variable_expr", "get_attr"},
                               {}),
            V{});
}

TEST(TerraformEntry, ProviderAndLocalsOnlyIsOneModule) {
  FileParse fp = parse("provider \"aws\" {\n  region = \"eu-west-1\"\n}\nlocals { a = 1 }\n");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(*graph::name_of(fp.nav, fp.nodes[0].id), "main");
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::POSITION), "infra/main.tf:1-5");
  EXPECT_EQ(fp.nodes[0].cells[1].payload.kind, graph::PayloadKind::Text);
  EXPECT_TRUE(fp.edges.empty() && fp.imports.empty() && fp.calls.empty() &&
              fp.unresolved.empty() && fp.report.lines.empty());
  // The byte \xff is not valid UTF-8 and the block is never closed. The parse must still succeed,
  // with the module as its first node.
  FileParse bad = parse("resource \"a\" \"b\" { x = \"\xff\" \n");
  EXPECT_EQ(qname_of(bad, bad.nodes[0].id), "infra::main");
}

TEST(TerraformBlocks, KindsNamesAndLabels) {
  FileParse fp = parse("resource \"aws_ecs_service\" \"api\" {}\n"
                       "resource \"aws_s3_bucket\" \"logs\" {}\n"
                       "resource AWS_LB web {}\n"
                       "data \"aws_ami\" \"ubuntu\" {}\n"
                       "variable \"region\" {}\n"
                       "output \"url\" { value = 1 }\n"
                       "module \"vpc\" { source = \"./modules/vpc\" }\n"
                       "resource \"aws_instance\" \"\" \"x\" {}\n"
                       "resource \"aws_instance\" {}\n"
                       "data \"aws_ami\" {}\n"
                       "variable {}\n"
                       "terraform { required_version = \">= 1\" }\n");
  // The type is looked up without regard to case, but the short name keeps the source's spelling:
  // AWS_LB becomes infra:ingress:web with the name AWS_LB.web. A type without a role, such as
  // aws_s3_bucket, stands in the qname itself. An empty label is skipped, so "" "x" is named x.
  // Blocks short of a label, and the terraform block, give no node.
  EXPECT_EQ(nodes_of(fp), (V{"INFRA_RESOURCE infra:service:api (aws_ecs_service.api)",
                             "INFRA_RESOURCE infra:aws_s3_bucket:logs (aws_s3_bucket.logs)",
                             "INFRA_RESOURCE infra:ingress:web (AWS_LB.web)",
                             "STRUCT infra::main::data.aws_ami.ubuntu (data.aws_ami.ubuntu)",
                             "FUNCTION infra::main::var.region (var.region)",
                             "FUNCTION infra::main::output.url (output.url)",
                             "PACKAGE infra::main::vpc (vpc)",
                             "INFRA_RESOURCE infra:aws_instance:x (aws_instance.x)"}));
  // The file's module CONTAINS the module block and DEFINES the other seven nodes, so the eight
  // nodes above have one owning edge apiece.
  EXPECT_EQ(edges(fp, EdgeCategory::CONTAINS), (V{"infra::main -> infra::main::vpc"}));
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES).size(), 7u);
  ASSERT_EQ(fp.imports.size(), 1u);
  EXPECT_EQ(fp.imports[0].from_module, "infra::main");
  EXPECT_EQ(std::get<graph::ImportModule>(fp.imports[0].target),
            (graph::ImportModule{"./modules/vpc", std::nullopt}));
  // Import lines count from zero, unlike positions: the module block is on the seventh line of the
  // source, which is 6.
  EXPECT_EQ(fp.imports[0].line, 6u);
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(cell_text(n, CellType::DOC), "<none>");
}

TEST(TerraformBlocks, PositionIsOneBasedText) {
  FileParse fp = parse("module \"db\" {\n  source = \"git::https://example.com/db.git\"\n  x = 1\n}\n",
                       "main", "main.tf");
  const graph::Node* n = find_node(fp, NodeKind::PACKAGE, "main::db");
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->cells.size(), 2u);
  EXPECT_EQ(n->cells[0].kind, CellType::CODE);
  EXPECT_EQ(n->cells[1].payload.data, "main.tf:1-4");
  // The import takes the row where the block starts, not that of its source attribute, which would
  // be 1. The same block's position above starts at 1 because it counts from one.
  EXPECT_EQ(fp.imports[0].line, 0u);
  EXPECT_EQ(std::get<graph::ImportModule>(fp.imports[0].target).path,
            "git::https://example.com/db.git");
}

TEST(TerraformReferences, EdgesBetweenTheFilesResources) {
  struct Case {
    const char* name;
    const char* body;
    // Expected INFRA_REFERENCES and DEPENDS_ON edges, in emission order. That order follows the
    // mentions, not the declarations: the interpolation case expects logs before exec although
    // exec is declared first. Repeated mentions collapse, so exec.arn, exec.id and exec.name give
    // one edge. A resource's mention of itself, a variable, or a resource the file does not
    // declare gives none.
    V refs, deps;
  } cases[] = {
      {"attribute and depends_on", "role = aws_iam_role.exec.arn\ndepends_on = [aws_iam_role.exec]",
       {"infra:service:fn -> infra:aws_iam_role:exec"},
       {"infra:service:fn -> infra:aws_iam_role:exec"}},
      {"one edge per category", "a = [aws_iam_role.exec.arn, aws_iam_role.exec.id]\nb = aws_iam_role.exec.name",
       {"infra:service:fn -> infra:aws_iam_role:exec"}, {}},
      {"order and interpolation", "a = \"${aws_s3_bucket.logs.arn}/${aws_iam_role.exec.arn}\"",
       {"infra:service:fn -> infra:aws_s3_bucket:logs", "infra:service:fn -> infra:aws_iam_role:exec"},
       {}},
      {"own key, variables and other files", "a = aws_lambda_function.fn.arn\nb = var.region\nc = aws_vpc.main.id",
       {}, {}},
      {"nested blocks are not read", "lifecycle { x = aws_iam_role.exec.arn }", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two targets are declared after the resource that mentions them, so edges can be resolved
    // only once the whole file's resources are known.
    std::string src = std::string("resource \"aws_lambda_function\" \"fn\" {\n") + c.body +
                      "\n}\nresource \"aws_iam_role\" \"exec\" {}\n"
                      "resource \"aws_s3_bucket\" \"logs\" {}\n";
    FileParse fp = parse(src);
    EXPECT_EQ(edges(fp, EdgeCategory::INFRA_REFERENCES), c.refs);
    EXPECT_EQ(edges(fp, EdgeCategory::DEPENDS_ON), c.deps);
  }
}

TEST(TerraformReferences, NestedBlocksUnread) {
  FileParse fp = parse("resource \"google_cloud_run_service\" \"web\" {\n"
                       "  template {\n    spec {\n"
                       "      image = google_artifact_registry_repository.repo.id\n"
                       "    }\n  }\n"
                       "  depends_on = [google_artifact_registry_repository.repo]\n"
                       "}\n"
                       "resource \"google_artifact_registry_repository\" \"repo\" {}\n",
                       "deploy::main", "deploy/main.tf");
  // The image attribute sits two blocks deep and adds no reference; the top-level depends_on is
  // read. The mention spells the resource type, while the target's qname carries its role, image,
  // so the lookup has to go through the same mapping as the declaration.
  EXPECT_EQ(edges(fp, EdgeCategory::DEPENDS_ON), (V{"infra:service:web -> infra:image:repo"}));
  EXPECT_EQ(edges(fp, EdgeCategory::INFRA_REFERENCES), V{});
}

// Object values, unlike nested blocks, are read to the innermost level. With 100000 levels, a walk
// that used one call frame per level could exhaust the stack. The mention a.c.d means type a, name
// c and attribute d, and so points at the second resource.
TEST(TerraformEntry, DeepObject) {
  const size_t depth = 100000;
  std::string src = "resource \"a\" \"b\" {\n  v = ";
  for (size_t i = 0; i < depth; ++i) src += "{ k = ";
  src += "a.c.d";
  for (size_t i = 0; i < depth; ++i) src += " }";
  src += "\n}\nresource \"a\" \"c\" {}\n";
  FileParse fp = parse(src);
  EXPECT_EQ(edges(fp, EdgeCategory::INFRA_REFERENCES), (V{"infra:a:b -> infra:a:c"}));
}

}  // namespace
