#pragma once
// The front-end scan on a connected unit: what the scan needs, answered by the unit-global
// object, its inputs and outputs; and the installer of the scan into the unit's set-up.
#include <cstdint>
#include <memory>

#include "hardware/driver/frontends/AddOnScan.h"

class DXGlobalsS;

class UnitAddOns final : public AddOnUnit {
public:
    explicit UnitAddOns(DXGlobalsS& unit) : m_unit(unit) {}

    DXGlobal& Unit() override;
    int32_t SlotCount() override;
    int32_t InputCount() override;
    int32_t OutputCount() override;
    int ApplyToInput(int32_t input, const QuickSetCode& record) override;
    int ApplyToOutput(int32_t output, const QuickSetCode& record) override;
    bool OutputHasFrontEndSwitch(int32_t output) override;
    bool InputHasPodOrFrontEnd(int32_t input) override;
    void RefreshInput(int32_t input, int32_t value) override;
    bool ReadOneSample(int32_t input, int16_t& sample) override;
    bool SelectIICSlot(int32_t slot) override;
    void ReleaseIICSlot() override;
    bool IICWriteByte(int32_t slot, int32_t address, uint8_t value) override;
    bool IICReadByte(int32_t slot, int32_t address, uint8_t& value) override;
    FrontEnd& KeepFrontEnd(std::unique_ptr<FrontEnd> frontEnd) override;
    Pod& KeepPod(std::unique_ptr<Pod> pod) override;
    void AttachFrontEnd(FrontEnd& frontEnd, bool input, int32_t number) override;
    void AttachPod(Pod& pod, int32_t input) override;
    // The input of a pod named in the pod-address table is marked as having one.
    void SetHasPod(int32_t input) override;
    // The set-up keeps the flag around the whole scan.
    void SetScanInProgress(bool) override {}
    void RaiseHighestSlotScanned(int32_t slots) override;

    // Kept by the unit, so that a rescan only raises it.
    int32_t HighestSlotScanned() const;

private:
    DXGlobalsS& m_unit;
};

// The scan of the installed models, run by every unit's set-up from now on.
void InstallAddOnScan();
