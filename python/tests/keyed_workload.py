"""Prints what the module returns for inputs that fill every table it keys by names or ids:
the readers' names, the renamed automatic keys, bounds and type sections, bracketed
repeats, pairs and higher-order keys, the MPS writer's objective row, solutions from dicts
and blobs, duplicate rows, the passes' names and the BQM positions. Run under two hash keys
(ZM_HASH_KEY), it must print the same bytes."""

import hashlib
import random

import zelk_model._zm as zm

rng = random.Random(11)
N = 2000
names = [f"v{rng.randrange(10**12)}_{i}" for i in range(N)]
lines = ["Minimize", " obj: " + " + ".join(
    f"{rng.randint(1, 9)} {names[i]}" for i in range(0, N, 3))]
lines.append(" + [ " + " + ".join(
    f"{rng.randint(1, 9)} {names[rng.randrange(N)]} * {names[rng.randrange(N)]}"
    for _ in range(400)) + " ] / 2")
cubic = " + ".join(f"{names[rng.randrange(N)]} {names[rng.randrange(N)]} "
                   f"{names[rng.randrange(N)]}" for _ in range(300))
nested = "(" * 50 + " + ".join(f"{names[rng.randrange(N)]}" for _ in range(200)) + ")" * 50
products = f" + {cubic} + {nested}"
lines.append("Subject To")
for k in range(200):
    terms = " + ".join(f"{rng.randint(1, 5)} {names[rng.randrange(N)]}" for _ in range(4))
    label = f"c{k + 1}: " if k % 3 == 0 else ("OBJ: " if k == 1 else "")
    lines.append(f" {label}{terms} <= {rng.randint(5, 50)}")
lines.append("Bounds")
lines += [f" 0 <= {names[i]} <= {rng.randint(1, 9)}" for i in range(1, N, 3)]
lines.append("Generals")
lines += [f" {names[i]}" for i in range(1, N, 6)]
lines.append("Binaries")
lines += [f" {names[i]}" for i in range(2, N, 3)]
lines.append("End")
flat = zm.PyLpTranslator.to_zm("\n".join(lines) + "\n")
model = zm.PyLpTranslator.to_zm("\n".join(lines[:3] + [products] + lines[3:]) + "\n")


def show(label, value):
    text = value if isinstance(value, str) else repr(value)
    print(label, hashlib.sha256(text.encode()).hexdigest()[:24], len(text))


show("blob", model.encode(False, 0).hex())
show("hash", model.hash())
show("objective", str(model.objective))
show("lp", zm.PyLpTranslator.from_zm(flat))
show("mps", zm.PyMpsTranslator.from_zm(flat))

env = zm.PyEnvironment()
with env:
    for name in names[:1500]:
        zm.PyVariable(name, zm.PyVtype.Binary)
rows = [{name: rng.randint(0, 1) for name in names[:1500]} for _ in range(40)]
rows += rows[:15]
table = zm.PySolution.from_dicts(rows, env, None, None, None, None, None)


def dump(solution):
    return repr((solution.variable_names, [row.sample.to_dict() for row in solution],
                 solution.counts))


show("from_dicts", dump(table))
show("aggregate", dump(zm.PySolution.from_many([table, table], None).aggregate()))
show("decode", dump(zm.PySolution.decode(table.encode())))
show("from_dict", dump(zm.PySolution.from_dict(rows[0], env, None, None, None, None, None)))
try:
    zm.PySolution.from_dict({"no such name": 1, **rows[0]}, env, None, None, None, None, None)
except Exception as error:  # the text, whatever the class
    show("refusal", f"{type(error).__name__}: {error}")

small = names[:300]
binary_lines = ["Minimize", " obj: " + " + ".join(small), "Subject To"]
binary_lines += [f" {'s' + str(k) + ': ' if k % 2 else ''}" + " + ".join(
    f"{rng.randint(1, 4)} {small[rng.randrange(300)]}" for _ in range(3)) + " <= 4"
    for k in range(100)]
binary_lines += ["Binaries"] + [f" {name}" for name in small] + ["End"]
binary = zm.PyLpTranslator.to_zm("\n".join(binary_lines) + "\n")
run = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(10.0)]).run(binary)
show("pipeline", str(run.model.objective))
show("bqm", zm.PyBqmTranslator.from_zm(zm.PyLpTranslator.to_zm(
    "Minimize\n obj: " + " + ".join(f"{names[i]}" for i in range(0, 300)) + " + [ "
    + " + ".join(f"{names[i]} * {names[i + 1]}" for i in range(0, 299)) + " ]\nBinaries\n"
    + "\n".join(f" {names[i]}" for i in range(300)) + "\nEnd\n")))
