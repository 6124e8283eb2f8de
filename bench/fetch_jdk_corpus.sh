#!/usr/bin/env bash
# Fetches a large real Java corpus for the build benchmark: the JDK's own Java sources, from
# Debian's openjdk-17-source package (downloaded with apt-get, unpacked, never installed or
# run). Only the .java files of the named modules are kept (default: java.base, about 3,100
# files and 49 MB); name several to grow it, e.g. "java.base java.desktop java.xml".
#   bench/fetch_jdk_corpus.sh /tmp/jdkcorpus [MODULES] && python3 bench/build_bench.py /tmp/jdkcorpus/java --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_jdk_corpus.sh OUT_DIR [MODULES]}
modules=${2:-java.base}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download openjdk-17-source >/dev/null)
dpkg-deb -x "$work"/openjdk-17-source_*.deb "$work/pkg"
zip=$(find "$work/pkg" -name src.zip | head -n 1)
rm -rf "$out/java"
mkdir -p "$out/java"
for m in $modules; do
  unzip -q "$zip" "$m/*.java" -d "$out/java"
done
echo "$(find "$out/java" -name '*.java' | wc -l) files, $(du -sh "$out/java" | cut -f1) in $out/java"
