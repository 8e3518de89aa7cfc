#!/usr/bin/env python3
"""A scriptable HTTP server on the loopback address, for the tests of the installer's downloads.

  http_test_server.py --run -- COMMAND [ARGS...]
      Serves on 127.0.0.1 at a free port while COMMAND runs, with VN_TEST_HTTP_PORT=<port> in its
      environment; exits with COMMAND's exit code.
  http_test_server.py --port-file FILE
      Serves until killed; writes the port into FILE once listening.

Tests script the server over HTTP, on the paths under /__control/:

  POST /__control/reset     forgets every script and the request log, releases stalled replies and
                            closes the connections that wait for a next request, so that no request
                            made after it goes out on a connection that served one before it
  POST /__control/script    JSON object {"<path>": [reply, ...], ...}: the replies for each path,
                            used in order; the last one stays. A path with a query is matched
                            first as given, then without its query.
  POST /__control/release   releases stalled replies
  GET  /__control/log       JSON list of the requests served so far, in arrival order:
                            {"method", "path", "headers": {lower-case name: value}, "body_b64",
                             "connection", "connection_request", "time"} (connection: a number per
                             TCP connection; connection_request: 1 for the first request on its
                             connection, 2 for the next...; time: seconds since the epoch when the
                             request arrived)
                            A multipart/form-data body (gunzipped first when its Content-Encoding
                            is gzip) adds "form": {"fields": {name: text}, "files": {name:
                            {"filename", "content_type", "data_b64"}}, "complete": true when the
                            closing delimiter ends it}, or "form_error": why it could not be read.

A reply is a JSON object; every member is optional:
  "status": 200                  status code (unscripted paths answer 404)
  "headers": {name: value}       added headers ("Location" for redirects, ...)
  "body": "text" | "body_b64": "..."
  "range": "honour" | "ignore"   a 200 reply to "Range: bytes=N-" becomes a 206 with the rest of
                                 the body, unless "ignore" (default "honour"), or unless the request's
                                 If-Range differs from the reply's strong ETag (or Last-Modified)
  "content_length": N            the Content-Length sent, whatever the body's length
  "no_content_length": true      no Content-Length; the body ends when the connection closes
  "drop_after": N                sends N bytes of the body, then resets the connection
  "close_after": N               sends N bytes of the body, then closes the connection cleanly
  "stall_after": N               sends N bytes of the body, then waits until released, the client
                                 goes away, or 30 s pass, and closes the connection
  "stall_at": N                  the same at byte N of the whole body: a 206 from byte N or later
                                 sends nothing of its body
  "endless": true                sends the body over and over after the headers, until the client
                                 goes away or the reply is released
  "forever": true                a stall ("no_answer", "stall_after", "stall_at") is not released
                                 after 30 s: only Release, Reset or the client end it
  "stall_trickle_ms": T          during a stall ("stall_after", "stall_at"), one more byte of the
                                 body every T ms: the connection is never silent, but a read that
                                 waits for a buffer's worth never ends
  "late_bytes": N                a stall ("stall_after", "stall_at") ends when the server's next
                                 request arrives (one that arrived before the stall began ends it at
                                 once); then N more bytes of the body are sent, and that request is
                                 answered only once the client has closed this connection (or 30 s
                                 passed): what an abandoned request still receives after the next
                                 one was sent
  "delay_ms": N                  waits before answering
  "pause_after": N               sends N bytes of the body, waits "pause_ms" (default 500) ms, then
                                 sends the rest (not with "drop_after", "close_after", "stall_after"
                                 or "stall_at", which take precedence)
  "drip_bytes": N, "drip_ms": T  sends the body N bytes at a time, each piece after a wait of T ms
                                 (a slow server that is never idle for long), until the body ends,
                                 the client goes away, or the reply is released; the breaks above
                                 take precedence, and with a stall the drip ends at its byte
  "drip_from": N                 with "drip_bytes" and without a break: the body up to byte N of
                                 the whole body is sent at once, and the drip begins there
  "repeat": N                    used N times before the next reply of the list (default 1)
  "raw_b64": "..."               these bytes, whatever they are, instead of a reply; then the
                                 connection is closed
  "no_answer": true              sends nothing until released, the client goes away, or 30 s
                                 pass, and closes the connection
  "endless_head": true           sends the status line, then header lines without end (never the
                                 blank line that ends a head), until released or the client goes
                                 away; then closes the connection
  "head_line_ms": T              with "endless_head", the wait between header lines (default 2;
                                 0 sends them as fast as the client reads)
  "head_drip_lines": N,          an honest slow head: N filler header lines, one every
  "head_drip_ms": T              "head_drip_ms" (default 100) ms, before the reply's own headers

Every logged request has "body_sent": the bytes of the body sent so far in its answer.

Only ever listens on 127.0.0.1.
"""

import argparse
import base64
import gzip
import http.server
import io
import itertools
import json
import os
import select
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time

LOOPBACK = "127.0.0.1"
CONTROL_PREFIX = "/__control/"
STALL_LIMIT_S = 30


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = {}  # path -> list of [reply, uses left]
        self.log = []
        self.release = threading.Event()
        self.connections = itertools.count(1)
        # (next request arrived, done) of the replies with "late_bytes" that wait for a request,
        # from the arrival of their own request on.
        self.late = []
        # The handlers of connections that served a request and wait for the next one.
        self.idle = set()

    def reset(self):
        with self.lock:
            self.scripts = {}
            self.log = []
            self.release.set()
            self.release = threading.Event()
            idle, self.idle = self.idle, set()
            for handler in idle:
                handler.closed_by_reset = True
        for handler in idle:
            try:
                handler.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def set_script(self, script):
        with self.lock:
            for path, replies in script.items():
                if isinstance(replies, dict):
                    replies = [replies]
                self.scripts[path] = [[r, int(r.get("repeat", 1))] for r in replies]

    def next_reply_locked(self, path):
        queue = self.scripts.get(path)
        if queue is None:
            queue = self.scripts.get(path.split("?", 1)[0])
        if not queue:
            return {"status": 404, "body": "no script for " + path}
        entry = queue[0]
        if len(queue) > 1:
            entry[1] -= 1
            if entry[1] <= 0:
                queue.pop(0)
        return entry[0]


STATE = State()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VnTestServer/1"

    def setup(self):
        super().setup()
        self.connection_id = next(STATE.connections)
        self.requests_served = 0
        self.closed_by_reset = False
        self.late_entry = None

    def handle_one_request(self):
        if self.requests_served:
            with STATE.lock:
                if self.closed_by_reset:
                    self.close_connection = True
                    return
                STATE.idle.add(self)
        try:
            super().handle_one_request()
        finally:
            with STATE.lock:
                STATE.idle.discard(self)

    def parse_request(self):
        with STATE.lock:
            STATE.idle.discard(self)
            # A request that came as a reset closed its connection is not served: a client sends
            # it again on a new connection.
            if self.closed_by_reset:
                self.close_connection = True
                return False
        self.requests_served += 1
        return super().parse_request()

    def log_message(self, format, *args):  # noqa: A002 (quiet: the tests read the log instead)
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def handle_any(self):
        body = self.read_body()
        if self.path.startswith(CONTROL_PREFIX):
            self.handle_control(self.path[len(CONTROL_PREFIX):], body)
            return
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body_b64": base64.b64encode(body).decode("ascii"),
            "connection": self.connection_id,
            "connection_request": self.requests_served,
            "time": time.time(),
            "body_sent": 0,
        }
        add_form(entry, self.headers, body)
        self.log_entry = entry
        with STATE.lock:
            STATE.log.append(entry)
            release = STATE.release
            late = list(STATE.late)
            reply = STATE.next_reply_locked(self.path)
            if "late_bytes" in reply:
                # From now on: a request that comes before the stall ends it as it begins.
                self.late_entry = (threading.Event(), threading.Event())
                STATE.late.append(self.late_entry)
        try:
            for arrived, _ in late:
                arrived.set()
            for _, done in late:
                done.wait(STALL_LIMIT_S)
            self.answer(reply, release)
        finally:
            if self.late_entry:
                with STATE.lock:
                    if self.late_entry in STATE.late:
                        STATE.late.remove(self.late_entry)
                self.late_entry[1].set()
                self.late_entry = None

    def handle_control(self, command, body):
        if command == "reset":
            STATE.reset()
            self.send_plain(200, b"{}")
        elif command == "script":
            STATE.set_script(json.loads(body.decode("utf-8")))
            self.send_plain(200, b"{}")
        elif command == "release":
            STATE.release.set()
            self.send_plain(200, b"{}")
        elif command == "log":
            with STATE.lock:
                data = json.dumps(STATE.log).encode("utf-8")
            self.send_plain(200, data)
        else:
            self.send_plain(404, b"{}")

    def send_plain(self, status, data):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_body(self, data):
        """Sends bytes of the body, counted in the request's log entry."""
        self.wfile.write(data)
        self.wfile.flush()
        with STATE.lock:
            self.log_entry["body_sent"] += len(data)

    def answer(self, reply, release):
        if reply.get("delay_ms"):
            time.sleep(reply["delay_ms"] / 1000.0)
        if reply.get("no_answer"):
            self.stall(release, reply.get("forever", False))
            self.close_connection = True
            return
        if reply.get("endless_head"):
            self.send_endless_head(int(reply.get("status", 200)), release,
                                   reply.get("head_line_ms", 2) / 1000.0)
            self.close_connection = True
            return
        if "raw_b64" in reply:
            self.wfile.write(base64.b64decode(reply["raw_b64"]))
            self.wfile.flush()
            self.close_connection = True
            return
        status = int(reply.get("status", 200))
        if "body_b64" in reply:
            body = base64.b64decode(reply["body_b64"])
        else:
            body = reply.get("body", "").encode("utf-8")
        headers = dict(reply.get("headers", {}))
        range_header = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        # A weak ETag never matches an If-Range: the date stands for the file then.
        etag = headers.get("ETag", "")
        validator = etag if etag and not etag.startswith("W/") else headers.get("Last-Modified")
        same_file = if_range is None or if_range == validator
        start = 0
        if (status == 200 and reply.get("range", "honour") == "honour" and same_file
                and range_header.startswith("bytes=") and range_header.endswith("-")):
            start = int(range_header[len("bytes="):-1] or "0")
            total = len(body)
            if start >= total:
                status, body = 416, b""
                headers["Content-Range"] = "bytes */%d" % total
            else:
                status = 206
                headers["Content-Range"] = "bytes %d-%d/%d" % (start, total - 1, total)
                body = body[start:]

        self.send_response(status)
        if reply.get("head_drip_lines"):
            self.flush_headers()
            for _ in range(int(reply["head_drip_lines"])):
                time.sleep(reply.get("head_drip_ms", 100) / 1000.0)
                self.wfile.write(b"X-Filler: slow\r\n")
                self.wfile.flush()
        for name, value in headers.items():
            self.send_header(name, value)
        close_at_end = bool(reply.get("no_content_length"))
        if not close_at_end:
            self.send_header("Content-Length", str(reply.get("content_length", len(body))))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        if reply.get("endless"):
            chunk = body or b"x"
            try:
                while not release.is_set():
                    self.send_body(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        if "stall_at" in reply:
            reply = dict(reply, stall_after=max(0, int(reply["stall_at"]) - start))
        for key in ("drop_after", "close_after", "stall_after"):
            if key in reply:
                sent = int(reply[key])
                if key == "stall_after" and "drip_bytes" in reply:
                    self.drip(body[:sent], int(reply["drip_bytes"]),
                              reply.get("drip_ms", 1000) / 1000.0, release)
                else:
                    self.send_body(body[:sent])
                if key == "stall_after":
                    self.stall_in_body(reply, body[sent:], release)
                if key == "drop_after":
                    self.reset_connection()
                self.close_connection = True
                return
        if self.command != "HEAD" and "drip_bytes" in reply:
            at_once = max(0, int(reply.get("drip_from", 0)) - start)
            try:
                self.send_body(body[:at_once])
            except OSError:
                self.close_connection = True
                return
            self.drip(body[at_once:], int(reply["drip_bytes"]), reply.get("drip_ms", 1000) / 1000.0,
                      release)
            self.close_connection = True
            return
        if self.command != "HEAD":
            if "pause_after" in reply:
                pause_after = int(reply["pause_after"])
                self.send_body(body[:pause_after])
                time.sleep(reply.get("pause_ms", 500) / 1000.0)
                body = body[pause_after:]
            self.send_body(body)
        self.wfile.flush()
        if close_at_end or "content_length" in reply:
            self.close_connection = True

    def send_endless_head(self, status, release, pause_s):
        line = b"X-Filler: " + b"f" * 100 + b"\r\n"
        try:
            self.wfile.write(b"HTTP/1.1 %d Busy\r\n" % status)
            # Never silent for long, never done.
            while not (release.wait(pause_s) if pause_s else release.is_set()):
                self.wfile.write(line * (1 if pause_s else 100))
                self.wfile.flush()
        except OSError:
            pass  # the client went away

    def drip(self, body, size, pause_s, release):
        try:
            for start in range(0, len(body), max(1, size)):
                if release.wait(pause_s):
                    return
                self.send_body(body[start:start + max(1, size)])
        except OSError:
            pass  # the client went away

    def reset_connection(self):
        # A reset, not an orderly end: the client sees the connection broken.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.rfile.close()
        self.wfile.close()
        # What the base class still flushes and closes after this request.
        self.rfile = io.BytesIO()
        self.wfile = io.BytesIO()

    def stall_in_body(self, reply, rest, release):
        """The stall of "stall_after"; |rest| is what the body still holds."""
        trickle_s = reply["stall_trickle_ms"] / 1000.0 if "stall_trickle_ms" in reply else None
        if "late_bytes" not in reply and trickle_s is None:
            self.stall(release, reply.get("forever", False))
            return
        arrived = self.late_entry[0] if self.late_entry else threading.Event()
        try:
            deadline = time.monotonic() + STALL_LIMIT_S
            next_byte = time.monotonic() + (trickle_s or 0)
            while (reply.get("forever") or time.monotonic() < deadline) and not release.is_set():
                if arrived.is_set():
                    late = int(reply["late_bytes"])
                    self.send_body(rest[:late])
                    self.stall(release)  # until the client lets the connection go
                    return
                if self.client_gone(0.02):
                    return
                if trickle_s is not None and rest and time.monotonic() >= next_byte:
                    self.send_body(rest[:1])
                    rest = rest[1:]
                    next_byte += trickle_s
        except OSError:
            pass  # the client went away

    def client_gone(self, wait_s):
        readable, _, _ = select.select([self.connection], [], [], wait_s)
        if not readable:
            return False
        try:
            return not self.connection.recv(1, socket.MSG_PEEK)
        except OSError:
            return True

    def stall(self, release, forever=False):
        deadline = time.monotonic() + STALL_LIMIT_S
        while (forever or time.monotonic() < deadline) and not release.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return  # the client closed the connection
                except OSError:
                    return


def header_parameters(value):
    """'form-data; name="a"; filename="b"' -> ("form-data", {"name": "a", "filename": "b"})."""
    kind, _, rest = value.partition(";")
    parameters = {}
    while rest:
        rest = rest.lstrip(" ;")
        name, _, rest = rest.partition("=")
        if rest.startswith('"'):
            end = rest.find('"', 1)
            if end < 0:
                raise ValueError("unterminated quoted parameter")
            parameters[name.strip().lower()] = rest[1:end]
            rest = rest[end + 1:]
        else:
            text, _, rest = rest.partition(";")
            parameters[name.strip().lower()] = text.strip()
    return kind.strip().lower(), parameters


def parse_multipart(body, boundary):
    delimiter = b"--" + boundary.encode("latin-1")
    pieces = body.split(delimiter)
    if pieces[0] != b"":
        raise ValueError("data before the first delimiter")
    form = {"fields": {}, "files": {}, "complete": False}
    for piece in pieces[1:]:
        if piece.startswith(b"--"):
            form["complete"] = piece in (b"--", b"--\r\n")
            return form
        if not piece.startswith(b"\r\n") or not piece.endswith(b"\r\n"):
            raise ValueError("part not framed by CR LF")
        head, separator, data = piece[2:-2].partition(b"\r\n\r\n")
        if not separator:
            raise ValueError("part without an empty line after its headers")
        headers = {}
        for line in head.decode("utf-8").split("\r\n"):
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        kind, parameters = header_parameters(headers.get("content-disposition", ""))
        if kind != "form-data" or "name" not in parameters:
            raise ValueError("part without form-data name")
        if "filename" in parameters:
            form["files"][parameters["name"]] = {
                "filename": parameters["filename"],
                "content_type": headers.get("content-type", ""),
                "data_b64": base64.b64encode(data).decode("ascii"),
            }
        else:
            form["fields"][parameters["name"]] = data.decode("utf-8")
    return form


def add_form(entry, headers, body):
    """Adds the parsed multipart form of a request to its log entry."""
    kind, parameters = header_parameters(headers.get("Content-Type", ""))
    if kind != "multipart/form-data":
        return
    try:
        if headers.get("Content-Encoding", "").lower() == "gzip":
            body = gzip.decompress(body)
        entry["form"] = parse_multipart(body, parameters.get("boundary", ""))
    except (ValueError, OSError, EOFError, UnicodeDecodeError) as error:
        entry["form_error"] = str(error)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def start_server():
    server = Server((LOOPBACK, 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", action="store_true")
    parser.add_argument("--port-file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    server = start_server()
    port = server.server_address[1]
    if args.run:
        command = args.command[1:] if args.command[:1] == ["--"] else args.command
        env = dict(os.environ, VN_TEST_HTTP_PORT=str(port))
        result = subprocess.run(command, env=env)
        server.shutdown()
        return result.returncode
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    print(port, flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
