// The error constructors of the three pass interfaces.
#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/meta_analysis_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {
namespace {

// Builds the error from the pass's name and the message. If the name cannot be read, that failure
// is returned instead and `message` is dropped, so callers get an error in either case.
ZelkModelError named_error(ErrorKind kind, const BasePass& pass, std::string_view message) {
  Result<std::string> name = pass.name();
  if (!name) return std::move(name.error());
  return ZelkModelError(kind, std::move(*name), std::string(message));
}

// An interruption passes unchanged: it tells the caller that the run was stopped, not why
// the pass failed.
ZelkModelError named_error(ErrorKind kind, const BasePass& pass, const ZelkModelError& error) {
  // Tested before the name is read, so an interruption gets through even when `name()` would fail.
  if (error.kind() == ErrorKind::Interrupted) return error;
  Result<std::string> name = pass.name();
  if (!name) return std::move(name.error());
  return ZelkModelError(kind, std::move(*name), error);
}

}  // namespace

// In these members the interface fixes the error kind, which tells the caller what sort of pass
// failed. An unreadable name or an interruption keeps the kind of its own error.
ZelkModelError TransformationPass::pass_error(std::string_view message) const {
  return named_error(ErrorKind::TransformationPass, *this, message);
}
ZelkModelError TransformationPass::pass_error(const ZelkModelError& error) const {
  return named_error(ErrorKind::TransformationPass, *this, error);
}

ZelkModelError AnalysisPass::pass_error(std::string_view message) const {
  return named_error(ErrorKind::AnalysisPass, *this, message);
}
ZelkModelError AnalysisPass::pass_error(const ZelkModelError& error) const {
  return named_error(ErrorKind::AnalysisPass, *this, error);
}

ZelkModelError MetaAnalysisPass::pass_error(std::string_view message) const {
  return named_error(ErrorKind::MetaAnalysisPass, *this, message);
}
ZelkModelError MetaAnalysisPass::pass_error(const ZelkModelError& error) const {
  return named_error(ErrorKind::MetaAnalysisPass, *this, error);
}

}  // namespace zelkmodel::transform
