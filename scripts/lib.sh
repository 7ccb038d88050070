# SPDX-License-Identifier: MIT
# Shared helpers of the build and test scripts. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# JOBS from the environment caps the parallel jobs (a shared machine).
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
export ROOT JOBS

say() { printf '\n== %s\n' "$*"; }

# The project's version, as its top CMakeLists.txt declares it.
project_version() { sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"; }

# Another install on the machine (a daily update, a second test run) holds
# dpkg's lock for a while: wait for it rather than fail.
apt-get() { command apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# Installs the Debian packages named in the given list files when any is
# missing: with apt-get as root, otherwise by printing the command to run.
ensure_packages() {
  local missing=() pkg file
  for file in "$@"; do
    while read -r pkg; do
      [ -z "$pkg" ] && continue
      case "$pkg" in \#*) continue ;; esac
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < "$file"
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# Configures and builds one build tree: build_tree DIR [cmake options...]
build_tree() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
