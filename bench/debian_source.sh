# Shared by the corpus fetch scripts: downloads one Debian source package with apt-get and
# prints the path of its upstream tarball. The suite is bookworm unless a third argument
# names another (trixie). The system apt configuration is left alone: a
# private one-line sources list and private state and cache folders live under the given
# folder. The signed release file is still checked against the system keys. Nothing from
# the package is ever run: callers only extract files from the tarball with tar.
#   source bench/debian_source.sh; tarball=$(fetch_debian_source kotlin /tmp/x/apt)
#   tarball=$(fetch_debian_source swiftlang /tmp/x/apt trixie)
fetch_debian_source() {
  local package=$1 dir=$2 suite=${3:-bookworm}
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/dl"
  # Run as root, apt downloads as its unprivileged _apt user when that user may write the target.
  chmod 755 "$dir"
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$dir/dl"; fi
  echo "deb-src http://deb.debian.org/debian $suite main" >"$dir/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache")
  apt-get "${opts[@]}" update >&2
  (cd "$dir/dl" && apt-get "${opts[@]}" source --download-only "$package" >&2)
  # Not the detached signature (.asc) that some packages ship beside the tarball.
  find "$dir/dl" -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name "*.asc" | head -n 1
}
