#!/usr/bin/env bash
# Fetches a real Solidity corpus for the Solidity/Terraform benchmark from the npm registry:
# the .sol files of OpenZeppelin's contracts and upgradeable contracts, Uniswap v3 core,
# Chainlink's contracts and solady. Packages are only unpacked (npm pack runs no scripts) and
# only their .sol files are kept.
#   bench/fetch_solidity_corpus.sh /tmp/sol && python3 bench/solidity_terraform_bench.py --sol /tmp/sol/solidity
set -euo pipefail
out=${1:?usage: bench/fetch_solidity_corpus.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/solidity" "$out/pack"
mkdir -p "$out/solidity" "$out/pack"
for spec in @openzeppelin/contracts@5.7.0 @openzeppelin/contracts-upgradeable@5.7.0 \
            @uniswap/v3-core@1.0.1 @chainlink/contracts@1.5.0 solady@0.1.26; do
  tgz=$(cd "$out/pack" && npm pack "$spec" --silent --ignore-scripts | tail -n 1)
  name=${spec%@*}
  name=${name//\//-}
  name=${name#@}
  mkdir -p "$out/solidity/$name"
  tar xzf "$out/pack/$tgz" -C "$out/solidity/$name" --strip-components=1 --no-same-owner \
    --no-same-permissions --wildcards "*.sol"
done
rm -rf "$out/pack"
# Regular files only: a link in a tarball must not lead the benchmark outside the corpus.
find "$out/solidity" ! -type f ! -type d -delete
echo "$(find "$out/solidity" -type f | wc -l) files, $(du -sh "$out/solidity" | cut -f1) in $out/solidity"
