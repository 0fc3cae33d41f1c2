#pragma once
// The scan of a unit's front-end bus while it is configured: every slot's device is known by
// the kind code it answers at address 0 and becomes a front-end model (or an unknown front end)
// attached to the input or output it serves; a slot whose address 0 is silent holds a pod;
// pod expanders, which add pod inputs, are found by the readings their test levels give.
#include <cstdint>
#include <memory>

#include "hardware/driver/frontends/FrontEndModels.h"
#include "hardware/driver/unit/Container.h"
#include "hardware/unit/QuickSetCode.h"

class DXGlobal;
class FrontEnd;
class Pod;

// What the scan needs of the unit it runs on.
class AddOnUnit {
public:
    virtual ~AddOnUnit() = default;

    // What the models and pods are made with, and its pod-address table.
    virtual DXGlobal& Unit() = 0;
    virtual int32_t SlotCount() = 0;
    virtual int32_t InputCount() = 0;
    virtual int32_t OutputCount() = 0;
    virtual int ApplyToInput(int32_t input, const QuickSetCode& record) = 0;
    virtual int ApplyToOutput(int32_t output, const QuickSetCode& record) = 0;
    virtual bool OutputHasFrontEndSwitch(int32_t output) = 0;
    virtual bool InputHasPodOrFrontEnd(int32_t input) = 0;
    // The input's amplifier told to refresh from the unit.
    virtual void RefreshInput(int32_t input, int32_t value) = 0;
    virtual bool ReadOneSample(int32_t input, int16_t& sample) = 0;

    virtual bool SelectIICSlot(int32_t slot) = 0;
    virtual void ReleaseIICSlot() = 0;
    virtual bool IICWriteByte(int32_t slot, int32_t address, uint8_t value) = 0;
    virtual bool IICReadByte(int32_t slot, int32_t address, uint8_t& value) = 0;

    // The unit keeps what the scan makes for its life, in the order made; attached objects
    // are also pointed at by their port (first or second front end by the port's choice).
    virtual FrontEnd& KeepFrontEnd(std::unique_ptr<FrontEnd> frontEnd) = 0;
    virtual Pod& KeepPod(std::unique_ptr<Pod> pod) = 0;
    virtual void AttachFrontEnd(FrontEnd& frontEnd, bool input, int32_t number) = 0;
    virtual void AttachPod(Pod& pod, int32_t input) = 0;
    virtual void SetHasPod(int32_t input) = 0;
    virtual void SetScanInProgress(bool running) = 0;
    // Raised, never lowered.
    virtual void RaiseHighestSlotScanned(int32_t slots) = 0;
};

class AddOnScan {
public:
    static constexpr int32_t kKindAddress = 0;
    static constexpr int32_t kExpanderAddress = 112;
    static constexpr uint8_t kReset = 255;
    static constexpr uint16_t kRefreshMessage = 2405;

    AddOnScan(AddOnUnit& unit, const FrontEndModels& models, DriverBoxIdSource boxIds = &DriverBoxId);

    void ScanAddOnHardware();
    // True when a usable front end was made and attached.
    bool CreateFrontEnd(int32_t slot, uint8_t code);
    void ProbePodExpanders();
    // True when the slot's pod is present.
    bool CreatePod(int32_t slot);
    uint8_t ReadKindSubCode(int32_t slot);

    int32_t ExpanderInputs() const { return m_expanderInputs; }
    // The slots the scan may name: the unit's count, within the pod-address table and the
    // unit's slot byte (255 means none).
    int32_t UsableSlotCount();

private:
    // A device error while a model is made counts as no front end.
    template <typename Make>
    std::unique_ptr<FrontEnd> Made(Make&& make);
    std::unique_ptr<FrontEnd> MakeModel(const FrontEndModels::Maker& maker, int32_t slot);
    bool MakeStimulator(int32_t slot, std::unique_ptr<FrontEnd>& made);
    bool MakeElectrochem(int32_t slot, std::unique_ptr<FrontEnd>& made);
    bool CommonEnd(std::unique_ptr<FrontEnd> made, int32_t slot, const Kel::String& label);
    void SetOutputSwitch(int32_t output, uint32_t value);
    void Warn(UINT text, const Kel::String& value, uint16_t box, UINT caption);

    AddOnUnit& m_unit;
    const FrontEndModels& m_models;
    DriverBoxIdSource m_boxIds;
    int32_t m_expanderInputs = 0;
};

// The scan over the installed models, with a unit's own answers.
void ScanAddOnHardware(AddOnUnit& unit);
