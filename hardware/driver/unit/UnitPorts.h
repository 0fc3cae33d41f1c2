#pragma once
// The host inputs, outputs and channels the set-up of a connected unit makes: each input
// and output over its node of the signal path, with the front ends and the pod the front-end
// scan attaches; each input channel over its transfer.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/string/KelString.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/unit/DXGlobal.h"

class DataStreamTransfer;
class DXGlobalsS;
class FrontEnd;
class Input;
class Output;

// What inputs and outputs of a unit share: the node, the name, the front ends (a first and
// a second, one of them active) and the pod.
template <class Port>
class UnitPort : public Port {
public:
    UnitPort(DXGlobalsS& unit, int32_t index, const Kel::String& name) : m_unit(unit), m_index(index), m_name(name) {}

    DXGlobalsS& Unit() const { return m_unit; }
    int32_t Index() const { return m_index; }

    // Front end 0 is the first, 1 the second; null clears it.
    void SetFrontEnd(int which, FrontEnd* frontEnd) { m_frontEnds[which ? 1 : 0] = frontEnd; }
    FrontEnd* FrontEndAt(int which) const { return m_frontEnds[which ? 1 : 0]; }
    // Which front end the port speaks through; the choice stays.
    void UseFirstFrontEnd(bool first) { m_useFirst = first; }
    bool UsesFirstFrontEnd() const { return m_useFirst; }
    FrontEnd* ActiveFrontEnd() const { return m_frontEnds[m_useFirst ? 0 : 1]; }
    // The pod's options, owned by the unit; null without a pod.
    void SetPod(OptionsContainer* pod) { m_pod = pod; }
    OptionsContainer* PodOptions() const { return m_pod; }

    FrontEnd* GetFrontEnd() override { return ActiveFrontEnd(); }
    Kel::String GetName() override { return m_name; }
    Kel::String GetDescription() override { return m_name; }
    Kel::String GetFrontEndName() override { return m_frontEndName; }
    void SetFrontEndName(const Kel::String& name) override { m_frontEndName = name; }
    bool GetOptionMaximum(QuickSetCode&) override { return false; }
    bool GetOptionStep(QuickSetCode&) override { return false; }
    bool GetOptionMinimum(QuickSetCode&) override { return false; }
    int PrepareFrontEnd(Kel::String&) override { return 1; }
    bool FinishFrontEnd() override { return true; }
    void StartZeroing(HWND) override {}
    void StopZeroing() override {}
    HRESULT GetPeripheralInfo(uint8_t* record, size_t size) override;
    bool HasPendingChange() override { return false; }
    bool IsReady() override { return true; }
    void BuildOptionLists() override {}
    void RefreshOptions() override {}

protected:
    // Front end first, then the pod, unless the record is for the amplifier only.
    int ApplyToAddOns(const QuickSetCode& record, IQuickSetCodeSet* observer);
    bool QueryAddOns(QuickSetCode& record);

    DXGlobalsS& m_unit;
    int32_t m_index;
    Kel::String m_name;
    Kel::String m_frontEndName;
    std::array<FrontEnd*, 2> m_frontEnds{};
    bool m_useFirst = true;
    OptionsContainer* m_pod = nullptr;
};

class DXInputS : public UnitPort<DXInput> {
public:
    DXInputS(DXGlobalsS& unit, int32_t index, const Kel::String& name);

    // The input's node (DiffAmp) of the signal path.
    Input* Node() const;

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    bool HasCapability(int32_t id) override;
    void ResetInput(int32_t flag) override;
    void SetZeroOffset(int32_t rawCounts) override;
    void SetDefaults(IQuickSetCodeSet* recorder) override;
    int32_t ZeroOffset() const { return m_zeroOffset; }

private:
    int32_t m_zeroOffset = 0;
};

class DXOutputS : public UnitPort<DXOutput> {
public:
    DXOutputS(DXGlobalsS& unit, int32_t index, const Kel::String& name);

    // The output's node (StdOutput) of the signal path.
    Output* Node() const;

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    bool HasCapability(int32_t id) override;
    void ResetInput(int32_t) override {}
    void SetZeroOffset(int32_t) override {}
    double GetSampleInterval() override;
};

class DXInChannelS : public DXInChannel {
public:
    DXInChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name);
    // The channel's transfer of the signal path.
    DataStreamTransfer* Transfer() const;
    // The channel's own rules and its source first, then the transfer keeps and takes the
    // record; a source record takes the channel's own source.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    // The transfer records while the channel does.
    void SetRecording(bool recording) override;

private:
    DXGlobalsS& m_hardware;
};

class DXOutChannelS : public DXOutChannel {
public:
    DXOutChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name);
};
