/*
 * Turns the recorded code and extra value of a device error into the text a user reads. ErrorText
 * asks ChooseBody for a body and a set of suffix flags, then appends what the flags call for.
 * Bodies come from driver text resources or from literals, and for some codes the extra value
 * selects the body or is written into it. The record is filled by RecordError, which has to run
 * first for the text to describe an error that happened.
 */
#include "hardware/driver/protocol/DeviceErrorText.h"

#include "base/text/FormatStream.h"
#include "base/text/MemStreamBuf.h"
#include "base/winops/WindowOps.h"
#include "hardware/driver/protocol/DeviceNames.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/unit/SError.h"

using namespace DriverTextIds;

namespace {

// Suffixes after a body: the device error, the plea to report it, the way out.
enum SuffixFlags : unsigned {
    // The values are separate bits, so that a body can ask for several suffixes at once.
    kNoSuffix = 0,
    kDeviceErrorSuffix = 1,
    // This flag also brings the way-out text; kRecoverSuffix alone brings that text without the
    // plea.
    kReportSuffix = 2,
    kRecoverSuffix = 4,
};

constexpr int kWrapWidth = 70;
constexpr const char16_t* kBreakChars = u" \t,.\\;:?]})!/|";

// Device errors the first suffix explains in words.
constexpr int32_t kNoIntervalError = -2015;
constexpr int32_t kTooFastError = -2007;
constexpr int32_t kInUseError = -2005;
// Device errors with bodies of their own under UnhandledSError.
constexpr int32_t kUnframeableError = -2017;
constexpr int32_t kBadNChansError = -2009;

// Takes its argument by value because WrapLines changes the string in place. ErrorText passes only
// the two closing suffixes through here, not the bodies.
Kel::String WrappedForBox(Kel::String text)
{
    text.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(kBreakChars));
    return text;
}

struct ErrorBody {
    Kel::String text;
    unsigned flags = kNoSuffix;
};

Kel::String FormattedWithNumber(UINT id, int32_t number)
{
    Kel::OFormatStringStream format(DriverText(id));
    format << static_cast<int>(number);
    return format.str();
}

// The extra value packs two numbers: the selector in the high 16 bits and the signed device error
// in the low 16. For example, 0x07D2F829 gives selector 0x07D2 = 2002 and error 0xF829 = -2007.
Kel::String SetupErrorText(int32_t extra)
{
    const uint32_t selector = (static_cast<uint32_t>(extra) >> 16) & 0xFFFF;
    // The pass through int16_t restores the sign; without it 0xF829 would be looked up as 63529
    // rather than -2007.
    const int32_t deviceError = static_cast<int16_t>(extra & 0xFFFF);
    Kel::OFormatStringStream format(DriverText(kSetupFailedWhileTrying));
    DeviceSelectorNames(format, selector);
    DeviceErrorNames(format, deviceError);
    return format.WrappedStr(kWrapWidth);
}

// Picks one of four text ids from two questions: fewer than two inputs or more, and USB or not.
// The search is case-sensitive and matches "USB" anywhere in the name.
UINT TooFastText(int inputsOn, const Kel::String& connectionName)
{
    const bool usb = connectionName.View().find(u"USB") != std::u16string_view::npos;
    if (inputsOn < 2)
        return usb ? kTooFastFewInputsUsb : kTooFastFewInputs;
    return usb ? kTooFastManyInputsUsb : kTooFastManyInputs;
}

// Maps a code to its body and flags; every path returns. The inputs and the connection name matter
// only for TransferTooSlow, and record.extra only for UnhandledSError, SSetupError and the two
// smoothing windows.
ErrorBody ChooseBody(const SErrorRecord& record, int inputsOn, const Kel::String& connectionName)
{
    switch (record.code) {
    case SError::NoNotifyHandle:
        return {Kel::String(u"Internal programming error: No notify handle for Min / Max sampling."), kReportSuffix};
    case SError::AlreadySampling:
    case SError::SNoHost:
    case SError::NoADCBits:
    case SError::GetOptionFailed:
    case SError::BadSetTarget:
    case SError::BadSetTargets:
    case SError::BadSetStatTarget:
        return {Kel::String(SError::CodeName(record.code)), kReportSuffix};
    case SError::SQuantaSetup:
        return {Kel::String(u"SQuantaSetup error."), kReportSuffix};
    case SError::SFiltersSetup:
        return {Kel::String(u"SFiltersSetup error."), kReportSuffix};
    case SError::SIntervalSetup:
        return {Kel::String(u"SIntervalSetup error."), kReportSuffix};
    case SError::SamplerBusy:
        return {DriverText(kAlreadySampling), kReportSuffix};
    case SError::kSamplingTooFast:
        return {DriverText(kTooFastForInputs), kNoSuffix};
    case SError::TooMuchWork:
    case SError::SamplingTooFastMains:
        return {DriverText(kTooMuchWork), kNoSuffix};
    case SError::UnhandledSError:
        // Here extra is compared as a whole number, not unpacked as in SetupErrorText. These two
        // values must be tested before the general body below.
        if (record.extra == kUnframeableError)
            return {DriverText(DriverTextIds::kUnframeable), kReportSuffix};
        if (record.extra == kBadNChansError)
            return {Kel::String(u"Internal sampling setup error (eBadNChans).\n"), kReportSuffix};
        // The text ends in a colon and a space because AppendDeviceError continues the sentence.
        return {Kel::String(u"Unhandled/s error: "), kDeviceErrorSuffix | kReportSuffix};
    case SError::BadSamplingSpeed:
        return {Kel::String(u"Bad sampling speed."), kReportSuffix};
    case SError::BadSamplingSetup:
        return {Kel::String(u"Internal sampling setup error."), kReportSuffix};
    case SError::BadRateSamplingSetup:
        return {Kel::String(u"Internal rate mode sampling setup error."), kReportSuffix};
    case SError::NoActiveChannels:
        return {DriverText(kNoActiveInputs), kNoSuffix};
    case SError::BadStimSetup:
        return {DriverText(kStimulatorSetup), kNoSuffix};
    case SError::SSetupError:
        return {SetupErrorText(record.extra), kNoSuffix};
    case SError::BadPulseRate:
        return {DriverText(kPulseRateZero), kNoSuffix};
    case SError::BadPulseWidth:
        return {DriverText(kPulseWidthTooLarge), kReportSuffix};
    case SError::InsufficentMemory:
        return {DriverText(IsWindowsNT() ? kBufferSpaceSwap : kBufferSpaceDisk), kNoSuffix};
    case SError::BadRMSSmoothWindow:
        return {FormattedWithNumber(kRmsSmoothingTooLong, record.extra), kNoSuffix};
    case SError::BadAbsSmoothWindow:
        return {FormattedWithNumber(kAbsSmoothingTooLong, record.extra), kNoSuffix};
    case SError::ProgramBug:
        return {Kel::String(u"Program error detected\n"), kReportSuffix};
    case SError::CommsError:
        return {DriverText(kCommunicationProblem), kRecoverSuffix};
    case SError::TransferTooSlow:
        return {DriverText(TooFastText(inputsOn, connectionName)), kNoSuffix};
    case SError::UnhandledSamplingRatio:
        return {DriverText(kSamplingLimit), kReportSuffix};
    case SError::NoMyId:
        return {Kel::String(u"Can't get my /S id.\n"), kReportSuffix};
    case SError::USBDeviceGone: {
        Kel::String text = DriverText(kUsbDeviceGone);
        text += u'\n';
        return {text, kNoSuffix};
    }
    // A code without a case still shows its number, so the user has something to report.
    default: {
        Kel::OStringStream text;
        text << u"Unhandled error code: " << static_cast<int>(record.code);
        return {text.str(), kReportSuffix};
    }
    }
}

// Completes a body with a resource text for three known errors; any other value is written as a
// number with a full stop, so -50 ends the text with "-50.".
void AppendDeviceError(Kel::String& text, int32_t deviceError)
{
    switch (deviceError) {
    case kNoIntervalError:
        text += DriverText(kWrongSamplingSpeed);
        return;
    case kTooFastError:
        text += DriverText(kSamplingRateTooFast);
        return;
    case kInUseError:
        text += DriverText(kSamplerInUse);
        return;
    default: {
        Kel::OStringStream number;
        number << static_cast<int>(deviceError) << u'.';
        text += number.str();
    }
    }
}

} // namespace

void SErrorRecord::RecordError(const SError& error)
{
    code = error.Code();
    extra = error.Extra();
}

// Suffixes are appended in a fixed order: device error, plea to report, way out. The first must
// come directly after the body, whose sentence it finishes.
Kel::String ErrorText(const SErrorRecord& record, int inputsOn, const Kel::String& connectionName)
{
    ErrorBody body = ChooseBody(record, inputsOn, connectionName);
    Kel::String text = body.text;
    if (body.flags & kDeviceErrorSuffix)
        AppendDeviceError(text, record.extra);
    if (body.flags & kReportSuffix)
        text += WrappedForBox(DriverText(kRecordAndContactDealer));
    // Either flag is enough, so a body that asks for a report gets both closing texts.
    if (body.flags & (kReportSuffix | kRecoverSuffix))
        text += WrappedForBox(DriverText(kRepeatOrRestart));
    return text;
}
