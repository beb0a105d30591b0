"""Recursion that passes through the module's calls into the caller's code ends in
RecursionError at any depth, never in a crash: the module refuses the next call while the
thread's stack, as it stands, still has room to raise it."""

import os
import resource
import subprocess
import sys

import pytest

from child_env import SANITIZED, child_env

WORKLOAD = os.path.join(os.path.dirname(__file__), "recursion_workload.py")


def depths(*args, stack=None, tracer=()):
    """The depths the workload reached, a line each, once it checked that each recursion ended
    in RecursionError; the child starts with a soft stack limit of `stack` bytes when given,
    under the command `tracer` when given."""
    def limit():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (stack, hard))
    run = subprocess.run([*tracer, sys.executable, "-P", WORKLOAD, *args], env=child_env(),
                         capture_output=True, text=True, timeout=600,
                         preexec_fn=limit if stack else None)
    assert (run.returncode, run.stderr) == (0, "")
    lines = [line.split() for line in run.stdout.splitlines()]
    assert lines and all(line[1] == "True" for line in lines), run.stdout
    return [int(line[2]) for line in lines]


def recurse(*args, stack=None, tracer=()):
    """The depth the workload reached, as `depths` checks it."""
    (depth,) = depths(*args, stack=stack, tracer=tracer)
    return depth


@pytest.mark.parametrize("shape", ["through_float", "through_pass", "through_predicate"])
def test_recursion_through_the_module_ends_in_recursion_error(shape):
    recurse(shape)


def test_the_first_call_made_with_no_free_descriptor_leaves_the_stack_guarded():
    recurse("through_float", "no_descriptor")


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' runtimes take a file descriptor as the "
                    "module's errors unwind, and end the process when none is free")
@pytest.mark.parametrize(("shape", "before"), [("through_pass", ()),
                                               ("through_float", ("readable_below",))])
def test_recursion_with_no_free_descriptor_throughout_ends_where_it_would_with_one(shape, before):
    # No scan of /proc/self/maps can be made: the kernel's answers alone find the stack's end,
    # at the stack limit or the kernel's gap to a readable mapping below.
    plain = recurse(shape, *before, stack=8 << 20)
    starved = recurse(shape, *before, "no_descriptor_throughout", stack=8 << 20)
    assert abs(starved - plain) <= plain // 20, (plain, starved)


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer's runtime reads /proc/self/maps too")
def test_a_first_deep_recursion_scans_the_mappings_a_few_times_whatever_their_number(tmp_path):
    trace = tmp_path / "openat"
    tracer = ["strace", "-f", "-qq", "-e", "trace=openat", "-o", str(trace)]
    recurse("through_pass", "many_mappings", stack=8 << 20, tracer=tracer)
    scans = sum("/proc/self/maps" in line for line in trace.read_text().splitlines())
    # One as the first call reads the stack's bounds, one before the refusal; not two at each
    # step of 64 KiB of new depth, each the longer the more mappings there are.
    assert 1 <= scans <= 3, scans


def test_a_stack_limit_raised_after_the_first_call_is_honoured():
    hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    if hard != resource.RLIM_INFINITY and hard < 64 << 20:
        pytest.skip("the hard stack limit is below 64 MiB")
    plain = recurse("through_pass", stack=8 << 20)
    raised = recurse("through_pass", "raise_stack_limit", stack=8 << 20)
    assert raised > 2 * plain, (plain, raised)


def test_a_stack_that_ends_at_a_mapping_is_refused_before_the_kernel_s_gap_to_it():
    recurse("through_float", "mapping_below", stack=8 << 20)


def test_the_child_forked_by_a_thread_has_that_thread_s_room():
    child, thread = depths("through_float", "forked_thread")
    assert abs(child - thread) <= thread // 20, (child, thread)


def test_a_stack_keeps_no_gap_to_an_inaccessible_mapping_below_it():
    readable = recurse("through_float", "readable_below", stack=8 << 20)
    inaccessible = recurse("through_float", "inaccessible_below", stack=8 << 20)
    # Either mapping leaves the stack 4 MiB; the kernel's gap to the readable one takes 1 MiB.
    assert inaccessible > 1.2 * readable, (readable, inaccessible)


@pytest.mark.parametrize("before", ["below_the_limit", "mapped_after_first_call"])
def test_recursion_towards_a_mapping_placed_below_the_stack_ends_in_recursion_error(before):
    recurse("through_float", before, stack=8 << 20)
