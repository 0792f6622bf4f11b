#!/usr/bin/env bash
# Builds the Debian package for ARCH (default: this machine's), for
# instance arm64 or armhf for a Raspberry Pi on a PC, and puts
# velmaris_VERSION_ARCH.deb and what goes with it into OUT (default:
# build-deb/).
#
#   tools/build-deb.sh [ARCH [OUT]]
#
# The package is built from a copy of the source, because a package build
# writes its results next to the source folder and cleans inside it. A
# cross build runs the unit tests under qemu-user; DEB_BUILD_OPTIONS=nocheck
# leaves them out. What a cross build needs (as root, once):
#
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install crossbuild-essential-arm64 qemu-user pkg-config nlohmann-json3-dev pkgconf:arm64 \
#     libc6-dev:arm64 libstdc++-12-dev:arm64 libasound2-dev:arm64 libgtest-dev:arm64 libmosquitto-dev:arm64
#
# libmosquitto is linked, so it is the Pi's; nlohmann's JSON is headers
# alone, the same for every architecture. pkgconf:arm64 brings
# aarch64-linux-gnu-pkg-config, through which the cross build finds the
# Pi's libmosquitto.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-$(dpkg --print-architecture)}
out=${2:-$source_dir/build-deb}
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)

build_options=(-a "$arch" -us -uc -b)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  # The cross profile asks for qemu-user unless the tests are left out;
  # debian/rules runs them under it, so debhelper's warning that a cross
  # build may not run what it built does not apply.
  build_options+=(-Pcross)
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }crossbuildcanrunhostbinaries"
  # Only its warning that the default compiler is the PC's is dropped.
  host_type=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null) ||
    { echo "build-deb: dpkg knows no architecture \"$arch\"" >&2; exit 1; }
  command -v "$host_type-g++" >/dev/null ||
    { echo "build-deb: no $host_type-g++ here: install crossbuild-essential-$arch" >&2; exit 1; }
  grep -qx "$arch" <<<"$(dpkg --print-foreign-architectures)" ||
    { echo "build-deb: dpkg does not know $arch yet: dpkg --add-architecture $arch && apt-get update" >&2; exit 1; }
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/velmaris"
# The tracked files of a clone; anything but the builds of a plain copy.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - -cf - | tar -C "$scratch/velmaris" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude='./fuzz-build*' --exclude='./obj-*' -cf - . |
    tar -C "$scratch/velmaris" -xf -
fi

(cd "$scratch/velmaris" && dpkg-buildpackage "${build_options[@]}")

# The package, its debug symbols, and the .changes and .buildinfo that
# lintian and an upload read.
mkdir -p "$out"
cp "$scratch"/velmaris*_"${version}_${arch}".* "$out/"
echo "build-deb: $out/velmaris_${version}_${arch}.deb"
