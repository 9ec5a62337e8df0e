#!/usr/bin/env bash
# The Debian package as Debian's checker and dpkg see it:
#   - lintian, pedantic: an error or a hardening tag fails, other tags are
#     listed;
#   - installed into a private root by dpkg, the add-on's module caches
#     written as Blender writes them when it runs as root, then removed: dpkg
#     must remove the add-on's folder without a word, and nothing may stay.
#
#   tests/package/check.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d /tmp/talvo-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

status=0
lintian --pedantic -I -E "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
if [ "$status" != 0 ]; then
    echo "lintian found an error (status $status)" >&2
    exit 1
fi
if grep -q "hardening-" "$work/lintian.txt"; then
    echo "lintian found a program built without hardening" >&2
    exit 1
fi

# A root of dpkg's own: its database, and the maintainer scripts run outside
# a chroot (they honour DPKG_ROOT). The package's dependencies are this
# machine's, not the private root's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root --log=/dev/null)
"${dpkg[@]}" -i "$deb" >"$work/install.txt" 2>&1 || { cat "$work/install.txt" >&2; exit 1; }
addon=$root/usr/share/blender/scripts/addons/talvo_character
[ -f "$addon/__init__.py" ] || { echo "the add-on is not installed at $addon" >&2; exit 1; }
python3 -m compileall -q "$addon" >/dev/null
[ -d "$addon/__pycache__" ] || { echo "no module cache was written" >&2; exit 1; }

"${dpkg[@]}" -r talvo >"$work/remove.txt" 2>&1 || { cat "$work/remove.txt" >&2; exit 1; }
if grep -q "warning" "$work/remove.txt"; then
    echo "the removal warned:" >&2
    cat "$work/remove.txt" >&2
    exit 1
fi
left=$(find "$root" -path "$root/var" -prune -o -mindepth 1 -print)
if [ -n "$left" ]; then
    echo "left after removal:" >&2
    echo "$left" >&2
    exit 1
fi
echo "the package passes lintian (pedantic) without a hardening tag, and installs and removes cleanly"
