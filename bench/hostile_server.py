#!/usr/bin/env python3
"""A hostile HTTPS service on loopback for bench/hostile-bench (not a test).

usage: hostile_server.py CERT KEY MODE SIZE_MIB PORT_FILE

Every path gets a valid answer for that path (manifest, account answer,
token check, server list) spoiled by MODE:
  announced  the JSON padded with blanks to SIZE_MIB, with Content-Length
  chunked    the same, chunked, no length
  bomb       the same, gzip-compressed (Content-Encoding: gzip, small length)
  trickle    the bare JSON, one byte per second
  silent     the connection is accepted and never answered
The port it listens on is written to PORT_FILE.
"""
import gzip
import socket
import ssl
import sys
import threading
import time

ANSWERS = {
    # As large as a real manifest: a trickle of it outlasts the time limit.
    "/launcher/version.json": b'{"version":"0.0.1","url":"https://localhost/launcher/BrimvaleLauncher-0.0.1.zip",'
    b'"sha256":"' + b"0" * 64 + b'","size":12345678,"signature":"' + b"A" * 86 + b'=="}',
    "/api/auth/login": b'{"token":"t","username":"u","expires":"2030-01-01T00:00:00Z"}',
    "/api/auth/register": b'{"token":"t","username":"u","expires":"2030-01-01T00:00:00Z"}',
    "/api/auth/validate-token": b'{"valid":true}',
    "/api/servers": b'[{"name":"A","ip":"10.0.0.1","players":1,"status":"up"}]',
}
PIECE = 64 * 1024


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(4096)
        if not got:
            return None
        data += got
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        got = conn.recv(4096)
        if not got:
            break
        rest += got
    return lines[0].split(b" ")[1].decode()


def serve(conn, mode, size, bomb_cache):
    try:
        path = read_head(conn)
        if path is None:
            return
        if mode == "silent":
            while conn.recv(4096):
                pass
            return
        path = path.split("?")[0]
        json = ANSWERS.get(path, b"{}")
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        if mode == "trickle":
            conn.sendall(head + b"Content-Length: %d\r\n\r\n" % len(json))
            for byte in json:
                conn.sendall(bytes([byte]))
                time.sleep(1)
            return
        if mode == "bomb":
            body = bomb_cache.get(path) or gzip.compress(json)
            conn.sendall(head + b"Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            return
        chunked = mode == "chunked"
        conn.sendall(head + (b"Transfer-Encoding: chunked\r\n\r\n" if chunked
                             else b"Content-Length: %d\r\n\r\n" % size))
        blanks = b" " * PIECE
        sent = len(json)
        conn.sendall(b"%x\r\n%s\r\n" % (len(json), json) if chunked else json)
        while sent < size:
            piece = blanks[: min(PIECE, size - sent)]
            conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            sent += len(piece)
        if chunked:
            conn.sendall(b"0\r\n\r\n")
    except (OSError, ssl.SSLError):
        pass  # the client gave up, which is what a bounded client does
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    cert, key, mode, size_mib, port_file = sys.argv[1:6]
    size = int(float(size_mib) * 1024 * 1024)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    bomb_cache = {}
    if mode == "bomb":
        for path, json in ANSWERS.items():
            bomb_cache[path] = gzip.compress(json + b" " * (size - len(json)), 9)
    with open(port_file, "w") as out:
        out.write(str(listener.getsockname()[1]))
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn, mode, size, bomb_cache), daemon=True).start()


if __name__ == "__main__":
    main()
