#!/usr/bin/env bash
# Fetches the GraphQL benchmark's real packages: client, server and schema libraries from
# the npm registry and the Python and Go GraphQL libraries as Debian source packages. They
# are only unpacked and read, never installed or run.
#   bench/fetch_graphql_corpus.sh /tmp/gqlcorpus && vesk_graphql_bench /tmp/gqlcorpus/*/
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: bench/fetch_graphql_corpus.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
# shellcheck source=npm_package.sh
source "$here/npm_package.sh"
for spec in @apollo/client graphql @nestjs/graphql type-graphql urql graphql-request; do
  fetch_npm_package "$spec"
done
# shellcheck source=debian_source.sh
source "$here/debian_source.sh"
# python3-graphene and golang-github-machinebox-graphql-dev come from these source packages
# (the first one's tarball is the trixie one).
for spec in python-graphene:trixie golang-github-machinebox-graphql:bookworm; do
  package=${spec%%:*}
  tarball=$(fetch_debian_source "$package" "$out/apt-$package" "${spec##*:}")
  rm -rf "$package"
  mkdir -p "$package"
  tar xf "$tarball" -C "$package" --no-same-owner --no-same-permissions
  rm -rf "$out/apt-$package"
done
du -sh "$out"/*/
