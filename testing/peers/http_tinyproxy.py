#!/usr/bin/python3
"""Runs tinyproxy on 127.0.0.1 with a configuration of its own (every CONNECT
port allowed, optional Basic authentication) and prints "PORT <n>" once it
accepts connections. Usage: http_tinyproxy.py WORKDIR [USER PASSWORD]"""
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
    workdir = sys.argv[1]
    os.makedirs(workdir, exist_ok=True)
    port = free_port()
    conf = os.path.join(workdir, "tinyproxy.conf")
    lines = [
        "Port %d" % port,
        "Listen 127.0.0.1",
        "Timeout 60",
        "MaxClients 50",
        "Allow 127.0.0.1",
        "LogLevel Info",
        "LogFile \"%s\"" % os.path.join(workdir, "tinyproxy.log"),
        "DisableViaHeader Yes",
    ]
    if len(sys.argv) == 4:
        lines.append("BasicAuth %s %s" % (sys.argv[2], sys.argv[3]))
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    child = subprocess.Popen(["tinyproxy", "-d", "-c", conf])
    def stop(*_):
        child.terminate()
        child.wait()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    print("PORT %d" % port, flush=True)
    child.wait()


main()
