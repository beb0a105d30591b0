"""Ctrl-C stops the long native loops at once and leaves their operands as they were."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

from wire import record, varint

# A child interpreter builds the operands of one case, prints "ready", and runs the long call;
# the test sends it SIGINT soon after. The child reports how the call ended, when (on the
# shared wall clock), and whether the operands read as before. The call is made outside
# `exec`, which would mark a KeyboardInterrupt as unhandled even when it is caught.
CHILD = r"""
import json, sys, time
import zelk_model._zm as zm

V = zm.PyVtype
exec(sys.argv[1])
run = eval("lambda: " + sys.argv[2])
before = state()
print("ready", flush=True)
try:
    run()
    report = {"end": "finished"}
except KeyboardInterrupt as stop:
    report = {"end": "KeyboardInterrupt", "at": time.time(), "args": list(stop.args),
              "unchanged": state() == before}
print(json.dumps(report), flush=True)
"""

# (setup, long call): each call runs for seconds uninterrupted; `state()` reads its operands.
CASES = {
    "power of an integer variable": (
        "n = zm.PyVariable('n', V.Integer, zm.PyBounds(0, 9), env=zm.PyEnvironment())\n"
        "state = lambda: str(n)",
        "n ** 2**31",
    ),
    "power of an expression in place": (
        "env = zm.PyEnvironment()\n"
        "x, y, n = (zm.PyVariable(k, V.Integer, zm.PyBounds(0, 9), env=env) for k in 'xyn')\n"
        "e = 3 * x * y + n + 1\n"
        "state = lambda: str(e)",
        "e.__ipow__(1000)",
    ),
    "model substitution": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "xs = [m.add_variable(f'x{i}') for i in range(6000)]\n"
        "y = m.add_variable('y')\n"
        "m.objective = zm.quicksum(x * y for x in xs)\n"
        "m.add_constraint(zm.quicksum(xs[:10]) + y <= 1, 'c')\n"
        "state = lambda: (m.encode(), str(m.environment))",
        "m.substitute(y, zm.quicksum(xs))",
    ),
    "LP reading": (
        "text = 'Minimize\\n obj: x0\\nSubject To\\n' + '\\n'.join(\n"
        "    f' c{i}: x{i} + 2 y{i} - z{i % 1000} <= {i}' for i in range(1000000)) + '\\nEnd\\n'\n"
        "state = lambda: None",
        "zm.PyLpTranslator.to_zm(text)",
    ),
    "pass run": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "xs = [m.add_variable(f'x{i}', V.Binary) for i in range(2000)]\n"
        "for k in range(40):\n"
        "    m.add_constraint(zm.quicksum(xs[k:]) == 3, f'c{k}')\n"
        "manager = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(1.0)])\n"
        "state = lambda: m.encode()",
        "manager.run(m)",
    ),
    "encoding": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "m.objective = zm.quicksum(m.add_variable(f'x{i}') for i in range(6000)) ** 2\n"
        "state = lambda: (m.objective.num_variables, m.name)",
        "m.encode()",
    ),
    "decoding": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "m.objective = zm.quicksum(m.add_variable(f'x{i}') for i in range(6000)) ** 2\n"
        "blob = m.encode()\n"
        "state = lambda: len(blob)",
        "zm.PyModel.decode(blob)",
    ),
    # A version-0 solution of one row and five million constraint results, each named.
    "decoding results named by position": (
        "def varint(n):\n"
        "    out = bytearray()\n"
        "    while n >= 0x80:\n"
        "        out.append(n & 0x7F | 0x80)\n"
        "        n >>= 7\n"
        "    return bytes(out + bytes([n]))\n"
        "record = lambda field, data: varint(field << 3 | 2) + varint(len(data)) + data\n"
        "row = record(16, record(1, record(1, b'\\x01' * 5000000)))\n"
        "payload = b'\\x08\\x01' + record(3, b'\\x00') + record(4, b'\\x01') + record(15, b'x')\n"
        "blob = record(2, record(2, payload + row))\n"
        "state = lambda: len(blob)",
        "zm.PySolution.decode(blob)",
    ),
    "integer to binary": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "xs = [m.add_variable(f'x{i}', V.Integer, 0, 1000) for i in range(100000)]\n"
        "m.add_constraint(zm.quicksum(xs) <= 5, 'c')\n"
        "state = lambda: str(m)",
        "zm.PyIntegerToBinaryPass().run(m, zm.PyAnalysisCache())",
    ),
    "solution evaluation": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "xs = [m.add_variable(f'x{i}', V.Binary) for i in range(300)]\n"
        "m.objective = zm.quicksum(a * b for i, a in enumerate(xs) for b in xs[i + 1:])\n"
        "s = zm.PySolution.from_random(100000, 1, m.environment, None, None)\n"
        "state = lambda: s.encode()",
        "m.evaluate(s)",
    ),
    # The texts of large objects: several million terms, rows or cells each.
    "expression text": (
        "env = zm.PyEnvironment()\n"
        "e = zm.quicksum(zm.PyVariable(f'x{i}', V.Real, env=env) for i in range(3500)) ** 2\n"
        "state = lambda: (e.num_variables, e.degree(), e.get_offset())",
        "str(e)",
    ),
    "model listing": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "m.objective = zm.quicksum(m.add_variable(f'x{i}') for i in range(4000)) ** 2\n"
        "state = lambda: (m.objective.num_variables, m.name)",
        "str(m)",
    ),
    "model debug text": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "m.objective = zm.quicksum(m.add_variable(f'x{i}') for i in range(3500)) ** 2\n"
        "state = lambda: (m.objective.num_variables, m.name)",
        "repr(m)",
    ),
    "constraints text": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "xs = [m.add_variable(f'x{i}') for i in range(2000)]\n"
        "for k in range(3):\n"
        "    m.add_constraint(zm.quicksum(xs[k:]) ** 2 <= k, f'c{k}')\n"
        "state = lambda: (len(m.constraints), m.objective.num_variables)",
        "str(m.constraints)",
    ),
    "solution listing": (
        "m = zm.PyModel('m', zm.PySense.Min, None)\n"
        "xs = [m.add_variable(f'x{i}', V.Binary) for i in range(300)]\n"
        "s = zm.PySolution.from_random(100000, 1, m.environment, None, None)\n"
        "state = lambda: (len(s.counts), s.variable_names[:3])",
        "repr(s)",
    ),
    "solution table": (
        "import numpy as np\n"
        "env = zm.PyEnvironment()\n"
        "xs = [zm.PyVariable(f'x{i}', V.Integer, zm.PyBounds(0, 10**9), env=env) for i in (0, 1)]\n"
        "rng = np.random.default_rng(1)\n"
        "data = rng.integers(0, 10**9, size=(4000000, 2)).astype(np.float64)\n"
        "s = zm.PySolution.from_arrays(data, None, env, None, None, None, None,\n"
        "                              list(rng.random(4000000)))\n"
        "state = lambda: (len(s.counts), s.variable_names)",
        "str(s)",
    ),
}


def interrupted(script, args, delay):
    """Runs `script` with `args` in a child interpreter, sends it SIGINT `delay` seconds after
    it prints "ready", and returns the report it prints then, with the time of the signal."""
    child = subprocess.Popen(
        [sys.executable, "-P", "-c", script, *args],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env={**os.environ, "PYTHONPATH": ":".join(p for p in sys.path if p)},
    )
    try:
        assert child.stdout.readline() == "ready\n", child.communicate()[1]
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        sent = time.time()
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert err == ""  # no fault report either
    return json.loads(out), sent


@pytest.mark.parametrize("setup, call", CASES.values(), ids=CASES.keys())
def test_ctrl_c_stops_the_call_and_changes_nothing(setup, call):
    report, sent = interrupted(CHILD, [setup, call], 0.3)
    assert report["end"] == "KeyboardInterrupt"
    assert report["args"] == []  # the interpreter's own, not one made from a library error
    assert report["unchanged"]
    # Within about 0.1 s of the signal; the bound leaves room for a loaded machine.
    assert report["at"] - sent < 1.0


# A timer's handler runs while `e.substitute` holds the environment: what it may do there.
HANDLER_CHILD = r"""
import json, signal, sys
import zelk_model._zm as zm

V = zm.PyVtype
env = zm.PyEnvironment()
xs = [zm.PyVariable(f"x{i}", V.Binary, env=env) for i in range(200000)]
y = zm.PyVariable("y", V.Binary, env=env)
e = zm.quicksum(x * y for x in xs)
before = str(e)
seen = []
signal.signal(signal.SIGALRM, lambda *_: seen.append(eval(sys.argv[1])))
signal.setitimer(signal.ITIMER_REAL, 0.05)
try:
    e.substitute(y, zm.quicksum(xs[:50]))
    report = {"end": "finished", "unchanged": str(e) == before}
except Exception as failure:
    report = {"end": type(failure).__name__, "args": list(failure.args),
              "unchanged": str(e) == before}
report.update(handled=len(seen), variables=len(env.variables()))
print(json.dumps(report), flush=True)
"""


@pytest.mark.parametrize(
    "handler, outcome",
    [
        # A write that the held environment refuses reaches the handler as an ordinary
        # exception; escaping it, it stops the call, which changes nothing.
        (
            "zm.PyVariable('late', V.Binary, env=env)",
            {"end": "RuntimeError", "args": ["Already borrowed"], "unchanged": True,
             "handled": 0, "variables": 200001},
        ),
        # Reads are granted, and the call goes on to its end.
        ("len(env.variables())", {"end": "finished", "unchanged": True, "handled": 1,
                                  "variables": 200001}),
    ],
    ids=["write refused", "read granted"],
)
def test_a_signal_handler_meets_the_running_call_s_locks_without_a_fault(handler, outcome):
    run = subprocess.run(
        [sys.executable, "-P", "-c", HANDLER_CHILD, handler],
        capture_output=True,
        text=True,
        env={**os.environ, "PYTHONPATH": ":".join(p for p in sys.path if p)},
        timeout=60,
    )
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""  # no fault report
    assert json.loads(run.stdout) == outcome


# A child interpreter reads one blob from a file, prints "ready", and decodes it; the test sends
# SIGINT from a timer at a point of the decode, which must end in KeyboardInterrupt soon after.
DECODE_CHILD = r"""
import json, sys, time
import zelk_model._zm as zm

blob = open(sys.argv[1], "rb").read()
print("ready", flush=True)
try:
    zm.PyEnvironment.decode(blob)
    report = {"end": "finished"}
except KeyboardInterrupt:
    report = {"end": "KeyboardInterrupt", "at": time.time()}
print(json.dumps(report), flush=True)
"""


@pytest.fixture(scope="module")
def long_decodes(tmp_path_factory):
    """Blobs whose decoding takes seconds: 3,000,000 variables plain (60 MB), and a known
    field given again and again (varcount 16) in 1 GiB of one zstd frame of 32 KB."""
    folder = tmp_path_factory.mktemp("decodes")
    n = 3_000_000
    ids = b"".join(varint(k) for k in range(n))
    names = b"".join(record(7, b"x%d" % k) for k in range(n))
    big = folder / "environment"
    big.write_bytes(record(2, record(2, record(3, ids) + names)))
    blocks = 8192  # of 128 KiB, each a byte repeated
    frame = bytearray(b"\x28\xb5\x2f\xfd\x00\x38")
    for k in range(blocks):
        frame += ((128 << 13) | 2 | (k == blocks - 1)).to_bytes(3, "little") + b"\x10"
    repeated = folder / "repeated"
    repeated.write_bytes(record(2, b"\x08\x01" + record(2, bytes(frame))))
    return {"environment": big, "repeated": repeated}


@pytest.mark.parametrize("blob, delay", [
    ("environment", 0.05), ("environment", 0.4), ("environment", 0.8),
    ("repeated", 0.05), ("repeated", 1.0), ("repeated", 3.0),
])
def test_ctrl_c_is_honoured_throughout_a_decode(long_decodes, blob, delay):
    report, sent = interrupted(DECODE_CHILD, [str(long_decodes[blob])], delay)
    assert report["end"] == "KeyboardInterrupt"
    # Within about 0.1 s of the signal; the bound leaves room for a loaded machine.
    assert report["at"] - sent < 1.0

