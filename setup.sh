#!/usr/bin/env bash
# Installs what Wavelot needs on Debian 12, builds it, then starts it or runs its tests.
#
#   ./setup.sh run             install, build, start the program
#   ./setup.sh test            install, build, run every test
#   ./setup.sh test-sanitize   the same tests in a build with AddressSanitizer and UBSan
#   ./setup.sh test-tsan       the engine's tests in a build with ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")"

what=${1:-run}
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libmp3lame-dev libtag1-dev libebur128-dev libflac-dev libfftw3-dev libavfilter-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg mpg123 flac opus-tools cuetools shntool python3-mutagen xvfb xauth xdotool imagemagick fonts-dejavu-core
  pulseaudio pulseaudio-utils
  dpkg-dev parallel bash-completion lintian desktop-file-utils appstream
)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_if_needed apt-get update
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

build() { # build dir, extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}

run_tests() { # build dir
  (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900)
}

case "$what" in
  run)
    install_packages
    build build
    exec ./build/app/wavelot
    ;;
  test)
    install_packages
    build build
    run_tests build
    ;;
  test-sanitize)
    install_packages
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DWAVELOT_SANITIZE=ON -DWAVELOT_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp run_tests build-asan
    ;;
  test-tsan)
    install_packages
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAVELOT_SANITIZE=thread \
      -DWAVELOT_BUILD_BENCH=OFF
    cmake --build build-tsan --parallel "$(nproc)" --target engine_tests restore_tests
    for t in engine/engine_tests restore/restore_tests; do
      TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
        QT_QPA_PLATFORM=offscreen "./build-tsan/tests/$t"
    done
    ;;
  *)
    echo "usage: $0 run|test|test-sanitize|test-tsan" >&2
    exit 2
    ;;
esac
