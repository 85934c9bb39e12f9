#!/usr/bin/env bash
# Checks a built Debian package: its control fields, that it holds the program, its menu entry,
# icon, manual page, data and documents, that lintian finds no error in it, and that the program
# in it starts without a display.
#   scripts/check-package.sh build/package/quorvel_<version>_amd64.deb
set -euo pipefail

deb=${1:?usage: $0 PACKAGE.deb}
failed=0
fail() {
    echo "check-package: $*" >&2
    failed=1
}

info=$(dpkg-deb --info "$deb")
for field in Package Version Architecture Maintainer Depends Description; do
    grep -q "^ $field: ." <<<"$info" || fail "no $field field"
done
grep -q "^ Package: quorvel$" <<<"$info" || fail "the package is not called quorvel"
grep -q "^ Architecture: amd64$" <<<"$info" || fail "the package is not for amd64"
# dpkg-shlibdeps found the Qt libraries the program links.
grep -q "^ Depends: .*libqt6core6" <<<"$info" || fail "Depends does not name Qt's core library"
grep -q "^ Depends: .*libqt6sql6-sqlite" <<<"$info" || fail "Depends does not name Qt's SQLite plugin"
# The HTTP client's module links libcurl; the program itself does not.
grep -q "^ Depends: .*libcurl4" <<<"$info" || fail "Depends does not name libcurl"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for path in ./usr/bin/quorvel \
            ./usr/share/applications/quorvel.desktop \
            ./usr/share/icons/hicolor/scalable/apps/quorvel.svg \
            ./usr/share/man/man1/quorvel.1.gz \
            ./usr/share/quorvel/categ.txt \
            ./usr/share/doc/quorvel/README.md \
            ./usr/share/doc/quorvel/copyright \
            "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/quorvel/libquorvel-curl.so"; do
    grep -qx -- "$path" <<<"$contents" || fail "$path is missing"
done

# Debian's own checker: errors are what a Debian archive would refuse. Warnings and notes are
# shown, not failed on.
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >&2 || fail "lintian reports errors"
else
    fail "lintian is not installed (scripts/dev.sh installs it)"
fi

# The packaged program answers on a machine without a display.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$unpacked/usr/bin/quorvel" --version) \
    || fail "the packaged program does not run: $version"
grep -q "^quorvel $(dpkg-deb --field "$deb" Version)$" <<<"$version" \
    || fail "the program says \"$version\", the package another version"

[ "$failed" -eq 0 ] && echo "check-package: $deb is complete"
exit "$failed"
