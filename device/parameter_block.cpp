/*
 * Resets a block by writing each table field's default value at the offset of every repeat.
 */
#include "parameter_block.h"

#include "field_table.h"

namespace melvaro {

void ResetParameters(ParameterBlock& block) {
    for (const FieldFacts& facts : FieldTable()) {
        for (int i = 0; i < RepeatCount(facts.repeat); ++i) {
            block[FieldOffset(facts.field, i)] = facts.defaultValue;
        }
    }
}

} // namespace melvaro
