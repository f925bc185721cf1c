#!/usr/bin/python3
"""TLS server for the network runtime's benchmark: sends COUNT bytes to every
client, then closes. Usage: net_tls_source.py CERT KEY COUNT. Prints
"PORT <n>" once it accepts connections on 127.0.0.1."""
import socket
import ssl
import sys
import threading


def serve(connection, count):
    chunk = bytes(range(256)) * 256
    try:
        with connection:
            left = count
            while left > 0:
                sent = connection.send(chunk[: min(left, len(chunk))])
                left -= sent
            connection.unwrap()
    except (OSError, ssl.SSLError):
        pass


def main():
    cert, key, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", 0))
    print("PORT", listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            connection = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(connection, count), daemon=True).start()


main()
