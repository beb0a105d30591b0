"""Annotations of the class slots (operators, comparisons, containers, iteration), which
have no entry declaration, and of class attributes that are not descriptors.

`SLOTS[class][name]` is the stub text of a slot of that class; a slot not named there takes
`COMMON[name]`. Operand types are the ones the slot accepts without raising TypeError:
numbers as the module converts them (`_FloatLike`, or SupportsIndex for an integer).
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
# right side is a pair (side, name): `x + y <= (2, "cap")`.
_operand = "PyExpression | PyVariable | _FloatLike"
_side = f"{_operand} | tuple[{_operand}, str]"
_algebra = {
    **{
        op: f"def {op}(self, other: {_operand}, /) -> PyExpression: ..."
        for op in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__")
    },
    "__pow__": (
        "def __pow__(self, exponent: SupportsIndex, modulo: None = None, /) -> PyExpression: ..."
    ),
    "__rpow__": "def __rpow__(self, base: int, modulo: None = None, /) -> PyExpression: ...",
    "__neg__": "def __neg__(self) -> PyExpression: ...",
    "__le__": f"def __le__(self, value: {_side}, /) -> PyConstraint: ...",
    "__ge__": f"def __ge__(self, value: {_side}, /) -> PyConstraint: ...",
    "__eq__": f"def __eq__(self, value: {_side}, /) -> PyConstraint: ...  # type: ignore[override]",
    "__ne__": "def __ne__(self, value: object, /) -> bool: ...",
}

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
# `del collection[name]` raises NotImplementedError (`remove(name)` removes a constraint).
OMITTED = {"PyConstraintCollection": {"__delitem__"}}

SLOTS = {
    "PyExpression": {
        **_algebra,
        "__hash__": _unhashable,
        **{
            op: f"def {op}(self, other: {_operand}, /) -> Self: ..."
            for op in ("__iadd__", "__isub__", "__imul__")
        },
        "__ipow__": (
            "def __ipow__(self, exponent: SupportsIndex, /) -> Self: ...  # type: ignore[misc]"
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
