#!/usr/bin/python3
"""A messenger API stub for the tests: HTTPS on 127.0.0.1 at a free port, TLS 1.2 or newer,
with the certificate given. Every request is recorded as requestNNN.json in --dir (method, raw
path, headers, body; written whole, then renamed into place) and answered by the chat it names:

  Telegram (GET /bot<token>/sendMessage?chat_id=..&text=..) and Viber (POST /pa/send_message,
  JSON body with "receiver"): chat "401" -> status 401; "refuse" -> accepted by HTTP but refused
  by the API; "garbage" -> a body that is not JSON; "empty" -> an empty body; "string0" -> Viber
  status "0" as a string; "nostatus" -> an object without the status member; else success.

Prints "READY <port>" once it listens and stops when its standard input closes.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
args = parser.parse_args()

lock = threading.Lock()
count = 0

TELEGRAM = {
    "401": (401, b'{"ok":false,"error_code":401,"description":"Unauthorized"}'),
    "refuse": (200, b'{"ok":false,"error_code":400,"description":"Bad Request: chat not found"}'),
    "garbage": (200, b"<html>gateway</html>"),
    "empty": (200, b""),
    "nostatus": (200, b'{"result":true}'),
}
VIBER = {
    "401": (401, b'{"status":2,"status_message":"invalid auth token"}'),
    "refuse": (200, b'{"status":6,"status_message":"notSubscribed"}'),
    "garbage": (200, b"<html>gateway</html>"),
    "empty": (200, b""),
    "string0": (200, b'{"status":"0","status_message":"ok"}'),
    "nostatus": (200, b'{"status_message":"ok"}'),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def record(self, body):
        global count
        with lock:
            count += 1
            name = os.path.join(args.dir, "request%03d.json" % count)
            with open(name + ".tmp", "w", encoding="utf-8") as f:
                json.dump({"method": self.command, "path": self.path,
                           "headers": {k.lower(): v for k, v in self.headers.items()},
                           "body": body.decode("utf-8", "replace")}, f, ensure_ascii=False)
            os.rename(name + ".tmp", name)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record(b"")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
        chat = query.get("chat_id", [""])[0]
        self.answer(*TELEGRAM.get(chat, (200, b'{"ok":true,"result":{"message_id":1}}')))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        try:
            chat = json.loads(body).get("receiver", "")
        except ValueError:
            chat = ""
        self.answer(*VIBER.get(chat, (200, b'{"status":0,"status_message":"ok"}')))


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.minimum_version = ssl.TLSVersion.TLSv1_2
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("READY %d" % server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
