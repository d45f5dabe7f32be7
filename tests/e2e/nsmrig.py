"""A tiny NSM session manager for tests: OSC 1.0 messages over UDP on
127.0.0.1, with the three argument types the protocol uses (int32, string
and, when received, float32)."""

import socket
import struct
import time


def _pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def encode(path, *args):
    tags = ","
    payload = b""
    for arg in args:
        if isinstance(arg, int):
            tags += "i"
            payload += struct.pack(">i", arg)
        else:
            tags += "s"
            payload += _pad(arg.encode())
    return _pad(path.encode()) + _pad(tags.encode()) + payload


def _string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode(), (end // 4 + 1) * 4


def decode(data):
    path, at = _string(data, 0)
    tags, at = _string(data, at)
    args = []
    for tag in tags[1:]:
        if tag == "i":
            args.append(struct.unpack_from(">i", data, at)[0])
            at += 4
        elif tag == "f":
            args.append(struct.unpack_from(">f", data, at)[0])
            at += 4
        elif tag == "s":
            text, at = _string(data, at)
            args.append(text)
        else:
            raise ValueError("OSC type %r not handled" % tag)
    return path, args


class FakeNsmServer:
    """Receives what a client sends and answers it from the same socket."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.url = "osc.udp://127.0.0.1:%d/" % self.socket.getsockname()[1]
        self.client = None  # the address the announce came from

    def receive(self, limit_s=20.0):
        """(path, args) of the next message; the sender becomes the
        client."""
        self.socket.settimeout(limit_s)
        data, self.client = self.socket.recvfrom(65536)
        return decode(data)

    def expect(self, path, limit_s=20.0):
        """The arguments of the next message, which must have that path."""
        end = time.monotonic() + limit_s
        got, args = self.receive(max(0.1, end - time.monotonic()))
        if got != path:
            raise AssertionError("expected %s, got %s %r" % (path, got, args))
        return args

    def send(self, path, *args):
        self.socket.sendto(encode(path, *args), self.client)

    def close(self):
        self.socket.close()
