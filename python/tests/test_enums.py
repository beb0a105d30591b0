import pytest

import zelk_model._zm as zm

MEMBERS = {
    zm.PyVtype: [("Binary", "vtype.binary"), ("InvertedBinary", "vtype.inverted_binary"),
                 ("Spin", "vtype.spin"), ("Integer", "vtype.integer"), ("Real", "vtype.real")],
    zm.PySense: [("Min", "sense.min"), ("Max", "sense.max")],
    zm.PyComparator: [("Eq", "comparator.eq"), ("Le", "comparator.le"), ("Ge", "comparator.ge")],
    zm.PyCtype: [("Unconstrained", "ctype.unconstrained"), ("Equality", "ctype.equality"),
                 ("Inequality", "ctype.inequality"), ("LessEqual", "ctype.less_equal"),
                 ("GreaterEqual", "ctype.greater_equal")],
    zm.PyTranslationTarget: [("Qubo", "translation_target.qubo"),
                             ("Lp", "translation_target.lp"), ("Mps", "translation_target.mps"),
                             ("Bqm", "translation_target.bqm"), ("Cqm", "translation_target.cqm")],
    zm.PyValueSource: [("Raw", "value_source.raw"), ("Obj", "value_source.obj")],
}
CASES = [(cls, i, name, word) for cls, ms in MEMBERS.items() for i, (name, word) in enumerate(ms)]


@pytest.mark.parametrize("cls,value,name,word", CASES)
def test_members(cls, value, name, word):
    member = getattr(cls, name)
    assert member is getattr(cls, name)
    assert int(member) == value
    assert repr(member) == str(member) == f"{cls.__name__}.{name}"
    capsule = member._to_capsule()
    assert capsule == "builtins.capsule." + word
    back = cls._from_capsule(capsule=capsule)
    assert back is not member and int(back) == value
    assert member  # no truth value of their own
    if cls is not zm.PyValueSource:
        assert back == member
        assert member == value and value == member and not (member != value)


def test_comparisons_decline_quietly():
    spin = zm.PyVtype.Spin
    for other in (2.0, "2", 2**70, zm.PyCtype.Inequality):
        assert not (spin == other)
        assert spin != other
    assert zm.PyVtype.InvertedBinary == True  # noqa: E712
    assert zm.PyVtype.Binary != zm.PySense.Min
    with pytest.raises(TypeError):
        spin < zm.PyVtype.Real
    with pytest.raises(TypeError):
        {zm.PyVtype.Binary}
    with pytest.raises(TypeError):
        [0][zm.PyVtype.Binary]


def test_value_source_compares_by_identity():
    obj = zm.PyValueSource._from_capsule("builtins.capsule.value_source.obj")
    assert repr(obj) == "PyValueSource.Obj" and int(obj) == 1
    assert obj != zm.PyValueSource.Obj
    assert zm.PyValueSource.Obj == zm.PyValueSource.Obj
    assert zm.PyValueSource.Obj != 1
    assert len({zm.PyValueSource.Raw, zm.PyValueSource.Raw}) == 1


def test_no_constructor():
    for cls in MEMBERS:
        with pytest.raises(TypeError):
            cls()


@pytest.mark.parametrize("text", ["builtins.capsule.vtype.Spin", "builtins.capsule.vtype.spin ",
                                  "", "builtins.capsule.sense.min"])
def test_unknown_value_strings(text):
    with pytest.raises(zm.PyZelkModelError) as info:
        zm.PyVtype._from_capsule(text)
    assert type(info.value) is zm.PyZelkModelError
    assert str(info.value) == f"internal ZelkModel error: 'unknown vtype capsule: {text}'"


def test_from_capsule_arguments():
    assert zm.PyVtype._from_capsule.__text_signature__ == "(capsule)"
    assert zm.PyVtype.Spin._to_capsule.__text_signature__ == "($self)"
    with pytest.raises(TypeError, match="argument 'capsule'"):
        zm.PyVtype._from_capsule(2)
    with pytest.raises(TypeError):
        zm.PyVtype._from_capsule()
    with pytest.raises(TypeError):
        zm.PyVtype._from_capsule("a", "b")
    with pytest.raises(TypeError):
        zm.PyVtype._from_capsule(capsul="a")
    with pytest.raises(UnicodeEncodeError):
        zm.PyVtype._from_capsule("\ud800")
    # Static: callable on an instance too.
    assert int(zm.PyVtype.Spin._from_capsule("builtins.capsule.vtype.real")) == 4
