# Sourced by the set builders (bench/make_*_set.sh) after `set -euo pipefail` and `root=...`.

# ensure_packages PACKAGE...: installs the Debian packages that are missing.
ensure_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# output_folders DIR: creates DIR/originals and sets `out` (DIR, absolute) and `orig`.
output_folders() {
  mkdir -p "$1/originals"
  out=$(cd "$1" && pwd)
  orig="$out/originals"
}
