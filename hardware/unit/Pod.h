#pragma once
// A pod: a small signal conditioner on the unit's front-end bus that serves one input. What
// the driver asks of one; the pod driver gives the rest.
#include <cstdint>

#include "base/string/KelString.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/QuickSetCodes.h"


class TDialog;
class TWindow;
struct InputDialogContext;

class Pod : public OptionsContainer {
public:
    using OptionsContainer::OptionsContainer;
    ~Pod() override = default;

    // Whether the pod told which input it serves; only then is it attached there.
    virtual bool IsIdentified() = 0;
    // Whether a pod answers at its slot.
    virtual bool IsPresent() = 0;
    virtual int32_t Slot() const = 0;
    virtual int32_t InputNumber() const = 0;

    // What the input a pod serves passes on to it.
    virtual Kel::String GetName() { return {}; }
    virtual Kel::String GetDisplayName() { return {}; }
    virtual bool HasCapability(int32_t kind)
    {
        (void)kind;
        return false;
    }
    virtual bool NeedsAttention() { return false; }
    // The limits of an option the pod conditions, written into the record.
    virtual bool GetOptionMaximum(QuickSetCode& record)
    {
        (void)record;
        return false;
    }
    virtual bool GetOptionStep(QuickSetCode& record)
    {
        (void)record;
        return false;
    }
    virtual bool GetOptionMinimum(QuickSetCode& record)
    {
        (void)record;
        return false;
    }
    virtual bool CanZero() { return false; }
    virtual bool CanRestoreBaseline() { return false; }
    // A setting changed on the pod itself since it was last asked.
    virtual bool HasPendingChange() { return false; }
    virtual bool GetAuxiliaryFlag() { return false; }
    virtual bool GetStatus() { return false; }
    virtual void SetDefaults(IQuickSetCodeSet* recorder) { (void)recorder; }
    // 1 when ready; anything else stops the run with the text.
    virtual int PrepareForSampling(Kel::String& errorText)
    {
        (void)errorText;
        return 1;
    }
    virtual bool StopSampling() { return true; }
    virtual TDialog* CreateSettingsDialog(TWindow* parent, InputDialogContext* context)
    {
        (void)parent;
        (void)context;
        return nullptr;
    }
};
