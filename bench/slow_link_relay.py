#!/usr/bin/env python3
"""An emulated slow link on loopback (benchmarks only, not a test).

Listens on LISTEN and relays every connection to TARGET. The way back to the
client passes a token bucket shared by all connections (RATE bits per
second) and both directions are held back by half the round trip (RTT ms),
so a request and its answer cost one round trip more than on loopback. With
--cut-at N the first connection whose answers pass N bytes in all is cut
there, once: a Wi-Fi that drops in the middle of a download. Writes the
bytes sent back to clients to --count-file when it ends (SIGTERM).
"""
import argparse
import asyncio
import signal
import time


class Bucket:
    """Paces the bytes sent to clients to the link's rate. A depth of 64 KiB
    lets a late wake-up of this process catch up, as a kernel's token bucket
    does, so the relay's own timing does not slow the link down."""

    DEPTH = 64 * 1024

    def __init__(self, rate_bits):
        self.rate = rate_bits / 8.0
        self.free_at = time.monotonic()

    async def take(self, size):
        now = time.monotonic()
        start = max(now - self.DEPTH / self.rate, self.free_at)
        self.free_at = start + size / self.rate
        await asyncio.sleep(max(0.0, self.free_at - now))


class Link:
    def __init__(self, args):
        self.args = args
        self.bucket = Bucket(args.rate)
        self.delay = args.rtt / 2000.0
        self.sent = 0
        self.cut_done = args.cut_at <= 0

    async def pump(self, reader, writer, back, on_cut=None):
        # A bounded queue: a slow side holds the fast one back, as a real link does.
        queue = asyncio.Queue(maxsize=32)

        async def read():
            while True:
                chunk = await reader.read(16384)
                await queue.put((time.monotonic() + self.delay, chunk))
                if not chunk:
                    return

        async def write():
            while True:
                due, chunk = await queue.get()
                await asyncio.sleep(max(0.0, due - time.monotonic()))
                if not chunk:
                    writer.write_eof() if writer.can_write_eof() else writer.close()
                    return
                if back:
                    if not self.cut_done and self.sent + len(chunk) >= self.args.cut_at:
                        self.cut_done = True
                        on_cut()
                        return
                    await self.bucket.take(len(chunk))
                    self.sent += len(chunk)
                writer.write(chunk)
                await writer.drain()

        try:
            await asyncio.gather(read(), write())
        except (ConnectionError, asyncio.CancelledError):
            pass

    async def serve(self, client_reader, client_writer):
        host, port = self.args.target.rsplit(":", 1)
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        tasks = []

        def cut():
            for writer in (client_writer, server_writer):
                writer.transport.abort()
            for task in tasks:
                task.cancel()

        tasks.append(asyncio.ensure_future(self.pump(client_reader, server_writer, False)))
        tasks.append(asyncio.ensure_future(self.pump(server_reader, client_writer, True, cut)))
        await asyncio.gather(*tasks, return_exceptions=True)
        for writer in (client_writer, server_writer):
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--rate", type=float, required=True, help="bits per second")
    parser.add_argument("--rtt", type=float, required=True, help="round trip in ms")
    parser.add_argument("--cut-at", type=int, default=0)
    parser.add_argument("--count-file", required=True)
    args = parser.parse_args()
    link = Link(args)
    host, port = args.listen.rsplit(":", 1)
    server = await asyncio.start_server(link.serve, host, int(port))
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    print("listening", flush=True)
    async with server:
        await stop.wait()
    with open(args.count_file, "w") as out:
        out.write(str(link.sent))


if __name__ == "__main__":
    asyncio.run(main())
