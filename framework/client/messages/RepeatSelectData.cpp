/*
 * Saves and restores the settings of a repeated selection as one versioned binary record.
 * RepeatSelectData handles the fields in a fixed order and passes the same stream to
 * TimeLengthSetting for each time length inside it. The fields carry no tags, so Write and
 * ReadFields must keep exactly the same order and widths. The results of single number reads and
 * writes are dropped, and the stream's state is asked at a few points instead. On reading, a
 * closing mark also has to match before the new values are taken over.
 */
#include "framework/client/messages/RepeatSelectData.h"

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/PayloadCodec.h"

namespace {

constexpr double kDefaultIntervalSeconds = 15.0;

// Texts are stored without blanks.
Kel::String Swapped(const Kel::String& text, char16_t from, char16_t to)
{
    Kel::String copy = text;
    copy.ReplaceChar(from, to);
    return copy;
}

// The underscore stands for a blank in the stream: "two words" is stored as "two_words", and
// ReadText turns it back.
HRESULT WriteText(IBinOutStream* stream, const Kel::String& text)
{
    return KelMsg::WriteValue(stream, Swapped(text, u' ', u'_'));
}

HRESULT ReadText(IBinInStream* stream, Kel::String& text)
{
    Kel::String stored;
    HRESULT hr = KelMsg::ReadValue(stream, stored);
    if (FAILED(hr))
        return hr;
    text = Swapped(stored, u'_', u' ');
    return hr;
}

HRESULT WriteFlag(IBinOutStream* stream, bool value) { return stream->WriteWord16(value ? 1 : 0); }

// Gives 0 when the call stores nothing. A failure is not reported here, so the caller has to ask
// the stream's state before relying on the value.
USHORT ReadWord16(IBinInStream* stream)
{
    USHORT word = 0;
    stream->ReadWord16(&word);
    return word;
}

LONG ReadInt32(IBinInStream* stream)
{
    ULONG word = 0;
    stream->ReadWord32(&word);
    return static_cast<LONG>(word);
}

double ReadDouble(IBinInStream* stream)
{
    double value = 0;
    stream->ReadDouble(&value);
    return value;
}

} // namespace

HRESULT TimeLengthSetting::Write(IBinOutStream* stream) const
{
    // The values go out from index 4 down to 0, and second goes before first. Read follows the
    // same order, so the two can only be changed together.
    for (int i = 4; i >= 0; --i)
        stream->WriteDouble(values[i]);
    stream->WriteDouble(second.GetSeconds());
    stream->WriteDouble(first.GetSeconds());
    stream->WriteDouble(lengthSeconds);
    stream->WriteWord32(static_cast<ULONG>(entry1));
    stream->WriteWord32(static_cast<ULONG>(entry2));
    return WriteText(stream, entryText);
}

// Fills the members directly and can stop with some of them already replaced;
// RepeatSelectData::Read is protected from that because it works on a copy. The result returned is
// the one of the text, the last item.
HRESULT TimeLengthSetting::Read(IBinInStream* stream)
{
    for (int i = 4; i >= 0; --i)
        values[i] = ReadDouble(stream);
    second = TimeDate(ReadDouble(stream), TimeDate::UnknownZone());
    first = TimeDate(ReadDouble(stream), TimeDate::UnknownZone());
    lengthSeconds = ReadDouble(stream);
    entry1 = ReadInt32(stream);
    entry2 = ReadInt32(stream);
    return ReadText(stream, entryText);
}

RepeatSelectData::RepeatSelectData() : Interval(kDefaultIntervalSeconds, TimeDate::UnknownZone()) {}

RepeatSelectData::RepeatSelectData(double intervalSeconds, LONG scope, bool includePartial)
    : Interval(intervalSeconds, TimeDate::UnknownZone()), Scope(scope), IncludePartial(includePartial)
{
}

HRESULT RepeatSelectData::Write(IBinOutStream* stream) const
{
    stream->WriteWord16(kVersion);
    stream->WriteDouble(Interval.GetSeconds());
    stream->WriteWord32(static_cast<ULONG>(Scope));
    WriteFlag(stream, IncludePartial);
    stream->WriteWord32(static_cast<ULONG>(SearchKind));
    SelectionLength.Write(stream);
    WriteFlag(stream, StepOn);
    StepLength.Write(stream);
    stream->WriteWord32(static_cast<ULONG>(CommentChannel));
    WriteText(stream, CommentText);
    stream->WriteWord32(static_cast<ULONG>(CommentSelectionMode));
    CommentRegionLength.Write(stream);
    stream->WriteWord32(static_cast<ULONG>(CommentRegionDirection));
    WriteText(stream, EndCommentText);
    stream->WriteWord32(static_cast<ULONG>(MarkerChannel));
    stream->WriteWord32(static_cast<ULONG>(MarkerSelectionMode));
    MarkerRegionLength.Write(stream);
    stream->WriteWord32(static_cast<ULONG>(MarkerRegionDirection));
    stream->WriteWord32(kEndMark);
    // None of the results above is looked at, those of the nested lengths and texts included. The
    // stream's state after the end mark decides for the whole record.
    return stream->StreamState() == S_OK ? S_OK : E_FAIL;
}

HRESULT RepeatSelectData::Read(IBinInStream* stream)
{
    // Read into a copy: a record that fails part way leaves this one as it was.
    RepeatSelectData read = *this;
    const HRESULT hr = read.ReadFields(stream);
    if (hr == S_OK)
        *this = read;
    return hr;
}

HRESULT RepeatSelectData::ReadFields(IBinInStream* stream)
{
    const USHORT version = ReadWord16(stream);
    if (!KelMsg::StreamGood(stream))
        return E_FAIL;
    // Only a version above 2 is refused. Versions 0 and 1 go on and take the short layout below.
    if (version > kVersion)
        return Kel::KEL_E_NOTVALIDFILE;
    Interval = TimeDate(ReadDouble(stream), TimeDate::UnknownZone());
    Scope = ReadInt32(stream);
    const bool partialWord = ReadWord16(stream) != 0;
    if (version < kVersion) {
        // The oldest records stored the flag the other way round.
        IncludePartial = !partialWord;
        // The short layout ends here, so the selection length is derived from the interval: an
        // interval of 15 seconds sets lengthSeconds and values[2] to 15.0. The other fields keep
        // what the object held before the read.
        SelectionLength.lengthSeconds = Interval.GetSeconds();
        SelectionLength.values[2] = Interval.GetSeconds();
        return KelMsg::StreamGood(stream) ? S_OK : E_FAIL;
    }
    IncludePartial = partialWord;
    SearchKind = ReadInt32(stream);
    HRESULT hr = SelectionLength.Read(stream);
    if (FAILED(hr))
        return hr;
    StepOn = ReadWord16(stream) != 0;
    if (FAILED(hr = StepLength.Read(stream)))
        return hr;
    CommentChannel = ReadInt32(stream);
    if (FAILED(hr = ReadText(stream, CommentText)))
        return hr;
    CommentSelectionMode = ReadInt32(stream);
    if (FAILED(hr = CommentRegionLength.Read(stream)))
        return hr;
    CommentRegionDirection = ReadInt32(stream);
    if (FAILED(hr = ReadText(stream, EndCommentText)))
        return hr;
    MarkerChannel = ReadInt32(stream);
    MarkerSelectionMode = ReadInt32(stream);
    if (FAILED(hr = MarkerRegionLength.Read(stream)))
        return hr;
    MarkerRegionDirection = ReadInt32(stream);
    // Starts at a value other than kEndMark, so a word that was never read cannot pass for the
    // mark.
    ULONG end = 0;
    stream->ReadWord32(&end);
    return KelMsg::StreamGood(stream) && end == kEndMark ? S_OK : E_FAIL;
}
