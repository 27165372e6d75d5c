#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# when any is missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev
  fonts-wqy-zenhei xvfb xauth poppler-utils libsodium-dev
  clang libclang-rt-dev
  help2man desktop-file-utils shared-mime-info libxml2-utils xdg-utils man-db
  bash-completion dpkg-dev file libudev-dev libxlsxwriter-dev python3 lintian appstream
  libsqlite3-dev sqlite3 dbus-daemon ser2net socat postgresql libpq-dev libssl-dev
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
