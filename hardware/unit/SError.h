#pragma once
// SError: the failure of a request to the unit or of the message exchange, as a small code
// and an extra value. The driver raises it and the front ends share it.
#include <cstdint>

#include "base/errors/Errors.h"

class SError : public XKel {
public:
    enum ErrorCode : int32_t {
        SNoError = 0,
        NoNotifyHandle = 1,
        AlreadySampling = 2,
        SQuantaSetup = 3,
        SFiltersSetup = 4,
        SIntervalSetup = 5,
        SamplerBusy = 6,
        kSamplingTooFast = 7,
        TooMuchWork = 8,
        UnhandledSError = 9,
        BadSamplingSpeed = 10,
        BadSamplingSetup = 11,
        BadSamplingBufferSize = 12,
        BadRateSamplingSetup = 13,
        NoActiveChannels = 14,
        BadStimSetup = 15,
        SNoHost = 16,
        NoADCBits = 17,
        GetOptionFailed = 18,
        SSetupError = 19,
        BadPulseRate = 20,
        BadPulseWidth = 21,
        InsufficentMemory = 22,
        BadSetTarget = 23,
        BadSetTargets = 24,
        BadSetStatTarget = 25,
        BadGain = 26,
        StimSetupError = 27,
        BadRMSSmoothWindow = 28,
        BadAbsSmoothWindow = 29,
        ProgramBug = 30,
        CommsError = 31,
        TransferTooSlow = 32,
        UnhandledSamplingRatio = 33,
        NoMyId = 34,
        USBDeviceGone = 35,
        KitFilterParamsFailed = 36,
        SamplingTooFastMains = 37,
        MemoryAllocationFailed = 38,
    };

    // The result code of every SError.
    static constexpr HRESULT kResult = ToHResult(0x80048210);

    explicit SError(ErrorCode code, int32_t extra = 0);
    // A request that the unit refused: code 19, the selector in the high half of the extra
    // value and the device error in the low half.
    SError(uint16_t selector, int16_t deviceError);
    // Two plain numbers would silently pick the refused-request form: say which is meant.
    SError(int32_t, int32_t) = delete;
    SError(const SError& other) = default;
    SError& operator=(const SError& other) = default;
    ~SError() override = default;

    int32_t Code() const { return m_errorCode; }
    int32_t Extra() const { return m_extra; }

    // The code's name; "<Unhandled or bad SError code>" for a code without one.
    static const char16_t* CodeName(int32_t code);

private:
    int32_t m_errorCode;
    int32_t m_extra;
};
