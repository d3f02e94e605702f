#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a command in a private D-Bus session with a GNOME keyring of its own, created and unlocked
# for the run, so that tests talk to a real Secret Service and never to the user's keyring.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/qs-keyring.XXXXXX")
cleanup() { rm -rf "$home"; }
trap cleanup EXIT INT TERM
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
XDG_CACHE_HOME=$home/cache dbus-run-session -- sh -c '
  printf %s keyring-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' sh "$@"
