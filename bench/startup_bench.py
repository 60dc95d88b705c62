"""Drives bench/startup-bench: starts the launcher and the bare window in
turn, times the marks they print (startup-trace: …) from the moment the
process is started, and reads their resident memory once they are idle."""
import argparse
import os
import select
import signal
import statistics
import subprocess
import time

IDLE_SECONDS = 1.5


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def run(command, marks, env, timeout=30):
    """Seconds from the start to each mark, and the RSS once idle after the last."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    seen = {}
    buffer = b""
    try:
        while len(seen) < len(marks):
            left = timeout - (time.monotonic() - start)
            if left <= 0 or process.poll() is not None:
                raise RuntimeError(f"{command[0]}: never printed {[m for m in marks if m not in seen]}")
            ready, _, _ = select.select([process.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(process.stdout.fileno(), 65536)
            now = time.monotonic() - start
            buffer += chunk
            *lines, buffer = buffer.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace")
                for mark in marks:
                    if mark not in seen and text.startswith("startup-trace: " + mark):
                        seen[mark] = now
        time.sleep(IDLE_SECONDS)
        rss = rss_kib(process.pid)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return seen, rss


def summary(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}–{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--home", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--url", required=True)
    args = parser.parse_args()

    # One home for every run: no session, no preference; caches of the
    # toolkit (fonts) warm after the first run on both sides alike.
    env = dict(os.environ)
    for name, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache"), ("APPDATA", "appdata")):
        env[name] = os.path.join(args.home, sub)
        os.makedirs(env[name], exist_ok=True)
    env["BRIMVALE_STARTUP_TRACE"] = "1"

    launcher_marks = ["first-frame", "screen Brimvale Login"]
    # A first run of each, not counted: the disk cache holds both programs.
    run([args.launcher], launcher_marks, env)
    run([args.bare, args.url], ["first-frame", "request-done"], env)

    frame, signin, memory = [], [], []
    rows = []
    for i in range(args.runs):
        launcher, launcher_rss = run([args.launcher], launcher_marks, env)
        bare, bare_rss = run([args.bare, args.url], ["first-frame", "request-done"], env)
        frame.append(launcher["first-frame"] / bare["first-frame"])
        signin.append(launcher["screen Brimvale Login"] / bare["request-done"])
        memory.append(launcher_rss / bare_rss)
        rows.append((launcher["first-frame"], bare["first-frame"], launcher["screen Brimvale Login"],
                     bare["request-done"], launcher_rss / 1024, bare_rss / 1024))
        print(f"startup-bench: run {i + 1}: first frame {launcher['first-frame'] * 1000:.0f} ms "
              f"(bare {bare['first-frame'] * 1000:.0f} ms), sign-in "
              f"{launcher['screen Brimvale Login'] * 1000:.0f} ms (bare + request "
              f"{bare['request-done'] * 1000:.0f} ms), RSS {launcher_rss / 1024:.1f} MiB "
              f"(bare {bare_rss / 1024:.1f} MiB)", flush=True)

    print()
    print(f"{'':52} {'median (spread)':22} target")
    print(f"{'first frame, launcher / bare window':52} {summary(frame):22} <= 1.20")
    print(f"{'sign-in shown, launcher / (bare window + request)':52} {summary(signin):22} <= 1.20")
    print(f"{'idle RSS on sign-in, launcher / bare window':52} {summary(memory):22} <= 1.30")
    print()
    for label, column in (("first frame, ms (launcher, bare)", (0, 1)),
                          ("sign-in / bare + request, ms", (2, 3))):
        a = statistics.median(r[column[0]] for r in rows) * 1000
        b = statistics.median(r[column[1]] for r in rows) * 1000
        print(f"for scale: {label:41} {a:.0f}, {b:.0f}")
    a = statistics.median(r[4] for r in rows)
    b = statistics.median(r[5] for r in rows)
    print(f"for scale: {'idle RSS, MiB (launcher, bare)':41} {a:.1f}, {b:.1f}")


if __name__ == "__main__":
    main()
