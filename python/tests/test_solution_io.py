import gc

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


@pytest.fixture
def sol():
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    zm.PyVariable("n", V.Integer, None, env)
    s = zm.PySolution([{"x": 1, "n": 4}, {"x": 0, "n": -2}], [2, 1], [0.5, 1.5], None, None,
                      None, None, zm.PyTimer.start().stop(), S.Max, env, None)
    s.obj_values = np.array([3.0, 4.0])
    return s


# ---- printing ------------------------------------------------------------------------------

def test_print_with_defaults_is_str(sol, capsys):
    assert sol.print("column", 80, 5, 10, 10, "after") == str(sol)
    assert sol.print(layout="row", max_line_len=5, max_col_len=1, max_lines=1,
                     max_var_name_len=1, show_metadata="hide")
    assert capsys.readouterr().out == ""
    assert zm.PySolution.print.__text_signature__ == (
        "($self, layout, max_line_len, max_col_len, max_lines, max_var_name_len, show_metadata)")


def test_repr(sol):
    text = repr(sol)
    assert text.startswith("Solution(samples=[[1, 4], [0, -2]], obj_values=[3, 4], "
                           "raw_energies=[0.5, 1.5], counts=[2, 1], ")
    assert text.endswith("n_samples=3, variable_names=[x, n], sense=Maximize)")


@pytest.mark.parametrize("args, error, text", [
    (("column", 4, 5, 10, 10, "after"), ValueError,
     "`max_line_len needs` to be at least 5; actual value: 4"),
    (("column", 3, 0, 10, 10, "after"), ValueError, "`max_line_len needs`"),
    (("column", 80, 0, 10, 10, "after"), ValueError,
     "`max_col_len` needs to be at least 1; actual value: 0"),
    (("column", 80, 5, 0, 10, "after"), ValueError,
     "`max_lines` needs to be at least 1; actual value: 0"),
    (("column", 80, 5, 10, 0, "after"), ValueError,
     "`max_var_name_len` needs to be at least 1; actual value: 0"),
    (("column", 3, -1, 10, 10, "after"), ValueError,
     "Expected a non-negative number, received: -1"),
    (("Row", 80, 5, 10, 10, "sideways"), ValueError,
     "Invalid spec 'Row'. Expected one of 'row', 'column'."),
    (("row", 80, 5, 10, 10, "Hide"), ValueError,
     "Invalid spec 'Hide'. Expected one of 'before', 'after', 'hide'."),
    ((1, 80, 5, 10, 10, "after"), TypeError, "argument 'layout'"),
    (("row", 80.0, 5, 10, 10, "after"), TypeError, "argument 'max_line_len'"),
    (("row", 80, 5, None, 10, "after"), TypeError, "argument 'max_lines'"),
    (("row", 80, 5, 10, 10, None), TypeError, "argument 'show_metadata'"),
    (("row", 80, 5, 10, 10), TypeError, "show_metadata"),
])
def test_print_refusals(sol, args, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(").replace(")", r"\)")):
        sol.print(*args)


# ---- encoding ------------------------------------------------------------------------------

def test_encode_options(sol):
    assert sol.encode() == sol.serialize()
    assert sol.encode(False) == sol.encode(None)
    assert sol.encode(level=None) == sol.encode(level=3)
    assert sol.encode(True, 19) != sol.encode(False)
    with pytest.raises(TypeError, match="argument 'compress'"):
        sol.encode(1)
    with pytest.raises(OverflowError):
        sol.encode(True, 2**40)
    assert zm.PySolution.encode.__text_signature__ == "($self, compress=True, level=3)"
    assert zm.PySolution.decode.__text_signature__ == "($cls, data)"
    assert zm.PySolution.serialize.__doc__.endswith("See `encode()` for full documentation.")
    assert zm.PySolution.deserialize.__doc__.endswith("See `decode()` for full documentation.")


@pytest.mark.parametrize("compress", [True, False, None])
def test_round_trip(sol, compress):
    back = zm.PySolution.deserialize(sol.encode(compress))
    assert back.variable_names == sol.variable_names
    assert back.samples.tolist() == sol.samples.tolist()
    assert back.counts.tolist() == sol.counts.tolist()
    assert back.sense == S.Max
    assert back.obj_values.tolist() == [3.0, 4.0]
    assert back.raw_energies.tolist() == [0.5, 1.5]


def test_decode_refusals():
    with pytest.raises(TypeError, match="argument 'data'"):
        zm.PySolution.decode(bytearray(b"\x08\x01"))
    with pytest.raises(zm.PyDecodeError, match="decoding failed: "):
        zm.PySolution.decode(b"\xff\xff\xff")


def test_decode_of_a_damaged_compressed_payload_is_an_os_error(sol):
    blob = bytearray(sol.encode(True))
    blob[blob.index(b"\x28\xb5\x2f\xfd")] ^= 0xFF  # the zstd frame's magic number
    with pytest.raises(OSError):
        zm.PySolution.decode(bytes(blob))


# ---- capsules ------------------------------------------------------------------------------

def test_capsule_shares_and_keeps_alive():
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    first = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, None, env, None)
    capsule = first._to_capsule()
    del first
    gc.collect()
    second = zm.PySolution._from_capsule(capsule)
    third = zm.PySolution._from_capsule(capsule)
    second.obj_values = np.array([5.0])
    assert third.obj_values.tolist() == [5.0]
    assert str(second) == str(third)


def test_capsule_refusals():
    model_capsule = zm.PyModel("m", S.Min, None)._to_capsule()[1]
    with pytest.raises(ValueError):
        zm.PySolution._from_capsule(model_capsule)
    with pytest.raises(TypeError, match="argument 'capsule'"):
        zm.PySolution._from_capsule(b"")
