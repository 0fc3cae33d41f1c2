/*
 * Answers the DXGlobal interface from a changeable profile and from pointers handed in, and gives
 * fixed replies to hardware operations. Counts and the sampling flag are read from the profile at
 * each call, while the tables behind the index getters keep the size they had at construction.
 * Inputs and outputs stay the caller's property; the channels belong to this object and are built
 * with a reference to it.
 */
#pragma once
// A unit-global object for tests: its counts, processor, shortest sampling interval, link
// rate and sampling flag come from a profile, and it owns one channel of each kind per
// input channel and output. Its inputs and outputs are those a test gives it.
#include <memory>
#include <string>
#include <vector>

#include "hardware/driver/model/DXChannel.h"
#include "hardware/unit/DXGlobal.h"

class ProfiledUnitGlobal : public DXGlobal {
public:
    // The counts serve twice: they size the tables at construction and limit the index getters
    // afterwards. The outputs count governs both the output pointers and the output channels.
    struct Profile {
        int32_t inputs = 4;
        int32_t outputs = 2;
        int32_t inChannels = kMaxInChannels;
        std::string processor = "PPC403GCX";
        double minimumIntervalNs = 5000;
        double linkBytesPerSecond = 0;
        bool sampling = false;
    };

    explicit ProfiledUnitGlobal(Profile profile);
    ~ProfiledUnitGlobal() override;

    // This is the live profile, not a copy. Raising outputs from 2 to 3 makes GetOutputCount
    // return 3 while GetOutput(2) stays null; lowering it to 1 hides index 1 without destroying
    // its channel.
    Profile& Settings() { return m_profile; }
    // Inputs and outputs by index; not owned; null leaves the index empty.
    void SetInput(int32_t index, DXInput* input);
    // An index outside the table is ignored without notice. A pointer set here must be replaced by
    // null before its object goes, since the getter hands it out unchecked.
    void SetOutput(int32_t index, DXOutput* output);

    int32_t GetInputCount() const override { return m_profile.inputs; }
    int32_t GetOutputCount() const override { return m_profile.outputs; }
    int32_t GetInChannelCount() const override { return m_profile.inChannels; }
    // Overriding these names hides any other overloads of them in DXGlobal; the using declarations
    // below make those callable again.
    DXInput* GetInput(int32_t index) override;
    DXOutput* GetOutput(int32_t index) override;
    DXInChannel* GetInChannel(int32_t index) override;
    DXOutChannel* GetOutChannel(int32_t index) override;
    using DXGlobal::GetInChannel;
    using DXGlobal::GetInput;
    using DXGlobal::GetOutChannel;
    using DXGlobal::GetOutput;
    int32_t PrepareUnitSampling(int32_t, HWND, Kel::String&) override { return 1; }
    bool IsSampling() const override { return m_profile.sampling; }
    // The failing reads here and below leave their output arguments untouched, so a caller must
    // look at the result before using the value.
    bool ReadOneSample(int32_t, int16_t&) override { return false; }
    bool ReadInputValue(int32_t, double&, int32_t, int32_t, int32_t) override { return false; }
    bool SetOutputValue(int32_t, int32_t) override { return false; }
    bool IICWriteByte(int32_t, int32_t, uint8_t) override { return false; }
    bool IICReadByte(int32_t, int32_t, uint8_t&) override { return false; }
    bool IICWrite(int32_t, int32_t, const uint8_t*, int32_t) override { return false; }
    bool IICRead(int32_t, int32_t, uint8_t*, int32_t) override { return false; }
    bool ReadIICEE(int32_t, int32_t, int32_t, uint8_t*, int32_t) override { return false; }
    bool SelectIICSlot(int32_t) override { return false; }
    void ReleaseIICSlot() override {}
    // What the unit itself answers; this stand-in has no digital lines or real-time side.
    Kel::String GetUnitName() const override { return {}; }
    int32_t GetModelCode() const override { return 0; }
    int32_t GetMainsFrequency() const override { return 0; }
    int32_t GetUnitClass() const override { return 0; }
    int32_t GetDigitalInputCount() const override { return 0; }
    int32_t GetDigitalOutputCount() const override { return 0; }
    int32_t GetDigitalInputLineCount() const override { return 0; }
    int32_t GetDigitalOutputLineCount() const override { return 0; }
    bool IsHardwareUnit() const override { return false; }
    int32_t StartLevelMonitoring(int32_t, HWND, Kel::String&) override { return 0; }
    int32_t StartSampling(int32_t, Kel::String&) override { return 0; }
    bool StopUnitSampling(Kel::String&) override { return false; }
    bool AnyDigitalInputSet() override { return false; }
    bool HasTriggerLine() const override { return false; }
    bool SetDigitalOutputs(int32_t, int32_t) override { return false; }
    bool GetDigitalOutputs(int32_t, int32_t&) override { return false; }
    bool ReadDigitalInputs(int32_t, int16_t&) override { return false; }
    bool GetDigitalInputWord(int32_t, int16_t&) override { return false; }
    bool GetDigitalInputValue(int32_t, int32_t, int32_t&) override { return false; }
    bool WriteIICEE(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint32_t) override { return false; }
    // Every option is declined in the same way, and neither the code nor the code set is touched.
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }

protected:
    void SetChannelDefaults() override;

private:
    Profile m_profile;
    // Sized in the constructor and not resized later; an empty slot holds null.
    std::vector<DXInput*> m_inputs;
    std::vector<DXOutput*> m_outputs;
    // Held by pointer, so a channel handed out by a getter keeps its address until this object is
    // destroyed.
    std::vector<std::unique_ptr<DXInChannel>> m_inChannels;
    std::vector<std::unique_ptr<DXOutChannel>> m_outChannels;
};
