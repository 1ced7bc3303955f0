#include "parameter_block.h"

#include "field_table.h"

namespace melvaro {

ParameterBlock& Parameters() {
    static ParameterBlock block;
    return block;
}

void ResetParameters(ParameterBlock& block) {
    for (const FieldSpec& spec : FieldTable()) {
        for (int i = 0; i < RepeatCount(spec.repeat); ++i) {
            block[FieldOffset(spec.field, i)] = spec.defaultValue;
        }
    }
}

} // namespace melvaro
