#!/usr/bin/env bash
# Packs the Debian package from a build folder that is already built (cpack
# only installs; it builds nothing) and checks its file list and control
# fields.
#   dist/check_deb.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)

rm -f "$build"/pellix_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$log"
  echo "check_deb: cpack failed"
  exit 1
fi
debs=("$build"/pellix_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "check_deb: cpack made no package"; exit 1; }

problems=()
problem() { problems+=("$1"); }

# ---- files: exactly those of an installation under /usr ---------------------
expected=$(grep -v '^#' "$src/dist/installed_files.txt" | sed 's|^|./usr/|' | sort)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
if [[ $expected != "$actual" ]]; then
  problem "file list differs (< expected, > packed):
$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]')"
fi
# Programs executable and stripped, everything else plain readable files.
while read -r mode _ _ _ _ name; do
  case $name in
    */) ;;
    ./usr/bin/*) [[ $mode == -rwxr-xr-x ]] || problem "$name has mode $mode" ;;
    *) [[ $mode == -rw-r--r-- ]] || problem "$name has mode $mode" ;;
  esac
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{print $1, $2, $3, $4, $5, $6}')
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for p in pellix pellix-cli instrument-sim; do
  file -b "$unpacked/usr/bin/$p" | grep -q ', stripped' || problem "/usr/bin/$p is not stripped"
done

# ---- control fields -----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^project(pellix VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[[ $(field Package) == pellix ]] || problem "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || problem "Version: $(field Version), not $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
  problem "Architecture: $(field Architecture)"
[[ $(field Section) == electronics ]] || problem "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || problem "no Maintainer"
[[ $(field Description) == "desktop companion"* ]] || problem "Description: $(field Description)"
depends=$(field Depends)
# The libraries the programs link, as dpkg-shlibdeps names their packages.
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6svg6 libsodium23 libudev1; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] ||
    problem "Depends lacks $lib: $depends"
done
[[ $depends != *-dev* ]] || problem "Depends names a development package: $depends"
[[ $(field Recommends) == *qt6-translations-l10n* ]] || problem "Recommends: $(field Recommends)"

# The caches of the desktop entries, MIME types and icons are refreshed.
triggers=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers)
for path in /usr/share/applications /usr/share/mime/packages /usr/share/icons/hicolor; do
  grep -qx "activate-noawait $path" <<<"$triggers" || problem "triggers: no activation of $path"
done

if ((${#problems[@]})); then
  printf 'check_deb: %s\n' "${problems[@]}"
  exit 1
fi
echo "check_deb: $(basename "$deb") has the expected files and control fields"
