"""Annotations of the class slots (operators, comparisons, containers, iteration), which
have no entry declaration, and of class attributes that are not descriptors.

`SLOTS[class][name]` is the stub text of a slot of that class; a slot not named there takes
`COMMON[name]`. Operand types are the ones the slot accepts without raising TypeError:
numbers as the module converts them (`_FloatLike`, or `_Index` for an integer; the header of
write_stubs.py defines them), and arrays where NumPy takes the operation over.
"""

_compare = "def {}(self, value: object, /) -> bool: ..."
_unhashable = "__hash__: ClassVar[None]  # type: ignore[assignment]"

COMMON = {
    "__repr__": "def __repr__(self) -> str: ...",
    "__str__": "def __str__(self) -> str: ...",
    "__hash__": "def __hash__(self) -> int: ...",
    "__int__": "def __int__(self) -> int: ...",
    "__len__": "def __len__(self) -> int: ...",
    **{op: _compare.format(op) for op in ("__lt__", "__le__", "__gt__", "__ge__")},
    "__eq__": "def __eq__(self, value: object, /) -> bool: ...",
    "__ne__": "def __ne__(self, value: object, /) -> bool: ...",
}

# The algebra of expressions and variables: a constraint from ==, <= and >=, named when the
# right side is a pair (side, name): `x + y <= (2, "cap")`. `<` and `>`, and a number or an
# expression raised to one (`__rpow__`), the module refuses: OMITTED leaves them out.
#
# An ndarray on either side is no number (see _Float in the header): the module's slot answers
# NotImplemented, and NumPy applies the operation to each element, which gives an array of
# expressions for +, - and * and an array of bools for ==, <= and >= (the constraint each
# element made, taken as a bool). The overloads say so, with the array on either side: NumPy's
# own stubs type `array + x` only where the array's dtype is unknown or object (as Any), and
# leave the rest to the reflected slot here. A 0-d array gives a scalar at run time (an expression,
# a constraint), where NumPy's stubs too type an operation with one as giving an array.
_operand = "PyExpression | PyVariable | _FloatLike"
_side = f"{_operand} | tuple[{_operand}, str]"
_array = "numpy.typing.NDArray[Any]"
_objects = "numpy.typing.NDArray[numpy.object_]"
_bools = "numpy.typing.NDArray[numpy.bool_]"


def _overloads(name, *cases, note=""):
    """The overloads of slot `name`, one per (parameters after self, result); `note`, a
    comment, ends the first line."""
    lines = []
    for params, result in cases:
        lines.append("@overload" + ("" if lines else note))
        lines.append(f"def {name}(self, {params}) -> {result}: ...")
    return "\n".join(lines)


def _by_array(name, param, other, result, array_result, note=""):
    """Slot `name` with an ndarray as `param`, giving `array_result`, or `other`, giving
    `result`."""
    return _overloads(name, (f"{param}: {_array}, /", array_result),
                      (f"{param}: {other}, /", result), note=note)


_algebra = {
    **{
        op: _by_array(op, "other", _operand, "PyExpression", _objects)
        for op in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__")
    },
    # The exponent as an integer (a float is refused); an array of them, which a variable
    # refuses, is the expression's business below.
    "__pow__": (
        "def __pow__(self, exponent: _Index, modulo: None = None, /) -> PyExpression: ..."
    ),
    "__neg__": "def __neg__(self) -> PyExpression: ...",
    "__le__": _by_array("__le__", "value", _side, "PyConstraint", _bools),
    "__ge__": _by_array("__ge__", "value", _side, "PyConstraint", _bools),
    "__eq__": _by_array("__eq__", "value", _side, "PyConstraint", _bools,
                        note="  # type: ignore[override]"),
    "__ne__": "def __ne__(self, value: object, /) -> bool: ...",
}
_refused = {"__lt__", "__gt__", "__rpow__"}

_iterator = "def __iter__(self) -> Self: ..."

# What the built-in analyses and passes leave in the cache under their names (None until
# they run); a pass written in Python leaves whatever it returns, under its own name.
_cached = {
    "max-bias": "MaxBias",
    "min-value-for-constraint": "MinConstraintValues",
    "specs": "PyModelSpecs",
    "binary-spin": "PyBinarySpinInfo",
    "integer-to-binary": "IntegerToBinaryInfo",
    "le-to-eq-constraints": "list[str]",
}
_cache_item = "".join(
    f"@overload\ndef __getitem__(self, name: Literal[{name!r}], /) -> {value} | None: ...\n"
    for name, value in _cached.items()
) + "@overload\ndef __getitem__(self, name: str, /) -> Any: ...\n"

# Slots a class has but does not support, left out so that type checkers report their use:
# `del collection[name]` raises NotImplementedError (`remove(name)` removes a constraint);
# the algebra's slots answer NotImplemented to every `<`, `>` and `base ** expression`.
OMITTED = {
    "PyConstraintCollection": {"__delitem__"},
    "PyExpression": _refused,
    "PyVariable": _refused,
}

SLOTS = {
    "PyExpression": {
        **_algebra,
        "__hash__": _unhashable,
        # In place with an array: the slot answers NotImplemented, and the name is bound to
        # the array that the operator gives.
        **{
            op: _by_array(op, "other", _operand, "Self", _objects)
            for op in ("__iadd__", "__isub__", "__imul__")
        },
        # An expression takes an array of integers as the exponent: NumPy raises it to each.
        "__pow__": _overloads(
            "__pow__",
            ("exponent: numpy.typing.NDArray[numpy.integer[Any]], modulo: None = None, /",
             _objects),
            ("exponent: _Index, modulo: None = None, /", "PyExpression"),
        ),
        # Without a modulo, which mypy asks of it as of __pow__.
        "__ipow__": _overloads(
            "__ipow__",
            ("exponent: numpy.typing.NDArray[numpy.integer[Any]], /", _objects),
            ("exponent: _Index, /", "Self"),
            note="  # type: ignore[misc]",
        ),
    },
    "PyVariable": {**_algebra, "__invert__": "def __invert__(self) -> PyVariable: ..."},
    "PyEnvironment": {
        "__hash__": _unhashable,
        "__contains__": "def __contains__(self, varname: str, /) -> bool: ...",
    },
    "PyModelMetadata": {
        "__getitem__": "def __getitem__(self, key: str, /) -> Any: ...",
        "__setitem__": "def __setitem__(self, key: str, value: object, /) -> None: ...",
        "__delitem__": "def __delitem__(self, key: str, /) -> None: ...",
        "__contains__": "def __contains__(self, key: object, /) -> bool: ...",
    },
    "PyConstraintCollection": {
        "__iter__": "def __iter__(self) -> PyConstraintCollectionIterator: ...",
        "__iadd__": "def __iadd__(self, other: PyConstraint, /) -> Self: ...",
        "__getitem__": "def __getitem__(self, key: str, /) -> PyConstraint: ...",
        "__setitem__": "def __setitem__(self, key: str, value: PyConstraint, /) -> None: ...",
    },
    "PySolution": {
        "__iter__": "def __iter__(self) -> PyResultIterator: ...",
        "__getitem__": "def __getitem__(self, row: SupportsIndex, /) -> PyResultView: ...",
    },
    "PyConstraintCollectionIterator": {
        "__iter__": _iterator,
        "__next__": "def __next__(self) -> tuple[str, PyConstraint]: ...",
    },
    "PyExpressionIterator": {
        "__iter__": _iterator,
        "__next__": (
            "def __next__(self) -> tuple[PyConstant | PyLinear | PyQuadratic | PyHigherOrder,"
            " float]: ..."
        ),
    },
    "PyResultIterator": {
        "__iter__": _iterator,
        "__next__": "def __next__(self) -> PyResultView: ...",
    },
    "PySampleView": {
        "__iter__": "def __iter__(self) -> PySampleIterator: ...",
        # A column position, a name or a variable.
        "__getitem__": (
            "def __getitem__(self, var: SupportsIndex | str | PyVariable, /) -> int | float: ..."
        ),
    },
    "PySampleIterator": {
        "__iter__": _iterator,
        "__next__": "def __next__(self) -> int | float: ...",
    },
    "PySamplesIterator": {
        "__iter__": _iterator,
        "__next__": "def __next__(self) -> PySampleView: ...",
        # A row's view, or the value at (row, column position) as a float.
        "__getitem__": """
@overload
def __getitem__(self, row: SupportsIndex, /) -> PySampleView: ...
@overload
def __getitem__(self, row: tuple[SupportsIndex, SupportsIndex], /) -> float: ...
""",
    },
    "PyAnalysisCache": {"__getitem__": _cache_item},
}

CLASS_LINES = {
    "PyLinear": {"__match_args__": "__match_args__ = ('var',)"},
    "PyQuadratic": {"__match_args__": "__match_args__ = ('var_a', 'var_b')"},
    "PyHigherOrder": {"__match_args__": "__match_args__ = ('vars',)"},
}
