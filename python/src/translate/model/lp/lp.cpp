// PyLpTranslator: models to and from LP text.
#include "translate/translators.hpp"

#include "translate/model/text_translator.hpp"
#include "zelkmodel/translate/lp_translator.hpp"

namespace zelkmodel::python {
namespace {

constexpr TextFormat kFormat{"PyLpTranslatorToZmInput", translate::LpTranslator::translate,
                             translate::LpTranslator::back_translate};

PyType_Slot slots[] = {
    {Py_tp_methods, TextTranslatorMethods<kFormat>::table.data()},
    {0, nullptr},
};

PyType_Spec spec = {
    .name = "builtins.PyLpTranslator",
    .basicsize = sizeof(PyObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = slots,
};

TypeCell cell{&spec};

}  // namespace

PyTypeObject* lp_translator_type() { return cell.get(); }

}  // namespace zelkmodel::python
