// PyMpsTranslator: models to and from MPS text.
#include "translate/translators.hpp"

#include "translate/model/text_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::python {
namespace {

constexpr TextFormat kFormat{"PyMpsTranslatorToZmInput", translate::MpsTranslator::translate,
                             translate::MpsTranslator::back_translate};

StaticMethodsClass cell{"builtins.PyMpsTranslator", TextTranslatorMethods<kFormat>::table.data()};

}  // namespace

PyTypeObject* mps_translator_type() { return cell.get(); }

}  // namespace zelkmodel::python
