"""A blob whose small zstd frame inflates to gigabytes fails at once, whichever class reads it."""

import subprocess
import sys

from child_env import child_env

# What both children start with: the module and the wire format's records.
PRELUDE = r"""
import resource
import zelk_model._zm as zm
from wire import record, varint
"""

# Runs in a child interpreter that may map no more than 100 MB beyond what it holds once its
# inputs are made: decompressing the whole frame (2 GiB of zeros) cannot happen there.
CHILD = PRELUDE + r"""
# One frame of 16384 RLE blocks of 128 KiB of zeros, wrapped as a compressed version-0 blob.
frame = bytearray(b"\x28\xb5\x2f\xfd\x00\x38")
for k in range(16384):
    header = 128 << 13 | 2 | (k == 16383)
    frame += header.to_bytes(3, "little") + b"\x00"
bomb = record(2, b"\x08\x01" + record(2, bytes(frame)))

env = zm.PyEnvironment()
x = zm.PyVariable("x", zm.PyVtype.Binary, env=env)
expression = (2 * x + 1).encode()
reads = {
    "PyEnvironment": lambda: zm.PyEnvironment.decode(bomb),
    "PyModel": lambda: zm.PyModel.decode(bomb),
    "PySolution": lambda: zm.PySolution.decode(bomb),
    "PyExpression": lambda: zm.PyExpression.decode(bomb, env),
    "PyConstraintCollection": lambda: zm.PyConstraintCollection.decode(bomb, env),
    "an environment given as bytes": lambda: zm.PyExpression.decode(expression, bomb),
}

pages = int(open("/proc/self/statm").read().split()[0])
limit = pages * resource.getpagesize() + (100 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
for name, read in reads.items():
    try:
        read()
        print(f"{name}: read")
    except zm.PyDecodeError as e:
        print(f"{name}: {e}")
"""


def run_child(script):
    """Runs `script` in a child interpreter; its output, once it has ended well."""
    run = subprocess.run(
        [sys.executable, "-P", "-c", script],
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=60,
    )
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    return run.stdout


def test_a_zstd_bomb_is_refused_without_inflating_it():
    out = run_child(CHILD)
    refusal = "decoding failed: failed to decode Protobuf message: invalid tag value: 0"
    names = [
        "PyEnvironment",
        "PyModel",
        "PySolution",
        "PyExpression",
        "PyConstraintCollection",
        "an environment given as bytes",
    ]
    assert out.splitlines() == [f"{name}: {refusal}" for name in names]


# A valid environment message followed by an unknown field of 2 GiB of zeros: the field is
# skipped while it is inflated, so the blob decodes within the same 100 MB.
BEHIND_A_VALID_START = PRELUDE + r"""
def content(message):  # of a message that is one record in field 2
    assert message[0] == 0x12
    length, shift, at = 0, 0, 1
    while True:
        length |= (message[at] & 0x7F) << shift
        shift += 7
        at += 1
        if message[at - 1] < 0x80:
            return message[at:at + length]


env = zm.PyEnvironment()
for k in range(3):
    zm.PyVariable(f"x{k}", zm.PyVtype.Binary, env=env)
payload = content(content(env.encode(compress=False)))
size = 1 << 31
start = payload + varint(100 << 3 | 2) + varint(size)
# One raw block holding the start, then RLE blocks of 128 KiB of zeros.
frame = bytearray(b"\x28\xb5\x2f\xfd\x00\x38")
frame += (len(start) << 3).to_bytes(3, "little") + start
blocks = size >> 17
for k in range(blocks):
    frame += (128 << 13 | 2 | (k == blocks - 1)).to_bytes(3, "little") + b"\x00"
blob = record(2, b"\x08\x01" + record(2, bytes(frame)))

pages = int(open("/proc/self/statm").read().split()[0])
limit = pages * resource.getpagesize() + (100 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
back = zm.PyEnvironment.decode(blob)
print(len(blob), [v.name for v in back.variables()])
"""


def test_an_unknown_field_of_gigabytes_is_skipped_without_keeping_it():
    size, names = run_child(BEHIND_A_VALID_START).split(" ", 1)
    assert int(size) < 70000
    assert names.strip() == "['x0', 'x1', 'x2']"
