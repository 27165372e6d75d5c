#!/usr/bin/env bash
# Packs the Debian package from a build folder that is already built (cpack
# only installs; it builds nothing) and checks its file list, control
# fields, the hardening of its programs, and lintian's verdict: no error and
# no warning.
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
# Stripped, without compiler notes, and built with the distribution's
# hardening: position-independent, relocations read-only and bound at start,
# the stack protector and fortified C library calls in use.
for p in pellix pellix-cli pellix-instrument-sim; do
  f=$unpacked/usr/bin/$p
  file -b "$f" | grep -q ', stripped' || problem "/usr/bin/$p is not stripped"
  sections=$(readelf -SW "$f")
  grep -q ' \.comment ' <<<"$sections" && problem "/usr/bin/$p has a .comment section"
  readelf -hW "$f" | grep -q 'Type: *DYN' || problem "/usr/bin/$p is not position-independent"
  dynamic=$(readelf -dW "$f")
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || problem "/usr/bin/$p is not a PIE"
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || problem "/usr/bin/$p is not bound at start (-z now)"
  readelf -lW "$f" | grep -q GNU_RELRO || problem "/usr/bin/$p has no read-only relocations (-z relro)"
  symbols=$(readelf --dyn-syms -W "$f")
  grep -q '__stack_chk_fail' <<<"$symbols" || problem "/usr/bin/$p has no stack protector"
  grep -qE '__[a-z]+_chk(@| )' <<<"$symbols" || problem "/usr/bin/$p calls no fortified function"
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

# ---- lintian -------------------------------------------------------------------
# Every error and warning fails; informational tags are shown. (The package
# needs no override; one would travel in the package, under
# /usr/share/lintian/overrides, each with a comment line saying why.)
status=0
lint=$(lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>&1) || status=$?
lint=$(grep -v '^running with root privileges' <<<"$lint" || true)
if ((status != 0)); then
  problem "lintian:
$lint"
elif [[ -n $lint ]]; then
  echo "$lint"
fi

if ((${#problems[@]})); then
  printf 'check_deb: %s\n' "${problems[@]}"
  exit 1
fi
echo "check_deb: $(basename "$deb") has the expected files, control fields and hardening; lintian passes it"
