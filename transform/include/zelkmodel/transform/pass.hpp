// pass.hpp: one step of a pass list, holding a pass of one of five kinds.
//
//   std::vector<Pass> steps;
//   steps.emplace_back(std::make_unique<MyAnalysis>());   // an Analysis step
//   steps.emplace_back(Pipeline({}, "inner"));             // a Pipeline step
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zelkmodel/transform/abstract_pipeline.hpp"
#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/clone_ptr.hpp"
#include "zelkmodel/transform/if_else_pass.hpp"
#include "zelkmodel/transform/meta_analysis_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

/// A pass that a step holds boxed: an implementation of one of the four boxed interfaces.
template <class P>
concept BoxedPass =
    std::derived_from<P, TransformationPass> || std::derived_from<P, AnalysisPass> ||
    std::derived_from<P, AbstractPipeline> || std::derived_from<P, MetaAnalysisPass>;

/// Combines lambdas into one overload set, for `Pass::visit`.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

/// A step: the tagged union of the five pass kinds. A step owns its pass; copying a step is
/// deep (boxed passes through `clone_box`).
class Pass {
 public:
  enum class Kind : std::uint8_t { Transformation, Analysis, IfElse, Pipeline, MetaAnalysis };

  // The constructors are implicit on purpose: every pass converts into the step of its kind.

  /// Steps of each kind. A null pointer is an internal fault.
  Pass(std::unique_ptr<TransformationPass> pass);
  Pass(std::unique_ptr<AnalysisPass> pass);
  Pass(IfElsePass pass);
  Pass(std::unique_ptr<AbstractPipeline> pass);
  Pass(std::unique_ptr<MetaAnalysisPass> pass);
  /// A concrete pass by value (a `Pipeline`, say) or boxed as its own type.
  template <BoxedPass P>
  Pass(P pass) : Pass(box(std::make_unique<P>(std::move(pass)))) {}
  template <BoxedPass P>
  Pass(std::unique_ptr<P> pass) : Pass(box(std::move(pass))) {}

  [[nodiscard]] Kind kind() const noexcept;

  /// Calls `f` with the held pass as a const reference to its kind's type
  /// (`TransformationPass`, `AnalysisPass`, `IfElsePass`, `AbstractPipeline` or
  /// `MetaAnalysisPass`) and returns its result, which must be of one type for all five.
  /// Example: step.visit(Overloaded{[](const AnalysisPass&) { return 1; },
  ///                                [](const auto&) { return 0; }});
  template <class F>
  decltype(auto) visit(F&& f) const;

  /// The held pass when it is of kind `P` (one of the five types above), else null.
  template <class P>
  [[nodiscard]] const P* get_if() const noexcept;
  template <class P>
  [[nodiscard]] P* get_if() noexcept {
    return const_cast<P*>(std::as_const(*this).get_if<P>());
  }

  /// The pass's name, or the error of reading it (see `BasePass`).
  [[nodiscard]] Result<std::string> name() const;
  /// The pass's requirement list (a conditional pass's own list, a pipeline's `required`).
  [[nodiscard]] Result<std::vector<std::string>> requirements() const;
  /// The readable text: "⚙️ name", "🔎 name", "🧠 name", or the pipeline and
  /// conditional-pass texts; the first error of reading what they show.
  [[nodiscard]] Result<std::string> text() const;
  /// The kind's name and the held pass's debug text: "Analysis(MaxBiasAnalysis)".
  [[nodiscard]] std::string debug() const;

 private:
  // Picks the interface of a boxed concrete pass.
  template <class P>
  static auto box(std::unique_ptr<P> pass) {
    if constexpr (std::derived_from<P, TransformationPass>) {
      return std::unique_ptr<TransformationPass>(std::move(pass));
    } else if constexpr (std::derived_from<P, AnalysisPass>) {
      return std::unique_ptr<AnalysisPass>(std::move(pass));
    } else if constexpr (std::derived_from<P, AbstractPipeline>) {
      return std::unique_ptr<AbstractPipeline>(std::move(pass));
    } else {
      return std::unique_ptr<MetaAnalysisPass>(std::move(pass));
    }
  }

  using Variant = std::variant<ClonePtr<TransformationPass>, ClonePtr<AnalysisPass>, IfElsePass,
                               ClonePtr<AbstractPipeline>, ClonePtr<MetaAnalysisPass>>;
  Variant variant_;
};

template <class F>
decltype(auto) Pass::visit(F&& f) const {
  return std::visit(
      [&f](const auto& held) -> decltype(auto) {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, IfElsePass>) {
          return std::invoke(f, held);
        } else {
          return std::invoke(f, std::as_const(*held));
        }
      },
      variant_);
}

template <class P>
const P* Pass::get_if() const noexcept {
  if constexpr (std::is_same_v<P, IfElsePass>) {
    return std::get_if<IfElsePass>(&variant_);
  } else {
    const auto* slot = std::get_if<ClonePtr<P>>(&variant_);
    return slot != nullptr ? slot->get() : nullptr;
  }
}

}  // namespace zelkmodel::transform
