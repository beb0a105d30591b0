// PyMpsTranslator: models to and from MPS text.
#include "binding/static_class.hpp"
#include "translate/model/text_translator.hpp"
#include "translate/translators.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::python {
namespace {

constexpr TextFormat kFormat{"PyMpsTranslatorToZmInput", translate::MpsTranslator::translate,
                             translate::MpsTranslator::back_translate};

// The table is a static member of the template instantiated for this format, so the pointer handed
// over here stays valid for the whole run of the program.
StaticClass cell("builtins.PyMpsTranslator", TextTranslatorMethods<kFormat>::table.data());

}  // namespace

PyTypeObject* mps_translator_type() { return cell.get(); }

}  // namespace zelkmodel::python
