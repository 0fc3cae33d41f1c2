// Arbitrary bytes read as option records one after the other, each described in every
// channel mode: reading stops through the stream's failed state, and every value (NaN and
// infinities among the floats) gives its texts.
#include <cstddef>
#include <cstdint>

#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "base/zxml/ZXML.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Holder final : public OptionsContainer {
public:
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kel::ByteInBuf buffer(data, size);
    Kel::BinIStream in(&buffer, false);
    QuickSetCodes set(8, 8, QuickSetCodes::kChannelSetup);
    QuickSetCodes other(8, 8, QuickSetCodes::kInputSetup);
    const Holder holder;
    size_t records = 0;
    for (;;) {
        QuickSetCode record;
        const HRESULT hr = record.ReadFrom(&in);
        if (FAILED(hr) || FAILED(in.StreamState())) {
            // Only a stream too short for the record fails.
            Require((records + 1) * 8 > size);
            break;
        }
        ++records;
        if (record.Code() == QuickSetCode::SpeedIndex)
            Require(record.flags == QuickSetCode::AffectsBaseUnits);
        (records % 2 ? set : other).Set(record);
        for (int32_t mode = -1; mode <= QuickSetCode::kModeCount; ++mode) {
            QuickSetCodes described = set;
            described.Set(QuickSetCode(QuickSetCode::InputMode, 8, static_cast<uint32_t>(mode)));
            ZXMLElement element;
            holder.WriteOptionDescriptors(&element, described, &other);
        }
        Require(!QuickSetCode::ValueText(record, QuickSetCode::kRawValue).IsEmpty());
        QuickSetCode::ValueText(record, QuickSetCode::kDisplayText, &set, &other);
        QuickSetCode::Directives(record);
    }
    return 0;
}
