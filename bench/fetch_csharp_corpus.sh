#!/usr/bin/env bash
# Fetches a large real C# corpus for the build benchmark: the C# class libraries of Debian's
# mono source package. apt-get runs with a private one-line sources list and its own state and
# cache folders under OUT_DIR (the system's apt configuration is neither read for sources nor
# written); only the source files are downloaded, the orig tarball is unpacked with tar and
# nothing from the package is built or run. Only .cs files under the named subtrees are kept;
# a subtree written with a leading "-" is left out. The default, "mcs/class
# -mcs/class/referencesource", is mono's own class libraries (about 13,800 files, 97 MB);
# "mcs/class" alone adds the imported reference sources (26,200 files, 256 MB), a narrower
# corpus is e.g. "mcs/class/corlib mcs/class/System".
#   bench/fetch_csharp_corpus.sh /tmp/cscorpus [SUBTREES] && python3 bench/build_bench.py /tmp/cscorpus/cs --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_csharp_corpus.sh OUT_DIR [SUBTREES]}
subtrees=${2:-mcs/class -mcs/class/referencesource}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
apt_dir="$out/apt"
orig=$(fetch_debian_source mono "$apt_dir")
[ -n "$orig" ] || { echo "no mono orig tarball downloaded" >&2; exit 1; }
rm -rf "$out/cs" "$apt_dir/tree"
mkdir -p "$out/cs" "$apt_dir/tree"
# The tarball's one top folder is named after it (mono_V.orig.tar.xz holds mono-V/).
top=$(basename "$orig")
top=${top#mono_}
top="mono-${top%.orig.tar.*}"
patterns=()
excludes=()
for s in $subtrees; do
  case $s in
    -*) excludes+=(--exclude="$top/${s#-}") ;;
    *) patterns+=("$top/$s/*.cs") ;;
  esac
done
tar -xf "$orig" -C "$apt_dir/tree" --no-same-owner --no-same-permissions "${excludes[@]}" \
    --wildcards "${patterns[@]}"
# Regular files only: a link in the tarball must not lead the benchmark outside the corpus.
find "$apt_dir/tree" ! -type f ! -type d -delete
mv "$apt_dir/tree/$top"/* "$out/cs/"
rm -rf "$apt_dir/tree"
echo "$(find "$out/cs" -name '*.cs' | wc -l) files, $(du -sh "$out/cs" | cut -f1) in $out/cs"
