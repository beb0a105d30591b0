"""Peak memory of loading compressed models.

First, a model whose one constraint carries a long `active` list of false flags: a few bytes
of frames (RLE blocks) per 128 KiB of flags, so that N flags take about N / 32768 bytes of
blob (2^30 flags: 32 KB). The record still arriving is held whole (the format is dense), so
the peak follows N; the figure to watch is its ratio to N, 1 once the buffer passes 32 MiB
(below, growing it holds the bytes twice for a moment).

Then, a model of C one-variable constraints over C variables (a payload of about 4.5 C^2
bytes), saved plain and compressed by the `zstd` command-line tool at -3 and at --ultra -22,
whose frame declares a window as large as the payload: zstd holds the window while the
payload inflates, so the peak follows it.

Run after scripts/build:
    .venv/bin/python -P bench/python/bench_load_peak.py [--sizes 24,26,28,30]
        [--constraints 3800] [--module DIR]
--sizes are powers of two of N; --constraints is C (0: no such model); --module points at
another build's python directory (to compare builds). Each blob loads in a fresh process,
which prints its peak resident size above the size once the blob is in memory.
"""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_save_load import status_kib  # noqa: E402

BLOCK = 128 << 10


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def head(field, length):
    """The key and length of a record of `field` holding `length` bytes."""
    return varint(field << 3 | 2) + varint(length)


def record(field, data):
    return head(field, len(data)) + data


def frame(pieces):
    """One zstd frame of raw blocks for the bytes pieces and RLE blocks of zeros for the int
    pieces (counts of zero bytes)."""
    blocks = []
    for piece in pieces:
        if isinstance(piece, int):
            for at in range(0, piece, BLOCK):
                blocks.append((min(BLOCK, piece - at), None))
        else:
            for at in range(0, len(piece), BLOCK):
                blocks.append((min(BLOCK, len(piece) - at), piece[at:at + BLOCK]))
    out = bytearray(b"\x28\xB5\x2F\xFD\x00\x38")  # magic, no declared size, 128 KiB window
    for k, (size, raw) in enumerate(blocks):
        header = size << 3 | (0 if raw is not None else 2) | (k + 1 == len(blocks))
        out += header.to_bytes(3, "little") + (raw if raw is not None else b"\x00")
    return bytes(out)


def blob(flags):
    """A version-0 model blob: one constraint "c", 0 <= 1, whose left-hand side holds `flags`
    false flags and nothing else, and the sense Min."""
    lhs = head(2, flags)  # active
    after = record(2, struct.pack("<d", 1.0)) + record(3, b"\x00") + record(4, b"c")
    constraints = head(1, len(lhs) + flags) + lhs
    model = head(2, len(constraints) + flags + len(after)) + constraints
    frames = frame([model, flags, after + record(5, b"Min")])
    return record(2, b"\x08\x01" + record(2, frames))


def read_varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def fields(data):
    """The fields of a message of varints and records: {number: value or bytes}."""
    out, at = {}, 0
    while at < len(data):
        key, at = read_varint(data, at)
        value, at = read_varint(data, at)
        if key & 7 == 2:
            value, at = data[at:at + value], at + value
        out[key >> 3] = value
    return out


def window(frames):
    """The window the first zstd frame of `frames` declares (no dictionary)."""
    descriptor = frames[4]
    if descriptor & 0x20:  # a single segment: the window is the content size
        width = (1, 2, 4, 8)[descriptor >> 6]
        size = int.from_bytes(frames[5:5 + width], "little")
        return size + 256 if width == 2 else size
    base = 1 << (10 + (frames[5] >> 3))
    return base + base // 8 * (frames[5] & 7)


def zstd_blobs(constraints, module_dir, directory):
    """Writes the model of `constraints` one-variable constraints plain and compressed by the
    zstd tool; yields (name, path, window or None)."""
    sys.path.insert(0, module_dir)
    import zelk_model._zm as zm
    model = zm.PyModel("window", zm.PySense.Min, None)
    for k in range(constraints):
        model.add_constraint(model.add_variable(f"x{k}") <= 1, f"c{k}")
    plain = model.encode(compress=False)
    outer = fields(plain)
    payload = fields(outer[2])[2]
    # The envelope as the encoder writes it: the version (left out when 0), then the middle
    # layer, compressed (field 1) with the frames (field 2).
    version = varint(1 << 3) + varint(outer[1]) if outer.get(1) else b""
    path = os.path.join(directory, "plain")
    with open(path, "wb") as f:
        f.write(plain)
    yield "plain", path, None
    payload_path = os.path.join(directory, "payload")
    with open(payload_path, "wb") as f:
        f.write(payload)
    for name, args in (("-3", ["-3"]), ("--ultra -22", ["--ultra", "-22"])):
        frames = subprocess.run(["zstd", "-q", "-c", *args, payload_path], capture_output=True,
                                check=True).stdout
        path = os.path.join(directory, name.replace(" ", ""))
        with open(path, "wb") as f:
            f.write(version + record(2, b"\x08\x01" + record(2, frames)))
        yield name, path, window(frames)


def worker(data, module_dir):
    sys.path.insert(0, module_dir)
    import zelk_model._zm as zm
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the present size
    model = zm.PyModel.decode(data)
    peak = status_kib("VmHWM")
    assert len(model.constraints) > 0
    print(json.dumps({"blob": len(data), "peak_mib": (peak - before) / 1024}))


def measure(module_dir, *how):
    out = subprocess.run([sys.executable, "-P", __file__, *how, "--module", module_dir],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="24,26,28,30")
    parser.add_argument("--constraints", type=int, default=3800)
    parser.add_argument("--module", default=os.path.join(HERE, "..", "..", "build", "python"))
    parser.add_argument("--worker", type=int, metavar="N")
    parser.add_argument("--load", metavar="PATH")
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module)
    if args.worker is not None:
        return worker(blob(args.worker), module_dir)
    if args.load is not None:
        with open(args.load, "rb") as f:
            return worker(f.read(), module_dir)
    print(f"{'flags':>8} {'blob':>9} {'peak':>11} {'peak / flags':>13}")
    for power in (int(p) for p in args.sizes.split(",") if p):
        flags = 1 << power
        got = measure(module_dir, "--worker", str(flags))
        print(f"{'2^' + str(power):>8} {got['blob']:>7} B {got['peak_mib']:>7.1f} MiB "
              f"{got['peak_mib'] * (1 << 20) / flags:>13.2f}")
    if args.constraints <= 0:
        return
    print(f"\n{args.constraints} one-variable constraints")
    print(f"{'saved':>12} {'blob':>12} {'window':>11} {'peak':>11}")
    with tempfile.TemporaryDirectory() as directory:
        for name, path, frame_window in zstd_blobs(args.constraints, module_dir, directory):
            got = measure(module_dir, "--load", path)
            shown = "-" if frame_window is None else f"{frame_window / (1 << 20):.1f} MiB"
            print(f"{name:>12} {got['blob'] / (1 << 20):>8.2f} MiB {shown:>11} "
                  f"{got['peak_mib']:>7.1f} MiB")


if __name__ == "__main__":
    main()
