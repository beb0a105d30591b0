"""The public surface of the module as its users see it: class and method text signatures,
the set of methods and properties per class, and the docstrings written out in full."""

import pytest

import zelk_model._zm as zm

# Constructor text signatures of the classes added to the module; None where the class has no
# constructor.
CLASS_SIGNATURES = [
    ("PyValueSource", None),
    ("PyVtype", None),
    ("PySense", None),
    ("PyCtype", None),
    ("PyComparator", None),
    ("PyTranslationTarget", None),
    ("PyUnbounded", "()"),
    ("PyExpression", "(env=None)"),
    ("PyVariable", "(name, vtype, bounds=None, env=None)"),
    ("PyEnvironment", "()"),
    ("PyBounds", "(lower=..., upper=...)"),
    ("PyModel", "(name, sense, env)"),
    ("PyModelMetadata", "()"),
    ("PyConstraint", "(lhs, rhs, cmp, name=None)"),
    ("PyModelSpecs",
     "(sense, vtypes, constraints, max_degree, max_constraint_degree, max_num_variables)"),
    ("PyConstraintCollection", "()"),
    ("PySolution",
     "(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds, "
     "timing, sense, env, vtypes)"),
    ("PyTimer", None),
    ("PyConstraintCollectionIterator", None),
    ("PyExpressionIterator", None),
    ("PyConstant", None),
    ("PyLinear", None),
    ("PyQuadratic", None),
    ("PyHigherOrder", None),
    ("PyLpTranslator", None),
    ("PyMpsTranslator", None),
    ("PyBqmTranslator", None),
    ("PyQuboTranslator", None),
    ("PyQubo", None),
    ("PyPassManager", "(passes)"),
    ("PyPipeline", "(passes, name=None)"),
    ("PyIfElsePass", "(requires, condition, then, otherwise, name=None)"),
    ("PyIR", None),
    ("PyAnalysisCache", "()"),
    ("PyLogElement", None),
    ("PyActionType", None),
    ("PyTransformationOutcome", "(model, action, analysis=None)"),
    ("PyTransformationPass", "(*args, **kwargs)"),
    ("PyAnalysisPass", "(*args, **kwargs)"),
    ("PyMetaAnalysisPass", "(*args, **kwargs)"),
    ("PyChangeSensePass", "(sense)"),
    ("PyMaxBiasAnalysis", "()"),
    ("PyBinarySpinPass", "(vtype, prefix)"),
    ("PyToUnconstrainedBinaryPipeline", None),
    ("PyIntegerToBinaryPass", "()"),
    ("PyCheckModelSpecsAnalysis", "(specs)"),
    ("PyEqualityConstraintsToQuadraticPenaltyPass", "(penalty_scaling)"),
    ("PyGeToLeConstraintsPass", "()"),
    ("PyLeToEqConstraintsPass", "()"),
    ("PyMinValueForConstraintsAnalysis", "()"),
    ("PySpecsAnalysis", "()"),
]

# Classes reached only as the type of an object the module hands out.
HIDDEN_CLASSES = [
    "PyTiming", "PySampleView", "PyResultView", "PySampleIterator", "PySamplesIterator",
    "PyResultIterator", "PyBinarySpinInfo", "IntegerToBinaryInfo", "IfElseInfo", "MaxBias",
    "MinConstraintValues",
]

_CAPSULE = [("_to_capsule", "($self)"), ("_from_capsule", "(capsule)")]
_CODEC = [
    ("encode", "($self, compress=True, level=3)"),
    ("serialize", "($self, compress=True, level=3)"),
]
_DECODE = [("decode", "($cls, data)"), ("deserialize", "($cls, data)")]
_DECODE_ENV = [("decode", "($cls, data, env)"), ("deserialize", "($cls, data, env)")]
_BUILTIN_TRANSFORMATION = [
    ("run", "($self, model, cache)"), ("backwards", "($self, solution, cache)"),
]
_ANALYSIS = [("run", "($self, model, cache)")]

# Every public method (plain, static and class method) of each class with its text signature.
# A class absent here has no public methods.
METHODS = {
    **{name: _CAPSULE for name in (
        "PyValueSource", "PyVtype", "PySense", "PyCtype", "PyComparator", "PyTranslationTarget",
        "PyUnbounded")},
    "PyEnvironment": [
        ("__enter__", "($self)"),
        ("__exit__", "($self, _exc_type, _exc_value, _traceback)"),
        ("_from_ctx", "($cls)"),
        ("get_variable", "($self, name)"),
        ("variables", "($self)"),
        ("equal_contents", "($self, other)"),
        *_CODEC, *_DECODE, *_CAPSULE,
    ],
    "PyBounds": [
        ("real", "()"), ("integer", "()"), ("binary", "()"), ("spin", "()"), *_CAPSULE,
    ],
    "PyVariable": [("inv", "($self)"), ("is_equal", "($self, other)"), *_CAPSULE],
    "PyExpression": [
        ("const", "(val, env=None)"),
        ("deep_clone_many", "(exprs)"),
        ("get_offset", "($self)"),
        ("get_linear", "($self, var)"),
        ("get_quadratic", "($self, u, v)"),
        ("get_higher_order", "($self, vars)"),
        ("items", "($self)"),
        ("variables", "($self)"),
        ("degree", "($self)"),
        ("linear_items", "($self)"),
        ("quadratic_items", "($self)"),
        ("higher_order_items", "($self)"),
        ("is_constant", "($self)"),
        ("has_quadratic", "($self)"),
        ("has_higher_order", "($self)"),
        ("is_equal", "($self, other)"),
        ("equal_contents", "($self, other)"),
        ("evaluate", "($self, sol)"),
        ("evaluate_sample", "($self, sample)"),
        ("substitute", "($self, target, replacement)"),
        ("separate", "($self, variables)"),
        *_CODEC, *_DECODE_ENV, *_CAPSULE,
    ],
    "PyConstraint": [("equal_contents", "($self, other)"), *_CAPSULE],
    "PyConstraintCollection": [
        ("add_constraint", "($self, constr, name)"),
        ("remove", "($self, key)"),
        ("get", "($self, key)"),
        ("ctypes", "($self)"),
        ("equal_contents", "($self, other)"),
        ("items", "($self)"),
        *_CODEC, *_DECODE_ENV, *_CAPSULE,
    ],
    "PyModel": [
        ("set_sense", "($self, sense)"),
        ("add_variable", "($self, name, vtype=None, lower=..., upper=...)"),
        ("add_variable_with_fallback", "($self, name, vtype=None, lower=..., upper=...)"),
        ("add_constraint", "($self, constraint, name=None)"),
        ("set_objective", "($self, expression, sense=None)"),
        ("add_objective", "($self, expression)"),
        ("get_variable", "($self, name)"),
        ("variables", "($self)"),
        ("vtypes", "($self)"),
        ("get_specs", "($self)"),
        ("satisfies", "($self, specs)"),
        ("evaluate", "($self, solution)"),
        ("evaluate_sample", "($self, sample)"),
        ("violated_constraints", "($self, sample)"),
        ("substitute", "($self, target, replacement)"),
        ("deep_clone", "($self)"),
        ("equal_contents", "($self, other)"),
        ("hash", "($self)"),
        *_CODEC, *_DECODE, *_CAPSULE,
    ],
    "PyModelMetadata": [
        ("to_dict", "($self)"),
        ("get_item", "($self, key)"),
        ("set_item", "($self, key, value)"),
        ("del_item", "($self, key)"),
    ],
    "PyModelSpecs": [("satisfies", "($self, other)")],
    "PyLpTranslator": [("to_zm", "(file)"), ("from_zm", "(model, filepath=None)")],
    "PyMpsTranslator": [("to_zm", "(file)"), ("from_zm", "(model, filepath=None)")],
    "PyQuboTranslator": [
        ("to_zm", "(qubo, offset, variable_names, name, vtype)"), ("from_zm", "(model)"),
    ],
    "PyBqmTranslator": [
        ("from_zm", "(model)"),
        ("to_zm",
         "(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, name)"),
    ],
    "PySolution": [
        ("from_dict", "(data, env, model, timing, counts, sense, energy)"),
        ("from_dicts", "(data, env, model, timing, counts, sense, energies)"),
        ("from_arrays", "(data, variables, env, model, timing, counts, sense, energies)"),
        ("from_counts", "(data, env, model, timing, sense, bit_order, energies, var_order)"),
        ("from_random", "(n_samples, seed, env, model, sense)"),
        ("from_many", "(solutions, model)"),
        ("print",
         "($self, layout, max_line_len, max_col_len, max_lines, max_var_name_len, "
         "show_metadata)"),
        ("best", "($self)"),
        ("expectation_value", "($self, value_toggle)"),
        ("feasibility_ratio", "($self)"),
        ("cvar", "($self, alpha, value_toggle)"),
        ("temperature_weighted", "($self, beta, value_toggle)"),
        ("highest_constraint_violation", "($self)"),
        ("aggregate", "($self)"),
        ("add_var", "($self, var, data, vtype)"),
        ("add_vars", "($self, vars, data, vtypes)"),
        ("remove_var", "($self, var)"),
        ("remove_vars", "($self, vars)"),
        ("filter", "($self, f)"),
        ("filter_feasible", "($self)"),
        *_CODEC, *_DECODE, *_CAPSULE,
    ],
    "PySampleView": [("to_dict", "($self)")],
    "PySamplesIterator": [("tolist", "($self)")],
    "PyTimer": [("start", "()"), ("stop", "($self)")],
    "PyTiming": [("add_qpu", "($self, value)")],
    "PyTransformationOutcome": [("nothing", "(model)")],
    "PyTransformationPass": [
        ("run", "($self, model, cache)"), ("backwards", "($self, solution, cache)"),
    ],
    "PyAnalysisPass": [("run", "($self, model, cache)")],
    "PyMetaAnalysisPass": [("run", "($self, passes, cache)")],
    **{name: _BUILTIN_TRANSFORMATION for name in (
        "PyChangeSensePass", "PyBinarySpinPass", "PyIntegerToBinaryPass",
        "PyEqualityConstraintsToQuadraticPenaltyPass", "PyGeToLeConstraintsPass",
        "PyLeToEqConstraintsPass")},
    **{name: _ANALYSIS for name in (
        "PyMaxBiasAnalysis", "PySpecsAnalysis", "PyMinValueForConstraintsAnalysis",
        "PyCheckModelSpecsAnalysis")},
    "PyPipeline": [("add", "($self, pass)"), ("clear", "($self)")],
    "PyToUnconstrainedBinaryPipeline": [("create", "(penalty_factor)")],
    "PyPassManager": [
        ("add", "($self, pass)"), ("run", "($self, model)"),
        ("backwards", "($self, solution, ir)"),
    ],
}

_PASS_PROPERTIES = ("name", "requires", "invalidates")
_ANALYSIS_PROPERTIES = ("name", "requires")

# Every property of each class. A class absent here has none.
PROPERTIES = {
    "PyEnvironment": ("id", "num_variables"),
    "PyBounds": ("lower", "upper"),
    "PyVariable": ("name", "id", "vtype", "bounds", "environment"),
    "PyExpression": ("environment", "num_variables"),
    "PyLinear": ("var",),
    "PyQuadratic": ("var_a", "var_b"),
    "PyHigherOrder": ("vars",),
    "PyConstraint": ("lhs", "rhs", "name", "comparator"),
    "PyModel": ("name", "sense", "objective", "constraints", "_metadata", "environment",
                "num_variables", "num_constraints"),
    "PyModelSpecs": ("sense", "vtypes", "constraints", "max_degree", "max_constraint_degree",
                     "max_num_variables"),
    "PyQubo": ("matrix", "offset", "vtype", "variable_names", "name"),
    "PySolution": ("samples", "counts", "obj_values", "raw_energies", "results", "runtime",
                   "sense", "variable_names", "best_sample_idx"),
    "PyResultView": ("sample", "counts", "obj_value", "raw_energy", "feasible", "constraints",
                     "variable_bounds"),
    "PyTiming": ("start", "end", "total", "total_seconds", "qpu"),
    "PyTransformationOutcome": ("model", "action", "analysis"),
    "PyTransformationPass": _PASS_PROPERTIES,
    "PyAnalysisPass": _ANALYSIS_PROPERTIES,
    "PyMetaAnalysisPass": _ANALYSIS_PROPERTIES,
    **{name: _PASS_PROPERTIES for name in (
        "PyChangeSensePass", "PyBinarySpinPass", "PyIntegerToBinaryPass",
        "PyEqualityConstraintsToQuadraticPenaltyPass", "PyGeToLeConstraintsPass",
        "PyLeToEqConstraintsPass")},
    **{name: _ANALYSIS_PROPERTIES for name in (
        "PyMaxBiasAnalysis", "PySpecsAnalysis", "PyMinValueForConstraintsAnalysis",
        "PyCheckModelSpecsAnalysis")},
    "PyPipeline": ("name", "passes", "requires", "satisfies"),
    "PyIR": ("model", "cache", "execution_log"),
    "PyLogElement": ("pass_name", "timing", "kind", "components"),
    "PyBinarySpinInfo": ("old_vtype", "new_vtype", "map"),
    "IntegerToBinaryInfo": ("varmap", "offsetmap"),
    "IfElseInfo": ("fulfilled_condition",),
    "MaxBias": ("val",),
    "MinConstraintValues": ("vals",),
}

_ALIAS_ENCODE_FULL = "Alias for `encode()`.\n\nSee `encode()` for full documentation."
_ALIAS_DECODE_FULL = "Alias for `decode()`.\n\nSee `decode()` for full documentation."
_RAISES_NEGATIVE = "Raises\n------\nValueError\n    If `value` is negative."

# Docstrings written out in full. A listed method or property not in this table and not in
# DOC_SUMMARIES carries no docstring beyond its text signature.
DOCSTRINGS = {
    ("PyConstraintCollection", "add_constraint"):
        "Add a constraint to the collection.\n\nParameters\n----------\n"
        "constraint : Constraint\n    The constraint to be added.\n"
        "name : str, optional\n    The name of the constraint to be added.",
    ("PyConstraintCollection", "encode"):
        "Serialize the constraint collection to a binary blob.\n\nParameters\n----------\n"
        "compress : bool, optional\n    Whether to compress the result. Default is True.\n"
        "level : int, optional\n    Compression level (0\u20133). Default is 3.\n\n"
        "Returns\n-------\nbytes\n    Encoded representation of the constraints.\n\n"
        "Raises\n------\nIOError\n    If serialization fails.",
    ("PyConstraintCollection", "serialize"): "Alias for `encode()`.\n\nSee `encode()` for details.",
    ("PyConstraintCollection", "deserialize"): "Alias for `decode()`.\n\nSee `decode()` for usage.",
    ("PyModel", "encode"):
        "Serialize the model into a compact binary format.\n\nParameters\n----------\n"
        "compress : bool, optional\n    Whether to compress the binary output. Default is True.\n"
        "level : int, optional\n    Compression level (0\u20139). Default is 3.\n\n"
        "Returns\n-------\nbytes\n    Encoded model representation.\n\n"
        "Raises\n------\nIOError\n    If serialization fails.",
    ("PyModel", "serialize"): _ALIAS_ENCODE_FULL,
    ("PyModel", "decode"):
        "Reconstruct a model from encoded bytes.\n\nParameters\n----------\n"
        "data : bytes\n    Binary blob returned by `encode()`.\n\n"
        "Returns\n-------\nModel\n    Deserialized model object.\n\n"
        "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility.",
    ("PyModel", "deserialize"): _ALIAS_DECODE_FULL,
    ("PySolution", "serialize"): _ALIAS_ENCODE_FULL,
    ("PySolution", "deserialize"): _ALIAS_DECODE_FULL,
    ("PyEnvironment", "serialize"):
        "Alias for `encode()`.\n\nSee `encode()` for full usage details.",
    ("PyEnvironment", "deserialize"):
        "Alias for `decode()`.\n\nSee `decode()` for full usage details.",
    ("PyTimer", "start"):
        "Create a timer that starts counting immediately.\n\nReturns\n-------\nTimer\n"
        "    The timer.",
    ("PyTimer", "stop"):
        "Stop the timer, and get the resulting `Timing` object.\n\nReturns\n-------\nTiming\n"
        "    The timing object that holds the start and end time.",
    ("PyTiming", "total"):
        "The difference of the end and start time.\n\nRaises\n------\nRuntimeError\n"
        "    If total cannot be computed due to an inconsistent start or end time.",
    ("PyTiming", "total_seconds"):
        "The total time in seconds an algorithm needed to run. Computed as the\n"
        "difference of end and start time.\n\nRaises\n------\nRuntimeError\n"
        "    If total_seconds cannot be computed due to an inconsistent start or end time.",
    # One property carries one docstring: the getter's.
    ("PyTiming", "qpu"):
        "The qpu usage time of the algorithm this timing object was created for.",
    ("PyTiming", "add_qpu"):
        "Add qpu usage time to the qpu usage time already present. If the current value\n"
        "is None, this method acts like a setter.\n\nParameters\n----------\n"
        "value : float\n    The value to add to the already present qpu value.\n\n"
        + _RAISES_NEGATIVE,
}

# Docstrings of which only the opening is fixed; an empty prefix asks for some docstring.
DOC_SUMMARIES = {
    ("PyEnvironment", "encode"): "",
    ("PyExpression", "encode"): "Serialize the expression into a compact binary format.\n",
    ("PyExpression", "decode"): "Reconstruct an expression from encoded bytes.\n",
    ("PyExpression", "serialize"): "Alias for `encode()`.\n",
    ("PyExpression", "deserialize"): "Alias for `decode()`.\n",
}

# The exception classes in module order with their docstrings.
EXCEPTION_DOCSTRINGS = [
    ("PyZelkModelError", "The based ZelkModel error type."),
    ("PyUnsupportedOperationError", "Raised when an operation is used on an unsupported type."),
    ("PyCompressionError",
     "Raised when an error occurred during the compression step of encoding."),
    ("PyInternalPanicError", "Raised when an internal and unrecoverable error occurred."),
    ("PyComputationError", "Raised when an error occurred in an internal computation."),
    ("PyDuplicateConstraintNameError", "Raised when a duplicate constraint name is used."),
    ("PyVariableOutOfRangeError",
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n"
     "\n"
     "This error typically occurs when querying coefficients (linear, quadratic,\n"
     "or higher-order) from an `Expression` using a `Variable` whose index does not\n"
     "exist in the environment's internal registry.\n"
     "\n"
     "This may happen if:\n"
     "    - A variable is used from a different environment\n"
     "    - A variable was removed or never registered properly\n"
     "    - A raw index or tuple refers to a non-existent variable ID"),
    ("PyVariableExistsError",
     "Raised when trying to create a variable with a name that already exists.\n"
     "\n"
     "Variable names must be unique within an `Environment`. Attempting to redefine\n"
     "a variable with the same name will raise this exception."),
    ("PyVariableNotExistingError",
     "Raised when trying to get a variable with a name that does not exist."),
    ("PyVariableCreationError",
     "Raised when an error occurs during the creation of a variable.\n"
     "\n"
     "For example, binary and spin variables cannot be created with bounds."),
    ("PyVariablesFromDifferentEnvsError",
     "Raised when multiple variables from different environments are used together.\n"
     "\n"
     "All variables in an expression or constraint must belong to the same\n"
     "`Environment`. Mixing across environments is disallowed to ensure consistency."),
    ("PyDifferentEnvsError",
     "Raised when two incompatible environments are passed to a model or operation.\n"
     "\n"
     "Unlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\n"
     "or in structural operations that require consistency across multiple environments."),
    ("PyNoActiveEnvironmentFoundError",
     "Raised when a variable or expression is created without an active environment context.\n"
     "\n"
     "This typically happens when not using `with Environment(): ...` and no environment\n"
     "was explicitly provided."),
    ("PyMultipleActiveEnvironmentsError",
     "Raised when multiple environments are active simultaneously.\n"
     "\n"
     "This is a logic error, since `zelk_model` only supports one active environment\n"
     "at a time. This is enforced to maintain clarity and safety."),
    ("PyDecodeError",
     "Raised when decoding or deserialization of binary data fails.\n"
     "\n"
     "This can occur if the encoded data is corrupted, incompatible, or not generated\n"
     "by `.encode()`."),
    ("PyIllegalConstraintNameError",
     "Raised when a constraint is tried to be created with an illegal name."),
    ("PyTranslationError", "Raised when an error occurred during translation."),
    ("PyModelNotQuadraticError",
     "Raised when a model is expected to be quadratic but contains higher-order terms.\n"
     "\n"
     "Some solvers or transformations require the model to have at most quadratic\n"
     "expressions. This error signals that unsupported terms were detected."),
    ("PyModelNotUnconstrainedError",
     "Raised when an operation requires an unconstrained model, but constraints are present.\n"
     "\n"
     "Some solution methods may only work on unconstrained models, such as when\n"
     "transforming a symbolic model to a low-level format."),
    ("PyModelSenseNotMinimizeError",
     "Raised when an operation requires a model with minimization sense, but has maximization "
     "sense.\n"
     "\n"
     "Some model formats only work with minimization sense. In this case, consider\n"
     "setting the sense to `minimize` before the transformation, and multiplying the\n"
     "objective by `-1` if necessary."),
    ("PyModelVtypeError",
     "Raised when an operation has certain constraints on a model's variable types that are "
     "violated.\n"
     "\n"
     "Some solution methods may only work on models where all variables have the same\n"
     "type, or where only certain variable types are permitted."),
    ("PyVariableNamesError",
     "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the "
     "provided variable names are invalid.\n"
     "\n"
     "If variable names are provided to the QuboTranslator, they have to be unique, and the "
     "number of names has to match the number of variables in the QUBO matrix."),
    ("PyEvaluationError", "Raised when an error occured during evaluation of a model."),
    ("PySolutionTranslationError", None),
    ("PySampleIncorrectLengthError",
     "Raised when a sample length is different from the number of model variables.\n"
     "\n"
     "When an external solution format is translated to an ZelkModel Solution, the number of\n"
     "variable assignments in the solution's sample has to exactly match the number of\n"
     "variables in the model environment that is passed to the translator."),
    ("PySampleUnexpectedVariableError",
     "Raised when a sample contains a variable with a name that is not present in the "
     "environment.\n"
     "\n"
     "When a sample is translated to an ZelkModel Result, the currently active environment "
     "has to\n"
     "contain the same variables as the sample."),
    ("PySampleIncompatibleVtypeError",
     "Raised when a sample's assignments have variable types incompatible with the model's "
     "variable types.\n"
     "\n"
     "When an external solution format is translated to a ZelkModel Solution, the variable\n"
     "assignments are tried to be converted into the model's corresponding variable type.\n"
     "This may fail when the assignment types are incompatible.\n"
     "\n"
     "Note that conversions with precision loss or truncation are admitted, but\n"
     "conversions of variables outside the permitted range will fail."),
    ("PyStartCannotBeInferredError",
     "To be raised when the start value in the quicksum cannot be inferred."),
    ("PySampleColCreationError",
     "Raised when an error occured during creation of a sample column."),
    ("PyNoConstraintForKeyError",
     "Raised getting a constraint from the constraints that does not exist."),
    ("PyTransformationError", "Raised when an error occured during a transformation."),
    ("PyTransformationPassError",
     "Raised when an error occured during execution of a transformation pass."),
    ("PyAnalysisPassError", "Raised when an error occured during execution of an analysis pass."),
    ("PyIfElsePassError", "Raised when an error occured during execution of an analysis pass."),
    ("PyMetaAnalysisPassError",
     "Raised when an error occured during execution of a meta analysis pass."),
    ("PyCompilationError", "Raised when an error occured during compilation."),
    ("PyRandomSamplingError", "Raised when an error occured during random sampling."),
]


@pytest.fixture(scope="module")
def hidden():
    """The classes that are not module attributes, reached through objects of theirs."""
    env = zm.PyEnvironment()
    x = zm.PyVariable("x", zm.PyVtype.Binary, env=env)
    y = zm.PyVariable("y", zm.PyVtype.Binary, env=env)
    n = zm.PyVariable("n", zm.PyVtype.Integer, zm.PyBounds(upper=3.0), env=env)
    sol = zm.PySolution([{"x": 1.0, "y": 0.0, "n": 2.0}], *[None] * 8, env, None)
    view = sol[0]
    model = zm.PyModel("m", zm.PySense.Min, env)
    model.objective = x + 2 * x * y + n
    model.add_constraint(x + n <= 2, "c")
    cache = zm.PyAnalysisCache()
    spin = zm.PyBinarySpinPass(zm.PyVtype.Spin, None).run(model, cache)
    ints = zm.PyIntegerToBinaryPass().run(model, cache)
    branch = zm.PyPipeline([])
    choice = zm.PyIfElsePass([], lambda c: True, branch, branch, name="choice")
    record = zm.PyPassManager([choice]).run(model)
    objects = {
        "PyTiming": zm.PyTimer.start().stop(),
        "PyResultView": view,
        "PySampleView": view.sample,
        "PySampleIterator": iter(view.sample),
        "PySamplesIterator": sol.samples,
        "PyResultIterator": iter(sol),
        "PyBinarySpinInfo": spin.analysis,
        "IntegerToBinaryInfo": ints.analysis,
        "IfElseInfo": record.cache["choice"],
        "MaxBias": zm.PyMaxBiasAnalysis().run(model, cache),
        "MinConstraintValues": zm.PyMinValueForConstraintsAnalysis().run(model, cache),
    }
    classes = {name: type(obj) for name, obj in objects.items()}
    assert {name: cls.__name__ for name, cls in classes.items()} == {n: n for n in classes}
    return classes


def lookup(name, hidden):
    return getattr(zm, name) if hasattr(zm, name) else hidden[name]


def all_classes(hidden):
    return [getattr(zm, name) for name, _ in CLASS_SIGNATURES] + list(hidden.values())


def test_class_signatures(hidden):
    assert [name for name, _ in CLASS_SIGNATURES] == list(dict.fromkeys(
        n for n in zm.__all__
        if n not in ("__version__", "quicksum") and not issubclass(getattr(zm, n), BaseException)))
    for name, sig in CLASS_SIGNATURES:
        cls = getattr(zm, name)
        assert cls.__module__ == "builtins" and cls.__qualname__ == name, name
        assert cls.__text_signature__ == sig, name
        # The docstring is the signature alone, or nothing without a constructor.
        assert not cls.__doc__, name
    for name, cls in hidden.items():
        assert not hasattr(zm, name), name
        assert cls.__module__ == "builtins", name
        assert cls.__text_signature__ is None and not cls.__doc__, name
    assert zm.quicksum.__text_signature__ == "(iterable, start=None)"
    assert zm.quicksum.__doc__ is None


def test_method_signatures(hidden):
    assert set(METHODS) <= {n for n, _ in CLASS_SIGNATURES} | set(hidden)
    for cls in all_classes(hidden):
        expected = dict(METHODS.get(cls.__name__, []))
        public = {
            name for name, attr in vars(cls).items()
            if callable(getattr(cls, name)) and type(attr).__name__ in (
                "method_descriptor", "classmethod_descriptor", "staticmethod",
                "builtin_function_or_method")
            and not (name.startswith("__") and name not in ("__enter__", "__exit__"))
        }
        assert public == set(expected), cls.__name__
        for name, sig in expected.items():
            assert getattr(cls, name).__text_signature__ == sig, (cls.__name__, name)


def test_properties(hidden):
    assert set(PROPERTIES) <= {n for n, _ in CLASS_SIGNATURES} | set(hidden)
    for cls in all_classes(hidden):
        found = {name for name, attr in vars(cls).items()
                 if type(attr).__name__ == "getset_descriptor" and not name.startswith("__")}
        assert found == set(PROPERTIES.get(cls.__name__, ())), cls.__name__


def test_docstrings(hidden):
    members = {(c, m) for c, rows in METHODS.items() for m, _ in rows}
    members |= {(c, p) for c, names in PROPERTIES.items() for p in names}
    assert set(DOCSTRINGS) | set(DOC_SUMMARIES) <= members
    for owner, member in sorted(members):
        doc = getattr(lookup(owner, hidden), member).__doc__
        if (owner, member) in DOCSTRINGS:
            assert doc == DOCSTRINGS[owner, member], (owner, member)
        elif (owner, member) in DOC_SUMMARIES:
            assert doc and doc.startswith(DOC_SUMMARIES[owner, member]), (owner, member)
        else:
            assert doc is None, (owner, member)


def test_exception_docstrings():
    assert [name for name, _ in EXCEPTION_DOCSTRINGS] == [
        n for n in zm.__all__ if n.endswith("Error")]
    for name, doc in EXCEPTION_DOCSTRINGS:
        assert getattr(zm, name).__doc__ == doc, name
