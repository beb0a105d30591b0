// The error constructors of the three pass interfaces.
#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/meta_analysis_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

ZelkModelError TransformationPass::pass_error(std::string_view message) const {
  return ZelkModelError(ErrorKind::TransformationPass, name(), std::string(message));
}
ZelkModelError TransformationPass::pass_error(const ZelkModelError& error) const {
  return pass_error(error.display());
}

ZelkModelError AnalysisPass::pass_error(std::string_view message) const {
  return ZelkModelError(ErrorKind::AnalysisPass, name(), std::string(message));
}
ZelkModelError AnalysisPass::pass_error(const ZelkModelError& error) const {
  return pass_error(error.display());
}

ZelkModelError MetaAnalysisPass::pass_error(std::string_view message) const {
  return ZelkModelError(ErrorKind::MetaAnalysisPass, name(), std::string(message));
}
ZelkModelError MetaAnalysisPass::pass_error(const ZelkModelError& error) const {
  return pass_error(error.display());
}

}  // namespace zelkmodel::transform
