"""Writes the typed stubs of the built module `_zm` from its entry declarations.

usage: write_stubs.py <built _zm module> <output .pyi>

The module records, for each method, property and constructor that an entry declaration
made, the declared parameters (annotation, default, description), result type and typed
overloads; the exported function `zm_stub_info` hands them back for a module object. Each
Sequence that a parameter's annotation names is written as `_SequenceNotStr` (see HEADER).
Slots, which have no declaration, take their annotations from `slots.py`. Private members
(`_to_capsule`, `_metadata`, ...) are written like any other. Any member without an
annotation fails the build, naming it.
"""

import ast
import ctypes
import importlib.util
import keyword
import os
import re
import sys
import textwrap
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from slots import CLASS_LINES, COMMON, OMITTED, SLOTS  # noqa: E402

HEADER = '''\
# The typed stubs of zelk_model._zm, written by the build from the module's entry
# declarations: edit those, not this file.
import datetime
import os
from _collections_abc import dict_items
from collections.abc import Callable, Iterable, Iterator, Sequence
from types import CapsuleType, TracebackType
from typing import (Any, ClassVar, Literal, Protocol, Self, SupportsIndex, TypeAlias, TypeVar,
                    final, overload)

import numpy
import numpy.typing
from typing_extensions import disjoint_base

_K_co = TypeVar("_K_co", covariant=True)
_T_co = TypeVar("_T_co", covariant=True)

# A number where the module reads a float: what the interpreter's float conversion takes,
# anything with __float__ or __index__ (int, bool, float, NumPy's scalars, Fraction, ...), and
# hashable, as numbers are. An ndarray has __float__ too but is no number here: float() refuses
# any but a 0-d one, and NumPy's stubs do not tell a 0-d array from others (`.item()` gives its
# number); as an operand of the algebra, NumPy takes the operation over (the operators'
# overloads say what it gives). Where the module reads an integer it takes anything with
# __index__: SupportsIndex, or _Index for an operand.
class _Float(Protocol):
    def __float__(self) -> float: ...
    def __hash__(self) -> int: ...

class _Index(Protocol):
    def __index__(self) -> int: ...
    def __hash__(self) -> int: ...

_FloatLike: TypeAlias = _Float | _Index

class _SequenceNotStr(Protocol[_T_co]):
    \"\"\"A sequence argument: what the interpreter's sequence check takes (a list, a tuple, an
    ndarray, ...), read by iterating it, and no str, which the module refuses rather than read
    character by character (typing's Sequence[str] would take one: str's __contains__ takes
    only a str). Every Sequence that an entry declaration names is written so.\"\"\"
    def __getitem__(self, index: SupportsIndex, /) -> _T_co: ...
    def __contains__(self, value: object, /) -> bool: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[_T_co]: ...

class _Dict(Protocol[_K_co, _T_co]):
    """A dict argument: a dict, or a subclass of one, and no other mapping, as the module
    takes. Typed by its items, since only a dict's items() gives a dict_items (from Python
    3.15 a frozendict's too), so that keys and values are covariant where dict's are not: a
    dict[str, int] and a dict[str, numpy.float64] pass where numbers are asked, as does a dict
    display that mixes kinds of number, and a value of another type does not."""
    def items(self) -> dict_items[_K_co, _T_co]: ...

# A sample: a value per variable (read as a float), keyed by name or by PyVariable; a dict
# whose keys mix the two mypy types dict[object, ...].
_Sample: TypeAlias = _Dict[str | PyVariable, _FloatLike] | _Dict[object, _FloatLike]

# Bit strings with how often each was drawn (read as an integer).
_BitCounts: TypeAlias = _Dict[str, SupportsIndex]

# Per variable name, a flag per row: a list, a tuple or another sequence of bools.
_BoundFlags: TypeAlias = _Dict[str, Sequence[bool]]
'''

Py_TPFLAGS_BASETYPE = 1 << 10

# Class attributes that the stubs do not list: set by the interpreter for every class.
IMPLICIT = {"__doc__", "__module__", "__dict__", "__weakref__", "__new__", "__init__"}


def load(path):
    spec = importlib.util.spec_from_file_location("_zm", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    library = ctypes.PyDLL(path)
    info = library.zm_stub_info
    info.argtypes = [ctypes.py_object]
    info.restype = ctypes.py_object
    every_type = library.zm_stub_types
    every_type.restype = ctypes.py_object
    return module, info, every_type()


def parameter_type(text):
    """The annotation `text` of a declared parameter as the stubs write it: each Sequence as
    _SequenceNotStr, since the module's sequence arguments refuse a str (see the header)."""
    return re.sub(r"\bSequence\[", "_SequenceNotStr[", text)


def default_text(text):
    try:
        ast.literal_eval(text)
    except (ValueError, SyntaxError):
        return "..."
    return text


def docstring(doc, params, indent):
    lines = [line for line in (doc or "").strip().splitlines()]
    abouts = [(name, about) for name, _, _, about in params if about]
    if abouts:
        if lines:
            lines.append("")
        lines += ["Parameters", "----------"]
        for name, about in abouts:
            lines += [name, f"    {about}"]
    if not lines:
        return None
    body = "\n".join(lines).replace("\\", "\\\\").replace('"""', '\\"""')
    if len(lines) > 1:
        body += "\n"
    return textwrap.indent(f'"""{body}"""', indent).lstrip(" ")


def with_first(first, signature):
    """`signature` ("(params) -> result") with `first` (self, cls) as its first parameter."""
    if not first:
        return signature
    return f"({first}{signature[1:]}" if signature.startswith("()") else (
        f"({first}, {signature[1:]}")


class Writer:
    def __init__(self, module, info, every_type):
        self.module = module
        self.info = info
        self.every_type = every_type
        self.missing = []
        self.out = [HEADER]

    def signature(self, where, first, stub, result=None):
        params = [first] if first else []
        for name, annotation, default, _ in stub["params"]:
            if keyword.iskeyword(name):  # `pass`: passed by position in typed code
                name += "_"
            text = f"{name}: {parameter_type(annotation)}"
            if default is not None:
                text += f" = {default_text(default)}"
            params.append(text)
        if result is None:
            result = stub["result"]
            if result is None:
                self.missing.append(f"{where}: no result type (.returns)")
                result = "Any"
        return f"({', '.join(params)}) -> {result}"

    def function(self, where, name, first, stub, indent, decorators=(), result=None):
        doc = docstring(stub["doc"], stub["params"], indent + "    ")
        if stub.get("overloads"):
            # Typed signatures where the result depends on the arguments, in place of the one
            # that the parameters make; the doc goes with the first.
            decorators = [*decorators, "overload"]
            signatures = [with_first(first, parameter_type(s)) for s in stub["overloads"]]
        else:
            signatures = [self.signature(where, first, stub, result)]
        for signature in signatures:
            for d in decorators:
                self.out.append(f"{indent}@{d}")
            head = f"{indent}def {name}{signature}:"
            self.out.append(f"{head} ..." if doc is None else f"{head}\n{indent}    {doc}")
            doc = None

    def stub_of(self, where, obj):
        stub = self.info(obj)
        if stub is None:
            self.missing.append(f"{where}: no entry declaration")
        return stub

    def member(self, cls, name, value):
        where = f"{cls.__name__}.{name}"
        ind = "    "
        if isinstance(value, (types.MethodDescriptorType, types.ClassMethodDescriptorType)):
            stub = self.stub_of(where, value)
            if stub is None:
                return
            if isinstance(value, types.ClassMethodDescriptorType):
                self.function(where, name, "cls", stub, ind, ["classmethod"])
            else:
                self.function(where, name, "self", stub, ind)
        elif isinstance(value, staticmethod):
            stub = self.stub_of(where, value.__func__)
            if stub is not None:
                # A static method has no Self: the class it makes is named.
                result = cls.__name__ if stub["result"] == "Self" else None
                self.function(where, name, None, stub, ind, ["staticmethod"], result)
        elif isinstance(value, types.GetSetDescriptorType):
            stub = self.stub_of(where, value)
            if stub is None:
                return
            value_type = stub["result"]
            if value_type is None:
                self.missing.append(f"{where}: no value type (.returns)")
                value_type = "Any"
            self.out.append(f"{ind}@property")
            getter = dict(stub, params=[])
            self.function(where, name, "self", getter, ind, result=value_type)
            if stub["settable"]:
                params = stub["params"] or [("value", value_type, None, None)]
                setter = dict(stub, params=params, doc=None)
                self.function(where, name, "self", setter, ind, [f"{name}.setter"], "None")
        elif isinstance(value, types.WrapperDescriptorType) or value is None:
            if name in OMITTED.get(cls.__name__, ()):
                return
            text = SLOTS.get(cls.__name__, {}).get(name)
            if text is None and value is None and name == "__hash__":
                text = "__hash__: ClassVar[None]  # type: ignore[assignment]"
            if text is None:
                text = COMMON.get(name)
            if text is None:
                self.missing.append(f"{where}: no annotation in slots.py")
                return
            for line in text.strip().splitlines():
                self.out.append(ind + line)
        elif isinstance(value, cls):
            self.out.append(f"{ind}{name}: ClassVar[{cls.__name__}]")
        elif name in CLASS_LINES.get(cls.__name__, {}):
            self.out.append(ind + CLASS_LINES[cls.__name__][name])
        else:
            self.missing.append(f"{where}: no annotation for {type(value).__name__}")

    def cls(self, cls):
        base = cls.__base__
        head = f"class {cls.__name__}" + ("" if base is object else f"({base.__name__})")
        self.out.append("")
        # What the class allows: subclasses (or not), and a layout of its own (PEP 800).
        if not cls.__flags__ & Py_TPFLAGS_BASETYPE:
            self.out.append("@final")
        elif (cls.__basicsize__, cls.__itemsize__) != (base.__basicsize__, base.__itemsize__):
            self.out.append("@disjoint_base")
        self.out.append(f"{head}:")
        start = len(self.out)
        if "__new__" in vars(cls):
            ctor = self.info(cls)
            if ctor is None:
                self.missing.append(f"{cls.__name__}: no constructor declaration")
            else:
                self.function(cls.__name__, "__new__", "cls", ctor, "    ", result="Self")
        for name, value in vars(cls).items():
            if name in IMPLICIT:
                continue
            self.member(cls, name, value)
        if len(self.out) == start:
            self.out.append("    ...")

    def write(self):
        names = list(dict.fromkeys(self.module.__all__))
        self.out.append(f"__all__ = {names!r}\n")
        for name in names:
            value = getattr(self.module, name)
            if isinstance(value, type):
                self.cls(value)
            elif isinstance(value, types.BuiltinFunctionType):
                stub = self.stub_of(name, value)
                if stub is not None:
                    self.out.append("")
                    self.function(name, name, None, stub, "")
            else:
                self.out.append(f"{name}: {type(value).__name__}")
        # Classes the module does not export, whose objects results give.
        exported = {id(getattr(self.module, name)) for name in names}
        for cls in self.every_type:
            if id(cls) not in exported:
                self.cls(cls)
        return "\n".join(self.out) + "\n"


def main():
    module_path, out_path = sys.argv[1:]
    writer = Writer(*load(module_path))
    text = writer.write()
    if writer.missing:
        sys.exit("write_stubs: the stubs lack annotations:\n  " + "\n  ".join(writer.missing))
    tmp = out_path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
