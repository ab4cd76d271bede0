#!/usr/bin/env python3
"""Holds many idle TCP connections on loopback, as other programs on a busy machine do, so that the local ports
the kernel gives to outgoing connections are taken all over their range. Used to check that the servers the
tests start never pick a port such a connection holds.

  hold_loopback.py [COUNT]     (default 20000; stops on Ctrl+C or SIGTERM)
"""
import resource
import signal
import socket
import sys
import time

count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
want = 2 * count + 100
if soft < want:
    try:  # raising the hard limit needs root
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, max(want, hard)))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        count = min(count, (hard - 100) // 2)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4096)
clients, accepted = [], []
for i in range(count):
    c = socket.socket()
    c.connect(listener.getsockname())
    clients.append(c)
    accepted.append(listener.accept()[0])
low, high = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
ports = sorted(c.getsockname()[1] for c in clients)
print(f"holding {len(clients)} connections to port {listener.getsockname()[1]}; local ports {ports[0]}..{ports[-1]} "
      f"(outgoing range {low}..{high})", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
try:
    while True:
        time.sleep(3600)
except KeyboardInterrupt:
    pass
