#pragma once
// The settings record of a repeated selection, carried by the repeat-select block and the
// multiple-add settings messages.
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/interfaces/QuonLib.h"

// A time entry's value with its unit, as the time controls hold it.
struct TimeLengthSetting {
    double values[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    TimeDate first{0.0, TimeDate::UnknownZone()};
    TimeDate second{0.0, TimeDate::UnknownZone()};
    double lengthSeconds = 1.0;
    LONG entry1 = 2;
    LONG entry2 = 0;
    Kel::String entryText;

    HRESULT Write(IBinOutStream* stream) const;
    HRESULT Read(IBinInStream* stream);
};

struct RepeatSelectData {
    static constexpr USHORT kVersion = 2;
    static constexpr ULONG kEndMark = 987654;

    RepeatSelectData();
    RepeatSelectData(double intervalSeconds, LONG scope, bool includePartial);

    TimeDate Interval;
    LONG Scope = 0;
    bool IncludePartial = true;
    LONG SearchKind = 0;
    TimeLengthSetting SelectionLength;
    bool StepOn = false;
    TimeLengthSetting StepLength;
    LONG CommentChannel = -2;
    Kel::String CommentText;
    LONG CommentSelectionMode = 0;
    TimeLengthSetting CommentRegionLength;
    LONG CommentRegionDirection = 1;
    Kel::String EndCommentText;
    LONG MarkerChannel = -2;
    LONG MarkerSelectionMode = 0;
    TimeLengthSetting MarkerRegionLength;
    LONG MarkerRegionDirection = 1;

    HRESULT Write(IBinOutStream* stream) const;
    // A version above 2 gives 0x80048206; a short record or a wrong end mark E_FAIL; a
    // record that fails leaves every field as it was.
    HRESULT Read(IBinInStream* stream);

private:
    HRESULT ReadFields(IBinInStream* stream);
};
