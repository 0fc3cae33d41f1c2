#pragma once
// The host inputs, outputs and channels the set-up of a connected unit makes: each input
// and output over its node of the signal path, with the front ends and the pod the front-end
// scan attaches; each input channel over its transfer.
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
class ZXMLElement;

// What inputs and outputs of a unit share: the node of the signal path and the front-end
// faces the unit interface leaves to the driver, which knows its front ends.
template <class Port>
class UnitPort : public Port {
public:
    UnitPort(DXGlobalsS& unit, int32_t index, const Kel::String& name);

    DXGlobalsS& Unit() const { return m_hardware; }

    bool HasCapability(int32_t id) override;
    Kel::String GetName() override;
    Kel::String GetDisplayName(bool keepAmpersands) override;
    bool GetUnitsText(Kel::String& units) override;
    int PrepareForSampling(Kel::String& errorText) override;
    bool StopSampling() override;

    Kel::String GetDescription() override { return GetName(); }
    Kel::String GetFrontEndName() override { return m_frontEndName; }
    void SetFrontEndName(const Kel::String& name) override { m_frontEndName = name; }
    // The front end's limits first, then the pod's; never a record for the port alone.
    bool GetOptionMaximum(QuickSetCode& record) override;
    bool GetOptionStep(QuickSetCode& record) override;
    bool GetOptionMinimum(QuickSetCode& record) override;
    // The front end's answer when true, else the pod's.
    bool CanZero() override;
    bool CanRestoreBaseline() override;
    bool HasPendingChange() override;
    bool GetAuxiliaryFlag() override;
    // A front end with an error to show (its warning text), or the pod, wants the user.
    bool NeedsAttention() override;
    int PrepareFrontEnd(Kel::String& text) override;
    bool FinishFrontEnd() override;
    void StartZeroing(HWND) override {}
    void StopZeroing() override {}
    HRESULT GetPeripheralInfo(uint8_t* record, size_t size) override;
    bool IsReady() override { return true; }
    void RefreshOptions() override {}

protected:
    DXGlobalsS& m_hardware;
    Kel::String m_frontEndName;
};

class DXInputS : public UnitPort<DXInput> {
public:
    DXInputS(DXGlobalsS& unit, int32_t index, const Kel::String& name);

    // The input's node (DiffAmp) of the signal path.
    Input* Node() const;

    // After the front end and the pod, a low pass the unit cannot set snaps to the next
    // corner below (or off) with 3; what passes goes to the node.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    // The unit's low-pass corners and the node's gains, labelled with their ranges.
    void BuildOptionLists() override;
    void RefreshFromUnit(int32_t flag) override;
    // Kinds 7 and 8 are the amplifier's: AC coupling available, single-ended capable.
    bool HasCapability(int32_t id) override;
    // The low pass's highest corner is the unit's, after the front end's and the pod's; the
    // input has no step or least value of its own.
    bool GetOptionMaximum(QuickSetCode& record) override;
    void ResetInput(int32_t flag) override;
    void SetZeroOffset(int32_t rawCounts) override;
    // Grounding, inversion, coupling, low pass off, range 5, anti-alias and mains filter;
    // what the input takes is recorded, then the front end or the pod adds its own.
    void SetDefaults(IQuickSetCodeSet* recorder) override;
    Kel::String GetDefaultName() override;
    Kel::String GetDefaultMenuText() override;
    // The pod takes part before the front end.
    int PrepareForSampling(Kel::String& errorText) override;
    bool StopSampling() override;
    TDialog* OpenSettingsDialog(TWindow* parent, InputDialogContext* context) override;
    bool GetPodStatus() override;
    // The input's offset as the unit keeps it; 0 when the unit does not answer.
    int16_t GetOffset() const;
    void SetOffsetZero(double offset);
    int32_t ZeroOffset() const { return m_zeroOffset; }

private:
    int32_t m_zeroOffset = 0;
};

class DXOutputS : public UnitPort<DXOutput> {
public:
    DXOutputS(DXGlobalsS& unit, int32_t index, const Kel::String& name);

    // The output's node (StdOutput) of the signal path.
    Output* Node() const;

    // A range outside the output's gains becomes the lowest with 3; a burst is fired while
    // sampling; a front-end switch the node refuses answers 6.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    // The node's gains, labelled with their ranges; then the defaults.
    void BuildOptionLists() override;
    void SetDefaults(IQuickSetCodeSet* recorder) override;
    bool HasCapability(int32_t id) override;
    void ResetInput(int32_t) override {}
    void SetZeroOffset(int32_t) override {}
    // A unit error becomes 0 with the error's name.
    int PrepareForSampling(Kel::String& errorText) override;
    double GetSampleInterval() override;
    double GetSampleRate();
    // The node's level; false on a unit error.
    bool SetValue(int32_t value);
    bool HasStimSwitch() const;
    bool SelectOutput(int32_t first, int32_t second) override;
    // The node takes part in a run's stimulus only while the stimulator drives it.
    void SetEnabled(bool on) override;
    int32_t LowestGain() const { return m_lowestGain; }
    int32_t HighestGain() const { return m_highestGain; }

private:
    QuickSetCode m_gain{QuickSetCode::PhysicalGainIndex, 10, 5};
    int32_t m_lowestGain = 0;
    int32_t m_highestGain = 0;
};

class DXInChannelS : public DXInChannel {
public:
    DXInChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name);
    // The channel's transfer of the signal path.
    DataStreamTransfer* Transfer() const;
    // The channel's own rules and its source first, then the transfer keeps and takes the
    // record; a source record takes the channel's own source.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    // The channel gain is described by the mode: nothing where the source's range holds, the
    // label of the mode's list, the computed list's label, or an empty text.
    bool DescribeCodeHook(ZXMLElement* element, const QuickSetCode& record, const QuickSetCodes& set,
                          const QuickSetCodes* other) const override;
    // The speed list the unit and its link allow, then the defaults.
    void BuildOptionLists();
    bool GetUnitsText(Kel::String& units) override;
    // The modes whose values keep the source's range.
    bool UsesSourceRange() const override;
    void SetRecording(bool recording) override;
    void ResetTransfer() override;
    bool HasCountingGains() const { return m_computedList; }
    double SlowestRate() const { return m_slowestRate; }
    double FastestRate() const { return m_fastestRate; }

private:
    int ApplyInputMode(const QuickSetCode& record);
    int ApplyChannelGain(const QuickSetCode& record);
    int ToTransfer(const QuickSetCode& record);

    DXGlobalsS& m_hardware;
    QuickSetCode m_speed{QuickSetCode::SpeedIndex, 8, 0};
    // The counting modes' own gain list, apart from the computed list of the base.
    bool m_computedList = false;
    double m_slowestRate = 0;
    double m_fastestRate = 0;
};

class DXOutChannelS : public DXOutChannel {
public:
    DXOutChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name);

    double GetSampleRate() override;
    bool SetValue(int32_t value) override;
    bool HasStimSwitch() const override;

private:
    DXOutputS* Output() const;
    DXGlobalsS& m_hardware;
};
