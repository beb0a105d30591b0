"""Evaluates a large table of samples against a model on several processes with Dask, and
checks the result against an evaluation in this one process.

The library's objects do not pickle, so they travel as blobs: the model is encoded once and
sent to every worker; the table is split into chunks of rows; each worker decodes the model,
evaluates its chunks and sends each evaluated chunk back encoded; here the chunks are decoded
and merged with `PySolution.from_many`, which keeps the first of repeated rows and adds up
their counts, just as one evaluation of the whole table does.

    .venv/bin/python examples/distributed_evaluate.py [--samples N] [--variables N]
        [--workers N] [--chunk ROWS] [--scheduler ADDRESS]

Without `--scheduler` it starts a local cluster of `--workers` worker processes; with the
address of a running scheduler (tcp://host:8786) the same code runs on that cluster, whose
workers need zelk_model installed. Dask is no dependency of zelk_model: install `dask` and
`distributed` to run this.
"""

import argparse
import logging
import math
import time

import numpy as np
from dask.distributed import Client, LocalCluster

# Through the module, not its names: Dask ships the functions of this script to the workers
# by value, and a function that names the module's classes directly cannot be pickled.
import zelk_model._zm as zm


def build_model(n_variables, seed):
    """A sparse quadratic minimisation over binaries with cardinality constraints: about 20
    products per variable and one constraint per 20 variables, each over a fifth of them and
    met by about half of random samples all together."""
    rng = np.random.default_rng(seed)
    model = zm.PyModel("sparse-qubo", zm.PySense.Min, None)
    x = [model.add_variable(f"x{i}") for i in range(n_variables)]
    linear = rng.normal(size=n_variables)
    pairs = rng.integers(0, n_variables, size=(20 * n_variables, 2))
    weights = rng.normal(size=len(pairs))
    model.objective = zm.quicksum(
        [float(c) * v for c, v in zip(linear, x)]
        + [float(w) * x[i] * x[j] for (i, j), w in zip(pairs, weights) if i != j])
    size = max(1, n_variables // 5)
    for k in range(max(1, n_variables // 20)):
        members = rng.choice(n_variables, size=size, replace=False)
        limit = size // 2 + math.isqrt(size)
        model.add_constraint(zm.quicksum(x[i] for i in members) <= limit, f"half_{k}")
    return model


def draw_chunks(n_samples, n_variables, chunk, seed):
    """The table a sampler would return, 0 and 1 as bytes, in chunks of rows."""
    rng = np.random.default_rng(seed)
    return [rng.integers(0, 2, size=(min(chunk, n_samples - start), n_variables), dtype=np.uint8)
            for start in range(0, n_samples, chunk)]


def evaluate_rows(model, rows):
    """One chunk of rows as a solution evaluated against the model."""
    solution = zm.PySolution.from_arrays(rows.astype(np.float64), None, None, model, None,
                                         None, None, None)
    return model.evaluate(solution)


def evaluate_chunk(model_blob, rows):
    """Runs on a worker: blobs in, a blob out."""
    return evaluate_rows(zm.PyModel.decode(model_blob), rows).encode()


def evaluate_distributed(client, model, chunks):
    """The merged solution and the seconds until the workers were done."""
    started = time.perf_counter()
    model_blob = client.scatter(model.encode(), broadcast=True)
    futures = [client.submit(evaluate_chunk, model_blob, client.scatter(rows), pure=False)
               for rows in chunks]
    blobs = client.gather(futures)
    workers_s = time.perf_counter() - started
    return zm.PySolution.from_many([zm.PySolution.decode(blob) for blob in blobs], None), workers_s


def evaluate_here(model, chunks, rows_per_call):
    """The reference: the whole table through from_arrays at once, or in calls of
    rows_per_call rows when it is larger, merged the same way."""
    table = np.concatenate(chunks) if len(chunks) > 1 else chunks[0]
    parts = [evaluate_rows(model, table[start:start + rows_per_call])
             for start in range(0, len(table), rows_per_call)]
    return parts[0] if len(parts) == 1 else zm.PySolution.from_many(parts, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=100_000)
    parser.add_argument("--variables", type=int, default=1_000)
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster")
    parser.add_argument("--chunk", type=int, default=25_000, help="rows per task")
    parser.add_argument("--scheduler", help="address of a running scheduler instead of a "
                        "local cluster")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--reference-rows", type=int, default=200_000,
                        help="rows per call of the single-process reference")
    args = parser.parse_args()

    started = time.perf_counter()
    model = build_model(args.variables, args.seed)
    chunks = draw_chunks(args.samples, args.variables, args.chunk, args.seed)
    print(f"model: {model.num_variables} variables, {model.num_constraints} constraints; "
          f"table: {args.samples} x {args.variables} in {len(chunks)} chunks "
          f"({time.perf_counter() - started:.1f} s)")

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        # One thread per worker: the module holds the interpreter lock while it works.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0", silence_logs=logging.ERROR)
        client = Client(cluster)
    with client:
        workers = len(client.scheduler_info()["workers"])
        started = time.perf_counter()
        spread, workers_s = evaluate_distributed(client, model, chunks)
        distributed_s = time.perf_counter() - started
    if not args.scheduler:
        cluster.close()

    started = time.perf_counter()
    here = evaluate_here(model, chunks, args.reference_rows)
    single_s = time.perf_counter() - started

    # == compares rows, counts, objective values, feasibility and constraint results (the
    # last from left to right only, hence both ways); the column order as well here.
    same = spread == here and here == spread and spread.variable_names == here.variable_names
    best = spread.best()
    print(f"{workers} workers: {distributed_s:.2f} s ({workers_s:.2f} s until the workers were "
          f"done, then decoding and merging here); one process: {single_s:.2f} s")
    print(f"rows {len(spread)}, samples {int(spread.counts.sum())}, "
          f"feasible rows {len(spread.filter_feasible())}, "
          f"best {best[0].obj_value if best else None}; identical to one process: {same}")
    if not same:
        raise SystemExit("the distributed evaluation differs from the single-process one")


if __name__ == "__main__":
    main()
