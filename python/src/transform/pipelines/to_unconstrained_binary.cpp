/*
 * Gives Python a static method that builds a ready-made native pipeline from a penalty factor and
 * wraps it in a new PyPipeline, bound to the calling thread. A static cell supplies the class
 * object and its method table.
 */
#include "transform/pipelines/to_unconstrained_binary.hpp"

#include <optional>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/static_class.hpp"
#include "transform/pipeline.hpp"
#include "zelkmodel/transform/passes/to_unconstrained_binary_pipeline.hpp"

namespace zelkmodel::python {
namespace {

// The factor is passed on unchecked: zero, negative values, NaN and infinities included.
constexpr auto kCreate =
    static_method("create", arg<F64>("penalty_factor")
                                .about("the penalty scaling of the equality-constraint penalties"))
        .returns("PyPipeline");
// The native pipeline is handed over by value, so each call yields an independent Python object.
PyObject* create(double factor) {
  return new_pipeline(transform::ToUnconstrainedBinaryPipeline::create(factor));
}

PyMethodDef methods[] = {
    def<kCreate, create>(),
    {nullptr, nullptr, 0, nullptr},
};

StaticClass cell("builtins.PyToUnconstrainedBinaryPipeline", methods);

}  // namespace

PyTypeObject* to_unconstrained_binary_pipeline_type() { return cell.get(); }

}  // namespace zelkmodel::python
