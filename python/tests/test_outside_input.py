"""Input from outside, as a blob or as text: a name a blob holds is written only into a file
that reads back as itself, and every refusal shows what it quotes bounded and without a
character that a terminal acts on or hides."""

import unicodedata

import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


def decoded_with_name(name, vtype=V.Real):
    """A model over y (as `name`, which a blob takes as it stands) and z, objective 2 y + z,
    constraint c1: y + z <= 3: written with a placeholder of as many bytes, edited in the
    blob."""
    size = len(name.encode())
    placeholder = "Q" + "q" * (size - 1)
    m = zm.PyModel("t", S.Min, None)
    y = m.add_variable(placeholder, vtype)
    z = m.add_variable("z", V.Real)
    m.objective = 2 * y + z
    m.add_constraint(y + z <= 3, "c1")
    blob = m.encode(compress=False)
    assert blob.count(placeholder.encode()) == 1
    return zm.PyModel.decode(blob.replace(placeholder.encode(), name.encode()))


def shows_nothing_hidden(text):
    return not any(
        (ord(c) < 0x20 and c not in "\t\n") or 0x7F <= ord(c) <= 0x9F
        or unicodedata.category(c) == "Cf"
        for c in text
    )


# name, and for the MPS and the LP writer: the refusal's reason, or None when the text reads
# back as the model written.
BLOB_NAMES = [
    ("y OBJ 70", "white space", "other than a letter"),  # would read as the objective 70 y
    ("y c1 5", "white space", "other than a letter"),  # would read as a coefficient of c1
    ("y\tOBJ\t70", "white space", "other than a letter"),
    ("1x", "does not start with a letter", "does not start with a letter"),
    ("x-y", "other than a letter", "other than a letter"),
    ("\u00e9t\u00e9", "does not start with a letter", "does not start with a letter"),
    ("x\x1b[31m", "white space or a control", "other than a letter"),
    ("x\u202ey", "other than a letter", "other than a letter"),
    ("x(1,2)", None, "other than a letter"),
    ("End", None, "an LP keyword"),
    ("yy", None, None),
]


@pytest.mark.parametrize("name, mps, lp", BLOB_NAMES)
def test_a_name_from_a_blob_is_refused_or_reads_back_as_itself(name, mps, lp):
    m = decoded_with_name(name)
    for T, fault in ((zm.PyMpsTranslator, mps), (zm.PyLpTranslator, lp)):
        if fault is None:
            back = T.to_zm(T.from_zm(m))
            assert sorted(v.name for v in back.environment.variables()) == sorted([name, "z"])
            assert str(back.objective) in (f"2 {name} + z", f"z + 2 {name}")
            continue
        with pytest.raises(zm.PyTranslationError) as refused:
            T.from_zm(m)
        message = str(refused.value)
        assert "cannot carry the variable name '" in message and fault in message, message
        assert shows_nothing_hidden(message), message


def duplicate_names_blob(name):
    size = len(name.encode())
    m = zm.PyModel("t", S.Min, None)
    a = m.add_variable("A" + "a" * (size - 1), V.Real)
    b = m.add_variable("B" + "b" * (size - 1), V.Real)
    m.objective = a + b
    blob = m.encode(compress=False)
    return blob.replace(a.name.encode(), name.encode()).replace(b.name.encode(), name.encode())


def mps_with_column(name):
    return f"NAME t\nROWS\n N obj\nCOLUMNS\n {name} obj 1\nENDATA"


LONG = "-" * 100_000
# Where a refusal comes from, and how to make it quote `text`.
SOURCES = {
    "LP reader": lambda text: zm.PyLpTranslator.to_zm(
        f"Min\n x\nSubject To\n c: x + q{text}q\nEnd"),
    "MPS reader": lambda text: zm.PyMpsTranslator.to_zm(
        f"{text}NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA"),
    "MPS writer": lambda text: zm.PyMpsTranslator.from_zm(decoded_with_name(f"q{text}q")),
    "core failure passed on": lambda text: zm.PyMpsTranslator.to_zm(mps_with_column(f"q{text}q")),
    "decoder": lambda text: zm.PyModel.decode(duplicate_names_blob(f"q{text}q")),
}
# What the input holds, and how a refusal shows it.
HELD = [
    ("\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"),
    ("\x7f\x9b", "\\u{7f}\\u{9b}"),
    ("\ufeff\u200b\u202e", "\\u{feff}\\u{200b}\\u{202e}"),
]


@pytest.mark.parametrize("source", SOURCES)
def test_refusals_of_outside_input_show_quotes_escaped_and_bounded(source):
    refuse = SOURCES[source]
    for held, shown in HELD:
        with pytest.raises(zm.PyZelkModelError) as refused:
            refuse(held)
        message = str(refused.value)
        assert shows_nothing_hidden(message), message
        if source == "MPS reader":  # the line quoted starts at the mark
            assert f"{shown}NAME t" in message, message
        else:
            assert f"q{shown}q" in message, message
    with pytest.raises(zm.PyZelkModelError) as refused:
        refuse(LONG)
    message = str(refused.value)
    assert " more bytes cut)" in message and len(message) < 600, message[:600]
    # escapes count towards the bound, and a cut never splits one
    with pytest.raises(zm.PyZelkModelError) as refused:
        refuse("\x1b" * 10_000)
    message = str(refused.value)
    assert len(message) < 600 and shows_nothing_hidden(message), message[:600]
    assert "\\u{1b}... (" in message, message
