#!/usr/bin/python3
"""Runs tinyproxy on 127.0.0.1 with a configuration of its own, for the web
socket client's proxy tests.

usage: ws_tinyproxy.py DIR [--auth USER PASSWORD]

Writes DIR/tinyproxy.conf (CONNECT to any port; Basic authentication when
asked), starts tinyproxy in the foreground and prints "PORT <n>" once it
accepts connections. Ends tinyproxy when it is itself terminated.
"""
import os
import signal
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    directory = sys.argv[1]
    auth = sys.argv[sys.argv.index("--auth") + 1:][:2] if "--auth" in sys.argv else None
    port = free_port()
    conf = os.path.join(directory, "tinyproxy.conf")
    lines = [f"Port {port}", "Listen 127.0.0.1", "Timeout 60", "MaxClients 20", "LogLevel Critical",
             f"LogFile \"{os.path.join(directory, 'tinyproxy.log')}\""]
    if auth:
        lines.append(f"BasicAuth {auth[0]} {auth[1]}")
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf])
    signal.signal(signal.SIGTERM, lambda *_: (proxy.terminate(), sys.exit(0)))
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    print("PORT", port, flush=True)
    proxy.wait()


if __name__ == "__main__":
    main()
