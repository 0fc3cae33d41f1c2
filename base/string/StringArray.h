#pragma once
// An array of texts, typically a run of consecutive string-table entries.
#include <cstdint>

#include "base/containers/ArrayCtor.h"
#include "base/string/KelString.h"

namespace Kel {

class StringArray : public CArrayCtor<String> {
public:
    StringArray() = default;
    // The texts of the string resources firstId .. firstId + count - 1 of the module, in
    // that order, with the OEM tokens replaced; a missing text is an empty entry.
    StringArray(HINSTANCE module, UINT firstId, int32_t count);
    ~StringArray() override;

    // Releases the texts from the last to the first; the block is kept.
    void RemoveAll() { CArrayCtor<String>::RemoveAll(); }
};

} // namespace Kel
