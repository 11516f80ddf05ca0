/*
 * Converts a whole call into typed values, driven by the kind letters of its ArgSpec. The
 * constructor matches and converts, and require_contiguous_arrays must follow before any array is
 * read.
 */
#include "binding/call_args.hpp"

namespace tarvix::py {

// spec is kept by reference and must outlive this object. If a conversion throws, the values_
// member is already built, so its destruction releases the views made so far.
CallArgs::CallArgs(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
    : spec_(spec) {
    const ArgSlots slots = parse_call_args(spec, args, nargs, kwnames);
    for (std::size_t i = 0; i < spec.count; ++i) {
        const std::string_view param = spec.params[i];
        Value& value = values_[i];
        switch (spec.kinds[i]) {
            case kind::array:
                value.view.emplace(convert_argument(param, slots[i], &extract_float64_array));
                break;
            case kind::flag:
                value.flag = convert_argument(param, slots[i], &extract_bool);
                break;
            case kind::count:
                value.count = convert_argument(param, slots[i], &extract_count);
                break;
            case kind::optional_real:
                if (const auto present =
                        convert_argument(param, slots[i], &extract_optional_float)) {
                    value.real = *present;
                    value.present = true;
                }
                break;
            default:
                value.real = convert_argument(param, slots[i], &extract_float);
                break;
        }
    }
}

// Being a separate pass, it lets a conversion error in a later argument win over a non-contiguous
// earlier array.
void CallArgs::require_contiguous_arrays() {
    for (std::size_t i = 0; i < spec_.count; ++i) {
        if (values_[i].view) values_[i].run = require_contiguous(*values_[i].view);
    }
}

}  // namespace tarvix::py
