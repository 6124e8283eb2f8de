#!/usr/bin/env bash
# Fetches a large Java corpus from the npm registry for the build benchmark: the Android
# sources shipped inside a React Native release (only unpacked and parsed, never run). Only
# the .java files are kept.
#   bench/fetch_java_corpus.sh /tmp/javacorpus && python3 bench/build_bench.py /tmp/javacorpus/java
set -euo pipefail
out=${1:?usage: bench/fetch_java_corpus.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
tgz=$(npm pack react-native@0.74.5 --silent --ignore-scripts | tail -n 1)
rm -rf unpacked java
mkdir -p unpacked java
tar xzf "$tgz" -C unpacked --no-same-owner --no-same-permissions
rm -f "$tgz"
(cd unpacked && find . -name '*.java' -exec cp --parents {} ../java/ \;)
rm -rf unpacked
echo "$(find java -name '*.java' | wc -l) files in $out/java"
