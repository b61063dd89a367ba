#!/usr/bin/env bash
# Fetches and unpacks a Debian source package once, through an apt configuration of its own
# under DIR (the machine's own apt lists stay as they are), and prints the unpacked folder:
#   tools/debian_source.sh PACKAGE=VERSION DIR
set -euo pipefail

want=${1:?usage: tools/debian_source.sh PACKAGE=VERSION DIR}
dir=${2:?usage: tools/debian_source.sh PACKAGE=VERSION DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/sources"
  -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache"
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
  -o APT::Sandbox::User="$(id -un)")

found() { [ -d "$dir/src" ] && find "$dir/src" -maxdepth 1 -name "${want%%=*}-*" -type d | head -n1 || true; }
got=$(found)
if [ -z "$got" ]; then
  if [ ! -d "$dir/lists/partial" ]; then
    mkdir -p "$dir/sources" "$dir/lists/partial" "$dir/cache/archives/partial"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      sed 's/^Types: deb$/Types: deb-src/' "$f" >"$dir/sources/$(basename "$f")"
    done
    apt-get "${opts[@]}" update -qq >&2
  fi
  mkdir -p "$dir/src"
  (cd "$dir/src" && apt-get "${opts[@]}" source -qq "$want" >/dev/null) || {
    echo "debian_source.sh: $want: the source package could not be had" >&2
    exit 1
  }
  got=$(found)
fi
echo "$got"
