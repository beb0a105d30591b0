import datetime
import math
import struct

import pytest

import zelk_model._zm as zm

UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)


def stored_timing(start, end):
    """A timing with the given start and end (seconds since the epoch), read from a crafted
    solution blob: the only road to a timing that no clock produced."""
    timing = b"\x09" + struct.pack("<d", start) + b"\x11" + struct.pack("<d", end)
    payload = b"\x1a\x08Minimize" + b"\x22" + bytes([len(timing)]) + timing
    compressed = b"\x12" + bytes([len(payload)]) + payload
    blob = b"\x08\x01\x12" + bytes([len(compressed)]) + compressed
    return zm.PySolution.decode(blob).runtime


def test_classes():
    assert "PyTimer" in zm.__all__ and not hasattr(zm, "PyTiming")
    with pytest.raises(TypeError):
        zm.PyTimer()
    t = zm.PyTimer.start().stop()
    with pytest.raises(TypeError):
        type(t)()
    for cls in (zm.PyTimer, type(t)):
        assert cls.__module__ == "builtins"
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert type(t).__name__ == "PyTiming"
    assert zm.PyTimer.start.__text_signature__ == "()"
    assert zm.PyTimer.stop.__text_signature__ == "($self)"
    assert type(t).add_qpu.__text_signature__ == "($self, value)"
    assert zm.PyTimer.start.__doc__.startswith("Create a timer that starts counting immediately.")
    assert type(t).qpu.__doc__.startswith("The qpu usage time")


def test_stopping_twice():
    timer = zm.PyTimer.start()
    a, b = timer.stop(), timer.stop()
    assert a.start == b.start and a.end <= b.end
    assert a.start.tzinfo is UTC
    assert a.total >= datetime.timedelta(0) and a.total_seconds >= 0.0


def test_time_points_are_truncated_to_microseconds():
    t = stored_timing(1.000001999, 3.5)
    assert t.start == EPOCH + datetime.timedelta(seconds=1, microseconds=1)
    assert t.end == EPOCH + datetime.timedelta(seconds=3, microseconds=500000)
    assert t.total == datetime.timedelta(seconds=2, microseconds=499998)
    assert t.total_seconds == pytest.approx(2.499998001, abs=1e-12)
    assert str(t) == repr(t) == (
        "Timing(start=1970-01-01T00:00:01.000001999Z, stop=1970-01-01T00:00:03.5Z, qpu=None)")


def test_end_before_start():
    t = stored_timing(5.0, 1.0)
    for name in ("total", "total_seconds"):
        with pytest.raises(RuntimeError, match="Solution timing could not be computed correctly"):
            getattr(t, name)
    assert t.end < t.start and "start=1970-01-01T00:00:05Z" in str(t)


def test_times_far_in_the_future():
    t = stored_timing(1.5, 253402300799.0)  # 9999-12-31T23:59:59Z
    assert t.end == datetime.datetime(9999, 12, 31, 23, 59, 59, tzinfo=UTC)
    assert t.total == datetime.timedelta(seconds=253402300797.5)
    assert t.total_seconds == 253402300797.5
    assert str(t) == "Timing(start=1970-01-01T00:00:01.5Z, stop=9999-12-31T23:59:59Z, qpu=None)"
    # Held whole beyond the last date a datetime can show; only the conversions refuse.
    for end in (1e12, 2.0**62, 2.0**63 - 1024):
        t = stored_timing(0.0, end)
        assert t.total_seconds == end
        with pytest.raises(OverflowError):
            t.end
    assert stored_timing(0.0, 1e12).total == datetime.timedelta(seconds=1e12)
    with pytest.raises(OverflowError):
        stored_timing(0.0, 2.0**62).total


def test_qpu_time():
    t = zm.PyTimer.start().stop()
    assert t.qpu is None
    t.add_qpu(0.5)
    assert t.qpu == 0.5
    t.add_qpu(0.25)
    assert t.qpu == 0.75
    assert str(t).endswith("qpu=0.75)")
    for bad in (lambda: setattr(t, "qpu", -1.0), lambda: t.add_qpu(-0.1)):
        with pytest.raises(ValueError, match="QPU time must not be negative."):
            bad()
    assert t.qpu == 0.75
    t.qpu = None
    assert t.qpu is None
    t.add_qpu(2)
    assert t.qpu == 2.0
    t.qpu = math.nan
    assert math.isnan(t.qpu)
    t.qpu = -0.0
    with pytest.raises(TypeError, match="argument 'value'"):
        t.add_qpu(None)
    with pytest.raises(TypeError, match="argument 'value'"):
        t.qpu = "1"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del t.qpu
    for name in ("start", "end", "total", "total_seconds"):
        with pytest.raises(AttributeError):
            setattr(t, name, None)


def test_equality():
    t = zm.PyTimer.start().stop()
    sol = zm.PySolution([], None, None, None, None, None, None, t, None, None, None)
    copy = sol.runtime
    assert copy == t and not copy != t
    copy.add_qpu(1.0)
    assert copy != t and not copy == t
    assert (t == 1.0) is False and (t != 1.0) is True
    with pytest.raises(TypeError):
        t < copy
    with pytest.raises(TypeError):
        hash(t)
    t.qpu = math.nan
    copy.qpu = math.nan
    assert t != copy
