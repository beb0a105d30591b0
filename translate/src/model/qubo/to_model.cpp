#include <limits>
#include <string>
#include <utility>

#include "zelkmodel/translate/qubo_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate {
namespace {

ZelkModelError translation(std::string text) {
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

// The matrix must hold n x n values; checked before anything is read or created.
Status check_matrix(std::size_t size, std::uint64_t n) {
  if (n != 0 && n > std::numeric_limits<std::uint64_t>::max() / n) {
    std::string text = "QUBO dimension ";
    types::append_integer(text, n);
    text += " is too large";
    return std::unexpected(translation(std::move(text)));
  }
  if (size < n * n) {
    std::string text = "QUBO matrix holds ";
    types::append_integer(text, std::uint64_t{size});
    text += " values, expected ";
    types::append_integer(text, n * n);
    return std::unexpected(translation(std::move(text)));
  }
  return {};
}

}  // namespace

Result<core::Model> QuboTranslator::translate(std::span<const double> matrix, std::uint64_t n,
                                              std::optional<types::Vtype> vtype,
                                              std::optional<double> offset,
                                              std::optional<std::vector<std::string>> names,
                                              std::optional<std::string> name) {
  if (Status ok = check_matrix(matrix.size(), n); !ok)
    return std::unexpected(std::move(ok.error()));
  const types::Vtype type = vtype.value_or(types::Vtype::Binary);
  if (type == types::Vtype::InvertedBinary) {
    return fail(ErrorKind::Vtype, std::string(types::text(type)));
  }
  if (names && names->size() != n) {
    std::string text = "number of variable names does not match number of variables: is ";
    types::append_integer(text, std::uint64_t{names->size()});
    text += ", expected ";
    types::append_integer(text, n);
    return fail(ErrorKind::VariableNames, std::move(text));
  }

  core::Model model = core::Model::create(std::move(name), types::Sense::Minimize);
  {
    const core::ArcEnv::WriteGuard env(model.env());
    std::string generated;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!names) {
        generated = "x_";
        types::append_integer(generated, i);
      }
      Result<core::VarId> id = env->insert(names ? (*names)[i] : generated, type, std::nullopt);
      if (!id) return std::unexpected(std::move(id.error()));
    }
  }
  Result<core::Expression> objective =
      core::Expression::from_dense_quadratic(matrix, n, offset, model.env());
  if (!objective) return std::unexpected(std::move(objective.error()));
  model.objective = std::move(*objective);
  return model;
}

}  // namespace zelkmodel::translate
