"""Peak memory of loading a compressed model whose one constraint carries a long `active` list
of false flags: a few bytes of frames (RLE blocks) per 128 KiB of flags, so that N flags take
about N / 32768 bytes of blob (2^30 flags: 32 KB). The record still arriving is held whole
(the format is dense), so the peak follows N; the figure to watch is its ratio to N, 1 once
the buffer passes 32 MiB (below, growing it holds the bytes twice for a moment).

Run after scripts/build:
    .venv/bin/python -P bench/python/bench_load_peak.py [--sizes 24,26,28,30] [--module DIR]
--sizes are powers of two of N; --module points at another build's python directory (to
compare builds). Each size loads in a fresh process, which prints its peak resident size above
the size once the blob is in memory.
"""

import argparse
import json
import os
import struct
import subprocess
import sys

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


def worker(flags, module_dir):
    sys.path.insert(0, module_dir)
    import zelk_model._zm as zm
    data = blob(flags)
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the present size
    model = zm.PyModel.decode(data)
    peak = status_kib("VmHWM")
    assert len(model.constraints) == 1
    print(json.dumps({"blob": len(data), "peak_mib": (peak - before) / 1024}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="24,26,28,30")
    parser.add_argument("--module", default=os.path.join(HERE, "..", "..", "build", "python"))
    parser.add_argument("--worker", type=int, metavar="N")
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module)
    if args.worker is not None:
        return worker(args.worker, module_dir)
    print(f"{'flags':>8} {'blob':>9} {'peak':>11} {'peak / flags':>13}")
    for power in (int(p) for p in args.sizes.split(",")):
        flags = 1 << power
        out = subprocess.run([sys.executable, "-P", __file__, "--worker", str(flags), "--module",
                              module_dir], capture_output=True, text=True, check=True)
        got = json.loads(out.stdout)
        print(f"{'2^' + str(power):>8} {got['blob']:>7} B {got['peak_mib']:>7.1f} MiB "
              f"{got['peak_mib'] * (1 << 20) / flags:>13.2f}")


if __name__ == "__main__":
    main()
