#!/usr/bin/env python3
"""A loopback RTMP relay that notes when the stream's first key frame reaches the player.

   keyframe-proxy.py LISTEN_PORT UPSTREAM_PORT LOG

Forwards every connection on 127.0.0.1:LISTEN_PORT to 127.0.0.1:UPSTREAM_PORT unchanged, reads the
server's side (handshake, then the chunk stream) and, when the last byte of the first H.264 key
frame (a video message whose first bytes are 0x17 0x01) has been handed to the player's socket,
appends "N keyframe SECONDS" to LOG, N counting connections from 1 and SECONDS on the system's
monotonic clock (CLOCK_MONOTONIC, the clock the player's side reads). Prints "listening" once
it accepts connections.

Toward the server the relay acknowledges as the player does: at once after each read until the first
audio or video message has come (the player's opening asks its kernel for that; see the player's
QuickAck), then as the kernel pleases. A relay left to the kernel's delayed acknowledgement would
add its own 40 ms stalls against a server that writes with Nagle's algorithm on."""
import os
import socket
import sys
import threading
import time

HANDSHAKE = 1 + 1536 + 1536  # S0, S1, S2


class ChunkReader:
    """Follows the server's chunk stream far enough to see whole messages and their types."""

    def __init__(self):
        self.buf = bytearray()
        self.skip = HANDSHAKE
        self.chunk_size = 128
        self.streams = {}  # chunk stream id -> [length, type, extended, bytes so far]
        self.done = False
        self.media = False  # an audio or video message has come

    def feed(self, data):
        """Takes what was forwarded; answers True when the first key frame is complete."""
        if self.done:
            return False
        if self.skip:
            take = min(self.skip, len(data))
            self.skip -= take
            data = data[take:]
        self.buf += data
        while not self.done:
            used = self.step()
            if used == 0:
                break
            del self.buf[:used]
        return self.done

    def step(self):
        b = self.buf
        if not b:
            return 0
        fmt, csid, pos = b[0] >> 6, b[0] & 0x3F, 1
        if csid == 0:
            if len(b) < 2:
                return 0
            csid, pos = 64 + b[1], 2
        elif csid == 1:
            if len(b) < 3:
                return 0
            csid, pos = 64 + b[1] + 256 * b[2], 3
        state = self.streams.setdefault(csid, [0, 0, False, None])
        header = (11, 7, 3, 0)[fmt]
        if len(b) < pos + header:
            return 0
        ts = int.from_bytes(b[pos:pos + 3], "big") if header else None
        if header >= 7:
            state[0] = int.from_bytes(b[pos + 3:pos + 6], "big")
            state[1] = b[pos + 6]
        pos += header
        if ts is not None:
            state[2] = ts == 0xFFFFFF
        if state[2]:
            pos += 4
        if state[3] is None:
            state[3] = bytearray()
        take = min(self.chunk_size, state[0] - len(state[3]))
        if len(b) < pos + take:
            return 0
        state[3] += b[pos:pos + take]
        pos += take
        if len(state[3]) >= state[0]:
            self.message(state[1], bytes(state[3]))
            state[3] = None
        return pos

    def message(self, kind, payload):
        if kind == 1 and len(payload) >= 4:  # set chunk size
            self.chunk_size = int.from_bytes(payload[:4], "big") & 0x7FFFFFFF
        if kind in (8, 9):
            self.media = True
        if kind == 9 and len(payload) >= 2 and payload[0] == 0x17 and payload[1] == 1:
            self.done = True


def pump(src, dst, reader, on_key):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if reader and not reader.media:
                src.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            dst.sendall(data)
            if reader and reader.feed(data):
                on_key(time.monotonic())
                reader = None
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    listen_port, upstream_port, log = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(8)
    print("listening", flush=True)
    lock = threading.Lock()
    count = 0
    while True:
        player, _ = server.accept()
        count += 1
        n = count
        upstream = socket.create_connection(("127.0.0.1", upstream_port))
        for s in (player, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def on_key(t, n=n):
            with lock, open(log, "a") as f:
                f.write("%d keyframe %.6f\n" % (n, t))

        threading.Thread(target=pump, args=(player, upstream, None, None), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, player, ChunkReader(), on_key), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
