// PyBqmTranslator: models to and from the binary-quadratic-model (BQM) form, an offset, dense
// linear coefficients and the quadratic terms as three parallel lists, over variable
// positions 0 .. n-1.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/numpy_bridge.hpp"
#include "binding/sequence.hpp"
#include "binding/static_class.hpp"
#include "model/model.hpp"
#include "translate/model/args.hpp"
#include "translate/translators.hpp"
#include "types/enums.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::python {
namespace {

// ---- from_zm -----------------------------------------------------------------------------

struct BqmForm {
  double offset = 0.0;
  std::vector<double> linear;
  std::vector<double> quad_biases;
  std::vector<std::size_t> quad_rows;
  std::vector<std::size_t> quad_cols;
  core::Vtype vtype = core::Vtype::Binary;
  std::vector<std::string> variable_names;
};

// The model's one variable type, which must be Binary or Spin; the checks in their order.
Result<core::Vtype> bqm_vtype(const core::Model& model) {
  if (model.objective.has_higher_order()) return fail(ErrorKind::ModelNotQuadratic);
  if (!model.constraints.empty()) return fail(ErrorKind::ModelNotUnconstrained);
  if (model.sense == core::Sense::Maximize) return fail(ErrorKind::ModelSenseNotMinimize);
  Result<std::vector<core::Vtype>> vtypes = model.vtypes();
  if (!vtypes) return std::unexpected(std::move(vtypes.error()));
  if (vtypes->size() != 1) return fail(ErrorKind::Vtype, "variables have different vtypes");
  const core::Vtype t = vtypes->front();
  if (t != core::Vtype::Binary && t != core::Vtype::Spin) {
    return fail(ErrorKind::Vtype, "vtype is not Vtype.BINARY or Vtype.SPIN");
  }
  return t;
}

// Positions follow `Model::vars`, which leaves inverted twins out: a term on a twin has no
// position, an internal fault.
class Positions {
 public:
  explicit Positions(const std::vector<core::VarRef>& vars) {
    by_id_.reserve(vars.size());
    for (std::size_t p = 0; p < vars.size(); ++p) by_id_.emplace(vars[p].id(), p);
  }
  [[nodiscard]] std::size_t of(core::VarId id) const {
    const auto it = by_id_.find(id);
    if (it == by_id_.end()) {
      error::internal_fault("variable id " + std::to_string(id) + " has no BQM position");
    }
    return it->second;
  }

 private:
  std::unordered_map<core::VarId, std::size_t, core::internal::IdHash> by_id_;
};

Result<BqmForm> bqm_form(const core::Model& model) {
  BqmForm form;
  Result<core::Vtype> vtype = bqm_vtype(model);
  if (!vtype) return std::unexpected(std::move(vtype.error()));
  form.vtype = *vtype;
  Result<std::vector<core::VarRef>> vars = model.vars();
  if (!vars) return std::unexpected(std::move(vars.error()));
  form.variable_names.reserve(vars->size());
  for (const core::VarRef& v : *vars) {
    Result<std::string> name = v.name();
    if (!name) return std::unexpected(std::move(name.error()));
    form.variable_names.push_back(std::move(*name));
  }
  const Positions positions(*vars);
  form.linear.assign(vars->size(), 0.0);
  for (const core::ExprTerm& term : model.objective.items()) {
    const std::span<const core::VarId> ids = term.ids();
    if (ids.empty()) {
      form.offset = term.bias();
    } else if (ids.size() == 1) {
      form.linear[positions.of(ids[0])] = term.bias();
    } else if (ids.size() == 2) {
      form.quad_rows.push_back(positions.of(ids[0]));
      form.quad_cols.push_back(positions.of(ids[1]));
      form.quad_biases.push_back(term.bias());
    } else {
      return fail(ErrorKind::ModelNotQuadratic);
    }
  }
  return form;
}

PyObject* py_text(const std::string& s) {
  return PyUnicode_FromStringAndSize(s.data(), std::ssize(s));
}

PyObject* to_python(const BqmForm& f) {
  return tuple_of({PyFloat_FromDouble(f.offset), list_of(f.linear, PyFloat_FromDouble),
                   list_of(f.quad_biases, PyFloat_FromDouble),
                   list_of(f.quad_rows, PyLong_FromSize_t), list_of(f.quad_cols, PyLong_FromSize_t),
                   new_enum(EnumId::Vtype, static_cast<std::uint8_t>(f.vtype)),
                   list_of(f.variable_names, py_text)});
}

constexpr auto kFromZm =
    static_method("from_zm", arg<ModelCopyArg>("model"))
        .returns(
            "tuple[float, list[float], list[float], list[int], list[int], PyVtype, list[str]]");
PyObject* bqm_from_zm(const PyModelContent& copy) {
  const Result<BqmForm> form = bqm_form(*copy.model.read());
  return form ? to_python(*form) : error_to_exception(form.error());
}

// ---- to_zm -------------------------------------------------------------------------------

struct ToZmArgs {
  std::vector<std::string> vars;
  core::Vtype vtype;
  double offset;
  numpy::ArrayRef linears;
  numpy::ArrayRef linear_indices;
  numpy::ArrayRef quads;
  numpy::ArrayRef quads_rows;
  numpy::ArrayRef quads_cols;
  std::optional<std::string> name;
};

// Adding each product to the objective as it comes would merge whole stores once per term,
// O(terms x objective size). The batch keeps the terms and adds them in one pass; every
// coefficient is summed in the same order, so the floats are those of adding term by term.
class ObjectiveBatch {
 public:
  explicit ObjectiveBatch(double offset) { offset_ += offset; }

  // What `Expression::add_assign` of `product` would add.
  void absorb(const core::Expression& product) {
    if (product.has_higher_order()) {
      error::internal_fault("a product of two variables has higher-order terms");
    }
    offset_ = product.offset() + offset_;
    for (const core::OneVarTerm& t : product.linear_part().biases().terms()) linear_.push_back(t);
    if (const auto& q = product.quadratic_part()) {
      has_quadratic_ = true;
      for (const core::TwoVarTerm& row : q->adj()) {
        for (const core::OneVarTerm& t : row.neighborhood.terms()) {
          quadratic_.push_back({row.idx, t.idx, t.bias});
        }
      }
    }
  }

  void finish(core::Expression& objective) {
    objective.set_offset(offset_);
    objective.linear_part().add_terms(std::move(linear_));
    if (!has_quadratic_) return;
    // Stable: the terms of one pair keep their order, and ascending pairs append in O(1).
    std::ranges::stable_sort(quadratic_, {}, [](const Pair& p) { return std::pair(p.row, p.col); });
    auto& q = objective.quadratic_part();
    if (!q) q.emplace();
    for (const Pair& p : quadratic_) q->add(p.row, p.col, p.bias);
  }

 private:
  struct Pair {
    core::VarId row;
    core::VarId col;
    double bias;
  };
  double offset_ = 0.0;
  std::vector<core::OneVarTerm> linear_;
  std::vector<Pair> quadratic_;
  bool has_quadratic_ = false;
};

// Index arrays name positions among `vars`; one beyond them is an internal fault.
const core::VarRef& var_at(const std::vector<core::VarRef>& vars, std::uint64_t p) {
  if (p >= vars.size()) {
    error::internal_fault("position " + std::to_string(p) + " is out of range for " +
                          std::to_string(vars.size()) + " variables");
  }
  return vars[p];
}

bool contiguous(std::initializer_list<const numpy::ArrayRef*> arrays) {
  for (const numpy::ArrayRef* a : arrays) {
    if (a->layout == numpy::Layout::Strided) {
      raise(PyExc_TypeError, "The given array is not contiguous");
      return false;
    }
  }
  return true;
}

// The model of the BQM form `in`, or nullopt with the exception set.
std::optional<core::Model> build_model(ToZmArgs& in) {
  // The core stores such a variable without the twin link that its evaluation needs; the
  // QUBO translator refuses it the same way.
  if (in.vtype == core::Vtype::InvertedBinary) {
    return error_to_exception(ZelkModelError(ErrorKind::Vtype, "InvertedBinary")), std::nullopt;
  }
  core::Model model = core::Model::create(std::move(in.name), core::Sense::Minimize);
  std::vector<core::VarRef> vars;
  vars.reserve(in.vars.size());
  for (const std::string& name : in.vars) {
    Result<core::VarRef> v = model.add_var(name, in.vtype, std::nullopt);
    if (!v) return error_to_exception(v.error()), std::nullopt;
    vars.push_back(std::move(*v));
  }
  ObjectiveBatch batch(in.offset);
  if (!contiguous({&in.linear_indices, &in.linears})) return std::nullopt;
  const std::size_t m = std::min(in.linears.size, in.linear_indices.size);
  for (std::size_t i = 0; i < m; ++i) {
    const core::VarRef& v = var_at(vars, in.linear_indices.element<std::uint64_t>(i));
    Result<core::Expression> term = core::ops::vref::mul(v, in.linears.element<double>(i));
    if (!term) return error_to_exception(term.error()), std::nullopt;
    batch.absorb(*term);
  }
  if (!contiguous({&in.quads, &in.quads_rows, &in.quads_cols})) return std::nullopt;
  const std::size_t q = std::min({in.quads.size, in.quads_rows.size, in.quads_cols.size});
  for (std::size_t i = 0; i < q; ++i) {
    const core::VarRef& r = var_at(vars, in.quads_rows.element<std::uint64_t>(i));
    const core::VarRef& c = var_at(vars, in.quads_cols.element<std::uint64_t>(i));
    Result<core::Expression> term = core::ops::vref::mul(r, c);
    if (!term) return error_to_exception(term.error()), std::nullopt;
    term->mul_assign(in.quads.element<double>(i));
    batch.absorb(*term);
  }
  batch.finish(model.objective);
  return model;
}

using F64Array = ArrayArg<numpy::Dtype::Float64, 1>;
using U64Array = ArrayArg<numpy::Dtype::UInt64, 1>;

// The conversions that may run Python code (iterating `vars`, `offset`'s float conversion)
// come first in the declaration, so the arrays stay as seen until the body has read them.
constexpr auto kToZm =
    static_method(
        "to_zm", arg<SequenceOf<str_item, "str">>("vars").about("the variables' names"),
        arg<VtypeArg>("vtype").about("the type of every variable"), arg<F64>("offset"),
        arg<F64Array>("linears").about("linear coefficients (float64)"),
        arg<U64Array>("linear_indices").about("the position in `vars` of each linear (uint64)"),
        arg<F64Array>("quads").about("quadratic coefficients (float64)"),
        arg<U64Array>("quads_rows").about("the first variable's position of each quad (uint64)"),
        arg<U64Array>("quads_cols").about("the second variable's position of each quad (uint64)"),
        arg<OrNone<String>>("name"))
        .returns("PyModel");
PyObject* bqm_to_zm(std::vector<std::string> vars, core::Vtype vtype, double offset,
                    numpy::ArrayRef linears, numpy::ArrayRef linear_indices, numpy::ArrayRef quads,
                    numpy::ArrayRef quads_rows, numpy::ArrayRef quads_cols,
                    std::optional<std::string> name) {
  ToZmArgs in{std::move(vars),
              vtype,
              offset,
              std::move(linears),
              std::move(linear_indices),
              std::move(quads),
              std::move(quads_rows),
              std::move(quads_cols),
              std::move(name)};
  std::optional<core::Model> model = build_model(in);
  return model ? new_model(std::move(*model)) : nullptr;
}

// ---- the class ---------------------------------------------------------------------------

auto methods = method_table(std::array{def<kFromZm, bqm_from_zm>(), def<kToZm, bqm_to_zm>()});

StaticClass cell("builtins.PyBqmTranslator", methods.data());

}  // namespace

PyTypeObject* bqm_translator_type() { return cell.get(); }

}  // namespace zelkmodel::python
