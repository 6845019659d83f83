#!/usr/bin/env bash
# Builds the Windows program and lays it out as a folder that runs on its own, and as a zip of it:
#   dist/ostrel-windows-x64/      ostrel.exe, data/app.dll, the Qt libraries and plugins they use,
#                                 the mingw runtime libraries
#   dist/ostrel-windows-x64.zip
#
# Usage: scripts/package-windows.sh            build (in build-windows/) and package into dist/
#        scripts/package-windows.sh --layout <windows build folder> <package folder> <windows sdk prefix>
#                                              package an existing build (the test build does this)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
triple=x86_64-w64-mingw32

if [ "${1:-}" != "--layout" ]; then
  "$root/scripts/deps.sh" test
  sdk=$("$root/scripts/windows-sdk.sh")
  build=${OSTREL_WINDOWS_BUILD_DIR:-$root/build-windows}
  cmake -S "$root/host/win32" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOSTREL_WINDOWS_SDK="$sdk" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DOSTREL_PACKAGE_DIR="$root/dist/ostrel-windows-x64" >/dev/null
  cmake --build "$build" --target windows_package
  echo "$root/dist/ostrel-windows-x64.zip"
  exit 0
fi

build=$2 out=$3 sdk=$4
[ -f "$build/bin/ostrel.exe" ] && [ -f "$build/bin/data/app.dll" ] || { echo "no Windows build in $build" >&2; exit 1; }

rm -rf "$out" "$out.zip"
mkdir -p "$out/data"
cp "$build/bin/ostrel.exe" "$out/"
cp "$build/bin/data/app.dll" "$out/data/"

# The plugins the program uses: the Windows platform and TLS over Schannel. No widget style plugin: the
# application draws with the built-in Fusion style.
for plugin in platforms/qwindows.dll tls/qschannelbackend.dll; do
  mkdir -p "$out/$(dirname "$plugin")"
  cp "$sdk/plugins/$plugin" "$out/$plugin"
done
# Plugins beside the program; nothing is looked for outside its folder.
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$out/qt.conf"

# Every DLL these need, found in the SDK or the mingw runtime; the rest belong to Windows.
gcc_dir=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
search=("$sdk/bin" "$gcc_dir" "/usr/$triple/lib" "/usr/$triple/bin")
find_dll() {
  local d
  for d in "${search[@]}"; do
    if [ -f "$d/$1" ]; then echo "$d/$1"; return; fi
  done
}
declare -A seen=()
queue=("$out/ostrel.exe" "$out/data/app.dll" "$out"/platforms/*.dll "$out"/tls/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    src=$(find_dll "$dll")
    [ -n "$src" ] || continue
    cp "$src" "$out/$dll"
    queue+=("$out/$dll")
  done < <($triple-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# Symbol tables are of no use to the user. Rewritten without them, every binary (the SDK's DLLs too) keeps
# its sections on page boundaries in the file, as Microsoft's linker writes them: a loader then maps the
# code from the file and shares it, where with 512-byte file alignment wine copies each section into
# private memory.
find "$out" \( -name '*.dll' -o -name '*.exe' \) -print0 \
  | xargs -0 -n 1 -P "$(nproc)" $triple-objcopy --strip-unneeded --file-alignment 0x1000

# Nothing in the package may point into this machine's build or SDK folders.
if grep -rlaF -e "$sdk" -e "$build" -e "$root" "$out" >&2; then
  echo "the files above name a path of the build machine" >&2
  exit 1
fi

(cd "$(dirname "$out")" && rm -f "$out.zip" && cmake -E tar cf "$out.zip" --format=zip "$(basename "$out")")
echo "package: $out ($(du -sh "$out" | cut -f1), zip $(du -h "$out.zip" | cut -f1))"
