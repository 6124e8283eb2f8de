#!/usr/bin/env bash
# Fetches a large real PHP corpus for the build benchmark: the PHP files of Debian's mediawiki
# (bookworm, about 60 MB) and php-laravel-framework source packages. apt-get runs with a
# private one-line sources list and its own state and cache folders under OUT_DIR (the
# system's apt configuration is neither read for sources nor written); only the source files
# are downloaded, each orig tarball is unpacked with tar and nothing from the packages is
# built or run. Only .php files are kept, under OUT_DIR/php/<package>/.
#   bench/fetch_php_corpus.sh /tmp/phpcorpus && python3 bench/build_bench.py /tmp/phpcorpus/php --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_php_corpus.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
apt_dir="$out/apt"
rm -rf "$out/php"
mkdir -p "$out/php"
for package in mediawiki php-laravel-framework; do
  orig=$(fetch_debian_source "$package" "$apt_dir")
  [ -n "$orig" ] || { echo "no $package orig tarball downloaded" >&2; exit 1; }
  rm -rf "$apt_dir/tree"
  mkdir -p "$apt_dir/tree" "$out/php/$package"
  tar -xf "$orig" -C "$apt_dir/tree" --no-same-owner --no-same-permissions --wildcards '*.php'
  # Regular files only: a link in the tarball must not lead the benchmark outside the corpus.
  find "$apt_dir/tree" ! -type f ! -type d -delete
  # The tarball holds one top folder, whatever its name.
  for top in "$apt_dir/tree"/*; do
    mv "$top"/* "$out/php/$package/"
  done
  rm -rf "$apt_dir/tree"
done
echo "$(find "$out/php" -name '*.php' | wc -l) files, $(du -sh "$out/php" | cut -f1) in $out/php"
