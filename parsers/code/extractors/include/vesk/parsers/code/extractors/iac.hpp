// Container infrastructure: Kubernetes manifests of ten kinds and docker-compose services in
// YAML files, and the image a Dockerfile builds with its base image, as INFRA_RESOURCE nodes
// "infra:{type}:{name}" defined by the file and referring to their images (an image by its short
// name; a reference whose whole name says more carries it as an ORIGIN cell). Line scanners;
// pure; never fail; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::iac {

struct InfraExtraction {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
  // Resources whose name is a template expression (`{{ .Values.name }}`): not minted, counted.
  size_t template_names = 0;
};
// "[infra] template names skipped={} path={}" when names were skipped, else none.
std::optional<std::string> report(const InfraExtraction& x, std::string_view path);

// `path` and `repo_image` name the compose project of the file's services (its top-level
// `name:`, else its folder, else the repository's image name), carried on each compose service
// as an ORIGIN cell {"provenance":"compose","project":…}: a service name pairs only within its
// project. `repo_image` also names what a service builds from generic folders only.
InfraExtraction extract_compose(std::string_view text, graph::NodeId file, graph::RepoId repo,
                                std::string_view path = {}, std::string_view repo_image = {});
// `repo_image`: the name a Dockerfile at the repository's root, under generic folders only or
// named `Dockerfile.<suffix>` builds (repository_image_name); empty leaves it the placeholder
// "image".
InfraExtraction extract_dockerfile(std::string_view text, std::string_view path, graph::NodeId file,
                                   graph::RepoId repo, std::string_view repo_image = {});
// The image a repository's root Dockerfile builds: the nearest folder of the repository's root
// path that is not a generic source or build folder, as a Dockerfile's own folder names its
// image ("/work/shop/cartservice/src" -> "cartservice"); empty when the path names no folder.
std::string repository_image_name(std::string_view root_path);
// A compose value with its variables read as unset, as compose reads them: `${VAR:-default}`
// and `${VAR-default}` give the default (itself interpolated), `${VAR}`, `$VAR`, `${VAR:+alt}`
// and `${VAR:?err}` nothing, `$$` a dollar sign; none for a `${` left open or nesting deeper
// than 8.
std::optional<std::string> compose_interpolated(std::string_view value);
// Adds the node, its nav entry and its DEFINES edge once per id.
void add_resource(InfraExtraction& x, std::string_view type, std::string_view name, graph::NodeId file,
                  graph::RepoId repo);
// The image's repository name: "@digest" cut, the text after the last '/', then ":tag" cut
// ("registry:5000/app:1.0" and "nginx@sha256:..." give app and nginx); empty for a "$"
// reference or a "--" option, whose image is not known from the text.
std::string image_short_name(std::string_view reference);
// The image's whole name, registry and namespace included, without tag or digest, lower-cased,
// Docker Hub's prefixes dropped ("docker.io/library/postgres:16" gives postgres,
// "ghcr.io/Acme/orders:1.0" ghcr.io/acme/orders); empty where the short name is.
std::string image_whole_name(std::string_view reference);

}  // namespace vesk::parsers::code::extractors::iac
