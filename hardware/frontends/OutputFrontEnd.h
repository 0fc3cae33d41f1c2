#pragma once
// A front end driven by a unit output. Its constructor finds the output by raising each
// output in turn and watching the front end's identification bit.
#include <cstdint>

#include "hardware/frontends/FrontEnd.h"

class OutputFrontEnd : public FrontEnd {
public:
    // An output takes part in the search only when it accepts this range (10 V).
    static constexpr int32_t kSearchRangeIndex = 5;
    static constexpr uint16_t kSearchRangeFlags = QuickSetCode::Physical | QuickSetCode::AffectsBaseUnits;
    static constexpr int32_t kRaisedLevel = 0x7FFF;
    // Bit 7 of address 0 clears when the front end sees its output raised.
    static constexpr uint8_t kIdentifyBit = 0x80;
    static constexpr uint8_t kIdentifyStart = 0xEF;
    static constexpr uint8_t kSearchFailed = 0xFF;

    // Runs FindOutput unless skipSearch; without an output the driver stays unloaded (text
    // 19579).
    OutputFrontEnd(DXGlobal* unit, int32_t chainPosition, const OptionLabelList* descriptorTable,
                   const Kel::String& name, bool skipSearch = false);

    // 5: tells the observer as the base does, then applies the record to the port.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    // 6: the port's value.
    bool GetOption(QuickSetCode& record) override;
    // 20, 21: the unit's output portNumber.
    DXHardware* GetHardware() override;
    DXHardware* GetInputOrOutput() override;
    // 22
    bool IsInput() override { return false; }
    // 45: sets portNumber to the output the front end follows. A failed bus or output access
    // ends the search at once; no output is left raised and no position selected.
    virtual bool FindOutput(int32_t position);
    // 46, 47: only the electrochemical model answers true.
    virtual bool Reserved46() { return false; }
    virtual bool Reserved47() { return false; }
};
