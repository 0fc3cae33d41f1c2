/*
 * Declares a COM-style interface through which a caller reads and changes a recording unit's
 * settings. Results come back through pointer arguments, leaving the return value for the HRESULT.
 * Per-channel calls take the channel number first, and the drag scale calls add a kind.
 */
#pragma once
// The settings face of a recording unit's proxy: channel units, ranges and states, the
// settings as text and XML, and the stimulator models.
#include <cstdint>

#include "framework/interfaces/AutoKelString.h"

struct IDiscreteParam;

// A range of a channel's drag scale: top and bottom.
struct DragScaleRange {
    // Both ends start at 0, so a default range spans nothing until it is filled in.
    double top = 0;
    double bottom = 0;
};

struct IDravexSettings : IUnknown {
    static constexpr IID iid = MakeGuid("30157541-08C5-11D3-B86D-008048C36FE8");

    virtual HRESULT GetSamplingInterval(double* seconds) = 0;
    // Typed as plain IUnknown, so the caller must use QueryInterface to reach a units interface.
    virtual HRESULT GetChannelUnitsConversion(int32_t channel, IUnknown** conversion) = 0;
    virtual HRESULT IsChannelOn(int32_t channel, VARIANT_BOOL* on) = 0;
    virtual HRESULT GetChannelInfo(int32_t channel, VARIANT_BOOL* on, IUnknown** conversion, double* interval) = 0;
    virtual HRESULT GetDragScale(int32_t channel, int32_t kind, DragScaleRange* range) = 0;
    virtual HRESULT SetDragScale(int32_t channel, int32_t kind, const DragScaleRange* range) = 0;
    virtual HRESULT GetLastChannelOn(int32_t* channel) = 0;
    virtual HRESULT CreateParam(int32_t kind, IDiscreteParam** param) = 0;
    // Holds a vtable position: after IUnknown's three slots (0 to 2) and the eight methods above
    // (3 to 10), this is slot 11. Removing it would shift SetChannelUnitsConversion from 14 to 13
    // and misdirect callers built against this order.
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT SetChannelUnitsConversion(int32_t channel, IUnknown* conversion) = 0;
    virtual HRESULT SetRecordMode(VARIANT_BOOL record) = 0;
    virtual HRESULT SetChannelOn(int32_t channel, VARIANT_BOOL on) = 0;
    virtual HRESULT GetSettingsText(IAutoKelString** text) = 0;
    virtual HRESULT GetChannelSettingsText(int32_t channel, IAutoKelString** text) = 0;
    virtual HRESULT GetSettingsXML(IAutoKelString** xml) = 0;
    virtual HRESULT GetChannelSettingsXML(int32_t channel, IAutoKelString** xml) = 0;
    virtual HRESULT GetStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT GetPulseStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT GetStepStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT GetIsolatedStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT GetChannelsInUse(int32_t reserved, int32_t* count) = 0;

protected:
    // Protected and non-virtual: clients cannot delete through the interface and must use Release,
    // and no vtable slot is added.
    ~IDravexSettings() = default;
};
