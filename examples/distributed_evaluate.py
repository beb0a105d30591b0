"""Spreads the evaluation of many samples against a model over processes with Dask, in the
way that pays: each worker draws its own share of the samples (where a real sampler would
run, or its output be read), evaluates it and sends back only what the client needs: the
number of samples and of feasible ones, the objective summed over the feasible ones and the
best rows. The client merges these summaries, a few kilobytes per task. The same work then
runs in this one process, and the two summaries must be equal.

The library's objects do not pickle, so the model travels as the bytes of `encode`, sent
once to every worker and decoded there.

    .venv/bin/python examples/distributed_evaluate.py [--samples N] [--variables N]
        [--workers N] [--chunk ROWS] [--best K] [--scheduler ADDRESS] [--merge-table]

With `--merge-table` the workers send every evaluated row back instead, and the client
decodes and merges them into one solution with `PySolution.from_many` (the same solution as
one evaluation of the whole table): the variant for when the client needs every row, at the
cost of decoding and merging them all in one process and holding them in memory.

It prints the time of the distributed run (from sending the model to the merged result; the
start of the cluster and the import of zelk_model on its workers excluded), the time of the
same work in this process, their ratio and the client's peak memory during the distributed
run. Without `--scheduler` it starts a local cluster of `--workers` worker processes; with
the address of a running scheduler (tcp://host:8786) the same code runs on that cluster,
whose workers need zelk_model installed. Dask is no dependency of zelk_model: install `dask`
and `distributed` to run this.
"""

import argparse
import logging
import math
import resource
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


def draw_rows(seed, chunk, n_rows, n_variables):
    """Chunk `chunk` of the samples, 0 and 1 as bytes: what a sampler would return. Seeded by
    the chunk, so that any process draws the same rows for it."""
    rng = np.random.default_rng([seed, chunk])
    return rng.integers(0, 2, size=(n_rows, n_variables), dtype=np.uint8)


def evaluate_rows(model, rows):
    """Rows as a solution evaluated against the model: objective values, feasibility and
    constraint results per distinct row, identical rows merged with their counts added."""
    solution = zm.PySolution.from_arrays(rows.astype(np.float64), None, None, model, None,
                                         None, None, None)
    return model.evaluate(solution)


# ---- the summary the client needs -----------------------------------------------------------

def summarise(solution, k):
    """What the client keeps of an evaluated solution: (samples, feasible samples, objective
    summed over the feasible samples, the best k feasible distinct rows as (objective value,
    row bytes, count), best first)."""
    feasible = solution.filter_feasible()
    counts = feasible.counts
    values = feasible.obj_values if len(feasible) else np.zeros(0)
    n_columns = len(solution.variable_names)
    # Rows tied with the k-th best value compete too: ties go by the row's bytes, here and in
    # the merge, so that every process keeps the same rows.
    cut = np.inf if len(values) <= k else np.partition(values, k - 1)[k - 1]
    best = sorted((float(values[i]), row_bytes(feasible, int(i), n_columns), int(counts[i]))
                  for i in np.flatnonzero(values <= cut))[:k]
    return int(solution.counts.sum()), int(counts.sum()), float(values @ counts), best


def row_bytes(solution, row, n_columns):
    return np.fromiter(solution.samples[row], dtype=np.uint8, count=n_columns).tobytes()


def merge_summaries(summaries, k):
    """The summary of all chunks, merged in the order given: the sums added, and a row that
    several chunks hold counted once with its counts added. A row among the best k of all
    chunks is among the best k of every chunk that holds it, so none is missed."""
    samples = feasible = 0
    objective = 0.0
    rows = {}
    for chunk_samples, chunk_feasible, chunk_objective, best in summaries:
        samples += chunk_samples
        feasible += chunk_feasible
        objective += chunk_objective
        for value, row, count in best:
            known = rows.get(row)
            rows[row] = (value, row, count + (known[2] if known else 0))
    return samples, feasible, objective, sorted(rows.values())[:k]


def summarise_chunk(model, seed, chunk, n_rows, k):
    """One task: draw, evaluate, summarise."""
    n_variables = len(model.environment.variables())
    return summarise(evaluate_rows(model, draw_rows(seed, chunk, n_rows, n_variables)), k)


def summarise_chunk_remote(model_blob, seed, chunk, n_rows, k):
    """Runs on a worker: the model's bytes in, a summary out."""
    return summarise_chunk(zm.PyModel.decode(model_blob), seed, chunk, n_rows, k)


def evaluate_chunk_remote(model_blob, seed, chunk, n_rows):
    """Runs on a worker in the --merge-table variant: every evaluated row out, as bytes."""
    model = zm.PyModel.decode(model_blob)
    n_variables = len(model.environment.variables())
    return evaluate_rows(model, draw_rows(seed, chunk, n_rows, n_variables)).encode()


# ---- the two runs -----------------------------------------------------------------------

def chunk_sizes(n_samples, chunk):
    return [min(chunk, n_samples - start) for start in range(0, n_samples, chunk)]


def run_distributed(client, model, sizes, seed, k, merge_table):
    model_blob = client.scatter(model.encode(), broadcast=True)
    if merge_table:
        futures = [client.submit(evaluate_chunk_remote, model_blob, seed, i, n, pure=False)
                   for i, n in enumerate(sizes)]
        parts = [zm.PySolution.decode(blob) for blob in client.gather(futures)]
        return zm.PySolution.from_many(parts, None)
    futures = [client.submit(summarise_chunk_remote, model_blob, seed, i, n, k, pure=False)
               for i, n in enumerate(sizes)]
    return merge_summaries(client.gather(futures), k)


def run_here(model, sizes, seed, k, merge_table):
    """The same work in this process, chunk by chunk."""
    if merge_table:
        n_variables = len(model.environment.variables())
        parts = [evaluate_rows(model, draw_rows(seed, i, n, n_variables))
                 for i, n in enumerate(sizes)]
        return zm.PySolution.from_many(parts, None)
    return merge_summaries([summarise_chunk(model, seed, i, n, k)
                            for i, n in enumerate(sizes)], k)


def warm_up():
    """Runs on every worker before the timing starts: importing zelk_model there, which
    naming the module does, is part of starting the worker."""
    return zm.__name__


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # KiB on Linux


def start_client(args):
    if args.scheduler:
        return Client(args.scheduler), None
    # One thread per worker: the module holds the interpreter lock while it works.
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                           dashboard_address=":0", silence_logs=logging.ERROR)
    return Client(cluster), cluster


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=1_000_000)
    parser.add_argument("--variables", type=int, default=1_000)
    parser.add_argument("--workers", type=int, default=4,
                        help="worker processes of the local cluster")
    parser.add_argument("--chunk", type=int, default=25_000, help="rows per task")
    parser.add_argument("--best", type=int, default=10, help="best rows kept")
    parser.add_argument("--scheduler", help="address of a running scheduler instead of a "
                        "local cluster")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--merge-table", action="store_true",
                        help="send every evaluated row back and merge them into one solution")
    args = parser.parse_args()
    if args.best < 1:
        parser.error("--best must be at least 1")

    model = build_model(args.variables, args.seed)
    sizes = chunk_sizes(args.samples, args.chunk)
    print(f"model: {model.num_variables} variables, {model.num_constraints} constraints; "
          f"{args.samples} samples in {len(sizes)} chunks, drawn where they are evaluated; "
          + ("every evaluated row sent back" if args.merge_table else
             f"a summary with the {args.best} best rows sent back"))

    client, cluster = start_client(args)
    with client:
        workers = len(client.scheduler_info()["workers"])
        client.run(warm_up)
        started = time.perf_counter()
        spread = run_distributed(client, model, sizes, args.seed, args.best, args.merge_table)
        distributed_s = time.perf_counter() - started
        client_peak = peak_rss_mb()
    if cluster is not None:
        cluster.close()

    started = time.perf_counter()
    here = run_here(model, sizes, args.seed, args.best, args.merge_table)
    single_s = time.perf_counter() - started

    print(f"distributed over {workers} workers: {distributed_s:.2f} s "
          "(cluster start-up excluded)")
    print(f"one process: {single_s:.2f} s")
    print(f"ratio: {single_s / distributed_s:.2f}x")
    print(f"client peak RSS: {client_peak:.0f} MB during the distributed run "
          f"({peak_rss_mb():.0f} MB with the run in one process)")
    if args.merge_table:
        # == compares rows, counts, objective values, feasibility and constraint results (the
        # last from left to right only, hence both ways); the column order as well here.
        same = spread == here and here == spread and spread.variable_names == here.variable_names
        summary = summarise(spread, args.best)
    else:
        same = spread == here
        summary = spread
    samples, feasible, objective, best = summary
    print(f"samples {samples}, feasible {feasible}, mean objective of the feasible "
          f"{objective / feasible if feasible else float('nan'):.4f}, best "
          f"{best[0][0] if best else None} (seen {best[0][2] if best else 0} times); "
          f"identical to one process: {same}")
    if not same:
        raise SystemExit("the distributed evaluation differs from the single-process one")


if __name__ == "__main__":
    main()
