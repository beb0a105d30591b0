"""Environments and variables: the first steps of every model."""

from zelk_model._zm import PyBounds, PyEnvironment, PyVariable, PyVtype, quicksum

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

# Expressions and constraints are written with the ordinary operators.
objective = 3 * x * s - 2 * n + r**2 + 1
objective += quicksum([x, not_x, 0.5])  # summed in place, without intermediate copies
print("objective:", objective, "| degree", objective.degree())
print("x * x is x for a binary x:", x * x, "| s ** 2 is 1 for a spin s:", s**2)

budget = n + r <= (5, "budget")
print(f"constraint {budget.name}: {budget}")
