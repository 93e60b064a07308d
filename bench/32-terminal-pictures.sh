#!/usr/bin/env bash
# ifsdrift --terminal drawing kitty images, sixel images and cells, each to a
# terminal played by this script on a pseudo-terminal (it answers the start-up
# query as kitty, as xterm -ti vt340, or not at all) that reads the output at
# once or at most 10 MB/s or 0.5 MB/s, as slower links would (the pacing
# drops frames rather than pile output up): the bytes a frame, the frames
# drawn and shown a second and the CPU a frame. 120 x 45 cells of 9 x 18
# pixels (scale 1) and 240 x 60 of 9 x 18 (scale 2), 30 frames a second asked.
# Beside the bytes, the limits for the same frames (sixty spread over the kitty
# run read at once, taken back out of its pictures): their rows deflated at level 9 in
# base64, and what img2sixel (Debian's libsixel-bin) makes of them, where it is
# installed. BASELINE=DIR runs DIR's ifsdrift in turn with this one, row by
# row; PICTURES="kitty sixel" (say) measures only those.
# Usage: [BASELINE=DIR] [PICTURES=...] bench/32-terminal-pictures.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
binary=$(cd "$build" && pwd)/hosts/ifsdrift/ifsdrift
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)/hosts/ifsdrift/ifsdrift}
seconds=${IFSDRIFT_BENCH_SECONDS:-8}

. "$(dirname "$0")/machine_report.bash"
machine_report "$build"
PICTURES=${PICTURES:-kitty sixel cells} python3 - "$binary" "$seconds" "$baseline" <<'PYTHON'
import base64, fcntl, itertools, os, pty, re, select, shutil, struct, subprocess, sys, tempfile, termios, time, zlib

this_binary, seconds, baseline = sys.argv[1], float(sys.argv[2]), sys.argv[3]
builds = [("this", this_binary)] + ([("base", baseline)] if baseline else [])
answers = {
    "kitty": b"\x1b_Gi=31;OK\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62;c",
    "sixel": b"\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6c",
    "cells": b"\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62;c",
}
clock_ticks = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / clock_ticks

def kitty_pngs(stream):
    """The PNG files of the pictures in a kitty graphics stream, in order."""
    pngs, payload = [], b""
    for control, data in re.findall(rb"\x1b_G([^;\x1b]*);?([^\x1b]*)\x1b\\", stream):
        keys = dict(item.split(b"=", 1) for item in control.split(b",") if b"=" in item)
        if b"a" in keys and keys[b"a"] not in (b"T", b"t"):
            continue
        payload += data
        if keys.get(b"m", b"0") == b"0":
            if payload:
                pngs.append(base64.b64decode(payload))
            payload = b""
    return pngs

def png_rows(png):
    """The rows of a PNG file as they were before deflate (filter bytes included)."""
    at, idat = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            idat += png[at + 8:at + 8 + length]
        at += 12 + length
    return zlib.decompress(idat)

def limits(pngs):
    """Bytes a frame of the rows deflated at level 9 in base64, and of img2sixel (None without it)."""
    deflated = sum(len(base64.b64encode(zlib.compress(png_rows(png), 9))) for png in pngs) / len(pngs)
    if not shutil.which("img2sixel"):
        return deflated, None
    sixel = 0
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "frame.png")
        for png in pngs:
            with open(path, "wb") as file:
                file.write(png)
            sixel += len(subprocess.run(["img2sixel", path], check=True, capture_output=True).stdout)
    return deflated, sixel / len(pngs)

def measure(binary, kind, columns, rows, limit, keep=False):
    pid, master = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8")
        for name in ("TMUX", "STY", "COLORTERM"):
            os.environ.pop(name, None)
        err = os.open("/tmp/ifsdrift-pictures-stats-%d" % os.getpid(), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        os.dup2(err, 2)
        os.execv(binary, [binary, "--terminal", "--seed", "4242", "--fps", "30", "--stats"])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * 9, rows * 18))
    output, asked, kept = 0, False, []
    start = time.monotonic()
    cpu_start, measured_from = None, None
    while True:
        now = time.monotonic()
        if measured_from is None and now - start > 1:
            measured_from, cpu_start, bytes_from = now, cpu_seconds(pid), output
        if now - start > 1 + seconds:
            break
        # At most limit bytes a second: read no more than the budget allows.
        budget = 1 << 16
        if limit and measured_from is not None:
            budget = max(0, int(limit * (now - measured_from) - (output - bytes_from)))
            if budget == 0:
                time.sleep(0.001)
                continue
            budget = min(budget, 1 << 16)
        ready, _, _ = select.select([master], [], [], 0.01)
        if ready:
            chunk = os.read(master, budget)
            output += len(chunk)
            if keep:
                kept.append(chunk)
            # A second round of questions, where one comes, is answered
            # with the device attributes again.
            if b"\x1b[c" in chunk:
                os.write(master, answers[kind] if not asked else answers[kind][answers[kind].rindex(b"\x1b[?"):])
                asked = True
    cpu = cpu_seconds(pid) - cpu_start
    wall = time.monotonic() - measured_from
    written = output - bytes_from
    os.write(master, b"x")
    end = time.monotonic() + 10
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        try:
            if ready and not os.read(master, 1 << 16):
                break
        except OSError:
            break
    os.waitpid(pid, 0)
    path = "/tmp/ifsdrift-pictures-stats-%d" % pid
    stats = open(path).read()
    os.unlink(path)
    drawn = int(stats.split("frames drawn: ")[1].split(",")[0])
    shown = int(stats.split("shown: ")[1].split(",")[0])
    per_frame = int(stats.split("bytes, ")[1].split(" a frame")[0])
    # Frames counted from the start: the first second too.
    return per_frame, drawn / (wall + 1), shown / (wall + 1), cpu, written / wall, b"".join(kept)

print(f"ifsdrift --terminal --fps 30, {seconds:.0f} s a run; 'local' reads at once, the others through a reader limited to that")
print("'limit': the same frames' rows deflated at level 9 in base64 (kitty), img2sixel's bytes a frame (sixel)")
print(f"{'build':5} {'picture':8} {'cells':>9} {'link':>9} {'bytes/frame':>12} {'limit':>8} {'ratio':>6} {'drawn/s':>8} {'shown/s':>8} {'CPU ms/frame':>13} {'MB/s':>6}")
links = ((0, "local"), (10_000_000, "10 MB/s"), (500_000, "0.5 MB/s"), (100_000, "0.1 MB/s"))
for columns, rows in ((120, 45), (240, 60)):
    frame_limits = {}
    for kind in os.environ["PICTURES"].split():
        for (limit, name), (build, binary) in itertools.product(links, builds):
            keep = kind == "kitty" and limit == 0 and build == "this"
            per_frame, drawn, shown, cpu, throughput, stream = measure(binary, kind, columns, rows, limit, keep)
            if stream:
                # Sixty frames spread over the run, as the bytes a frame are counted.
                pngs = kitty_pngs(stream)
                pngs = pngs[::max(1, len(pngs) // 60)]
                if pngs:
                    frame_limits["kitty"], frame_limits["sixel"] = limits(pngs)
            cpu_ms = 1000 * cpu / max(shown * seconds, 1)
            bound = frame_limits.get(kind) if limit == 0 else None
            bound_text = f"{bound:>8.0f} {per_frame / bound:>6.2f}" if bound else f"{'':>8} {'':>6}"
            print(f"{build:5} {kind:8} {columns:>5}x{rows:<3} {name:>9} {per_frame:>12} {bound_text} {drawn:>8.1f} {shown:>8.1f} {cpu_ms:>13.2f} {throughput / 1e6:>6.2f}", flush=True)
PYTHON
