#include "transform/py_object.hpp"

#include <memory>
#include <variant>

#include "binding/interpreter_exit.hpp"

namespace zelkmodel::python {
namespace {

// One strong reference. Copies made without the interpreter lock (the plain copy of a
// cache element) attach to the interpreter for the increment; so does the release.
class ObjectHandle final : public transform::OpaqueHandle {
 public:
  explicit ObjectHandle(PyObject* object) noexcept : object_(object) {}
  ObjectHandle(const ObjectHandle&) = delete;
  ObjectHandle& operator=(const ObjectHandle&) = delete;
  ~ObjectHandle() override {
    if (PyGILState_Check() != 0) {
      Py_DECREF(object_);
      return;
    }
    // A thread without the lock at process exit, when the interpreter may be gone: the
    // reference is left to the OS.
    if (interpreter_out_of_reach() || !Py_IsInitialized()) return;
    const PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(object_);
    PyGILState_Release(state);
  }

  [[nodiscard]] std::unique_ptr<transform::OpaqueHandle> clone() const override {
    if (PyGILState_Check() != 0) return clone_attached();
    const PyGILState_STATE state = PyGILState_Ensure();
    std::unique_ptr<transform::OpaqueHandle> copy = clone_attached();
    PyGILState_Release(state);
    return copy;
  }
  [[nodiscard]] std::unique_ptr<transform::OpaqueHandle> clone_attached() const override {
    auto copy = std::make_unique<ObjectHandle>(object_);
    Py_INCREF(object_);  // after the allocation, so a failed one leaks nothing
    return copy;
  }

  [[nodiscard]] PyObject* object() const noexcept { return object_; }

 private:
  PyObject* object_;
};

int visit_element(const transform::AnalysisCacheElement& element, visitproc visit, void* arg) {
  const auto* ref = std::get_if<transform::OpaqueObject>(&element);
  if (ref == nullptr) return 0;
  PyObject* object = py_object_of(*ref);
  Py_VISIT(object);
  return 0;
}

}  // namespace

transform::OpaqueObject py_object_ref(PyRef object) {
  auto handle = std::make_unique<ObjectHandle>(object.get());
  (void)object.release();  // the handle owns it now
  return transform::OpaqueObject(std::move(handle));
}

PyObject* py_object_of(const transform::OpaqueObject& ref) noexcept {
  const auto* handle = dynamic_cast<const ObjectHandle*>(&ref.handle());
  return handle != nullptr ? handle->object() : nullptr;
}

int visit_cache_objects(const transform::AnalysisCache& cache, visitproc visit, void* arg) {
  for (const auto& [name, element] : cache) {
    if (const int rc = visit_element(element, visit, arg); rc != 0) return rc;
  }
  for (const transform::AnalysisCache::HistoryRecord& record : cache.history()) {
    if (const int rc = visit_element(record.element, visit, arg); rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelkmodel::python
