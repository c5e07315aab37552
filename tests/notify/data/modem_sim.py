#!/usr/bin/python3
"""A GSM modem on a pseudo-terminal, scripted per test, recording everything it is sent.

    modem_sim.py --script scenario.json --log log.jsonl

Prints "READY <slave path>" once the terminal exists and runs until its standard input closes.

The scenario is a JSON object:
    {"rules": [{"match": "AT+CMGS", "replies": ["\\r\\n> ", null], "trickle_ms": 0, "delay_ms": 0}, ...],
     "default": "\\r\\nOK\\r\\n"}
A command line (ended by CR) takes the first rule whose "match" it starts with; the message text
entered after a prompt (ended by Ctrl-Z) takes the rule matching "<body>". The n-th use of a rule
sends its n-th reply, the last one again after that; null sends nothing (a silent modem). A reply
ending in "> " opens text entry, as AT+CMGS does. "trickle_ms" sends a reply byte by byte.

While text is entered, a CR makes the modem prompt again ("\\r\\n> ") and ESC cancels the message,
as a modem does. Each line of the log is {"kind": "command" | "body" | "cancelled", "text": ...},
the text's bytes as code points 0-255.
"""
import argparse
import json
import os
import select
import sys
import termios
import time
import tty


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        scenario = json.load(f)
    rules = scenario.get("rules", [])
    default = scenario.get("default", "\r\nOK\r\n")
    uses = [0] * len(rules)

    master, slave = os.openpty()
    # The slave stays open here too, so the terminal lives between the client's dialogues.
    tty.setraw(slave, termios.TCSANOW)
    log = open(args.log, "a", encoding="utf-8")

    def record(kind, data):
        log.write(json.dumps({"kind": kind, "text": data.decode("latin-1")}) + "\n")
        log.flush()

    def reply_to(key):
        for i, rule in enumerate(rules):
            if key.startswith(rule["match"]):
                replies = rule["replies"]
                reply = replies[min(uses[i], len(replies) - 1)]
                uses[i] += 1
                return reply, rule.get("trickle_ms", 0), rule.get("delay_ms", 0)
        return default, 0, 0

    def send(reply, trickle_ms, delay_ms):
        if reply is None:
            return False
        if delay_ms:
            time.sleep(delay_ms / 1000)
        data = reply.encode("latin-1")
        if trickle_ms:
            for b in data:
                os.write(master, bytes([b]))
                time.sleep(trickle_ms / 1000)
        else:
            os.write(master, data)
        return reply.endswith("> ")

    print("READY " + os.ttyname(slave), flush=True)
    buffer = b""
    entering = False
    fresh = False
    while True:
        ready, _, _ = select.select([master, sys.stdin], [], [], 1.0)
        if sys.stdin in ready and not os.read(sys.stdin.fileno(), 1024):
            break
        if master not in ready:
            continue
        try:
            buffer += os.read(master, 4096)
        except OSError:
            continue
        while buffer:
            if entering:
                if buffer.startswith(b"\n") and fresh:
                    # The LF of the command line that opened text entry.
                    buffer = buffer[1:]
                    continue
                fresh = False
                cut = min((i for i in (buffer.find(b"\x1a"), buffer.find(b"\x1b"), buffer.find(b"\r")) if i >= 0),
                          default=-1)
                if cut < 0:
                    break
                mark = buffer[cut:cut + 1]
                if mark == b"\r":
                    # A line break inside the text: the modem asks for the next line.
                    os.write(master, b"\r\n> ")
                    buffer = buffer[:cut] + b"\n" + buffer[cut + 1:]
                    continue
                body, buffer = buffer[:cut], buffer[cut + 1:]
                entering = False
                if mark == b"\x1b":
                    record("cancelled", body)
                    os.write(master, b"\r\nOK\r\n")
                    continue
                record("body", body)
                entering = send(*reply_to("<body>"))
            else:
                cut = buffer.find(b"\r")
                if cut < 0:
                    break
                line, buffer = buffer[:cut], buffer[cut + 1:]
                line = line.strip(b"\n")
                if not line:
                    continue
                record("command", line)
                entering = fresh = send(*reply_to(line.decode("latin-1")))
    log.close()


if __name__ == "__main__":
    main()
