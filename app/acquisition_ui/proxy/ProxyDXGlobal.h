#pragma once
// The unit-global object of a proxy whose unit has no acquisition controller (no unit was
// found, analysis mode, or the placeholder unit): a unit with no inputs and no outputs that
// answers every hardware operation with a harmless value, so that settings, dialogs and
// modules work on recordings without hardware. One instance lives for the whole process and
// is never deleted through its count.
#include "hardware/unit/DXGlobal.h"

// A unit-global object whose digital lines, single readings and peripheral bus refuse every
// operation: the no-unit object below, and units that stand in for hardware.
class RefusingUnitGlobal : public DXGlobal {
public:
    int32_t GetDigitalInputLineCount() const override { return 0; }
    int32_t GetDigitalOutputLineCount() const override { return 0; }
    bool ReadOneSample(int32_t, int16_t&) override { return false; }
    bool ReadInputValue(int32_t, double&, int32_t, int32_t, int32_t) override { return false; }
    bool AnyDigitalInputSet() override { return false; }
    bool GetDigitalOutputs(int32_t, int32_t&) override { return false; }
    bool ReadDigitalInputs(int32_t, int16_t&) override { return false; }
    bool GetDigitalInputWord(int32_t, int16_t&) override { return false; }
    bool GetDigitalInputValue(int32_t, int32_t, int32_t&) override { return false; }
    bool IICWriteByte(int32_t, int32_t, uint8_t) override { return false; }
    bool IICReadByte(int32_t, int32_t, uint8_t&) override { return false; }
    bool IICWrite(int32_t, int32_t, const uint8_t*, int32_t) override { return false; }
    bool IICRead(int32_t, int32_t, uint8_t*, int32_t) override { return false; }
    bool WriteIICEE(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint32_t) override { return false; }
    bool ReadIICEE(int32_t, int32_t, int32_t, uint8_t*, int32_t) override { return false; }
    bool SelectIICSlot(int32_t) override { return false; }
    void ReleaseIICSlot() override {}
};

class ProxyDXGlobal final : public RefusingUnitGlobal {
public:
    // The process's one instance.
    static ProxyDXGlobal& Instance();

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;

    Kel::String GetUnitName() const override { return Kel::String(); }
    int32_t GetModelCode() const override { return 0; }
    int32_t GetMainsFrequency() const override { return 0; }
    int32_t GetUnitClass() const override { return 0; }
    int32_t GetInputCount() const override { return m_inputs; }
    int32_t GetDigitalInputCount() const override { return 0; }
    int32_t GetOutputCount() const override { return m_outputs; }
    int32_t GetDigitalOutputCount() const override { return 0; }
    int32_t GetInChannelCount() const override { return m_inputs; }
    DXInput* GetInput(int32_t) override { return nullptr; }
    DXOutput* GetOutput(int32_t) override { return nullptr; }
    DXInChannel* GetInChannel(int32_t) override { return nullptr; }
    DXOutChannel* GetOutChannel(int32_t) override { return nullptr; }
    bool IsHardwareUnit() const override { return false; }
    int32_t PrepareUnitSampling(int32_t, HWND, Kel::String&) override { return 0; }
    int32_t StartLevelMonitoring(int32_t, HWND, Kel::String&) override { return 0; }
    int32_t StartSampling(int32_t, Kel::String&) override { return 0; }
    bool StopUnitSampling(Kel::String&) override { return false; }
    bool HasTriggerLine() const override { return false; }
    bool SetOutputValue(int32_t, int32_t) override { return false; }
    bool SetDigitalOutputs(int32_t, int32_t) override { return false; }
    HRESULT ReadOEMResource(int32_t type, int32_t id, int32_t* length, uint8_t* buffer) override;

    // What the real-time events, the digital input stream and the peripheral bus answer.
    static constexpr HRESULT kNoHardware = E_NOTIMPL;

private:
    ProxyDXGlobal() = default;
    ~ProxyDXGlobal() override = default;

    // Nothing changes them: the object describes a unit with no inputs and no outputs.
    const int32_t m_inputs = 0;
    const int32_t m_outputs = 0;
};
