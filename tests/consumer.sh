#!/usr/bin/env bash
# Runs a test command when the consumers it needs are here (see
# tests/consumer.h): a program on PATH, an absolute path that must exist, or
# "!name" for one found missing when configuring. Where one is missing it
# says so and exits 77, which ctest counts as skipped (SKIP_RETURN_CODE), or
# fails with status 1 when TALVO_REQUIRE_CONSUMERS=1 (the test command).
#
#   tests/consumer.sh NEED... -- COMMAND [ARG...]
set -uo pipefail

missing=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case $1 in
        !*) missing+=("${1#!}") ;;
        /*) [ -e "$1" ] || missing+=("$1") ;;
        *) command -v "$1" >/dev/null || missing+=("$1") ;;
    esac
    shift
done
[ $# -gt 0 ] && shift

if [ ${#missing[@]} -gt 0 ]; then
    for m in "${missing[@]}"; do echo "$m is not installed (tests/run.sh installs it)"; done
    if [ "${TALVO_REQUIRE_CONSUMERS:-}" = 1 ]; then exit 1; fi
    echo "skipped"
    exit 77
fi
[ $# -gt 0 ] || exit 0
exec "$@"
