/*
 * Builds the error for a failed unit request and turns its code into a fixed name. Both
 * constructors end in the first one, which sets the same result code for every error and takes the
 * name as the message, so handlers have to tell errors apart by Code().
 */
#include "hardware/unit/SError.h"

#include <iterator>

namespace {

// Indexed by the ErrorCode value, so the order must follow the enumeration and a number without a
// name needs a null entry to keep the later ones in place.
constexpr const char16_t* kCodeNames[] = {
    u"SNoError",
    u"NoNotifyHandle",
    u"AlreadySampling",
    u"SQuantaSetup",
    u"SFiltersSetup",
    u"SIntervalSetup",
    u"SamplerBusy",
    u"kSamplingTooFast",
    u"TooMuchWork",
    u"UnhandledSError",
    u"BadSamplingSpeed",
    u"BadSamplingSetup",
    u"BadSamplingBufferSize",
    u"BadRateSamplingSetup",
    u"NoActiveChannels",
    u"BadStimSetup",
    u"SNoHost",
    u"NoADCBits",
    u"GetOptionFailed",
    u"SSetupError",
    u"BadPulseRate",
    u"BadPulseWidth",
    u"InsufficentMemory",
    u"BadSetTarget",
    u"BadSetTargets",
    u"BadSetStatTarget",
    u"BadGain",
    u"StimSetupError",
    u"BadRMSSmoothWindow",
    u"BadAbsSmoothWindow",
    u"ProgramBug",
    u"CommsError",
    u"TransferTooSlow",
    u"UnhandledSamplingRatio",
    nullptr, // 34 has no name of its own
    u"USBDeviceGone",
    u"Kit filter params failed",
    u"Sampling too fast: mains filter on?",
    u"Memory allocation failed.",
};
constexpr const char16_t* kBadCodeName = u"<Unhandled or bad SError code>";

} // namespace

SError::SError(ErrorCode code, int32_t extra) : XKel(0), m_errorCode(code), m_extra(extra)
{
    m_code = kResult;
    m_message = Kel::String(CodeName(code));
}

// Going through uint16_t keeps a negative device error from spreading its sign into the selector's
// half: selector 2 with error -1 gives 0x0002FFFF.
SError::SError(uint16_t selector, int16_t deviceError)
    : SError(SSetupError, static_cast<int32_t>((uint32_t(selector) << 16) | (uint16_t(deviceError))))
{
}

const char16_t* SError::CodeName(int32_t code)
{
    constexpr int32_t count = static_cast<int32_t>(std::size(kCodeNames));
    // The range is tested before the table is read, so any integer may be passed in.
    if (code < 0 || code >= count || !kCodeNames[code])
        return kBadCodeName;
    return kCodeNames[code];
}
