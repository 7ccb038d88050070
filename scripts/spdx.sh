#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence line of every tracked source file: C++ and its headers (.cpp,
# .h, .inc), Python (.py, .pyi), shell (.sh, .bash, and scripts without a
# suffix that start with a shell or Python #! line, or zsh's #compdef), CMake
# (CMakeLists.txt, .cmake, .cmake.in), JavaScript, CSS, HTML and the Windows
# resources (.rc) carry `SPDX-License-Identifier: MIT` in their first lines.
#   bash scripts/spdx.sh [--check]   lists the files without it; fails if any
#   bash scripts/spdx.sh --fix       inserts it, in the file's comment syntax,
#                                    after a line that must stay first (#!,
#                                    #compdef, <!DOCTYPE ...>, and a Python
#                                    coding line after it)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode="${1:---check}"
case "$mode" in --check | --fix) ;; *) echo "usage: $0 [--check | --fix]" >&2; exit 2 ;; esac
tag="SPDX-License-Identifier: MIT"
# The lines a file may have before its licence line.
lines_before=3

# The comment that carries the line in this file, or nothing for a file that
# is no source file.
comment_for() {
  local path="$1" first
  case "$path" in
    *.cpp | *.h | *.inc | *.js | *.rc) echo "// $tag"; return ;;
    *.css) echo "/* $tag */"; return ;;
    *.html) echo "<!-- $tag -->"; return ;;
    *.py | *.pyi | *.sh | *.bash | *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt)
      echo "# $tag"; return ;;
  esac
  case "$(basename "$path")" in *.*) return ;; esac
  IFS= read -r first <"$path" || true
  case "$first" in
    '#!'*sh* | '#!'*python* | '#compdef'*) echo "# $tag" ;;
  esac
}

# The number of leading lines that must stay first.
leading_lines() {
  local path="$1" first second count=0
  { IFS= read -r first || true; IFS= read -r second || true; } <"$path"
  case "$first" in
    '#!'* | '#compdef'* | '<!DOCTYPE'* | '<!doctype'*) count=1 ;;
  esac
  if [[ "$count" -eq 1 && "$second" =~ ^#.*coding[:=] ]]; then count=2; fi
  echo "$count"
}

cd "$ROOT"
missing=()
while IFS= read -r -d '' path; do
  [ -f "$path" ] && [ ! -L "$path" ] || continue
  line="$(comment_for "$path")"
  [ -n "$line" ] || continue
  head -n "$lines_before" "$path" | grep -qF "$tag" && continue
  if [ "$mode" = --fix ]; then
    keep="$(leading_lines "$path")"
    tmp="$(mktemp)"
    { head -n "$keep" "$path"; printf '%s\n' "$line"; tail -n "+$((keep + 1))" "$path"; } >"$tmp"
    # The file keeps its mode (a script stays executable).
    cat "$tmp" >"$path"
    rm -f "$tmp"
    echo "added: $path"
  else
    missing+=("$path")
  fi
done < <(git ls-files -z)

if [ "$mode" = --check ]; then
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "without '$tag' in the first $lines_before lines (bash scripts/spdx.sh --fix adds it):"
    printf '  %s\n' "${missing[@]}"
    exit 1
  fi
  echo "spdx: every source file carries '$tag'"
fi
