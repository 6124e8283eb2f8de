// Container infrastructure: Kubernetes documents, compose services, Dockerfile images and the
// short image names that join them.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/iac.hpp"

namespace vesk::parsers::code::extractors::iac {
namespace iac_test {

// Node qnames in order, then "from>to" for every reference edge.
std::vector<std::string> dump(const InfraExtraction& x) {
  std::vector<std::string> out;
  for (const auto& n : x.nodes) out.push_back(x.nav.qnames.at(n.id));
  for (const auto& e : x.edges)
    if (e.category == graph::EdgeCategory::INFRA_REFERENCES)
      out.push_back(x.nav.names.at(e.from) + ">" + x.nav.names.at(e.to));
  return out;
}

using Out = std::vector<std::string>;

TEST(Iac, ShortImageNames) {
  struct Case {
    std::string_view ref, name;
  };
  const Case cases[] = {{"library/nginx:1.25", "nginx"}, {"acme/tools/api", "api"}, {"registry:5000/app:1.0", "app"},
                        {"nginx@sha256:abcd", "nginx"},   {"ghcr.io/o/x@sha256:1", "x"}, {"${BASE}", ""},
                        {"--platform=linux/amd64", ""},   {"alpine", "alpine"}};
  for (const auto& c : cases) EXPECT_EQ(image_short_name(c.ref), c.name) << c.ref;
}

// A reference keeps the whole name of its image where it says more than the short name: a
// built image is the image its tag names, registry and namespace included.
TEST(Iac, WholeImageNames) {
  struct Case {
    std::string_view ref, whole;
  };
  const Case cases[] = {{"library/nginx:1.25", "nginx"},
                        {"docker.io/library/postgres:16", "postgres"},
                        {"debezium/postgres:16-alpine", "debezium/postgres"},
                        {"registry:5000/app:1.0", "registry:5000/app"},
                        {"ghcr.io/Acme/orders@sha256:1", "ghcr.io/acme/orders"},
                        {"${BASE}", ""}};
  for (const auto& c : cases) EXPECT_EQ(image_whole_name(c.ref), c.whole) << c.ref;
  auto x = extract_compose("services:\n  db:\n    image: debezium/postgres:16\n  cache:\n    image: redis:7\n", 1, 7);
  std::vector<std::string> cells;
  for (const auto& e : x.edges)
    if (e.category == graph::EdgeCategory::INFRA_REFERENCES)
      cells.push_back(e.cells.empty() ? "-" : std::string(e.cells[0].payload.data.view()));
  EXPECT_EQ(cells, (std::vector<std::string>{R"({"image":"debezium/postgres"})", "-"}));
}

TEST(Iac, Compose) {
  struct Case {
    std::string_view text;
    Out want;
  };
  const Case cases[] = {
      {"services:\n  web:\n    image: nginx:1.25\n    ports:\n      - 80\n  db:\n    image: postgres:16\n"
       "    environment:\n      A: 1\n",
       {"infra:service:web", "infra:image:nginx", "infra:service:db", "infra:image:postgres", "web>nginx", "db>postgres"}},
      {"services:\n  app:\n    image: ${REGISTRY}/app\n    build:\n      volumes:\n",
       {"infra:service:app", "infra:image:app", "app>app"}},
      {"services:\n  cache:\n    image: \"redis@sha256:ab12\"\n", {"infra:service:cache", "infra:image:redis", "cache>redis"}},
      {"apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\nspec:\n  template:\n    spec:\n"
       "      containers:\n        - image: acme/api:2\n        - image: acme/api:2\n        - image: \"{{ .Values.img }}\"\n",
       {"infra:deployment:api", "infra:image:api", "api>api", "api>api"}},
      {"kind: Pod\nmetadata:\n  name: p\n---\nkind: HorizontalPodAutoscaler\nmetadata:\n  name: h\n", {}},
      {"kind: Service\nmetadata:\n  labels:\n    a: b\n  name: \"svc\"\n---\nkind: ConfigMap\nmetadata:\nname: late\n",
       {"infra:service:svc"}},
      // A commented-out service at column 0 ends nothing.
      {"services:\n  web:\n    image: nginx\n#  old:\n#    image: x\n\n  db:\n    image: postgres\n",
       {"infra:service:web", "infra:image:nginx", "infra:service:db", "infra:image:postgres", "web>nginx", "db>postgres"}},
      // metadata.name, not a label's name.
      {"kind: Deployment\nmetadata:\n  labels:\n    name: prometheus-deployment\n  name: prometheus\n",
       {"infra:deployment:prometheus"}},
      {"kind: Deployment\nmetadata:\n  # name: old\n  name: web\n", {"infra:deployment:web"}},
      // A service that builds its image meets the image its Dockerfile builds.
      {"services:\n  cart:\n    build: ./src/cartservice/src\n  web:\n    build:\n      context: services/web\n"
       "      dockerfile: docker/Dockerfile\n    ports:\n      - 80\n  db:\n    image: postgres\n    build: .\n"
       "  up:\n    build: .\n  far:\n    build: https://github.com/o/r.git\n",
       {"infra:service:cart", "infra:image:cartservice", "infra:service:web", "infra:image:web", "infra:service:db",
        "infra:image:postgres", "infra:service:up", "infra:service:far", "cart>cartservice", "web>web", "db>postgres"}},
      // A service is any key of the block's own column, a dot in its name included; a key
      // nested in one (`build:` > `args:`, `healthcheck:` > `test:`) never is.
      {"services:\n    laravel.test:\n        build:\n            context: ./vendor/laravel/sail/runtimes/8.3\n"
       "            args:\n                WWWGROUP: '${WWWGROUP}'\n        image: sail-8.3/app\n"
       "        healthcheck:\n            test:\n                - CMD\n    pgsql:\n        image: 'postgres:15'\n"
       "    mailpit:\n        image: 'axllent/mailpit:latest'\n",
       {"infra:service:laravel.test", "infra:image:app", "infra:service:pgsql", "infra:image:postgres",
        "infra:service:mailpit", "infra:image:mailpit", "laravel.test>app", "pgsql>postgres", "mailpit>mailpit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dump(extract_compose(c.text, 1, 7)), c.want);
  }
}

// Each compose service carries its compose project: the file's `name:`, else its folder, else
// the repository's; a service that builds from generic folders only builds the repository's image.
TEST(Iac, ComposeProjects) {
  struct Case {
    std::string_view path, text, repo_image, project;
    Out want;
  };
  const Case kCases[] = {
      {"docker-compose.yml", "services:\n  db:\n    image: postgres\n", "maybe", "maybe",
       {"infra:service:db", "infra:image:postgres", "db>postgres"}},
      {"deploy/shop/compose.yaml", "services:\n  db:\n    image: postgres\n", "maybe", "shop",
       {"infra:service:db", "infra:image:postgres", "db>postgres"}},
      {"docker/compose.yaml", "name: \"orders\"\nservices:\n  api:\n    build: ./docker\n", "shop", "orders",
       {"infra:service:api", "infra:image:shop", "api>shop"}},
      {"compose.yaml", "name: ${PROJECT}\nservices:\n  api:\n    build: ./docker\n", "", "",
       {"infra:service:api"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    InfraExtraction x = extract_compose(c.text, 1, 7, c.path, c.repo_image);
    EXPECT_EQ(dump(x), c.want);
    ASSERT_FALSE(x.nodes.empty());
    ASSERT_EQ(x.nodes[0].cells.size(), 1u);
    EXPECT_EQ(x.nodes[0].cells[0].kind, graph::CellType::ORIGIN);
    EXPECT_EQ(x.nodes[0].cells[0].payload.data,
              "{\"provenance\":\"compose\",\"project\":\"" + std::string(c.project) + "\"}");
    for (size_t i = 1; i < x.nodes.size(); ++i) EXPECT_TRUE(x.nodes[i].cells.empty());
  }
}

// A compose service that builds its image and names it (`build:` beside `image:`) says so on its
// ORIGIN cell: the image it names is one its repository builds.
TEST(Iac, ComposeServicesThatBuildTheImageTheyName) {
  struct Case {
    std::string_view name, text;
    bool builds;
  };
  const Case kCases[] = {
      {"build and image", "services:\n  api:\n    build: .\n    image: acme/orders-api:1.0\n", true},
      {"image then a build block",
       "services:\n  api:\n    image: acme/orders-api:1.0\n    build:\n      context: .\n", true},
      {"image only", "services:\n  api:\n    image: acme/orders-api:1.0\n", false},
      {"build only", "services:\n  api:\n    build: ./api\n", false},
      {"a variable image", "services:\n  api:\n    build: .\n    image: ${IMAGE}\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InfraExtraction x = extract_compose(c.text, 1, 7, "compose.yaml", "shop");
    ASSERT_FALSE(x.nodes.empty());
    ASSERT_EQ(x.nodes[0].cells.size(), 1u);
    EXPECT_EQ(x.nodes[0].cells[0].payload.data,
              std::string(R"({"provenance":"compose","project":"shop")") + (c.builds ? R"(,"builds":true})" : "}"));
  }
}

// A compose value's variables read as compose reads them unset: a default stands for its
// variable, a variable without one leaves its part out of the name.
TEST(Iac, ComposeVariablesReadWithTheirDefaults) {
  struct Interpolation {
    std::string_view value;
    std::optional<std::string> want;
  };
  const Interpolation kValues[] = {
      {"${REGISTRY:-eshop}/basket.api:${TAG:-latest}", "eshop/basket.api:latest"},
      {"${DOCKER_REGISTRY-}basket.api", "basket.api"},
      {"${REPO}/rs-cart:${TAG}", "/rs-cart:"},
      {"$REPO/web", "/web"},
      {"${A:-${B:-acme}/x}", "acme/x"},
      {"${A:+alt}app${B:?unset}", "app"},
      {"a$$b}", "a$b}"},
      {"${REGISTRY:-eshop", std::nullopt},
      {"${:-x}", std::nullopt},
      {"${A:x}", std::nullopt},
      {"${A:-${A:-${A:-${A:-${A:-${A:-${A:-${A:-${A:-x}}}}}}}}}", std::nullopt},
  };
  for (const Interpolation& c : kValues) EXPECT_EQ(compose_interpolated(c.value), c.want) << c.value;
  struct Case {
    std::string_view name, text;
    Out want;
    bool builds = false;
  };
  const Case kCases[] = {
      {"defaults", "services:\n  basket-api:\n    image: ${REGISTRY:-eshop}/basket.api:${TAG:-latest}\n",
       {"infra:service:basket-api", "infra:image:basket.api", "basket-api>basket.api"}},
      {"an empty default", "services:\n  basket-api:\n    image: '${DOCKER_REGISTRY-}basket.api'\n    build: .\n",
       {"infra:service:basket-api", "infra:image:basket.api", "basket-api>basket.api"}, true},
      {"no default", "services:\n  cart:\n    image: ${REPO}/rs-cart:${TAG}\n",
       {"infra:service:cart", "infra:image:rs-cart", "cart>rs-cart"}},
      // A name left empty names nothing: the service builds its Dockerfile's image.
      {"an image named only by variables", "services:\n  ad:\n    image: ${IMAGE_NAME}:${V}-ad\n    build:\n"
       "      context: ./\n      dockerfile: src/ad/Dockerfile\n",
       {"infra:service:ad", "infra:image:ad", "ad>ad"}},
      {"an open variable", "services:\n  api:\n    image: ${IMAGE:-acme/api\n    build: ./api\n", {"infra:service:api"}},
      {"a workflow expression in the tag", "services:\n  mariadb:\n    image: mariadb:${{ matrix.mariadb-version }}\n",
       {"infra:service:mariadb", "infra:image:mariadb", "mariadb>mariadb"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InfraExtraction x = extract_compose(c.text, 1, 7, "compose.yaml", "shop");
    EXPECT_EQ(dump(x), c.want);
    ASSERT_FALSE(x.nodes.empty());
    EXPECT_EQ(x.nodes[0].cells.at(0).payload.data.view().find(R"("builds":true)") != std::string_view::npos,
              c.builds);
  }
  auto x = extract_compose("services:\n  b:\n    image: ${R:-Eshop}/basket.api:${T:-1}\n", 1, 7);
  ASSERT_EQ(x.edges.back().cells.size(), 1u);
  EXPECT_EQ(x.edges.back().cells[0].payload.data, R"({"image":"eshop/basket.api"})");
}

TEST(Iac, TemplateNamesAreCounted) {
  auto x = extract_compose("kind: Deployment\nmetadata:\n  name: {{ .Values.adService.name }}\n"
                           "spec:\n  containers:\n  - image: acme/ad:1\n  - image: \"{{ .Values.img }}\"\n"
                           "---\nkind: Service\nmetadata:\n  name: \"{{ include \"x.name\" . }}-svc\"\n", 1, 7);
  // The resources are counted, not minted; the image they name is still a fact.
  EXPECT_EQ(dump(x), Out{"infra:image:ad"});
  EXPECT_EQ(report(x, "chart/templates/ad.yaml"), "[infra] template names skipped=2 path=chart/templates/ad.yaml");
  EXPECT_EQ(report(extract_compose("kind: Service\nmetadata:\n  name: a\n", 1, 7), "a.yaml"), std::nullopt);
}

TEST(Iac, Dockerfiles) {
  struct Case {
    std::string_view path, text;
    Out want;
  };
  const Case cases[] = {
      {"services/api/Dockerfile", "# base\nFROM node:20-alpine AS build\nFROM nginx\n",
       {"infra:image:api", "infra:image:node", "api>node"}},
      {"Dockerfile", "FROM alpine:3.20", {"infra:image:image", "infra:image:alpine", "image>alpine"}},
      // Under generic folders only, or as a root variant, a Dockerfile builds the repository's
      // image: here none is known, so the placeholder.
      {"deploy/Worker.Dockerfile", "", {"infra:image:image"}},
      {"Dockerfile.alpine", "FROM alpine:3.18", {"infra:image:image", "infra:image:alpine", "image>alpine"}},
      {".devcontainer/Dockerfile", "FROM ruby:3.3", {"infra:image:image", "infra:image:ruby", "image>ruby"}},
      {"Worker.Dockerfile", "", {"infra:image:worker"}},
      {"nginx/Dockerfile", "FROM nginx:1.25", {"infra:image:nginx"}},
      {"worker/Dockerfile", "FROM --platform=linux/amd64 golang:1.22", {"infra:image:worker", "infra:image:golang", "worker>golang"}},
      {"x/Dockerfile", "FROM ${BASE}", {"infra:image:x"}},
      // A base written with build arguments is read as the builder reads it: the ARG defaults
      // given before the FROM, then the defaults written in the reference.
      {"manager/Dockerfile",
       "ARG BUILDER_IMAGE\nARG BASE_IMAGE\nFROM --platform=${BUILDPLATFORM} ${BUILDER_IMAGE:-golang:1.26} AS builder\n"
       "RUN go build\nFROM ${BASE_IMAGE:-gcr.io/distroless/static:nonroot}\n",
       {"infra:image:manager", "infra:image:golang", "manager>golang"}},
      {"api/Dockerfile", "ARG GO=1.26\nARG BASE=\"golang:${GO}-alpine\"\nFROM $BASE AS build\n",
       {"infra:image:api", "infra:image:golang", "api>golang"}},
      {"web/Dockerfile", "ARG REGISTRY=ghcr.io/acme NODE=node\nfrom ${REGISTRY}/${NODE:-x}:20\n",
       {"infra:image:web", "infra:image:node", "web>node"}},
      // An ARG written again without a default unsets it; `:+` gives its word only where set.
      {"job/Dockerfile", "ARG IMG=python:3.12\nARG IMG\nFROM ${IMG:-ruby:3.3}${TAG:+-slim}\n",
       {"infra:image:job", "infra:image:ruby", "job>ruby"}},
      // An ARG after the first FROM is no base of it; a base that reads empty names none.
      {"cli/Dockerfile", "FROM ${CLI_BASE}\nARG CLI_BASE=alpine\n", {"infra:image:cli"}},
      {"bad/Dockerfile", "ARG B=alpine\nFROM ${B:-alpine\n", {"infra:image:bad"}},
      {".dockerfile", "FROM a", {}},
      // The nearest folder that is not a generic source or build folder names the image.
      {"src/cartservice/src/Dockerfile", "", {"infra:image:cartservice"}},
      {"services/api/docker/Dockerfile", "", {"infra:image:api"}},
      {"docker/Dockerfile", "", {"infra:image:image"}},
      {"src/checkout/genproto/Dockerfile", "FROM golang:1.22", {"infra:image:checkout", "infra:image:golang", "checkout>golang"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dump(extract_dockerfile(c.text, c.path, 1, 7)), c.want);
  }
}

// A root Dockerfile builds the repository's image, named as its folder would name it.
TEST(Iac, RootDockerfileIsTheRepositorysImage) {
  struct Case {
    std::string_view root, path;
    Out want;
  };
  const Case kCases[] = {
      {"/work/shop/frontend", "Dockerfile", {"infra:image:frontend", "infra:image:alpine", "frontend>alpine"}},
      {"/work/shop/cartservice/src/", "Dockerfile", {"infra:image:cartservice", "infra:image:alpine", "cartservice>alpine"}},
      {"/work/shop/api/../worker", "Dockerfile", {"infra:image:worker", "infra:image:alpine", "worker>alpine"}},
      {"/src", "Dockerfile", {"infra:image:src", "infra:image:alpine", "src>alpine"}},
      {"/", "Dockerfile", {"infra:image:image", "infra:image:alpine", "image>alpine"}},
      // A name of the file's own, or a folder below the root, still comes first.
      {"/work/shop/frontend", "Worker.Dockerfile", {"infra:image:worker", "infra:image:alpine", "worker>alpine"}},
      {"/work/shop/frontend", "cli/Dockerfile", {"infra:image:cli", "infra:image:alpine", "cli>alpine"}},
      // A generic or tooling folder, or a variant suffix, names no image of its own.
      {"/work/c/Django-Styleguide-Example", "docker/local.Dockerfile",
       {"infra:image:Django-Styleguide-Example", "infra:image:alpine", "Django-Styleguide-Example>alpine"}},
      {"/work/c/maybe", ".devcontainer/Dockerfile", {"infra:image:maybe", "infra:image:alpine", "maybe>alpine"}},
      {"/work/c/nestjs-prisma-starter", "Dockerfile.alpine",
       {"infra:image:nestjs-prisma-starter", "infra:image:alpine", "nestjs-prisma-starter>alpine"}},
      {"/work/demo/src/checkout", "genproto/Dockerfile", {"infra:image:checkout", "infra:image:alpine", "checkout>alpine"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.root);
    std::string image = repository_image_name(c.root);
    EXPECT_EQ(dump(extract_dockerfile("FROM alpine:3.20", c.path, 1, 7, image)), c.want);
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::iac
