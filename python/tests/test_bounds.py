import pytest

import zelk_model._zm as zm

B = zm.PyBounds
U = zm.PyUnbounded


@pytest.mark.parametrize(
    "bounds,text,rep",
    [
        (B(), "Bounds(lower=None, upper=None)", "LazyBounds(lower=None, upper=None)"),
        (B(lower=1.5, upper=10), "Bounds(lower=1.5, upper=10)", "LazyBounds(lower=1.5, upper=10)"),
        (B(lower=-0.0), "Bounds(lower=-0, upper=None)", "LazyBounds(lower=-0, upper=None)"),
        (B(upper=U), "Bounds(lower=None, upper=Unbounded)", "LazyBounds(lower=None, upper=Unbounded)"),
        (B.real(), "Bounds(lower=0, upper=Unbounded)", "Bounds(lower=0, upper=Unbounded)"),
        (B.integer(), "Bounds(lower=0, upper=Unbounded)", "Bounds(lower=0, upper=Unbounded)"),
        (B.binary(), "Bounds(lower=0, upper=1)", "Bounds(lower=0, upper=1)"),
        (B.spin(), "Bounds(lower=-1, upper=1)", "Bounds(lower=-1, upper=1)"),
    ],
)
def test_texts(bounds, text, rep):
    assert str(bounds) == text
    assert repr(bounds) == rep


def test_sides():
    assert B().lower is None and B().upper is None
    b = B(lower=True, upper=10)
    assert b.lower == 1.0 and type(b.upper) is float and b.upper == 10.0
    assert B(upper=U).upper is U
    assert B.real().upper is U and B.real().lower == 0.0
    instance = U._from_capsule("builtins.capsule.unbounded")
    assert B(lower=instance).lower is U
    assert B(lower=5.0, upper=1.0).lower == 5.0  # checked only when a variable is made


@pytest.mark.parametrize("side", ["1", [1.0], 10**400, type("Sub", (U,), {})])
def test_bad_sides(side):
    with pytest.raises(zm.PyZelkModelError, match="^Expected float, None, or 'Unbounded'$"):
        B(lower=side)


def test_equality():
    assert B.binary() == B(lower=0.0, upper=1.0)
    assert not (B.real() == B())
    assert B() == B(None, None)
    assert B(lower=0) == B(lower=-0.0)
    nan = B(lower=float("nan"))
    assert not (nan == nan) and nan != nan
    assert not (B() == 5) and B() != 5
    with pytest.raises(TypeError):
        B() < B()
    with pytest.raises(TypeError):
        hash(B())


def test_unbounded():
    with pytest.raises(zm.PyZelkModelError, match="Unbounded cannot be instantiated directly"):
        U()
    with pytest.raises(zm.PyZelkModelError):
        type("Sub", (U,), {})()
    with pytest.raises(TypeError):
        U(1)
    u = U._from_capsule("builtins.capsule.unbounded")
    assert str(u) == repr(u) == "Unbounded"
    assert u._to_capsule() == "builtins.capsule.unbounded"
    with pytest.raises(zm.PyZelkModelError, match="unknown unbounded capsule: x"):
        U._from_capsule("x")
    with pytest.raises(TypeError):
        B.real(1)


def test_signatures():
    assert B.__text_signature__ == "(lower=..., upper=...)"
    assert U.__text_signature__ == "()"
    assert B.real.__text_signature__ == "()"
