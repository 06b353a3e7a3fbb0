#!/usr/bin/env bash
# Runs a test command with a /var/tmp and a loopback network of its own where the machine allows
# it (mount and network namespaces): Orbisel Hub's single-instance lock is a file in /var/tmp and
# its update feed a fixed local port, both shared by every process on the machine otherwise, so
# other people's Orbisel Hub and our tests would meet. Elsewhere the command runs as it is; it
# is told so through ORBISEL_TEST_ISOLATED=0 and waits for the machine's lock to be free.
set -euo pipefail

if [[ "${ORBISEL_TEST_ISOLATED:-}" == "" ]] && command -v unshare >/dev/null && command -v ip >/dev/null \
    && unshare --mount --net true 2>/dev/null; then
    folder="$(mktemp -d /tmp/hub-var-tmp.XXXXXX)"
    trap 'rm -rf "$folder"' EXIT
    status=0
    ORBISEL_TEST_ISOLATED=1 unshare --mount --net bash -c \
        'ip link set lo up && mount --bind "$1" /var/tmp && shift && exec "$@"' isolated "$folder" "$@" || status=$?
    exit "$status"
fi

echo "isolated.sh: no private /var/tmp and network here; sharing the machine's (our tests take turns)"
export ORBISEL_TEST_ISOLATED=0
exec "$@"
