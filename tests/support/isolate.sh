#!/bin/sh
# Runs a test in a network namespace of its own: a private loopback where the fixed ports (3000, 8899,
# the Axure preview ports 32767-32786) hold only what the test itself starts, whatever else runs on the
# machine (a demo, a real Axure preview, another checkout, the tests beside it). Its own ephemeral
# ports start above the preview ports, so that no client socket or server on port 0 takes one of them.
# An X server started inside (with_display.sh) picks its display number among the network namespace's
# own abstract sockets, so two such tests may both run a display :0. What an X server keeps in files
# under its display number is therefore private to the test too: its socket file in /tmp/.X11-unix and
# the keymap it compiles at start into /var/lib/xkb/server-0.xkm, which two servers starting at once
# would otherwise remove under each other.
# Where namespaces are not allowed (no root and no user namespaces) the command runs as it is.
if [ "${TESSRA_ISOLATED:-}" = 1 ]; then exec "$@"; fi
if [ ! -d /tmp/.X11-unix ] && [ "$(id -u)" = 0 ]; then mkdir -m 1777 /tmp/.X11-unix; fi
inner='ip link set lo up && echo "40000 60999" > /proc/sys/net/ipv4/ip_local_port_range &&
  { [ ! -d /tmp/.X11-unix ] || mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix; } &&
  { [ ! -d /var/lib/xkb ] || mount -t tmpfs tmpfs /var/lib/xkb; } && exec "$@"'
for how in "-nm" "-rnm"; do
  if unshare $how true 2>/dev/null; then
    TESSRA_ISOLATED=1 exec unshare $how sh -c "$inner" sh "$@"
  fi
done
exec "$@"
