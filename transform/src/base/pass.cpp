/*
 * Holds a pass of one of five kinds in a variant and gives them a common set of calls. Name,
 * requirements and debug text go through the shared base interface, while the kind and the display
 * text choose a case by the held type. Reading a name can fail, and display texts return that
 * error as a value instead of a partial text.
 */
#include "zelkmodel/transform/pass.hpp"

#include "text_internal.hpp"

namespace zelkmodel::transform {
namespace {

std::string_view kind_name(Pass::Kind kind) {
  switch (kind) {
    case Pass::Kind::Transformation:
      return "Transformation";
    case Pass::Kind::Analysis:
      return "Analysis";
    case Pass::Kind::IfElse:
      return "IfElse";
    case Pass::Kind::Pipeline:
      return "Pipeline";
    case Pass::Kind::MetaAnalysis:
      return "MetaAnalysis";
  }
  // Reached only with a value outside the enumeration, for which the name is empty.
  return {};
}

}  // namespace

Pass::Pass(std::unique_ptr<TransformationPass> pass)
    : variant_(std::in_place_type<ClonePtr<TransformationPass>>, std::move(pass)) {}
Pass::Pass(std::unique_ptr<AnalysisPass> pass)
    : variant_(std::in_place_type<ClonePtr<AnalysisPass>>, std::move(pass)) {}
Pass::Pass(IfElsePass pass) : variant_(std::in_place_type<IfElsePass>, std::move(pass)) {}
Pass::Pass(std::unique_ptr<AbstractPipeline> pass)
    : variant_(std::in_place_type<ClonePtr<AbstractPipeline>>, std::move(pass)) {}
Pass::Pass(std::unique_ptr<MetaAnalysisPass> pass)
    : variant_(std::in_place_type<ClonePtr<MetaAnalysisPass>>, std::move(pass)) {}

Pass::Kind Pass::kind() const noexcept {
  // There is no catch-all case, so a new alternative that fits none of these does not compile.
  return visit(Overloaded{
      [](const TransformationPass&) { return Kind::Transformation; },
      [](const AnalysisPass&) { return Kind::Analysis; },
      [](const IfElsePass&) { return Kind::IfElse; },
      [](const AbstractPipeline&) { return Kind::Pipeline; },
      [](const MetaAnalysisPass&) { return Kind::MetaAnalysis; },
  });
}

Result<std::string> Pass::name() const {
  return visit([](const BasePass& pass) { return pass.name(); });
}

Result<std::vector<std::string>> Pass::requirements() const {
  return visit([](const BasePass& pass) { return pass.requirements(); });
}

Result<std::string> Pass::text() const {
  const auto marked = [](std::string_view mark, const BasePass& pass) -> Result<std::string> {
    // The name is read before the mark is added, so a failure returns the error alone.
    Result<std::string> name = pass.name();
    if (!name) return name;
    return std::string(mark) + *name;
  };
  return visit(Overloaded{
      [&](const TransformationPass& pass) { return marked("⚙️ ", pass); },
      [&](const AnalysisPass& pass) { return marked("🔎 ", pass); },
      [&](const MetaAnalysisPass& pass) { return marked("🧠 ", pass); },
      [](const AbstractPipeline& pipeline) { return pipeline_text(pipeline); },
      [](const IfElsePass& pass) { return pass.text(); },
  });
}

std::string Pass::debug() const {
  std::string out(kind_name(kind()));
  out += '(';
  out += visit([](const BasePass& pass) { return pass.debug(); });
  out += ')';
  return out;
}

// Puts the name on the first line and the content below it, indented by two spaces. With name "P"
// and content "a\nb", the lines after the mark and name are "  a" and "  b".
Result<std::string> pipeline_text(const AbstractPipeline& pipeline) {
  const Result<std::string> name = pipeline.name();
  if (!name) return name;
  const Result<std::string> content = pipeline.content_string();
  if (!content) return content;
  std::string out = "🛢️ ";
  out += *name;
  out += "\n  ";
  for (const char c : *content) {
    out += c;
    // Indenting after each newline also shifts lines that are already indented, so nested content
    // keeps its relative depth.
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace zelkmodel::transform
