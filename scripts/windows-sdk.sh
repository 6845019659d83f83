#!/usr/bin/env bash
# Builds, once per machine, the prefix the Windows cross build links against: Qt for Windows
# (qtbase from Debian's source package), SQLite, QCoro and libqrencode, all cross-compiled
# with mingw-w64. The prefix lives outside the checkout, so every clone on this machine shares it.
# Each part carries a stamp of its version and options; a part is rebuilt (with the parts after it)
# only when its stamp changes. Prints the prefix on stdout.
#
# Usage: scripts/windows-sdk.sh            build what is missing or out of date, print the prefix
#        scripts/windows-sdk.sh --prefix   print the prefix only
# Environment: OSTREL_WINDOWS_SDK_CACHE (default ~/.cache/ostrel-windows-sdk),
#              OSTREL_WINDOWS_SDK_JOBS (default: the number of cores, at most 6).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${OSTREL_WINDOWS_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-windows-sdk}
prefix=$cache/prefix
if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi

jobs=${OSTREL_WINDOWS_SDK_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6
toolchain=$root/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32
log() { echo "windows-sdk: $*" >&2; }

mkdir -p "$cache/src" "$cache/build" "$cache/stamps"
# Two checkouts testing at once must not build the same prefix twice.
exec 9>"$cache/lock"
flock 9
# The SDK's own builds use a copy of the toolchain file at a path that is the same from every clone.
cmp -s "$toolchain" "$cache/mingw-w64.cmake" || cp "$toolchain" "$cache/mingw-w64.cmake"
toolchain=$cache/mingw-w64.cmake

cxx=$(command -v $triple-g++-posix || command -v $triple-g++ || true)
[ -n "$cxx" ] || { log "mingw-w64 (g++-mingw-w64-x86-64-posix) is not installed"; exit 1; }
compiler_id="$($cxx --version | head -n1)"
# No ccache here: Qt's build tree stays in the cache folder, so a rebuild is incremental anyway, and
# ccache's extra preprocessing of every Qt source would slow the one build that matters, the first.

common_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
              -DOSTREL_WINDOWS_SDK="$prefix")

# --- sources --------------------------------------------------------------------------------
# Debian's source index, added once; the sources come from the same release as the native Qt.
ensure_source_index() {
  local list=/etc/apt/sources.list.d/ostrel-debian-src.sources
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ 2>/dev/null || grep -qs '^deb-src' /etc/apt/sources.list; then
    return
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  log "adding Debian's source index"
  $sudo tee "$list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
}

# Unpacks Debian source package $1 at version $2 into $cache/src/$1-$2 (with Debian's patches). Where
# the archive serves the upstream tarball but not Debian's part, the upstream tarball alone is used.
fetch_source() {
  local pkg=$1 version=$2 dir=$cache/src/$1-$2
  if [ -f "$dir/.unpacked" ]; then echo "$dir"; return; fi
  ensure_source_index
  log "fetching the $pkg $version source package"
  local tmp
  tmp=$(mktemp -d "$cache/src/fetch.XXXXXX")
  chmod 755 "$tmp"
  rm -rf "$dir"
  if (cd "$tmp" && apt-get source -qq --download-only "$pkg=$version" >/dev/null 2>&1); then
    dpkg-source --no-check -x "$tmp"/*.dsc "$dir" >/dev/null
  else
    local orig
    orig=$(ls "$tmp"/*.orig.tar.* 2>/dev/null | head -n1 || true)
    if [ -z "$orig" ]; then
      rm -rf "$tmp"
      log "the $pkg $version source package cannot be fetched"
      return 1
    fi
    log "Debian's part of $pkg is not served: building the upstream source as it is"
    mkdir -p "$dir"
    tar -xf "$orig" -C "$dir" --strip-components=1
  fi
  rm -rf "$tmp"
  touch "$dir/.unpacked"
  echo "$dir"
}

# --- parts ------------------------------------------------------------------------------------
qt_version=6.4.2+dfsg-10
qt_features=(
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_SHARED_LIBS=ON
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_opengl=ON -DINPUT_opengl=desktop -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_schannel=ON
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_androiddeployqt=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_sql_sqlite=OFF -DFEATURE_direct2d=OFF -DFEATURE_networklistmanager=OFF
  # Source paths that Qt compiles into its libraries (a few warnings name their file) must not name this machine.
  "-DCMAKE_C_FLAGS=-ffile-prefix-map=$cache/src=src" "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$cache/src=src")

build_qtbase() {
  local src
  src=$(fetch_source qt6-base "$qt_version")
  # 6.4's Windows platform plugin asks for the DirectWrite 3 font database whenever DirectWrite 3 is
  # there, but Gui compiles that database only together with Direct2D, which is off here. Without it the
  # plugin uses the default font database, as 6.4 does unless told otherwise.
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
  # Kept after the build: an interrupted build resumes, a changed option rebuilds only what it touches.
  local b=$cache/build/qtbase
  cmake -S "$src" -B "$b" "${common_cmake[@]}" "${qt_features[@]}" >"$cache/build/qtbase.configure.log" 2>&1 \
    || { tail -n 60 "$cache/build/qtbase.configure.log" >&2; return 1; }
  cmake --build "$b" -j "$jobs" >"$cache/build/qtbase.build.log" 2>&1 \
    || { grep -m20 -B2 -A10 -E 'error|FAILED' "$cache/build/qtbase.build.log" >&2; return 1; }
  cmake --install "$b" >/dev/null
}

# SQLite: the amalgamation, generated from Debian's source with the native tools, then cross-compiled
# into a static library (no DLL to ship).
sqlite_version=3.40.1-2+deb12u2
sqlite_options="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION"
build_sqlite() {
  local src b
  src=$(fetch_source sqlite3 "$sqlite_version")
  b=$cache/build/sqlite
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$src/configure" --disable-tcl --disable-readline >/dev/null && make -s -j "$jobs" sqlite3.c >/dev/null 2>&1)
  # shellcheck disable=SC2086
  "$triple-gcc-posix" -O2 $sqlite_options -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/" 2>/dev/null || cp "$b/sqlite3.h" "$prefix/include/"
  write_pc sqlite3 SQLite "${sqlite_version%%-*}" sqlite3
  rm -rf "$b"
}

# libqrencode, static.
qrencode_version=4.1.1-1
build_qrencode() {
  local src b
  src=$(fetch_source qrencode "$qrencode_version")
  b=$cache/build/qrencode
  rm -rf "$b"
  cmake -S "$src" -B "$b" "${common_cmake[@]}" -Wno-dev --no-warn-unused-cli -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF \
    -DWITHOUT_PNG=ON >/dev/null
  cmake --build "$b" -j "$jobs" >/dev/null
  cmake --install "$b" >/dev/null
  # Its own pkg-config file names a prefix of this build; one that points into the SDK replaces it.
  write_pc libqrencode libqrencode "${qrencode_version%%-*}" qrencode
  rm -rf "$b"
}

# A pkg-config file for a static library in the prefix: write_pc <file> <name> <version> <lib>.
write_pc() {
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nName: %s\nDescription: %s for Windows\nVersion: %s\nLibs: -L${prefix}/lib -l%s\nCflags: -I${prefix}/include\n' \
    "$prefix" "$2" "$2" "$3" "$4" >"$prefix/lib/pkgconfig/$1.pc"
}

# QCoro: its coroutine task type lives in its headers, which are the same on every platform; they come
# from Debian's qcoro-qt6-dev, the package the native build uses. The compiled wrappers (timers, I/O
# devices, processes, network replies) are built from scripts/windows-sdk/ (Debian's qcoro source package
# is not served here).
qcoro_headers=/usr/include/qcoro6
qcoro_version=$(dpkg-query -W -f='${Version}' qcoro-qt6-dev 2>/dev/null || true)
qcoro_sources_id=$(cat "$root"/scripts/windows-sdk/qcoro_* | sha256sum | cut -c1-16)
build_qcoro() {
  [ -d "$qcoro_headers" ] || { log "qcoro-qt6-dev is not installed"; return 1; }
  rm -rf "$prefix/include/qcoro6" "$prefix/lib/cmake/QCoro6"
  mkdir -p "$prefix/include" "$prefix/lib/cmake/QCoro6"
  cp -r "$qcoro_headers" "$prefix/include/qcoro6"
  local b=$cache/build/qcoro part
  rm -rf "$b" && mkdir -p "$b"
  for part in core network; do
    "$cxx" -std=c++20 -fcoroutines -O2 -DQT_NO_DEBUG -c "$root/scripts/windows-sdk/qcoro_$part.cpp" -o "$b/$part.o" \
      -I"$prefix/mkspecs/win32-g++" -isystem "$prefix/include" -isystem "$prefix/include/QtCore" \
      -isystem "$prefix/include/QtNetwork" -I"$prefix/include/qcoro6" -I"$prefix/include/qcoro6/qcoro"
    rm -f "$prefix/lib/libQCoro6${part^}.a"
    "$triple-ar" rcs "$prefix/lib/libQCoro6${part^}.a" "$b/$part.o"
  done
  rm -rf "$b"
  cat >"$prefix/lib/cmake/QCoro6/QCoro6Config.cmake" <<'EOF'
# QCoro for Windows: the headers (with the coroutine task type) and the compiled Core and Network wrappers.
get_filename_component(_qcoro_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(_qcoro_includes "${_qcoro_prefix}/include/qcoro6;${_qcoro_prefix}/include/qcoro6/qcoro;${_qcoro_prefix}/include/qcoro6/QCoro")
if(NOT TARGET QCoro6::Coro)
  add_library(QCoro6::Coro INTERFACE IMPORTED)
  set_target_properties(QCoro6::Coro PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_qcoro_includes}")
  add_library(QCoro6::Core STATIC IMPORTED)
  set_target_properties(QCoro6::Core PROPERTIES IMPORTED_LOCATION "${_qcoro_prefix}/lib/libQCoro6Core.a"
    INTERFACE_LINK_LIBRARIES "QCoro6::Coro;Qt6::Core")
  add_library(QCoro6::Network STATIC IMPORTED)
  set_target_properties(QCoro6::Network PROPERTIES IMPORTED_LOCATION "${_qcoro_prefix}/lib/libQCoro6Network.a"
    INTERFACE_LINK_LIBRARIES "QCoro6::Core;Qt6::Network")
endif()
foreach(_qcoro_component IN LISTS QCoro6_FIND_COMPONENTS)
  set(QCoro6_${_qcoro_component}_FOUND TRUE)
endforeach()
set(QCoro6_FOUND TRUE)
macro(qcoro_enable_coroutines)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -fcoroutines")
  endif()
endmacro()
EOF
}

parts=(qtbase sqlite qrencode qcoro)
stamp_of() {
  case $1 in
    qtbase) echo "qtbase $qt_version ${qt_features[*]} plugin-fontdb-patch | $compiler_id" ;;
    sqlite) echo "sqlite $sqlite_version $sqlite_options | $compiler_id" ;;
    qrencode) echo "qrencode $qrencode_version static | $compiler_id" ;;
    qcoro) echo "qcoro $qcoro_version wrappers $qcoro_sources_id | $compiler_id" ;;
  esac
}

# --- the build --------------------------------------------------------------------------------
rebuild=false
for part in "${parts[@]}"; do
  want=$(stamp_of "$part")
  have=$(cat "$cache/stamps/$part" 2>/dev/null || true)
  if ! $rebuild && [ "$want" = "$have" ]; then
    continue
  fi
  if ! $rebuild && [ "$part" = "${parts[0]}" ]; then
    rm -rf "$prefix"
  fi
  # Everything after a rebuilt part is rebuilt too: it was built against the old one.
  rebuild=true
  rm -f "$cache/stamps/$part"
  log "building $part (once per machine; this takes a while)"
  start=$(date +%s)
  "build_$part"
  echo "$want" >"$cache/stamps/$part"
  log "$part built in $(( $(date +%s) - start )) s"
done
echo "$prefix"
