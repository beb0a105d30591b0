import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


@pytest.fixture
def model():
    env = zm.PyEnvironment()
    x = zm.PyVariable("x", V.Binary, None, env)
    n = zm.PyVariable("n", V.Integer, zm.PyBounds(0, 10), env)
    m = zm.PyModel("m", S.Min, env)
    m.objective = -7 * x + 2 * n
    m.add_constraint(x + n <= 4, "c1")
    return m


@pytest.fixture
def infos(model):
    """One object of each result class that a cache read or an analysis hands out."""
    cache = zm.PyAnalysisCache()
    return {
        "MaxBias": zm.PyMaxBiasAnalysis().run(model, cache),
        "MinConstraintValues": zm.PyMinValueForConstraintsAnalysis().run(model, cache),
        "IntegerToBinaryInfo": zm.PyIntegerToBinaryPass().run(model, cache).analysis,
        "PyBinarySpinInfo": zm.PyBinarySpinPass(V.Spin, None).run(model, cache).analysis,
    }


def test_cache_class():
    assert zm.PyAnalysisCache.__text_signature__ == "()"
    assert zm.PyAnalysisCache.__module__ == "builtins"
    order = [zm.__all__.index(n) for n in ("PyQubo", "PyAnalysisCache", "PyActionType")]
    assert order == sorted(order)
    with pytest.raises(TypeError):
        zm.PyAnalysisCache(1)
    with pytest.raises(TypeError):
        zm.PyAnalysisCache(x=1)
    with pytest.raises(TypeError):
        type("Sub", (zm.PyAnalysisCache,), {})


def test_subscription():
    cache = zm.PyAnalysisCache()
    for key in ("max-bias", "Max-Bias", "max-bias ", ""):
        assert cache[key] is None
    with pytest.raises(TypeError, match="^argument 'key': "):
        cache[1]
    # Reading only: no assignment, deletion, length, membership or iteration.
    with pytest.raises(TypeError):
        cache["a"] = 1
    with pytest.raises(TypeError):
        del cache["a"]
    with pytest.raises(TypeError):
        len(cache)
    with pytest.raises(TypeError):
        iter(cache)
    assert not hasattr(cache, "get")


@pytest.mark.parametrize("name", ["MaxBias", "MinConstraintValues", "IntegerToBinaryInfo",
                                  "PyBinarySpinInfo"])
def test_result_classes(infos, name):
    cls = type(infos[name])
    assert cls.__name__ == name and cls.__module__ == "builtins"
    assert not hasattr(zm, name)
    assert cls.__doc__ == ("" if name != "PyBinarySpinInfo" else None)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_result_values(infos):
    assert infos["MaxBias"].val == 7.0
    assert infos["MinConstraintValues"].vals == {"c1": 0.0}
    i2b = infos["IntegerToBinaryInfo"]
    assert i2b.offsetmap == {"n": 0}
    assert i2b.varmap == {"n": {"n_b0": 1, "n_b1": 2, "n_b2": 4, "n_b3": 3}}
    assert infos["PyBinarySpinInfo"].map == {"x": "s_x"}


def test_attributes_are_read_only_and_fresh(infos):
    i2b = infos["IntegerToBinaryInfo"]
    first = i2b.varmap
    first["n"]["n_b0"] = 100
    first["m"] = {}
    assert i2b.varmap == {"n": {"n_b0": 1, "n_b1": 2, "n_b2": 4, "n_b3": 3}}
    assert i2b.varmap is not i2b.varmap
    bs = infos["PyBinarySpinInfo"]
    assert bs.old_vtype == V.Binary and bs.new_vtype == V.Spin
    assert bs.old_vtype is not bs.old_vtype
    for obj, attr in ((infos["MaxBias"], "val"), (i2b, "offsetmap"), (bs, "map")):
        with pytest.raises(AttributeError):
            setattr(obj, attr, 1)
