#!/usr/bin/python3
"""An SMTP server for the tests, on 127.0.0.1 at a free port.

Modes: plain (no TLS offered), starttls (STARTTLS offered and required before MAIL),
implicit (TLS from the first byte), stripped (a server able to do STARTTLS whose offer is
taken out of its EHLO reply, as a man in the middle does). With --user and --password the
server offers AUTH LOGIN and PLAIN and checks them; every AUTH attempt is summarised as
authNNN.json in --dir. Every message received is parsed by Python's own e-mail package and
summarised as mailNNN.json in --dir (each file written whole, then renamed into place).
Prints "READY <port>" once it listens and stops when its standard input closes.
"""
import argparse
import base64
import email
import email.policy
import json
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--mode", choices=["plain", "starttls", "implicit", "stripped"], default="plain")
parser.add_argument("--dir", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password")
args = parser.parse_args()


def write_summary(name, summary):
    path = os.path.join(args.dir, name)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(summary, f, ensure_ascii=False)
    os.rename(path + ".tmp", path)


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if args.mode == "stripped":
            return [r for r in responses if r != "250-STARTTLS"]
        return responses

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        attachments = []
        if message.is_multipart():
            for part in message.iter_attachments():
                attachments.append({
                    "content_type": part.get_content_type(),
                    "filename": part.get_filename(),
                    "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
                })
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(message["subject"]),
            "content_type": message.get_content_type(),
            "charset": message.get_content_charset(),
            "body": body.get_content() if body is not None else None,
            "attachments": attachments,
            "headers": list(message.keys()),
            "defects": [str(d) for d in message.defects],
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
        }
        self.count += 1
        write_summary("mail%03d.json" % self.count, summary)
        return "250 OK"


auth_count = 0


def authenticator(server, session, envelope, mechanism, auth_data):
    global auth_count
    auth_count += 1
    write_summary("auth%03d.json" % auth_count, {
        "mechanism": mechanism,
        "tls": server.transport.get_extra_info("ssl_object") is not None,
    })
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode("utf-8") == args.user
          and auth_data.password.decode("utf-8") == args.password)
    # handled=False: the server itself answers a refusal with 535.
    return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


options = {"hostname": "127.0.0.1", "port": free_port(), "auth_require_tls": False}
if args.user:
    options["authenticator"] = authenticator
if args.mode != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    if args.mode == "starttls":
        options.update(tls_context=context, require_starttls=True)
    elif args.mode == "stripped":
        options.update(tls_context=context)
    else:
        options.update(ssl_context=context)

controller = Controller(Handler(), **options)
controller.start()
print("READY %d" % options["port"], flush=True)
sys.stdin.read()
controller.stop()
