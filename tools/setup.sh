#!/usr/bin/env bash
# Sets up a Debian 12 machine for this project and builds it.
#   tools/setup.sh run    install what is missing, build the programs, start delver
#   tools/setup.sh test   install what is missing, build everything, run every test
#   tools/setup.sh bench [OPTIONS]   install what is missing, run bench/run.sh
#   tools/setup.sh package   install what is missing, build the .deb and the Windows zip
#                            and check both (the test mode does this too)
# Installs Debian packages only when they are missing; uses sudo when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
shift || true

# Packages the build and the tests need, on a minimal Debian 12.
base_packages=(g++ cmake ninja-build pkg-config libgtest-dev googletest ca-certificates)
gui_packages=(qt6-base-dev libgl-dev)
test_packages=(xvfb xauth openbox x11-utils fonts-noto-cjk clang-14 libclang-rt-14-dev clang-format
  clang-tidy fuse3 libfuse3-dev acl attr)
# The Windows cross build and Wine, which runs its tests.
windows_packages=(g++-mingw-w64-x86-64-posix wine64)
bench_packages=(rsync fuse3 libfuse3-dev)
# Building the .deb (dpkg-shlibdeps computes its dependencies) and checking both
# packages: the validators, the manual pages, the Nautilus extension's test, the zip's
# contents and delver.exe's window under Wine.
package_packages=(dpkg-dev lintian desktop-file-utils appstream man-db unzip python3 xvfb x11-utils)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

jobs=$(nproc 2>/dev/null || echo 2)

# The sources as clang-format writes them, and clang-tidy's checks (.clang-tidy) on the
# core, the window logic and delver-cli, with the dev build's compile commands.
lint() {
  echo "== lint: clang-format and clang-tidy"
  # Found without git: the sources may come from a release archive.
  find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
  run-clang-tidy-14 -quiet -p build/dev -j "$jobs" \
    'src/(paths|create|startup|messages|cli|ui)/[^/]*\.cpp$' >build/clang-tidy.log 2>&1 || {
    grep -E "warning:|error:" build/clang-tidy.log | head -40
    echo "clang-tidy found the problems above (all of them in build/clang-tidy.log)" >&2
    return 1
  }
}

# The .deb from the release build and the zip from the Windows one, each checked.
build_and_check_packages() {
  echo "== packages: the .deb and the Windows zip, built and checked"
  rm -rf build/release/packages build/mingw-release/packages
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target package
  bash tools/check_packages.sh deb build/release/packages/delver_*.deb
  cmake --preset mingw-release >/dev/null
  cmake --build --preset mingw-release -j "$jobs" --target package
  bash tools/check_packages.sh zip build/mingw-release/packages/delver-*-windows-x64.zip
}

case "$mode" in
  run)
    ensure_packages "${base_packages[@]}" "${gui_packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
    exec build/release/src/ui/qt/delver "$@"
    ;;
  test)
    ensure_packages "${base_packages[@]}" "${gui_packages[@]}" "${test_packages[@]}" \
      "${windows_packages[@]}" "${package_packages[@]}"
    for preset in dev asan tsan mingw; do
      echo "== $preset: configure, build, test"
      cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset" -j "$jobs"
      ctest --preset "$preset" -j "$jobs"
    done
    lint
    echo "== fuzz: a short round of every target"
    bash fuzz/run.sh 15
    build_and_check_packages
    echo "All tests passed."
    ;;
  package)
    ensure_packages "${base_packages[@]}" "${gui_packages[@]}" "${windows_packages[@]}" \
      "${package_packages[@]}"
    build_and_check_packages
    ;;
  bench)
    ensure_packages "${base_packages[@]}" "${gui_packages[@]}" "${bench_packages[@]}"
    exec bash bench/run.sh "$@"
    ;;
  *)
    echo "usage: tools/setup.sh run [PATH] | test | bench [OPTIONS] | package" >&2
    exit 2
    ;;
esac
