#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its benchmarks need; does nothing when all are there.
# Packages are installed without their recommendations, so every package a build step or a run-time load needs is
# named here, even when a -dev package would usually pull it in.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config
    # Qt: widgets (Qt Gui looks for xkbcommon at configure time), SQL drivers, charts (its CMake package needs
    # Qt's OpenGL one), serial port, multimedia, Qt's own texts in Chinese
    qt6-base-dev qt6-base-dev-tools libxkbcommon-dev libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev
    qt6-charts-dev qt6-serialport-dev qt6-multimedia-dev qt6-translations-l10n
    # WAV playback goes through GStreamer; without these a recording never loads
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # spreadsheets, password hashing, zip; the engines' own interfaces (lists read straight from them; the
    # benchmarks' raw sides)
    libxlsxwriter-dev libfreexl-dev libsodium-dev zlib1g-dev libsqlite3-dev libpq-dev
    # SIP caller ID: sofia-sip's user agent (the run-time library named too; the package's Depends gets it from
    # the shared-library scan)
    libsofia-sip-ua-dev libsofia-sip-ua0
    # tests and benchmarks; the shop's SIP service (a forking registrar, with its TLS module for the test over TLS)
    # and its telephones and callers for the SIP caller-ID tests
    libgtest-dev libgmock-dev libbenchmark-dev kamailio kamailio-tls-modules sip-tester
    # fuzzing: clang with its sanitizer and libFuzzer runtimes; the sources' layout (CI checks it with this version)
    clang libclang-rt-14-dev clang-format-14
    # network edition server and its client tools (backups), the embedded engine's shell; openssl makes the
    # certificates of the encrypted-connection tests (the database's and the SIP service's)
    postgresql postgresql-client sqlite3 openssl
    # Chinese fonts for windows and PDFs, PDF text for print tests, an X server for looking at windows
    fonts-noto-cjk poppler-utils xvfb
    # the Debian package and its check
    dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
