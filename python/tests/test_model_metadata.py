import gc
import sys
import weakref

import pytest

import zelk_model._zm as zm

M = zm.PyModelMetadata


class Tracked:
    """A value that can be watched for release."""


def test_signatures_and_constructor():
    assert M.__text_signature__ == "()"
    assert M.to_dict.__text_signature__ == "($self)"
    assert M.get_item.__text_signature__ == "($self, key)"
    assert M.set_item.__text_signature__ == "($self, key, value)"
    assert M.del_item.__text_signature__ == "($self, key)"
    assert M.__module__ == "builtins"
    for args, kwargs in [((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError):
            M(*args, **kwargs)


def test_new_store_is_empty():
    m = M()
    assert (len(m), str(m), repr(m), m.to_dict()) == (0, "{}", "{}", {})


def test_missing_keys_and_stored_none():
    m = M()
    assert m["a"] is None and m.get_item("a") is None and "a" not in m
    del m["a"]
    assert m.del_item("a") is None and len(m) == 0
    assert m.set_item("a", None) is None
    assert "a" in m and len(m) == 1 and m["a"] is None and m.get_item(key="a") is None
    m.del_item("a")
    assert "a" not in m and len(m) == 0


def test_values_are_kept_not_copied_and_replacement_releases():
    m = M()
    items = [1]
    m["l"] = items
    items.append(2)
    assert m["l"] is items and m.get_item("l") == [1, 2]
    first = Tracked()
    watch = weakref.ref(first)
    m["v"] = first
    del first
    m.set_item("v", "second")
    assert watch() is None
    assert len(m) == 2 and m["v"] == "second"
    d = m.to_dict()
    assert d == {"l": [1, 2], "v": "second"} and d["l"] is items
    d["new"] = 1  # the dict is a copy
    assert "new" not in m


def test_entries_keep_insertion_order():
    m = M()
    for k in ["c", "a", "b"]:
        m[k] = k
    m["c"] = "again"  # replacing keeps the position
    del m["a"]
    m["a"] = 1
    assert list(m.to_dict()) == ["c", "b", "a"]
    assert str(m) == "{'c': 'again', 'b': 'b', 'a': '1'}"


@pytest.mark.parametrize(
    "op",
    [
        lambda m: m[1],
        lambda m: m.__setitem__(1, "v"),
        lambda m: m.__delitem__(1),
        lambda m: 1 in m,
        lambda m: m.get_item(1),
        lambda m: m.set_item(1, "v"),
        lambda m: m.del_item(b"k"),
    ],
)
def test_non_str_keys_raise_and_change_nothing(op):
    m = M()
    m["k"] = "v"
    with pytest.raises(TypeError, match="^argument 'key': "):
        op(m)
    assert m.to_dict() == {"k": "v"}


def test_str_subclass_keys_are_stored_as_str():
    class Key(str):
        def __hash__(self):
            raise AssertionError("a stored key runs no Python hash")

        def __eq__(self, other):
            raise AssertionError("a stored key runs no Python equality")

    m = M()
    m[Key("k")] = 1
    assert m["k"] == 1 and Key("k") in m and m[Key("k")] == 1
    (key,) = m.to_dict()
    assert type(key) is str and key == "k"
    del m[Key("k")]
    assert len(m) == 0


def test_keys_that_are_no_utf8_fail_cleanly():
    m = M()
    for op in [lambda: m.set_item("\ud800", 1), lambda: m["\ud800"], lambda: "\ud800" in m]:
        with pytest.raises(UnicodeEncodeError):
            op()
    assert len(m) == 0 and str(m) == "{}"


def filled(*pairs):
    m = M()
    for k, v in pairs:
        m[k] = v
    return m


def entry(key, n):
    """A (key, value) pair whose entry text "'key': 'value'" is n bytes long."""
    return key, "v" * (n - len(key.encode()) - 6)


def text_of(key, n):
    return f"'{key}': '" + entry(key, n)[1] + "'"


def test_text_wraps_by_utf8_bytes():
    cases = [
        (filled(("a", 1), ("b", "x")), "{'a': '1', 'b': 'x'}"),
        # 1 + 79 = 80 still fits the first line.
        (filled(entry("k", 79)), "{" + text_of("k", 79) + "}"),
        # An entry of 80 bytes alone: a newline after the brace, no comma.
        (filled(entry("k", 80)), "{\n  " + text_of("k", 80) + "}"),
        (filled(entry("k", 200)), "{\n  " + text_of("k", 200) + "}"),
        # Two-byte characters count twice: 74 + 6 bytes pass column 80, 43 characters would not.
        (filled(("é" * 37, "")), "{\n  '" + "é" * 37 + "': ''}"),
        (filled(("é" * 36, "x")), "{'" + "é" * 36 + "': 'x'}"),
    ]
    for m, text in cases:
        assert str(m) == text and repr(m) == text

    # ", " counts 2 and a wrapped line starts at 2 + n: a ends at 70, b exactly at 80, c wraps
    # (90), d wraps (10 + 2 + 76), e wraps (78 + 2 + 8).
    sizes = [("a", 69), ("b", 8), ("c", 8), ("d", 76), ("e", 8)]
    m = filled(*(entry(k, n) for k, n in sizes))
    a, b, c, d, e = (text_of(k, n) for k, n in sizes)
    assert str(m) == "{" + a + ", " + b + ",\n  " + c + ",\n  " + d + ",\n  " + e + "}"


def test_text_reports_a_failing_str_and_goes_on(monkeypatch):
    class Bad:
        def __str__(self):
            raise ValueError("no text")

    class Surrogate:
        def __str__(self):
            return "\udcff"

    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    m = filled(("a", Bad()), ("b", 2), ("c", Surrogate()))
    assert str(m) == (
        "{'a': '<unprintable Bad object>', 'b': '2',\n  'c': '<unprintable Surrogate object>'}"
    )
    assert [type(r.exc_value) for r in reports] == [ValueError, UnicodeEncodeError]


def test_a_store_inside_its_own_text_shows_as_ellipsis():
    m = M()
    m["self"] = m
    m["nested"] = [m, {"m": m}]
    assert str(m) == "{'self': '{...}', 'nested': '[{...}, {'m': {...}}]'}"


def test_python_code_in_str_and_finalisers_reaches_the_store(monkeypatch):
    m = M()
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)

    class Reader:
        def __str__(self):
            return f"{len(m)} entries, other={m['other']}"

    class Writer:
        def __str__(self):
            m["late"] = 1  # a change through the object being rendered is refused
            return "never"

    m["r"] = Reader()
    m["other"] = 5
    assert str(m) == "{'r': '2 entries, other=5', 'other': '5'}"
    m["w"] = Writer()
    assert "'w': '<unprintable Writer object>'" in str(m) and "late" not in m
    assert type(reports[-1].exc_value) is RuntimeError

    class Finaliser:
        def __init__(self, key):
            self.key = key

        def __del__(self):
            m[self.key] = "set by a finaliser"

    reports.clear()
    m["f"] = Finaliser("replaced")
    m["f"] = 0  # the old value is released once the store is free again
    m["g"] = Finaliser("deleted")
    del m["g"]
    m.set_item("h", Finaliser("via set_item"))
    m.del_item("h")
    assert reports == []
    assert m["replaced"] == m["deleted"] == m["via set_item"] == "set by a finaliser"


def test_subclasses_work_and_are_collected():
    class Sub(M):
        def __init__(self):
            super().__init__()
            self.note = "extra"

    s = Sub()
    s["me"] = s
    s.attr = s
    assert isinstance(s, M) and s["me"] is s and s.note == "extra" and str(s) == "{'me': '{...}'}"
    watch = weakref.ref(s)
    del s
    gc.collect()
    assert watch() is None

    class Slotted(M):
        __slots__ = ("slot",)

    t = Slotted()
    probe = Tracked()
    t.slot = probe
    probe.back = t
    t["t"] = [t]
    watch = weakref.ref(probe)
    del t, probe
    gc.collect()
    assert watch() is None


def test_cycles_through_the_store_are_collected():
    m = M()
    t = Tracked()
    t.meta = m
    m["t"] = t
    m["self"] = [m]
    assert any(type(r) is dict for r in gc.get_referents(m))
    watch = weakref.ref(t)
    del m, t
    gc.collect()
    assert watch() is None


def test_a_collection_leaves_reachable_stores_intact():
    keep = M()
    value = Tracked()
    keep["v"] = value
    garbage = M()
    garbage["v"] = value  # the same value, also held by a store that dies in a cycle
    garbage["self"] = garbage
    del garbage
    gc.collect()
    assert keep["v"] is value and len(keep) == 1


def test_operations_leak_no_references():
    m = M()
    key, value = "key-" + "x" * 10, Tracked()
    before = (sys.getrefcount(key), sys.getrefcount(value))
    for _ in range(100):
        m[key] = value
        m.set_item(key, value)
        assert m[key] is value and m.get_item(key) is value and key in m
        m.to_dict()
        str(m)
        del m[key]
        m.set_item(key, value)
        m.del_item(key)
        with pytest.raises(TypeError):
            m[3] = value
    assert (sys.getrefcount(key), sys.getrefcount(value)) == before


@pytest.mark.skipif(not hasattr(zm, "PyModel"), reason="needs PyModel")
def test_objects_over_one_store_share_it():
    model = zm.PyModel("m", zm.PySense.Min, zm.PyEnvironment())
    a, b = model._metadata, model._metadata
    a["k"] = 1
    assert b["k"] == 1 and model._metadata.to_dict() == {"k": 1}
    del b["k"]
    assert "k" not in a
    model._metadata["self"] = model  # the model is collectable all the same
    del a, b
    probe = Tracked()
    model._metadata["probe"] = probe
    watch = weakref.ref(probe)
    del model, probe
    gc.collect()
    assert watch() is None
