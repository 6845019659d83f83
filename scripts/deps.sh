#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing when they are present.
# For the tests it also makes sure the Windows SDK prefix exists (scripts/windows-sdk.sh: built once per
# machine, then reused).
# Usage: scripts/deps.sh [run|test]
set -euo pipefail
mode=${1:-test}
pkgs=(build-essential cmake ninja-build ccache pkg-config clang-format
      qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev
      libsqlite3-dev libqrencode-dev libcpp-httplib-dev libbenchmark-dev
      libx11-dev libxi-dev libxss-dev libxext-dev libxtst-dev libxres-dev
      xvfb xauth openbox trayer fonts-dejavu-core
      g++-mingw-w64-x86-64-posix wine64)
if [ "$mode" = run ] || [ "$mode" = test ]; then
  pkgs+=(fonts-noto-core fonts-noto-cjk)
fi
if [ "$mode" = test ]; then
  # What building the Windows SDK needs (dpkg-source, tclsh).
  pkgs+=(dpkg-dev tcl)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ "$mode" = test ]; then
  "$(dirname "$0")/windows-sdk.sh" >/dev/null
fi
