#!/usr/bin/env bash
# Builds the macOS programs for arm64 and x86_64 (presets macos-arm64 and
# macos-x86_64, zig c++ from cmake/zig), joins each program that both builds
# install into one universal program in build/macos/, and packs those with
# the documentation into build/macos/<name>-<version>-macos-universal.tar.gz.
#
# The package is the arm64 build's installation with its programs replaced
# by the universal ones, under one top folder as cpack makes it, with fixed
# owners, modes and times (SOURCE_DATE_EPOCH, else the last commit's time).
set -euo pipefail
cd "$(dirname "$0")/.."
lipo=${LIPO:-llvm-lipo-14}
if ! command -v "$lipo" >/dev/null; then
  echo "build-macos.sh: $lipo is missing (Debian: apt-get install llvm-14)" >&2
  exit 1
fi
archs=(arm64 x86_64)
out=build/macos
rm -rf "$out"
mkdir -p "$out"

for arch in "${archs[@]}"; do
  cmake --preset "macos-$arch" >/dev/null
  cmake --build --preset "macos-$arch"
  cmake --install "build/macos-$arch" --prefix "$out/stage-$arch" >/dev/null
done

# Every program is built for both architectures, or something is wrong.
programs=$(ls "$out/stage-arm64/bin")
if [ -z "$programs" ] || [ "$programs" != "$(ls "$out/stage-x86_64/bin")" ]; then
  echo "build-macos.sh: the builds installed different programs:" >&2
  ls "$out"/stage-*/bin >&2
  exit 1
fi
for prog in $programs; do
  "$lipo" -create "$out/stage-arm64/bin/$prog" "$out/stage-x86_64/bin/$prog" -output "$out/$prog"
done

# The package's name is the arm64 build's, for both architectures.
stem=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)-arm64")$/\1/p' build/macos-arm64/CPackConfig.cmake)
if [ -z "$stem" ]; then
  echo "build-macos.sh: no arm64 package name in build/macos-arm64/CPackConfig.cmake" >&2
  exit 1
fi
name=$stem-universal
mkdir -p "$out/package"
cp -R "$out/stage-arm64" "$out/package/$name"
for prog in $programs; do
  cp "$out/$prog" "$out/package/$name/bin/$prog"
done
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
tar -C "$out/package" --sort=name --owner=0 --group=0 --numeric-owner \
  --mode='u+rwX,go+rX,go-w' --mtime="@$epoch" -cf - "$name" | gzip -n -9 >"$out/$name.tar.gz"
rm -rf "$out/package" "$out"/stage-*
echo "universal programs in $out: ${programs//$'\n'/ }; package $out/$name.tar.gz"
