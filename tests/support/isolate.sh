#!/bin/sh
# Runs a test in a network namespace of its own: a private loopback where the fixed ports (3000, 8899,
# the Axure preview ports 32767-32786) hold only what the test itself starts, whatever else runs on the
# machine (a demo, a real Axure preview, another checkout, the tests beside it). Its own ephemeral
# ports start above the preview ports, so that no client socket or server on port 0 takes one of them.
# Where namespaces are not allowed (no root and no user namespaces) the command runs as it is.
if [ "${TESSRA_ISOLATED:-}" = 1 ]; then exec "$@"; fi
inner='ip link set lo up && echo "40000 60999" > /proc/sys/net/ipv4/ip_local_port_range && exec "$@"'
for how in "-n" "-rn"; do
  if unshare $how true 2>/dev/null; then
    TESSRA_ISOLATED=1 exec unshare $how sh -c "$inner" sh "$@"
  fi
done
exec "$@"
