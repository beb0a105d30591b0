// PyLpTranslator: models to and from LP text.
#include "binding/static_class.hpp"
#include "translate/model/text_translator.hpp"
#include "translate/translators.hpp"
#include "zelkmodel/translate/lp_translator.hpp"

namespace zelkmodel::python {
namespace {

// TextTranslatorMethods takes this by reference as a template argument, so it must keep static
// storage; the string is the union named in the TypeError for an unusable file argument.
constexpr TextFormat kFormat{"PyLpTranslatorToZmInput", translate::LpTranslator::translate,
                             translate::LpTranslator::back_translate};

StaticClass cell("builtins.PyLpTranslator", TextTranslatorMethods<kFormat>::table.data());

}  // namespace

PyTypeObject* lp_translator_type() { return cell.get(); }

}  // namespace zelkmodel::python
