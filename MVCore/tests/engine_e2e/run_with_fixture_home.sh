#!/bin/sh
# Runs a test program with a fresh, empty home folder as the account
# database's home of the current user: the engine reads the home from the
# account database (never from HOME), so a passwd file naming the fixture
# is put in front of the system's through the NSS wrapper.
#
# Usage: run_with_fixture_home.sh <libnss_wrapper.so> <program> [arguments...]
# The program finds the fixture's path in MORVANE_FIXTURE_HOME.
set -eu

wrapper=$1
shift
if [ ! -e "$wrapper" ]; then
    echo "run_with_fixture_home: $wrapper is missing (package libnss-wrapper, see scripts/setup)" >&2
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvane-engine-e2e.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
home="$scratch/home"
mkdir "$home"

uid=$(id -u)
gid=$(id -g)
printf '%s:x:%s:%s:fixture:%s:/bin/sh\n' "$(id -un)" "$uid" "$gid" "$home" >"$scratch/passwd"
printf '%s:x:%s:\n' "$(id -gn)" "$gid" >"$scratch/group"

# The address sanitizer wants to be the first library loaded; the wrapper
# goes before it and is harmless to it.
status=0
env LD_PRELOAD="$wrapper${LD_PRELOAD:+:$LD_PRELOAD}" \
    NSS_WRAPPER_PASSWD="$scratch/passwd" NSS_WRAPPER_GROUP="$scratch/group" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    MORVANE_FIXTURE_HOME="$home" \
    "$@" || status=$?
exit "$status"
