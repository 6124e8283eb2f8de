# Shared by the corpus fetch scripts: downloads one npm package with `npm pack` (no install,
# no scripts) and unpacks it into a folder of the current directory named after it: the
# spec without its version, '/' as '-', no leading '@'.
#   source bench/npm_package.sh; fetch_npm_package @angular/core@18.2.0   # -> angular-core/
fetch_npm_package() {
  local spec=$1 tgz name
  tgz=$(npm pack "$spec" --silent --ignore-scripts | tail -n 1)
  name=$spec
  [[ $name == ?*@* ]] && name=${name%@*}
  name=${name//\//-}
  name=${name#@}
  rm -rf "$name"
  mkdir -p "$name"
  tar xzf "$tgz" -C "$name" --no-same-owner --no-same-permissions
  rm -f "$tgz"
}
