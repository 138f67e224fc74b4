#!/usr/bin/env python3
"""Timestamp calendars on 127.0.0.1 for the tests: the first path segment names a calendar, and
its name says how it behaves. Answers are built with the OpenTimestamps library.

POST /{name}/digest       html: a web page; e500: status 500; redirect: 302 to /ok; empty: an
                          empty 200; any other name: a timestamp ending in a pending attestation
                          that names this calendar.
GET /{name}/timestamp/{h} pub, publong: a Bitcoin answer (short, long) for a commitment this
                          server handed out, else 404; pendonly: an answer that only promises
                          again; nf: 404; nc: 204; empty: an empty 200; e500: 500.

Prints the port on the first line, then serves until it is stopped.
"""
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from opentimestamps.core.notary import BitcoinBlockHeaderAttestation, PendingAttestation
from opentimestamps.core.op import OpAppend, OpSHA256
from opentimestamps.core.serialize import BytesSerializationContext
from opentimestamps.core.timestamp import Timestamp

issued = set()
lock = threading.Lock()


def serialized(timestamp):
    ctx = BytesSerializationContext()
    timestamp.serialize(ctx)
    return ctx.getbytes()


def chain(msg, nonce, end):
    """msg, then append(nonce) and SHA-256, then the attestation `end`; the commitment reached."""
    top = Timestamp(msg)
    hashed = top.ops.add(OpAppend(nonce)).ops.add(OpSHA256())
    hashed.attestations.add(end)
    return top, hashed.msg


class Calendar(BaseHTTPRequestHandler):
    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def me(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server.server_address[1], name)

    def do_POST(self):
        parts = self.path.strip("/").split("/")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if len(parts) != 2 or parts[1] != "digest" or len(body) != 32:
            return self.answer(400, b"bad request")
        name = parts[0]
        if name == "html":
            return self.answer(200, b"<!doctype html><title>Calendar</title><p>Welcome</p>",
                               [("Content-Type", "text/html")])
        if name == "e500":
            return self.answer(500, b"oops")
        if name == "redirect":
            return self.answer(302, b"", [("Location", "/ok/digest")])
        if name == "empty":
            return self.answer(200)
        top, commitment = chain(body, name.encode(), PendingAttestation(self.me(name)))
        with lock:
            issued.add(commitment.hex())
        self.answer(200, serialized(top), [("Content-Type", "application/octet-stream")])

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if len(parts) != 3 or parts[1] != "timestamp":
            return self.answer(400)
        name, commitment = parts[0], parts[2]
        if name in ("pub", "publong"):
            with lock:
                known = commitment in issued
            if not known:
                return self.answer(404)
            nonce = b"b" if name == "pub" else b"l" * 200
            height = 800000 if name == "pub" else 800001
            top, _ = chain(bytes.fromhex(commitment), nonce, BitcoinBlockHeaderAttestation(height))
            return self.answer(200, serialized(top))
        if name == "pendonly":
            top, _ = chain(bytes.fromhex(commitment), b"again", PendingAttestation(self.me("later")))
            return self.answer(200, serialized(top))
        if name == "nc":
            return self.answer(204)
        if name == "empty":
            return self.answer(200)
        if name == "e500":
            return self.answer(500, b"oops")
        return self.answer(404)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Calendar)
print(server.server_address[1], flush=True)
server.serve_forever()
