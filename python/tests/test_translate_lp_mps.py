import os
import random
import sys
import pathlib

import pytest
from child_env import SANITIZED, child_env

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense
TRANSLATORS = [zm.PyLpTranslator, zm.PyMpsTranslator]


@pytest.fixture
def model():
    m = zm.PyModel("plan", S.Max, None)
    x = m.add_variable("x", V.Integer, lower=0, upper=5)
    y = m.add_variable("y")
    m.objective = 3 * x + 2 * x * y + 1
    m.add_constraint(x + y <= 4, "cap")
    m._metadata["k"] = 1
    return m


def unrenderable():
    m = zm.PyModel("spins", S.Min, None)
    m.objective = m.add_variable("s", V.Spin) + 0
    return m


@pytest.mark.parametrize("T", TRANSLATORS)
def test_round_trip_leaves_the_source_alone(T, model):
    text = T.from_zm(model)
    back = T.to_zm(text)
    assert isinstance(back, zm.PyModel) and len(back._metadata) == 0
    assert back.environment != model.environment
    assert T.from_zm(back) == text
    assert (back.name, back.sense, back.num_constraints) == ("plan", S.Max, 1)
    assert str(back.objective.get_offset()) == "1.0"
    # the source keeps its metadata, name, objective and constraints
    assert model._metadata["k"] == 1 and model.name == "plan"
    assert str(model.objective) == "2 x y + 3 x + 1" and model.num_constraints == 1


@pytest.mark.parametrize("T", TRANSLATORS)
def test_to_zm_reads_files_named_by_str_or_path(T, model, tmp_path, monkeypatch):
    text = T.from_zm(model)
    f = tmp_path / "model.txt"
    f.write_text(text)
    for source in (str(f), f):
        assert T.from_zm(T.to_zm(source)) == text
    # a relative name is looked up in the working directory, even when meant as text
    monkeypatch.chdir(tmp_path)
    assert T.from_zm(T.to_zm("model.txt")) == text
    # a str naming nothing is the text itself; the same string as a path is a missing file
    assert T.from_zm(T.to_zm(text)) == text
    with pytest.raises(zm.PyCompressionError, match=r"^compression failed: .*\(os error \d+\)$"):
        T.to_zm(pathlib.Path(text))
    with pytest.raises(zm.PyCompressionError, match=r"\(os error 2\)$"):
        T.to_zm(tmp_path / "missing")


@pytest.mark.parametrize("T", TRANSLATORS)
def test_unreadable_files_raise_compression_errors(T, tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_bytes(b"NAME \xff\xfe\n")
    cases = [str(tmp_path), tmp_path, bad, str(bad)]  # a directory; content that is no UTF-8
    for source in cases:
        with pytest.raises(zm.PyCompressionError, match="^compression failed: "):
            T.to_zm(source)
    with pytest.raises(zm.PyCompressionError, match="valid UTF-8"):
        T.to_zm(bad)
    with pytest.raises(zm.PyCompressionError, match="NUL"):
        T.to_zm(pathlib.Path("a\0b"))


def test_text_is_parsed_and_errors_raised():
    assert zm.PyLpTranslator.to_zm("").name == "unnamed"  # the empty string names no path
    m = zm.PyLpTranslator.to_zm("Minimize\n obj: 2 x\nEnd")
    assert str(m.objective) == "2 x"
    with pytest.raises(zm.PyTranslationError, match="^translation error: No comparison"):
        zm.PyLpTranslator.to_zm("Subject To\n c1: x + y\nEnd")
    with pytest.raises(zm.PyTranslationError, match="^translation error: MPS text ends before ENDATA"):
        zm.PyMpsTranslator.to_zm("")
    # a NUL character cannot name a path: the string is text
    with pytest.raises(zm.PyTranslationError):
        zm.PyMpsTranslator.to_zm("\0")


@pytest.mark.parametrize("T", TRANSLATORS)
def test_a_file_cut_short_is_refused_with_a_short_message(T, tmp_path):
    m = zm.PyModel("big", S.Min, None)
    xs = [m.add_variable(f"x{i}", V.Integer, upper=9) for i in range(200)]
    m.objective = zm.quicksum(xs)
    for i in range(2000):
        m.add_constraint(zm.quicksum(xs[(i + k) % 200] for k in range(10)) >= 1, f"row{i}")
    text = T.from_zm(m)
    cuts = [text[: int(len(text) * 0.9)]]
    if T is zm.PyLpTranslator:
        cuts.append(text[: text.index("Bounds\n") + len("Bounds\n")])  # right after a header
    for cut in cuts:
        f = tmp_path / "cut.txt"
        f.write_text(cut)
        with pytest.raises(zm.PyTranslationError) as refused:
            T.to_zm(f)
        assert len(str(refused.value)) < 600, str(refused.value)[:600]


@pytest.mark.parametrize("T", TRANSLATORS)
def test_from_zm_writes_files(T, model, tmp_path):
    text = T.from_zm(model)
    f = tmp_path / "out.txt"
    f.write_text("x" * (len(text) + 100))  # longer than the text: truncated first
    assert T.from_zm(model, f) is None
    assert f.read_text() == text
    assert T.from_zm(model, filepath=str(f)) is None and f.read_text() == text
    f.write_text("old")
    with pytest.raises(zm.PyTranslationError, match="cannot contain variables"):
        T.from_zm(unrenderable(), f)
    assert f.read_text() == "old"  # a model that cannot be written touches no file
    with pytest.raises(zm.PyTranslationError, match=r"^translation error: .*\(os error 2\)$"):
        T.from_zm(model, tmp_path / "no" / "dir.txt")


@pytest.mark.parametrize("T", TRANSLATORS)
def test_names_the_text_cannot_carry_are_refused_before_writing(T, model, tmp_path):
    model.add_constraint(model.environment.variables()[0] >= 0, "cap 1")
    f = tmp_path / "out.txt"
    f.write_text("old")
    with pytest.raises(zm.PyTranslationError, match="constraint name 'cap 1': it holds white"):
        T.from_zm(model, f)
    assert f.read_text() == "old"


@pytest.mark.parametrize("T", TRANSLATORS)
def test_path_with_nul_names_no_other_file(T, model, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(zm.PyTranslationError, match="NUL"):
        T.from_zm(model, "out\0.txt")
    assert os.listdir(tmp_path) == []
    with pytest.raises(zm.PyTranslationError, match="cannot contain variables"):
        T.from_zm(unrenderable(), "out\0.txt")  # rendering is checked first


@pytest.mark.parametrize("T", TRANSLATORS)
def test_argument_errors(T, model):
    union = T.__name__ + "ToZmInput"
    for bad in (b"text", pathlib.PurePath, 3, None):
        with pytest.raises(TypeError, match=f"^argument 'file': failed to extract enum {union} "
                                            r"\('Str \| Buf'\)"):
            T.to_zm(bad)

    class BytesPath:
        def __fspath__(self):
            return b"/tmp"

    for bad in (BytesPath(), b"/tmp", 3):
        with pytest.raises(TypeError, match="^argument 'filepath': "):
            T.from_zm(model, bad)
    with pytest.raises(TypeError, match="^argument 'file': "):
        T.to_zm(BytesPath())
    with pytest.raises(TypeError, match="^argument 'model': "):
        T.from_zm("model")
    with pytest.raises(TypeError):
        T.to_zm()
    with pytest.raises(TypeError):
        T()


@pytest.mark.parametrize("T", TRANSLATORS)
def test_class_surface(T):
    assert T.__module__ == "builtins" and T.__doc__ is None
    assert T.to_zm.__text_signature__ == "(file)"
    assert T.from_zm.__text_signature__ == "(model, filepath=None)"
    assert {n for n in vars(T) if not n.startswith("__")} == {"to_zm", "from_zm"}
    with pytest.raises(TypeError):
        type("Sub", (T,), {})


def run_limited(code, tmp_path, limit=1 << 30):
    """Runs `code` in a child interpreter whose address space may grow by at most `limit` bytes
    beyond what it maps at its start (under the address sanitizer, terabytes of shadow)."""
    import subprocess

    script = tmp_path / "child.py"
    script.write_text(
        "import resource\n"
        "with open('/proc/self/statm') as statm:\n"
        "    pages = int(statm.read().split()[0])\n"
        f"cap = pages * resource.getpagesize() + {limit}\n"
        "resource.setrlimit(resource.RLIMIT_AS, (cap, cap))\n"
        "import zelk_model._zm as zm\n" + code
    )
    done = subprocess.run([sys.executable, "-P", str(script)], env=child_env(),
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer ends the process on an allocation "
                    "it cannot make, where MemoryError is raised otherwise")
def test_hostile_lp_and_mps_input_fails_cleanly_in_bounded_memory(tmp_path):
    # 26 two-term sums multiplied would expand into 2^26 terms; a file reporting a terabyte
    # cannot be held.
    huge = tmp_path / "huge.lp"
    huge.touch()
    os.truncate(huge, 1 << 40)
    code = (
        "text = 'Minimize\\n' + ' '.join(f'( a{i} + b{i} )' for i in range(26)) + '\\nEnd'\n"
        "try:\n"
        "    zm.PyLpTranslator.to_zm(text)\n"
        "except zm.PyTranslationError as e:\n"
        "    print(e)\n"
        "for T in (zm.PyLpTranslator, zm.PyMpsTranslator):\n"
        "    try:\n"
        f"        T.to_zm({str(huge)!r})\n"
        "    except MemoryError:\n"
        "        print('MemoryError')\n"
    )
    assert run_limited(code, tmp_path).splitlines() == [
        "translation error: LP text too large: its products expand into more than 200000 "
        "term entries, the budget of its size (40 entries per byte, at least 200000)",
        "MemoryError",
        "MemoryError",
    ]


def joined(prefix, n, joiner=" "):
    return joiner.join(f"{prefix}{i}" for i in range(n))


# Objectives whose products once took minutes or gigabytes: each is now refused by the
# product budget in time and memory that follow its size.
HOSTILE_LP = {
    # a bracket times many variables rewrites every term once per variable
    "bracket times variables": f"( {joined('x', 1500, ' + ')} ) {joined('y', 1500)}",
    "group times variables": f"( x ) {joined('y', 30000)}",
    "infinite coefficient times variables": f"1e999 {joined('y', 30000)}",
    # 2^19 terms of degree 760
    "long monomials": " ".join(
        f"( {joined(f'a{g}_', 40)} + {joined(f'b{g}_', 40)} )" for g in range(19)),
}


@pytest.mark.parametrize("shape", sorted(HOSTILE_LP))
def test_products_that_grow_faster_than_their_text_are_refused_in_bounded_work(shape, tmp_path):
    text = "Minimize\n obj: " + HOSTILE_LP[shape] + "\nEnd"
    code = (
        f"text = {text!r}\n"
        "try:\n"
        "    zm.PyLpTranslator.to_zm(text)\n"
        "except zm.PyTranslationError as e:\n"
        "    print(e)\n"
    )
    assert run_limited(code, tmp_path).startswith(
        "translation error: LP text too large: its products expand into more than ")


def test_many_sections_read_in_linear_time(tmp_path):
    # 150,000 sections of one constraint each: quadratic appending would take minutes
    code = (
        "sections = ''.join(f'Subject To\\n c{i}: x + (y) >= {i}\\n' for i in range(150000))\n"
        "model = zm.PyLpTranslator.to_zm('Minimize\\n obj: x\\n' + sections + 'End\\n')\n"
        "print(model.num_constraints)\n"
    )
    assert run_limited(code, tmp_path) == "150000\n"


@pytest.mark.parametrize("T", TRANSLATORS)
def test_files_are_checked_for_utf8_as_python_decodes(T, tmp_path):
    rng = random.Random(5)
    path = tmp_path / "f.txt"
    for _ in range(300):
        data = bytearray(b"x" * rng.randrange(0, 40))
        for _ in range(rng.randrange(0, 3)):
            at = rng.randrange(0, len(data) + 1)
            data[at:at] = bytes(rng.randrange(0x80, 0x100) for _ in range(rng.randrange(1, 5)))
        path.write_bytes(bytes(data))
        try:
            bytes(data).decode("utf-8")
            valid = True
        except UnicodeDecodeError:
            valid = False
        try:
            T.to_zm(path)
        except zm.PyCompressionError as e:
            assert not valid and "valid UTF-8" in str(e), bytes(data)
        except zm.PyZelkModelError:
            assert valid, bytes(data)
        else:
            assert valid, bytes(data)
