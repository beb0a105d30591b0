// stub_info.hpp: what the typed stubs (`_zm.pyi`, written by the build) learn of each entry
// declaration: its parameters' names, annotations, defaults and descriptions and its result.
// The rows that entry.hpp makes record it, keyed by what the module's objects keep of the row
// (a method's doc text, a constructor's tp_new; a property carries it as its closure), and
// the build reads it back through `zm_stub_info` from the imported module.
#pragma once

#include <Python.h>

#include <cstddef>

namespace zelkmodel::python {

struct StubParam {
  const char* name;
  const char* annotation;
  const char* default_text;  // nullptr: none
  const char* about;         // nullptr: the doc explains it
};

struct StubInfo {
  const char* name;
  const StubParam* params;
  std::size_t num_params;
  const char* result;  // nullptr: not declared
  const char* doc_body;
  const char* const* overloads;  // typed signatures "(params) -> result", in place of the one
  std::size_t num_overloads;     // that params and result make; 0: none
};

/// Records `info` for the row object keyed by `key`; returns true (for a static's initialiser).
bool record_stub(const void* key, const StubInfo* info) noexcept;

}  // namespace zelkmodel::python

/// The stub information of a built-in function, method or class-method descriptor, property
/// or class of the module as a dict (name, params: a list of (name, annotation, default,
/// about), result, doc, settable, overloads: a list of typed signatures), or None when it has
/// none. Read by the build, through ctypes, to write the stubs.
extern "C" __attribute__((visibility("default"))) PyObject* zm_stub_info(PyObject* o);

/// Every class of the module, exported or not, built: a list of type objects (None with the
/// error set when one cannot be built).
extern "C" __attribute__((visibility("default"))) PyObject* zm_stub_types();
