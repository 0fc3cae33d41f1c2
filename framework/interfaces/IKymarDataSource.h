#pragma once
// The sampling data source of a recording (a recording unit or a stand-in): the live
// sample enumerators of its channels, which the recording's data adders append from, and
// the tick count of the acquisition.
#include <cstdint>

#include "framework/interfaces/IEnumValues.h"

struct IKymarDataSource : IUnknown {
    static constexpr IID iid = MakeGuid("53E49452-8EE6-11D2-8211-00C0DFE13362");

    // A new enumerator (one reference) of the channel's 16-bit live samples; channel -1
    // names the source's digital stream.
    virtual HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out) = 0;
    // The channel's live float samples; a source without float channels answers E_NOTIMPL.
    virtual HRESULT EnumLiveFloatSamples(int32_t channel, IEnumFloatEx** out) = 0;
    virtual HRESULT GetLiveTickCount(int64_t* ticks) = 0;

protected:
    ~IKymarDataSource() = default;
};
