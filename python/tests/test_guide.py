"""The examples of the user guide and of the README quickstart run against the built module, in
order and in one namespace per file, and print exactly the outputs the documents show."""

import contextlib
import io
import os
import pathlib
import re
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# A fenced block: its language and its body, the fences on lines of their own.
_FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)


def examples(path):
    """The python blocks of a document as (line of the body, code, expected output): the
    expected output is the text block that directly follows the code, or None without one."""
    text = path.read_text(encoding="utf-8")
    fences = list(_FENCE.finditer(text))
    found = []
    for i, fence in enumerate(fences):
        if fence.group(1) != "python":
            continue
        after = fences[i + 1] if i + 1 < len(fences) else None
        shown = (after.group(2) if after and after.group(1) == "text"
                 and not text[fence.end():after.start()].strip() else None)
        found.append((text.count("\n", 0, fence.start(2)), fence.group(2), shown))
    return found


@pytest.mark.parametrize("document", ["README.md", "docs/guide.md"])
def test_examples_run_and_print_what_they_show(document, tmp_path, monkeypatch):
    blocks = examples(ROOT / document)
    assert blocks, f"{document} holds no python examples"
    # Files the examples write land in a scratch folder.
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__main__"}
    for line, code, shown in blocks:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            # Padding keeps the document's line numbers in tracebacks.
            exec(compile("\n" * line + code, str(ROOT / document), "exec"), namespace)
        if shown is not None:
            assert printed.getvalue() == shown, f"output of the example at {document}:{line}"


def test_readme_quickstart_runs_from_the_root_against_the_installed_package(tmp_path):
    """As a newcomer runs it: the venv's interpreter in the checkout's root, where the current
    folder comes first on sys.path, with no path set up by the test suite."""
    python = ROOT / ".venv" / "bin" / "python"
    if not python.exists():
        pytest.skip("no .venv in the checkout (scripts/setup makes it)")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    installed = subprocess.run([python, "-c", "import zelk_model._zm"], cwd=tmp_path, env=env,
                               capture_output=True)
    if installed.returncode != 0:
        pytest.skip("zelk_model is not installed in .venv (scripts/build installs it)")
    _, code, shown = examples(ROOT / "README.md")[0]
    run = subprocess.run([python, "-"], input=code, text=True, cwd=ROOT, env=env,
                         capture_output=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == shown
