#include "zelkmodel/io/model_text.hpp"

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/constraint_collection_text.hpp"
#include "zelkmodel/io/expr_text.hpp"
#include "zelkmodel/io/model_listing.hpp"

namespace zelkmodel::io {
namespace {

// Only the default case has a model text: the core displays no model, and the solution
// print options never reach one.
void refuse_other_cases(const FormatOpt& opt) {
  switch (opt.kind) {
    case FormatOpt::Case::PySol:
      error::internal_fault("cannot format Model for PySol opts");
    case FormatOpt::Case::Plain:
      error::internal_fault("not implemented");
    case FormatOpt::Case::Default:
      break;
  }
}

}  // namespace

void fmt(std::string& out, const core::Model& model, const FormatOpt& opt) {
  refuse_other_cases(opt);
  out += write_model(ModelWriter(opt.poll), model).text();
}

void dbg(std::string& out, const core::Model& model, const FormatOpt& opt) {
  refuse_other_cases(opt);
  out += "Model(name=";
  out += model.name;
  out += ", sense=";
  out += types::text(model.sense);
  out += ", objective=";
  append_expression_text(out, model.objective, opt);
  out += ", constraints=";
  fmt(out, model.constraints, opt);
  out += ')';
}

}  // namespace zelkmodel::io
