#!/bin/sh
# Installs what the native, cross and fuzz builds and the Wine tests need on
# Debian 12. Quiet when everything is already there.
set -eu
packages="cmake ninja-build g++ git googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine64 wine fonts-noto-cjk locales xvfb xauth util-linux procps
  python3 python3-fonttools
  g++-mingw-w64-i686-posix wixl msitools"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
