#!/usr/bin/env bash
# The checks packagers run, on the package made from a build folder (default build/):
# desktop-file-validate on the menu entry, appstreamcli on the AppStream data, lintian on the
# .deb (errors fail; warnings are printed). Needs desktop-file-utils, appstream and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(echo "$work"/wavelot_*.deb)
dpkg-deb -x "$deb" "$work/root"

echo "desktop-file-validate:"
desktop-file-validate "$work/root/usr/share/applications/wavelot.desktop"
echo "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml
echo "lintian:"
lintian --fail-on error --info "$deb"
echo "$(basename "$deb"): the menu entry, the AppStream data and the package are valid"
