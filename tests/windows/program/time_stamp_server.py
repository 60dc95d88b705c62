#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on a free loopback port for the signature
test (run-signature-test.sh): `openssl ts -reply` answers each query with the
given configuration. Prints its port, then serves until it is killed.

usage: time_stamp_server.py OPENSSL_TS_CONFIG
"""
import http.server
import os
import subprocess
import sys
import tempfile

config = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            query_file = os.path.join(folder, "query")
            reply_file = os.path.join(folder, "reply")
            with open(query_file, "wb") as f:
                f.write(query)
            answered = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file, "-out", reply_file],
                capture_output=True,
            )
            if answered.returncode != 0:
                sys.stderr.write(answered.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(reply_file, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
