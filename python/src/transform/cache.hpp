// cache.hpp: PyAnalysisCache, the Python handle of a private copy of an analysis cache.
//
// Python code only reads a cache, by subscription with a pass name; no member changes it.
// Every cache that reaches Python is a copy made for it, so nothing done there can affect a
// running pass manager.
#pragma once

#include <Python.h>

#include <optional>

#include "binding/converter.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"

namespace zelkmodel::python {

/// A shared hold of a PyAnalysisCache object: its cache stays readable while it lives.
using CacheHold = SharedHold<transform::AnalysisCache>;

/// The class PyAnalysisCache (borrowed), built on first use; nullptr with an exception set.
[[nodiscard]] PyTypeObject* analysis_cache_type();

/// A new PyAnalysisCache owning `cache`, or nullptr with an exception set. Callers hand in
/// a copy made with `AnalysisCache::clone_attached` (the interpreter lock is held).
[[nodiscard]] PyObject* new_analysis_cache(transform::AnalysisCache cache);

/// Whether `o` is a PyAnalysisCache (the class cannot be subclassed).
[[nodiscard]] bool is_analysis_cache(PyObject* o);

/// A PyAnalysisCache argument held shared for the call; TypeError "argument '{param}': ..."
/// for another object, or the hold's RuntimeError.
using CacheArg = HeldArg<transform::AnalysisCache, analysis_cache_type, "PyAnalysisCache">;

}  // namespace zelkmodel::python
