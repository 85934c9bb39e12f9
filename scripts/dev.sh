#!/usr/bin/env bash
# Installs what Quorvel needs from Debian's packages, builds it and runs it or its tests.
#   scripts/dev.sh run    build and start the program
#   scripts/dev.sh test   build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test,
#                         then build the Debian package from a Release build and check it
#   scripts/dev.sh package   build the Debian package in build/package
set -euo pipefail
cd "$(dirname "$0")/.."

# postgresql: the tests of the shared history start a throwaway server of their own.
# libxcb1-dev, libxcb-damage0-dev: the start-up benchmark watches the window on the display.
packages=(cmake g++ make pkgconf qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libpq-dev
          libgl-dev zlib1g-dev libpng-dev libfontconfig-dev fonts-dejavu-core desktop-file-utils
          dpkg-dev file groff-base ccache libcurl4-openssl-dev libssl-dev lintian tzdata postgresql
          libxcb1-dev libxcb-damage0-dev)
# The benchmarks also measure the window with the accessibility bridge on, as a screen-reader
# user has it: a virtual display, a session bus and the accessibility bus.
bench_packages=(xvfb xauth dbus at-spi2-core)

install_missing() {
    local missing=()
    for package in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)
# A second build of the same sources (CI after a session, the package after the tests) takes its
# objects from the compiler cache instead of compiling them again.
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# A Release build installed under /usr, packed by CPack; dpkg-shlibdeps (dpkg-dev) and file work
# out the Depends line.
build_package() {
    cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}"
    cmake --build build/package -j"$jobs"
    rm -f build/package/quorvel_*.deb
    (cd build/package && cpack -G DEB)
}

case "${1:-}" in
run)
    install_missing
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}"
    cmake --build build/release -j"$jobs"
    exec build/release/src/quorvel
    ;;
test)
    install_missing
    cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_WERROR=ON \
        "${launcher[@]}"
    cmake --build build/ci -j"$jobs"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --test-dir build/ci --output-on-failure -j"$jobs" --timeout 300
    build_package
    scripts/check-package.sh build/package/quorvel_*_amd64.deb
    ;;
package)
    install_missing
    build_package
    ;;
bench)
    install_missing "${bench_packages[@]}"
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON "${launcher[@]}"
    cmake --build build/release -j"$jobs"
    # The pause once more on a virtual X display with the accessibility bridge on. A desktop
    # session starts the accessibility bus; here it is asked for once, which starts it.
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb xvfb-run -a dbus-run-session -- sh -c \
        'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
             org.a11y.Bus.GetAddress >/dev/null && exec build/release/bench/bench_pause'
    # The window's start as a desktop user sees it: on an X display, with a session bus.
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
        build/release/bench/bench_startup
    # Without a display the windows are drawn off screen.
    [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
    for benchmark in build/release/bench/bench_*; do
        case "$benchmark" in */bench_startup) continue ;; esac
        if [ -f "$benchmark" ] && [ -x "$benchmark" ]; then "$benchmark"; fi
    done
    ;;
*)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
