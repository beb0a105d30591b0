"""Recursion that passes through the module's calls into the caller's code ends in
RecursionError at any depth, never in a crash: the module refuses the next call while the
thread's stack, as it stands, still has room to raise it."""

import os
import resource
import subprocess
import sys

import pytest

from child_env import child_env

WORKLOAD = os.path.join(os.path.dirname(__file__), "recursion_workload.py")


def depths(*args, stack=None):
    """The depths the workload reached, a line each, once it checked that each recursion ended
    in RecursionError; the child starts with a soft stack limit of `stack` bytes when given."""
    def limit():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (stack, hard))
    run = subprocess.run([sys.executable, "-P", WORKLOAD, *args], env=child_env(),
                         capture_output=True, text=True, timeout=600,
                         preexec_fn=limit if stack else None)
    assert (run.returncode, run.stderr) == (0, "")
    lines = [line.split() for line in run.stdout.splitlines()]
    assert lines and all(line[1] == "True" for line in lines), run.stdout
    return [int(line[2]) for line in lines]


def recurse(*args, stack=None):
    """The depth the workload reached, as `depths` checks it."""
    (depth,) = depths(*args, stack=stack)
    return depth


@pytest.mark.parametrize("shape", ["through_float", "through_pass", "through_predicate"])
def test_recursion_through_the_module_ends_in_recursion_error(shape):
    recurse(shape)


def test_the_first_call_made_with_no_free_descriptor_leaves_the_stack_guarded():
    recurse("through_float", "no_descriptor")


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
