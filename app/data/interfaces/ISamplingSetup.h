#pragma once
// What a recording reads of the acquisition unit when it prepares the channels of a
// sampling run: the unit's set-up (channel count, timing, each channel's input), its
// display settings and its channel names.
#include <cstdint>

#include "app/data/interfaces/IBlockData.h"
#include "framework/interfaces/QuonLib.h"

class TimeDate;
class UnitConvHandle;
struct IAutoKelString;

// The input of one live channel: the kind and header of the block its samples go into.
struct LiveChannelDescription {
    uint32_t kind = 0x80020001; // 16-bit samples
    BlockHeader header;
    // The units of the samples; null for the default conversion.
    const UnitConvHandle* units = nullptr;
};

// The unit's set-up of a run as the recording reads it.
struct ISamplingSetupSource : IUnknown {
    static constexpr IID iid = MakeGuid("6E1D4C2B-83A5-4F0E-B9D7-2C5A10F8E364");

    // The segment information of the run: seconds per tick and start time.
    virtual HRESULT GetSegmentInfo(double* secsPerTick, TimeDate* start) = 0;
    virtual HRESULT DescribeChannel(int32_t channel, VARIANT_BOOL* present, LiveChannelDescription* description) = 0;
    virtual HRESULT GetChannelCount(int32_t* count) = 0;

protected:
    ~ISamplingSetupSource() = default;
};

// The unit's channel display settings; the recording keeps the value of the fifth
// operation and passes it on as it came.
struct IChannelDisplaySettings : IUnknown {
    static constexpr IID iid = MakeGuid("F0E88C50-4610-11D3-80AD-005004AD3C53");

    virtual HRESULT GetChannelName(int32_t channel, IAutoKelString** name) = 0;
    virtual HRESULT GetChannelColourValue(int32_t channel, int32_t* reserved, int32_t* value) = 0;
    virtual HRESULT GetChannelColour(int32_t channel, uint32_t* colour) = 0;
    virtual HRESULT GetChannelDisplayValue(int32_t channel, int32_t* value) = 0;
    virtual HRESULT GetDisplaySetting(int32_t* value) = 0;

protected:
    ~IChannelDisplaySettings() = default;
};

// The unit's channel names.
struct IChannelNameSource : IUnknown {
    static constexpr IID iid = MakeGuid("90307DB4-9A9B-4F24-9154-9B02709EEC17");

    // S_FALSE and null for a channel without a name.
    virtual HRESULT GetChannelName(int32_t channel, IAutoKelString** name) = 0;

protected:
    ~IChannelNameSource() = default;
};
