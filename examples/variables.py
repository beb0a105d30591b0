"""Environments and variables: the first steps of every model."""

from zelk_model._zm import PyBounds, PyEnvironment, PyVariable, PyVtype

env = PyEnvironment()
with env:
    x = PyVariable("x", PyVtype.Binary)
    s = PyVariable("s", PyVtype.Spin)
    n = PyVariable("n", PyVtype.Integer, PyBounds(lower=-3, upper=7))
    r = PyVariable("r", PyVtype.Real, PyBounds(upper=2.5))

not_x = ~x  # the inverted twin, created on first use

print(env)
for v in env.variables():
    print(f"  {v!s:32} {v!r}")
print("bounds of n:", n.bounds)

blob = env.encode()
copy = PyEnvironment.decode(blob)
print(f"encoded into {len(blob)} bytes; the copy holds the same variables:",
      copy.equal_contents(env), "- but is another environment:", copy != env)
