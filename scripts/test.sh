#!/usr/bin/env bash
# Builds and runs the whole test suite.
#   scripts/test.sh          native (address + undefined sanitizers), 32-bit x86
#                            and 32-bit ARM under qemu-user, then the fuzz targets,
#                            then a plain Release build with tests and benchmarks
#   scripts/test.sh native   the sanitized native build only (day-to-day work)
# FUZZ_SECONDS sets how long each fuzz target runs (default 10); JOBS the
# parallel build and test jobs (default: the number of processors).
# Warnings are errors in every build here but the Release one. Tests, fuzz runs
# and benchmarks may write at most 1 GiB per file and have time-outs (CTest's
# per test, set in tests/CMakeLists.txt, and timeout(1) here), so that a
# runaway loop fails fast instead of filling the disk or holding the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-10}
fsize_limit_kib=$((1024 * 1024))

need_pkgs=(cmake g++ clang libclang-rt-14-dev googletest libbenchmark-dev libvterm-dev strace)
if [ "$mode" = all ]; then
  need_pkgs+=(g++-i686-linux-gnu g++-arm-linux-gnueabihf qemu-user)
fi
missing=()
for p in "${need_pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
fi

run_build() {  # name, extra cmake arguments... (later ones win over the defaults)
  local name=$1; shift
  echo "=== $name ==="
  cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
}

run_tests() {  # name
  (cd "build/$1" && ulimit -f "$fsize_limit_kib" && ctest --output-on-failure -j "$jobs")
}

run_build native -DVELMAR_SANITIZE=ON
run_tests native

if [ "$mode" = all ]; then
  for arch in i686 armhf; do
    run_build "$arch" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake"
    run_tests "$arch"
  done

  # The end-to-end tests read the screen through libvterm, which exists
  # natively only: the native test program drives the cross-built programs
  # under qemu-user.
  for target in i686:qemu-i386 armhf:qemu-arm; do
    arch=${target%%:*}
    echo "=== e2e $arch ==="
    (ulimit -f "$fsize_limit_kib" &&
      VELMAR_E2E_BINARY="build/$arch/run/velmar" VELMAR_E2E_EMULATOR="${target##*:}" \
        timeout 1800 build/native/tests/e2e/e2e_pager --gtest_brief=1)
  done

  run_build fuzz -DVELMAR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
  shopt -s nullglob
  for f in build/fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
    echo "=== fuzz $name (${fuzz_seconds}s) ==="
    (ulimit -f "$fsize_limit_kib" && exec "$f" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=0 "$corpus" "${seeds[@]}" 2>"build/fuzz/$name.log") \
      || { tail -50 "build/fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
  done

  # A plain native Release build with the tests and the benchmarks, as a user
  # or packager builds it: warnings stay warnings, since at -O3 GCC reports
  # false ones (-Wrestrict, -Wmaybe-uninitialized in std::string code) that
  # must not fail a build. One short run of each benchmark.
  run_build release-tests -DCMAKE_BUILD_TYPE=Release -DVELMAR_BENCH=ON -DVELMAR_WERROR=OFF
  run_tests release-tests
  for b in build/release-tests/bench/bench_*; do
    if [ -x "$b" ]; then (ulimit -f "$fsize_limit_kib" && timeout 600 "$b" --benchmark_min_time=0.1); fi
  done
fi
echo "all test builds passed"
