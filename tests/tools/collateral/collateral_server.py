#!/usr/bin/env python3
"""Serves a folder over HTTP (or HTTPS) on 127.0.0.1 for the collateral tests, with one fault when asked.

The port is chosen by the system and written to --port-file once the server listens. The server
stops by itself after --lifetime seconds. A fault hits every request whose path ends with --on:
  status404, status500  answer with that status
  stall                 announce a body, send a part of it, then send nothing more
  truncate              announce a body, send a part of it and close the connection
  oversize              send a body of --oversize-bytes bytes
With --tls-cert and --tls-key it speaks HTTPS with that certificate.
"""
import argparse
import http.server
import os
import ssl
import threading
import time

FAULTS = ("none", "status404", "status500", "stall", "truncate", "oversize")
ANNOUNCED = 4096


def handler_for(args):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *rest, **named):
            super().__init__(*rest, directory=args.root, **named)

        def log_message(self, *ignored):
            pass

        def do_GET(self):
            if args.fault != "none" and self.path.endswith(args.on):
                self.send_fault()
            else:
                super().do_GET()

        def send_fault(self):
            if args.fault in ("status404", "status500"):
                self.send_error(int(args.fault[-3:]))
                return
            size = args.oversize_bytes if args.fault == "oversize" else ANNOUNCED
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if args.fault == "oversize":
                self.wfile.write(b"x" * size)
                return
            self.wfile.write(b"-----BEGIN X509 CRL-----\n")
            self.wfile.flush()
            if args.fault == "stall":
                time.sleep(args.lifetime)
            self.close_connection = True

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--fault", choices=FAULTS, default="none")
    parser.add_argument("--on", default="")
    parser.add_argument("--oversize-bytes", type=int, default=1 << 20)
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(args))
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    stopper = threading.Timer(args.lifetime, server.shutdown)
    stopper.daemon = True
    stopper.start()
    written = args.port_file + ".part"
    with open(written, "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(written, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
