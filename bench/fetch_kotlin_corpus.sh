#!/usr/bin/env bash
# Fetches a Kotlin corpus for the build benchmark into OUT_DIR/kotlin. Nothing fetched is
# installed or run; everything but the .kt files is removed.
#   debian (default): the Kotlin 1.3 compiler's own sources, from Debian's `kotlin` source
#     package: about 7,300 files, 34 MB, a large real Kotlin tree.
#   npm: the Android sources that React Native and a few native modules ship (about 960
#     files, 2.8 MB).
#   bench/fetch_kotlin_corpus.sh /tmp/kotlin-src && python3 bench/build_bench.py /tmp/kotlin-src/kotlin --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_kotlin_corpus.sh OUT_DIR [debian|npm]}
from=${2:-debian}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/kotlin"
mkdir -p "$out/kotlin"
case $from in
debian)
  here=$(cd "$(dirname "$0")" && pwd)
  source "$here/debian_source.sh"
  tarball=$(fetch_debian_source kotlin "$out/apt")
  tar xJf "$tarball" -C "$out/kotlin" --strip-components=1 --no-same-owner \
    --no-same-permissions --wildcards '*.kt'
  rm -rf "$out/apt"
  ;;
npm)
  cd "$out"
  for spec in react-native@0.76.0 expo-modules-core@2.0.0 react-native-screens@4.0.0 \
              react-native-reanimated@3.16.0 @stripe/stripe-react-native@0.38.0 \
              react-native-gesture-handler@2.20.0 react-native-vision-camera@4.6.0 \
              expo-media-library@17.0.0 expo-notifications@0.29.0 expo-image@2.0.0 \
              expo-file-system@18.0.0 expo-camera@16.0.0; do
    tgz=$(npm pack "$spec" --silent --ignore-scripts | tail -n 1)
    name=${spec%@*}
    name=${name//\//-}
    name=${name#@}
    mkdir -p "kotlin/$name"
    tar xzf "$tgz" -C "kotlin/$name" --no-same-owner --no-same-permissions
    rm -f "$tgz"
  done
  ;;
*)
  echo "unknown source '$from' (debian or npm)" >&2
  exit 2
  ;;
esac
find "$out/kotlin" -type f ! -name '*.kt' -delete
find "$out/kotlin" -type d -empty -delete
echo "$(find "$out/kotlin" -name '*.kt' | wc -l) Kotlin files, $(du -sh "$out/kotlin" | cut -f1) in $out/kotlin"
