"""A short tour: variables, expressions, constraints, a model, solutions, a transformation."""

from zelk_model._zm import (
    PyBounds,
    PyEnvironment,
    PyLpTranslator,
    PyModel,
    PyPassManager,
    PySense,
    PySolution,
    PyVariable,
    PyToUnconstrainedBinaryPipeline,
    PyVtype,
    quicksum,
)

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

# A model joins a name, a sense, an objective and named constraints over one environment.
model = PyModel("knapsack", PySense.Max, None)
items = {"gold": (7, 5), "silver": (4, 3), "bronze": (3, 2), "tin": (1, 1)}
take = {name: model.add_variable(name) for name in items}
model.objective = quicksum(value * take[name] for name, (value, _) in items.items())
model.add_constraint(quicksum(weight * take[name] for name, (_, weight) in items.items()) <= 7,
                     "capacity")
print()
print(model)
blob = model.encode()
again = PyModel.decode(blob)
print(f"encoded into {len(blob)} bytes; decoded equal by content: {again.equal_contents(model)},"
      f" same hash: {again.hash() == model.hash()}")

# The same model as LP text, and a table of random samples evaluated against it.
print()
print(PyLpTranslator.from_zm(model, None))
samples = PySolution.from_random(12, 7, None, model, None)
print(samples.filter_feasible())

# Transformations: the ready pipeline turns the constrained model into an unconstrained binary
# one (a QUBO); a solution of that one maps back to the model it came from.
manager = PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0)])
run = manager.run(model)
print(f"after the pipeline: {run.model.num_variables} binary variables,"
      f" {run.model.num_constraints} constraints")
drawn = PySolution.from_random(64, 3, None, run.model, None)
back = manager.backwards(drawn, run)
best = back.filter_feasible().best()  # None when no sample is feasible
if best:
    print("best feasible sample mapped back:", best[0].sample.to_dict(), "objective",
          best[0].obj_value)
