#pragma once
// A front end that feeds a unit input. Its constructor finds the input by switching the
// front end's identification output high and low and looking for an input that follows.
#include <cstdint>

#include "hardware/frontends/FrontEnd.h"

class TDialog;
class TWindow;
struct InputDialogContext;

class InputFrontEnd : public FrontEnd {
public:
    // A search probes an input at most this many times; all must pass.
    static constexpr int kProbeCount = 4;
    // Volts per raw count of a unit input.
    static constexpr double kVoltsPerCount = 0.0003125;
    // What the front end's address 0 is told during the search.
    static constexpr uint8_t kIdentifyHigh = 0xEF;
    static constexpr uint8_t kIdentifyLow = 0x7F;
    static constexpr uint8_t kSearchDone = 0x2F;
    static constexpr uint8_t kSearchFailed = 0xFF;

    // Runs the input search unless skipSearch; without an input the driver stays unloaded
    // (text 19578).
    InputFrontEnd(DXGlobal* unit, int32_t chainPosition, const OptionLabelList* descriptorTable,
                  const Kel::String& name, bool skipSearch = false);

    // 20, 21: the unit's input portNumber.
    DXHardware* GetHardware() override;
    DXHardware* GetInputOrOutput() override;
    // 22
    bool IsInput() override { return true; }
    // 45: each model makes its dialog through FrontEndDialogs.
    virtual TDialog* CreateSettingsDialog(TWindow* parentWindow, InputDialogContext* context) = 0;

    int32_t UnitRangeOffset() const { return unitRangeOffset; }
    bool ProbeHigh() const { return probeHigh != 0; }

protected:
    // Finds the first free input that follows the identification output, logging each input
    // tried; sets portNumber and answers true when one does. Leaves no position selected.
    bool FindInput();

    // The distance between the model's range index and the unit's.
    int32_t unitRangeOffset = 0;
    // Set while the search has the identification output high.
    uint8_t probeHigh = 0;

private:
    enum class ProbeVerdict { kFound, kNotFound };
    ProbeVerdict ProbeInput(int32_t input);
};
