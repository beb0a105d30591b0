import pytest

import zelk_model._zm as zm

NAMES = [
    "PyZelkModelError", "PyUnsupportedOperationError", "PyCompressionError",
    "PyInternalPanicError", "PyComputationError", "PyDuplicateConstraintNameError",
    "PyVariableOutOfRangeError", "PyVariableExistsError", "PyVariableNotExistingError",
    "PyVariableCreationError", "PyVariablesFromDifferentEnvsError", "PyDifferentEnvsError",
    "PyNoActiveEnvironmentFoundError", "PyMultipleActiveEnvironmentsError", "PyDecodeError",
    "PyIllegalConstraintNameError", "PyTranslationError", "PyModelNotQuadraticError",
    "PyModelNotUnconstrainedError", "PyModelSenseNotMinimizeError", "PyModelVtypeError",
    "PyVariableNamesError", "PyEvaluationError", "PySolutionTranslationError",
    "PySampleIncorrectLengthError", "PySampleUnexpectedVariableError",
    "PySampleIncompatibleVtypeError", "PyStartCannotBeInferredError",
    "PySampleColCreationError", "PyNoConstraintForKeyError", "PyTransformationError",
    "PyTransformationPassError", "PyAnalysisPassError", "PyIfElsePassError",
    "PyMetaAnalysisPassError", "PyCompilationError", "PyRandomSamplingError",
]

BASES = {
    "PyZelkModelError": Exception,
    "PyModelNotQuadraticError": zm.PyTranslationError,
    "PyModelNotUnconstrainedError": zm.PyTranslationError,
    "PyModelSenseNotMinimizeError": zm.PyTranslationError,
    "PyModelVtypeError": zm.PyTranslationError,
    "PyVariableNamesError": zm.PyTranslationError,
    "PySampleIncorrectLengthError": zm.PySolutionTranslationError,
    "PySampleUnexpectedVariableError": zm.PySolutionTranslationError,
    "PySampleIncompatibleVtypeError": zm.PySolutionTranslationError,
    "PyTransformationPassError": zm.PyTransformationError,
    "PyAnalysisPassError": zm.PyTransformationError,
    "PyIfElsePassError": zm.PyTransformationError,
    "PyMetaAnalysisPassError": zm.PyTransformationError,
    "PyCompilationError": zm.PyTransformationError,
}


def test_exception_classes_in_module_order():
    assert [n for n in zm.__all__ if n.endswith("Error")] == NAMES


@pytest.mark.parametrize("name", NAMES)
def test_exception_class_shape(name):
    cls = getattr(zm, name)
    assert cls.__module__ == "builtins.errors"
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__bases__ == (BASES.get(name, zm.PyZelkModelError),)
    err = cls("x")
    assert err.args == ("x",)
    type("Sub", (cls,), {})  # subclassable


def test_docstrings():
    assert zm.PyZelkModelError.__doc__ == "The based ZelkModel error type."
    assert zm.PySolutionTranslationError.__doc__ is None
    assert zm.PyIfElsePassError.__doc__ == zm.PyAnalysisPassError.__doc__
    assert zm.PyVariableOutOfRangeError.__doc__.endswith(
        "    - A raw index or tuple refers to a non-existent variable ID"
    )
    assert issubclass(zm.PySampleIncorrectLengthError, zm.PyZelkModelError)
    assert not issubclass(zm.PySampleIncorrectLengthError, zm.PyTranslationError)
