#!/usr/bin/env bash
# Fetches a real Ruby corpus for the build benchmark: Rails itself and Redmine, a Rails
# application with a large config/routes.rb, from Debian's `rails` and `redmine` source
# packages (bookworm: 2:6.1.7.10+dfsg and 5.0.4). Only the .rb files are kept, each package
# under its own folder; nothing from the packages is built or run.
#   bench/fetch_ruby_corpus.sh /tmp/rb && python3 bench/build_bench.py /tmp/rb/ruby --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_ruby_corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/ruby"
for package in rails redmine; do
  tarball=$(fetch_debian_source "$package" "$out/apt-$package")
  [ -n "$tarball" ] || { echo "no $package orig tarball downloaded" >&2; exit 1; }
  mkdir -p "$out/ruby/$package"
  tar xf "$tarball" -C "$out/ruby/$package" --strip-components=1 --no-same-owner \
    --no-same-permissions --wildcards "*.rb"
  rm -rf "$out/apt-$package"
done
# Regular files only: a link in a tarball must not lead the benchmark outside the corpus.
find "$out/ruby" ! -type f ! -type d -delete
echo "$(find "$out/ruby" -type f | wc -l) files, $(du -sh "$out/ruby" | cut -f1) in $out/ruby"
