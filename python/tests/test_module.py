import sys

from child_env import child_env

import zelk_model._zm as zm

ENUMS = ["PyValueSource", "PyVtype", "PySense", "PyCtype", "PyComparator", "PyTranslationTarget"]


def test_module_attributes():
    assert zm.__version__ == "0.5.6"
    assert zm.__doc__ == ""
    assert zm.__all__[:3] == ["__version__", "quicksum", "PyValueSource"]
    assert zm.__all__[-1] == "PyRandomSamplingError"
    # Every listed name is an attribute, in the order of addition.
    assert all(hasattr(zm, name) for name in zm.__all__)
    classes = [n for n in zm.__all__ if not n.endswith("Error") and n not in ("__version__", "quicksum")]
    assert classes[: len(ENUMS)] == ENUMS


def test_reimport_gives_the_same_module():
    saved = sys.modules.pop("zelk_model._zm")
    try:
        import zelk_model._zm as again

        assert again is saved
    finally:
        sys.modules["zelk_model._zm"] = saved


def test_classes_live_in_builtins_and_refuse_subclassing():
    for name in ENUMS:
        cls = getattr(zm, name)
        assert cls.__module__ == "builtins"
        assert cls.__qualname__ == name
        try:
            type("Sub", (cls,), {})
        except TypeError:
            pass
        else:
            raise AssertionError(f"{name} accepted a subclass")


def test_second_interpreter_cannot_import():
    import subprocess

    code = (
        "import _interpreters\n"
        "i = _interpreters.create()\n"
        "err = _interpreters.run_string(i, 'import zelk_model._zm')\n"
        "assert err is not None and 'ImportError' in str(err.type), err\n"
    )
    subprocess.run(
        [sys.executable, "-P", "-c", "import zelk_model._zm\n" + code],
        check=True,
        env=child_env(),
    )


def test_every_public_callable_has_a_text_signature():
    missing = []
    for name in dict.fromkeys(zm.__all__):
        obj = getattr(zm, name)
        if name == "__version__" or (isinstance(obj, type) and issubclass(obj, BaseException)):
            continue
        if callable(obj) and not isinstance(obj, type) and obj.__text_signature__ is None:
            missing.append(name)
        if not isinstance(obj, type):
            continue
        for attr, member in vars(obj).items():
            if attr.startswith("__"):
                continue
            function = getattr(member, "__func__", member)  # static and class methods
            if type(function).__name__ in ("method_descriptor", "builtin_function_or_method",
                                           "classmethod_descriptor"):
                if function.__text_signature__ is None:
                    missing.append(f"{name}.{attr}")
    assert missing == []


CLASSES = [
    "PyValueSource", "PyVtype", "PySense", "PyCtype", "PyComparator", "PyTranslationTarget",
    "PyUnbounded", "PyExpression", "PyVariable", "PyEnvironment", "PyBounds", "PyModel",
    "PyModelMetadata", "PyConstraint", "PyModelSpecs", "PyConstraintCollection", "PySolution",
    "PyTimer", "PyConstraintCollectionIterator", "PyExpressionIterator", "PyConstant",
    "PyLinear", "PyQuadratic", "PyHigherOrder", "PyLpTranslator", "PyMpsTranslator",
    "PyBqmTranslator", "PyQuboTranslator", "PyQubo", "PyPassManager", "PyPipeline",
    "PyIfElsePass", "PyIR", "PyAnalysisCache", "PyLogElement", "PyActionType",
    "PyTransformationOutcome", "PyTransformationPass", "PyAnalysisPass", "PyMetaAnalysisPass",
    "PyChangeSensePass", "PyMaxBiasAnalysis", "PyBinarySpinPass",
    "PyToUnconstrainedBinaryPipeline", "PyIntegerToBinaryPass", "PyCheckModelSpecsAnalysis",
    "PyEqualityConstraintsToQuadraticPenaltyPass", "PyGeToLeConstraintsPass",
    "PyLeToEqConstraintsPass", "PyMinValueForConstraintsAnalysis", "PySpecsAnalysis",
    "PyCheckModelSpecsAnalysis",
]
SUBCLASSABLE = {
    "PyPipeline", "PyIfElsePass", "PyTransformationPass", "PyAnalysisPass",
    "PyMetaAnalysisPass", "PyUnbounded", "PyModelMetadata", "PyConstant", "PyLinear",
    "PyQuadratic", "PyHigherOrder",
}


def test_the_class_table():
    assert len(zm.__all__) == 91
    assert zm.__all__[2:54] == CLASSES
    for name in dict.fromkeys(CLASSES):
        cls = getattr(zm, name)
        assert (cls.__module__, cls.__qualname__) == ("builtins", name)
        try:
            type("Sub", (cls,), {})
            accepted = True
        except TypeError:
            accepted = False
        assert accepted == (name in SUBCLASSABLE), name
    for hidden in ("PyTiming", "PySampleView", "PyResultView", "PySampleIterator",
                   "PySamplesIterator", "PyResultIterator", "PyBinarySpinInfo"):
        assert not hasattr(zm, hidden)
    assert type(zm.PyTimer.start().stop()).__name__ == "PyTiming"
