import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense
C = zm.PyComparator


@pytest.fixture
def model():
    m = zm.PyModel("knapsack", S.Max, None)
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = 3 * x + 2 * y
    m.add_constraint(x + y <= 1, "cap")
    return m


def test_construction_and_environment():
    m = zm.PyModel(None, S.Min, None)
    assert (m.name, m.sense, m.num_constraints, m.num_variables) == ("unnamed", S.Min, 0, 0)
    assert str(m.objective) == "0"
    assert m.environment != zm.PyModel(None, S.Min, None).environment
    env = zm.PyEnvironment()
    with env:
        assert zm.PyModel("a", S.Min, None).environment == env
        other = zm.PyEnvironment()
        assert zm.PyModel("a", S.Min, other).environment == other
    assert zm.PyModel.__text_signature__ == "(name, sense, env)"
    with pytest.raises(TypeError, match="argument 'sense'"):
        zm.PyModel("a", None, None)
    with pytest.raises(TypeError, match="env"):
        zm.PyModel("a", S.Min)
    with pytest.raises(TypeError):
        type("Sub", (zm.PyModel,), {})


def test_properties_and_views(model):
    x = model.get_variable("x")
    view = model.objective
    assert view is not model.objective and str(view) == "3 x + 2 y"
    view += 1  # in place through the view: the model's objective changes
    assert model.objective.get_offset() == 1.0
    model.objective = x + 0
    assert str(view) == "x"  # a view designates the current objective
    source = x * 5
    model.objective = source
    source += 1
    assert str(model.objective) == "5 x"
    model.objective = model.objective  # its own view assigned back
    assert str(model.objective) == "5 x"
    model.name = ""
    model.sense = S.Min
    model.set_sense(S.Max)
    assert (model.name, model.sense) == ("", S.Max)
    for attr, value, param in [("objective", x, "obj"), ("objective", 1, "obj"),
                               ("sense", 1, "sense"), ("name", 1, "name"),
                               ("constraints", [], "coll"), ("_metadata", {}, "metadata")]:
        with pytest.raises(TypeError, match=f"argument '{param}'"):
            setattr(model, attr, value)
    for attr in ("objective", "name", "sense", "constraints", "_metadata"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(model, attr)
    assert model.num_constraints == 1 and model.num_variables == 2
    model.add_variable("unused")
    assert model.num_variables == 2 and model.environment.num_variables == 3


def test_constraints_views_and_copies(model):
    other = zm.PyModel("other", S.Min, model.environment)
    other.constraints = model.constraints
    assert other.num_constraints == 1
    model.constraints = model.constraints  # its own view assigned back
    assert model.num_constraints == 1


def test_metadata_is_per_object(model):
    meta = model._metadata
    meta["k"] = [1]
    assert model._metadata["k"] == [1]
    store = zm.PyModelMetadata()
    model._metadata = store
    store["a"] = 2
    assert model._metadata["a"] == 2 and "k" not in model._metadata
    assert len(model.deep_clone()._metadata) == 0


def test_add_variable(model):
    r = model.add_variable("r", V.Real, lower=zm.PyUnbounded)
    assert r.bounds.lower is zm.PyUnbounded and r.bounds.upper is zm.PyUnbounded
    n = model.add_variable("n", V.Integer, upper=5)
    assert (n.bounds.lower, n.bounds.upper) == (0.0, 5.0)
    cases = [
        (("b",), {"lower": 0.0}, zm.PyVariableCreationError, "cannot set bounds for vtype Binary"),
        (("s", V.Spin), {"upper": 1}, zm.PyVariableCreationError, "for vtype Spin"),
        (("i", V.Integer), {"lower": 0.5, "upper": 5}, zm.PyVariableCreationError, "Invalid lower"),
        (("i", V.Integer), {"lower": 1, "upper": 5.5}, zm.PyVariableCreationError, "Invalid upper"),
        (("i", V.Integer), {"lower": 0.5, "upper": 5.5}, zm.PyVariableCreationError,
         "Invalid lower and upper"),
        (("i", V.Real), {"lower": "a"}, zm.PyZelkModelError, "Expected float, None, or 'Unbounded'"),
        ((1,), {}, TypeError, "argument 'name'"),
        (("i", 3), {}, TypeError, "argument 'vtype'"),
        (("x",), {}, zm.PyVariableExistsError, "variable exists: x"),
        (("1x",), {}, zm.PyVariableNamesError, "variable name '1x' invalid"),
        (("t", V.InvertedBinary), {}, zm.PyUnsupportedOperationError, "inverted binary"),
    ]
    for args, kwargs, exc, text in cases:
        with pytest.raises(exc, match=text):
            model.add_variable(*args, **kwargs)
    fallback = model.add_variable_with_fallback("x")
    assert fallback.name.startswith("x_") and model.get_variable("x").name == "x"
    with pytest.raises(zm.PyVariableNamesError):
        model.add_variable_with_fallback("1x")
    assert model.get_variable("r").is_equal(r)
    assert [v.name for v in model.variables()] == ["x", "y"]
    with pytest.raises(zm.PyVariableNotExistingError, match="variable does not exist: nope"):
        model.get_variable("nope")


def test_add_constraint_names(model):
    x = model.get_variable("x")
    c = x <= 1
    model.add_constraint(c)
    assert model.num_constraints == 2 and c.name != "c1"
    assert "c1" in [k for k, _ in model.constraints]
    with pytest.raises(zm.PyDuplicateConstraintNameError, match="duplicate constraint name: c1"):
        model.add_constraint(c, "c1")
    with pytest.raises(zm.PyIllegalConstraintNameError, match="cannot be empty strings"):
        model.add_constraint(c, "")
    with pytest.raises(zm.PyIllegalConstraintNameError, match="'inf, nan', is Nancy"):
        model.add_constraint(c, "Nancy")
    with pytest.raises(TypeError, match="argument 'constraint'"):
        model.add_constraint(x)


def test_objective_methods(model):
    x = model.get_variable("x")
    model.set_objective(x + 1)
    assert model.sense == S.Max and str(model.objective) == "x + 1"
    model.set_objective(x * 2, S.Min)
    assert model.sense == S.Min
    with pytest.raises(TypeError, match="argument 'expression'"):
        model.set_objective(x)
    model.add_objective(model.objective)  # its own view: doubled
    assert str(model.objective) == "4 x"
    model.set_objective(model.objective)
    assert str(model.objective) == "4 x"
    w = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())
    with pytest.raises(zm.PyDifferentEnvsError):
        model.add_objective(w + 0)
    assert str(model.objective) == "4 x"
    with pytest.raises(zm.PyDifferentEnvsError):
        model.set_objective(w + 0)


def add_in_place(model, constraint):
    model.constraints += constraint


def collection_of(constraint):
    coll = zm.PyConstraintCollection()
    coll.add_constraint(constraint, "only")
    return coll


# Every way an expression or a constraint enters a model, given the model and an expression.
ENTRIES = [
    ("objective setter", lambda m, e: setattr(m, "objective", e)),
    ("set_objective", lambda m, e: m.set_objective(e)),
    ("add_constraint", lambda m, e: m.add_constraint(e <= 1, "new")),
    ("constraints setter", lambda m, e: setattr(m, "constraints", collection_of(e <= 1))),
    ("constraints +=", lambda m, e: add_in_place(m, e <= 1)),
    ("view add_constraint", lambda m, e: m.constraints.add_constraint(e <= 1, "new")),
    ("view item", lambda m, e: m.constraints.__setitem__("cap", e <= 1)),
]


def other_expressions(model):
    """Expressions of other environments, by whether the model must take them: a variable
    the model holds under another name (same id), one whose id the model does not hold, a
    removed one, and variables that match the model's by id and name."""
    stranger = zm.PyModel("o", S.Min, None).add_variable("y2")  # id 0, the model's x
    look_alike = zm.PyEnvironment()
    same_x = zm.PyVariable("x", V.Binary, env=look_alike)
    renamed_y = zm.PyVariable("q", V.Binary, env=look_alike)
    gone = model.add_variable("gone")
    before = model.deep_clone()
    model.substitute(gone, zm.PyExpression.const(0.0, model.environment))
    decoded = zm.PyEnvironment.decode(model.environment.encode())
    refused = {"another model's variable": 2 * stranger,
               "same id, other name": same_x + renamed_y,
               "removed in the model": before.get_variable("gone") + 1,
               "twin of another name": 1 - ~zm.PyVariable("z", V.Binary, env=zm.PyEnvironment())}
    taken = {"deep copy": before.objective, "decoded environment": decoded.get_variable("y") * 4,
             "same id and name": 3 * same_x}
    return refused, taken


@pytest.mark.parametrize("entry, put", ENTRIES)
def test_a_model_refuses_variables_of_other_environments(model, entry, put):
    refused, taken = other_expressions(model)
    for case, expr in refused.items():
        before = (str(model), model.num_constraints)
        with pytest.raises(zm.PyDifferentEnvsError, match="^different environments encountered$"):
            put(model, expr)
        assert (str(model), model.num_constraints) == before, case
    for case, expr in taken.items():
        fresh = model.deep_clone()  # the same ids and names once more
        put(fresh, expr)
        if "objective" in entry:
            assert fresh.objective.equal_contents(expr), case
        else:
            assert any(c.lhs.equal_contents(expr) for _, c in fresh.constraints), case


def test_standalone_collections_take_any_environment():
    stranger = zm.PyVariable("y2", V.Binary, env=zm.PyEnvironment())
    coll = collection_of(stranger <= 1)
    coll += stranger >= 0
    coll["only"] = 2 * stranger <= 1
    assert len(coll) == 2


def test_specs(model):
    specs = model.get_specs()
    assert isinstance(specs, zm.PyModelSpecs)
    assert model.satisfies(specs)
    empty = zm.PyModel("e", S.Min, None).get_specs()
    assert empty.max_constraint_degree == 0
    assert model.vtypes() == [V.Binary]
    with pytest.raises(TypeError, match="argument 'specs'"):
        model.satisfies(1)


def test_substitute(model):
    x, y = model.get_variable("x"), model.get_variable("y")
    model.substitute(x, 1 - y)
    assert str(model.objective) == "-y + 3"
    with pytest.raises(zm.PyVariableNotExistingError):
        x.name
    kept = model.add_variable("k", V.Integer)
    model.substitute(kept, kept + 1)
    assert kept.name == "k"
    w = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())
    with pytest.raises(zm.PyDifferentEnvsError):
        model.substitute(y, w + 0)
    with pytest.raises(TypeError, match="argument 'replacement'"):
        model.substitute(y, 3)


def test_deep_clone_and_equal_contents(model):
    clone = model.deep_clone()
    assert clone.equal_contents(model) and model.equal_contents(model)
    assert clone.environment != model.environment
    clone.add_variable("z")
    clone.sense = S.Min
    assert not clone.equal_contents(model) and model.sense == S.Max


def test_encode_decode_hash(model):
    model._metadata["k"] = 1
    blob = model.encode()
    back = zm.PyModel.decode(blob)
    assert back.equal_contents(model) and back.environment != model.environment
    assert len(back._metadata) == 0 and (back.name, back.sense) == ("knapsack", S.Max)
    assert model.encode(compress=False) == model.serialize(compress=None)
    assert model.encode(level=None) == model.encode()
    assert zm.PyModel.deserialize(model.encode(compress=False)).equal_contents(model)
    with pytest.raises(TypeError, match="argument 'data'"):
        zm.PyModel.decode(bytearray(blob))
    h = model.hash()
    signed = h - 2**64 if h >= 2**63 else h
    assert 0 <= h < 2**64 and hash(model) == (-2 if signed == -1 else signed)
    assert back.hash() == h and back != model
    model._metadata["k"] = 2
    assert model.hash() == h
    back.name = "other"
    assert back.hash() != h


def test_texts_and_capsules(model):
    assert str(model).startswith("Model: knapsack\nMaximize\n")
    assert repr(model).startswith("Model(name=")
    meta, cap = model._to_capsule()
    twin = zm.PyModel._from_capsule((meta, cap))
    model.add_constraint(model.get_variable("x") >= 0, "low")
    twin._metadata["shared"] = True
    assert twin.num_constraints == 2 and model._metadata["shared"] is True
    with pytest.raises(ValueError):
        zm.PyModel._from_capsule((cap, meta))
    with pytest.raises(ValueError):
        zm.PyModel._from_capsule((meta, cap, cap))
    with pytest.raises(TypeError):
        zm.PyModel._from_capsule([meta, cap])
    view = model.objective
    assert zm.PyExpression._from_capsule(view._to_capsule()) is not None
    imported = zm.PyExpression._from_capsule(view._to_capsule())
    imported *= 2
    assert str(model.objective) == "6 x + 4 y"


def test_constraints_view_follows_the_model(model):
    x = model.get_variable("x")
    view = model.constraints
    view.add_constraint(x >= 0, "low")
    assert model.num_constraints == 2 and len(view) == 2
    copy = zm.PyConstraintCollection()
    copy.add_constraint(x <= 1, "only")
    model.constraints = copy
    assert [k for k, _ in view] == ["only"]  # the old view sees the new collection
    twin = zm.PyConstraintCollection._from_capsule(view._to_capsule())
    twin.remove("only")
    assert model.num_constraints == 0
    del model
    assert len(view) == 0  # the view keeps the model alive
    view.add_constraint(x <= 2, "again")
    assert len(twin) == 1
