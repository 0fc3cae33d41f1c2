#pragma once
// A front end of a kind the program does not support: it is listed and described, takes no
// port, and keeps sampling from starting where it is accessed.
#include <cstdint>

#include "hardware/frontends/FrontEnd.h"

class UnknownFrontEnd final : public FrontEnd {
public:
    UnknownFrontEnd(DXGlobal* unit, int32_t chainPosition, const Kel::String& name, uint8_t kindCode);

    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return kindCode; }
    DXHardware* GetHardware() override { return nullptr; }
    DXHardware* GetInputOrOutput() override { return nullptr; }
    bool IsInput() override { return false; }
    // False with text 19697.
    bool PrepareForSampling(Kel::String& text) override;

private:
    uint8_t kindCode;
};
