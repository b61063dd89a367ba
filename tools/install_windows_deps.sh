#!/usr/bin/env bash
# Installs what the Windows build needs on Debian and cross-builds its libraries once:
#   tools/install_windows_deps.sh PREFIX_DIR
# The compiler (MinGW-w64, POSIX threads), wine to run the tests, GoogleTest's sources; then,
# into PREFIX_DIR/prefix, GoogleTest and the workbench's libraries (libyaml, RE2 and
# cpp-httplib from this Debian release's source packages, CLI11 and nlohmann-json from their
# -dev packages' headers and CMake files), each found by the build as a CMake package. The source packages come through an apt configuration of its own under
# PREFIX_DIR, so the machine's own apt lists stay as they are. Each step is done once.
set -euo pipefail

dir=${1:?usage: tools/install_windows_deps.sh DIR}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
prefix=$dir/prefix
jobs=$(nproc 2>/dev/null || echo 2)

# Versions of this Debian release (bookworm); another version is an error to look at.
yaml_src=libyaml=0.2.5-1
re2_src=re2=20220601+dfsg-1
# Debian's libcpp-httplib-dev holds a header that needs its Linux library: the source package
# has the whole header.
httplib_src=cpp-httplib=0.11.4+ds-1+deb12u1
tools=(cmake g++ ninja-build dpkg-dev g++-mingw-w64-x86-64-posix wine64 googletest
  unicode-data python3-six perl tmux libcli11-dev nlohmann-json3-dev)
toolchain=$src/cmake/mingw-w64.cmake

say() { echo "install_windows_deps.sh: $*"; }

need=()
for pkg in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed$' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    say "missing Debian packages; as root, run: apt-get install ${need[*]}" >&2
    exit 2
  fi
  say "installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cross_build() { # NAME SOURCE_DIR [CMAKE ARGS...]
  local name=$1 from=$2
  shift 2
  [ -e "$prefix/.$name" ] && return 0
  say "cross-building $name"
  cmake -S "$from" -B "$dir/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev "$@" >/dev/null
  cmake --build "$dir/build-$name" -j "$jobs" >/dev/null
  cmake --install "$dir/build-$name" >/dev/null
  touch "$prefix/.$name"
}

mkdir -p "$prefix/include"
cross_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# The source packages, through a deb-src list of the machine's own Debian URIs and suites.
apt_dir=$dir/apt
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
  -o APT::Sandbox::User=root)
fetch_source() { # PACKAGE=VERSION
  local want=$1 got
  got=$(find "$apt_dir/src" -maxdepth 1 -name "${want%%=*}-*" -type d 2>/dev/null | head -n1)
  if [ -z "$got" ]; then
    if [ ! -d "$apt_dir/lists/partial" ]; then
      mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
      for f in /etc/apt/sources.list.d/*.sources; do
        grep -q 'deb.debian.org' "$f" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$f" >"$apt_dir/sources/$(basename "$f")"
      done
      apt-get "${apt_opts[@]}" update -qq
    fi
    mkdir -p "$apt_dir/src"
    (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source -qq "$want" >/dev/null) || {
      say "$want: the source package could not be had" >&2
      exit 1
    }
    got=$(find "$apt_dir/src" -maxdepth 1 -name "${want%%=*}-*" -type d | head -n1)
  fi
  echo "$got"
}

if [ ! -e "$prefix/.yaml" ]; then
  cross_build yaml "$(fetch_source "$yaml_src")" -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF
fi
if [ ! -e "$prefix/.re2" ]; then
  re2=$(fetch_source "$re2_src")
  # Debian's source leaves out the generated tables; its build makes them, as here, from the
  # unicode-data package.
  [ -s "$re2/re2/perl_groups.cc" ] || perl "$re2/re2/make_perl_groups.pl" >"$re2/re2/perl_groups.cc"
  for t in casefold groups; do
    [ -s "$re2/re2/unicode_$t.cc" ] ||
      (cd "$re2/re2" && python3 "make_unicode_$t.py" >"unicode_$t.cc")
  done
  cross_build re2 "$re2" -DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF
fi
if [ ! -e "$prefix/.httplib" ]; then
  # Header only, without TLS or compression, which the server does not use.
  cross_build httplib "$(fetch_source "$httplib_src")" -DHTTPLIB_COMPILE=OFF \
    -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF
fi
# Headers only, with the CMake files that name them (relative to the prefix).
for h in CLI nlohmann; do
  [ -e "$prefix/include/$h" ] || cp -r "/usr/include/$h" "$prefix/include/"
done
mkdir -p "$prefix/share/cmake"
for c in CLI11 nlohmann_json; do
  [ -e "$prefix/share/cmake/$c" ] || cp -r "/usr/share/cmake/$c" "$prefix/share/cmake/"
done
