// The automation face of the document data object.
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/IDravexSettings.h"
#include "app/data/interfaces/ISamplingSetup.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/datainfo/internal/Faces.h"
#include "app/documents/recording/CommentEdits.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/recording/PackedEvent.h"
#include "base/text/MemStreamBuf.h"
#include "base/time/ClockTime.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/com/ErrorInfo.h"
#include "platform/resource/Resource.h"

namespace Kymar {

using datainfo::HandOut;
using datainfo::HandOutText;
using Kel::Query;

namespace {

// These texts are registered from code under the neutral language, so the note can be loaded by
// its id like any other string resource.
constexpr resource::StringResource kAutomationTexts[] = {
    {kIdsOutsideMarkerBlock, u"(outside the marker's block)"},
};

// The local static registers the table on the first call, before the LoadText that needs it, and
// later calls skip that step. Text must therefore be fetched through here and not by a direct
// LoadText.
Kel::String AutomationText(UINT id)
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kAutomationTexts));
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

// Stands in for a real position in AddComment and AddCommentEx. CommentPosition must turn it into
// an actual end position before it is unpacked or stored.
constexpr ULONG kEndOfData = 0xFFFFFFFF;
// This flag and the two after it are bits of the flags argument of FormatPositionTime. kDateOnly
// is looked at just inside the kDateAndTime branch, so on its own it does not select a date.
constexpr ULONG kRelativeToMarker = 0x1000000;
constexpr ULONG kDateAndTime = 0x800000;
constexpr ULONG kDateOnly = 0x400000;
// Added to the caller's flags for a distance from the marker, while kPositionFlag is added for a
// position's own time. The formatter gets one or the other, never both from here.
constexpr ULONG kSpanFlag = 0x20000000;
constexpr ULONG kPositionFlag = 0x40000000;
// Tested in the format word, not in the flags. It has the same value as kPositionFlag and
// kAddDirectly but belongs to a different argument, so the three must not be mixed.
constexpr uint32_t kUniversalBit = 0x40000000;
constexpr int32_t kMarkerTimeDecimals = 6;
constexpr ULONG kAddDirectly = 0x40000000;
constexpr uint16_t kEventDisplaySettingOwn = 2;
constexpr uint16_t kEventDataChangedNumber = 4;
constexpr uint16_t kEventDisplaySetting = 8;
constexpr uint16_t kEventCommentsShown = 10;
constexpr uint16_t kEventUserUnits = 34;
constexpr int32_t kMostChannelsInUse = 16;
constexpr int32_t kDefaultTimeFormat = 2;

// The bits are copied rather than assigned: an assignment would convert the integer to a float of
// that numeric value and lose the exact pattern that marks a comment without a value.
float NoCommentValue()
{
    float value = 0;
    std::memcpy(&value, &kNoCommentValueBits, sizeof value);
    return value;
}


} // namespace

// Top 10 and bottom 0 give a margin of 1 and so 11 and -1. An inverted pair stays inverted: top 0
// and bottom 10 give a margin of -1 and so -1 and 11.
ScaleRange ExpandScaleRange(double top, double bottom)
{
    const double margin = (top - bottom) * 0.1;
    ScaleRange range{top + margin, bottom - margin};
    // Non-finite results are returned as they are, since the fallbacks below would only scale an
    // infinity or compare a NaN. Equal finite values pass on: 5 and 5 have a margin of 0 and
    // become 5.5 and 4.5.
    if (range.top != range.bottom || !std::isfinite(range.top) || !std::isfinite(range.bottom))
        return range;
    // A range of no width: a tenth of the value either way, or +-10 around zero.
    const double v = range.top;
    if (v > 0)
        return {v * 1.1, v * 0.9};
    // The factors swap for a negative value so that top stays above bottom: -5 becomes -4.5 and
    // -5.5.
    if (v < 0)
        return {v * 0.9, v * 1.1};
    return {10, -10};
}

// Asks the held unit for the face anew on each call, so nothing has to be invalidated when the
// unit goes. Callers test the result: the settings getters answer E_FAIL when it is empty, and
// SetUserUnits leaves out that step.
template <typename I>
Kel::COMPtr<I> DocDataInfo::UnitFace() const
{
    return Query<I>(m_unit.get());
}

// The common way into the undo history: the services build the action from the request and
// Execute, from the Executor base, runs it. The outcome is reported to OnActionPerformed, which
// raises the events, so callers here raise none for the change itself.
HRESULT DocDataInfo::RunAction(const ActionRequest& request)
{
    if (!m_document)
        return E_FAIL;
    // An action the program does not have fails, with the services' words for why.
    Kel::COMPtr<IAction> action = DocServices().MakeAction(*m_document, request);
    // SetNumChannelsInUse tells a missing action from a failed one by this exact code, so it has
    // to stay distinct from the other failures.
    if (!action)
        return E_NOTIMPL;
    return Execute(action.get());
}

HRESULT DocDataInfo::RunCommentEdit(const ActionRequest& request)
{
    // Sent to the document's own handler, the macro recorder sees the edit and another
    // recording of the file replays it. Comments that no key of this recording names go to
    // the undo history directly, with the answers they always had.
    if (!m_document || request.comments.empty())
        return RunAction(request);
    // All keys are worked out before anything is sent. If the third of five comments has no key,
    // the whole request goes through RunAction instead, so an edit is never split between the two
    // ways.
    std::vector<CommentKey> keys;
    for (const Kel::COMPtr<IKymarComment>& comment : request.comments) {
        const std::optional<CommentKey> key = KeyOfComment(*m_recording, comment.get());
        if (!key)
            return RunAction(request);
        keys.push_back(*key);
    }
    QuonMessageSender& sender = OwnSender();
    // Must exist before the send and be read after it: it brings back what the handler answered,
    // while the result of the send is used only when nobody handled the message.
    const CommentEditOutcome outcome;
    // Any kind other than SetCommentText is sent as a deletion, so only those two kinds may be
    // passed in. A text change uses the first key alone; a deletion uses them all.
    const HRESULT sent = request.kind == ActionKind::SetCommentText
                             ? SendSetCommentText(sender, sender.Target(), keys.front(), request.text)
                             : SendDeleteComments(sender, sender.Target(), keys);
    // Not handled: taken on its way by a hook of the document, which answered for it.
    if (!outcome.Handled())
        return FAILED(sent) ? sent : S_OK;
    return outcome.Result();
}

// A missing selection and a failing query both count as no range, so callers need no check of
// their own before they call GetRange.
bool DocDataInfo::HasSelectedRange()
{
    VARIANT_BOOL range = VARIANT_FALSE;
    return m_selection && SUCCEEDED(m_selection->IsRange(&range)) && range != VARIANT_FALSE;
}

// The end marker is not a position the recording could check, so it is accepted as soon as there
// is one segment. Other positions are left to the recording's own test.
bool DocDataInfo::CommentPositionValid(ULONG position) const
{
    if (position == kEndOfData)
        return !m_recording->Segments().empty();
    short valid = 0;
    return SUCCEEDED(m_recording->IsValidEndPosition(position, &valid)) && valid;
}

// Expects a position that CommentPositionValid has accepted. In a segment of length 100, tick 100
// becomes tick 99, and tick 40 is kept. A segment of length 0 has no last tick, so its position is
// returned unchanged.
uint32_t DocDataInfo::CommentPosition(ULONG position) const
{
    uint32_t at = position == kEndOfData ? m_recording->EndPosition() : position;
    const uint32_t segment = SegmentOf(at);
    if (segment < m_recording->Segments().size()) {
        // A comment sits on a tick: the end of a segment means its last one.
        const uint32_t length = m_recording->Segments()[segment]->m_info.length;
        if (length > 0 && TickOf(at) >= length)
            at = PackPosition(segment, length - 1);
    }
    return at;
}

// ---- selection, channels, unit ---------------------------------------------------------------

HRESULT DocDataInfo::SetSelection(IAutoKymarSelection* selection)
{
    // The document needs a selection of its own, because the given one is copied into it. Callers
    // that hold the object from GetSelection therefore see the new values in the same object.
    if (!selection || !m_selection)
        return E_FAIL;
    m_selection->CopyFrom(selection);
    // The last selection is kept in the settings and saved with the document.
    Kel::COMPtr<SelectionMessage> message(new SelectionMessage());
    // Filled from the document's selection after the copy above, so what is stored is what the
    // document now holds. The unit takes the message if there is one, otherwise the document's
    // registrar; with neither, nothing is stored.
    message->CopyFrom(m_selection.get());
    if (DocumentUnit* unit = Unit())
        unit->StoreSettingsMessage(message.get());
    else if (ISettingsRegistrar* registrar = m_document ? m_document->GetSettingsRegistrar() : nullptr)
        registrar->SetMessage(message.get());
    // A selection that tells of its own changes raises the event through its subject; a
    // plain one leaves that to the document.
    if (!m_selectionSubject)
        OnSelectionChanged();
    return S_OK;
}

HRESULT DocDataInfo::GetSelection(IAutoKymarSelection** selection) { return HandOut(m_selection.get(), selection); }

// Counts the recording's channels. The number shown by the document is a separate value, handled
// by GetNumChannelsInUse.
HRESULT DocDataInfo::GetNumChannels(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = m_recording->ChannelCount();
    return S_OK;
}

// Without a document the answer is 8.
HRESULT DocDataInfo::GetNumChannelsInUse(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = m_document ? m_document->GetNumChannels() : 8;
    return S_OK;
}

HRESULT DocDataInfo::SetNumChannelsInUse(LONG count)
{
    ActionRequest request;
    request.kind = ActionKind::SetNumDisplayChannels;
    // Only the upper bound is set here: 20 becomes 16, while 0 is passed to the action as it is.
    request.count = std::min<LONG>(count, kMostChannelsInUse);
    HRESULT hr = RunAction(request);
    // Just the missing action leads to the direct way; an action that ran and failed keeps its
    // error.
    if (hr == E_NOTIMPL && m_document) {
        // Without the editing layer's step the document shows them at once, as the message does.
        TakeErrorDescription();
        // The error text left by the missing action is taken away first, as the call is about to
        // succeed. The lower bound applies here, so a count of 0 or less shows one channel.
        m_document->SetMaxDisplayChannels(std::max<int32_t>(request.count, 1), true);
        hr = S_OK;
    }
    if (SUCCEEDED(hr))
        MarkModified();
    return hr;
}

HRESULT DocDataInfo::GetDravex(IUnknown** unit) { return HandOut(m_unit.get(), unit); }

HRESULT DocDataInfo::SetTimeFormat(LONG flags)
{
    // The value is written straight into the display settings, not through an action, so it makes
    // no undo step.
    if (!m_document || !m_document->GetSettingsRep())
        return E_FAIL;
    *m_document->GetSettingsRep()->DisplayInfo().TimeDisplay() = flags;
    // A read-only document still shows the new format and raises both events; it is just not
    // marked as changed.
    if (!IsReadOnly())
        m_document->MarkSettingsModified(true);
    RaiseEvent(KymarDocEventId(kEventDisplaySettingOwn), nullptr);
    RaiseEvent(KymarDocEventId(kEventDisplaySetting), nullptr);
    return S_OK;
}

HRESULT DocDataInfo::GetTimeFormat(LONG* flags)
{
    if (!flags)
        return E_POINTER;
    // With no settings to ask, the default format is given and the call still succeeds, which
    // FormatPositionTime relies on for its fallback.
    KymarSettingsRep* rep = m_document ? m_document->GetSettingsRep() : nullptr;
    *flags = rep ? *rep->DisplayInfo().TimeDisplay() : kDefaultTimeFormat;
    return S_OK;
}

HRESULT DocDataInfo::FormatRelativeToMarker(Kel::WOStream& out, ULONG position, ULONG flags)
{
    // The caller must have checked that the marker is placed. Ticks are compared only within one
    // segment; for a position in another one, the note is written as the text and the call still
    // succeeds.
    const uint32_t segment = SegmentOf(position);
    if (segment != SegmentOf(m_marker.position) || segment >= m_recording->Segments().size()) {
        out << AutomationText(kIdsOutsideMarkerBlock);
        return S_OK;
    }
    double secondsPerTick = 0;
    m_recording->GetSegmentSecsPerTick(static_cast<int32_t>(segment), &secondsPerTick);
    ClockTime clock;
    clock.modeWord = ClockTime::kPlainSeconds;
    clock.decimals = kMarkerTimeDecimals;
    // Both ticks become doubles before the subtraction, so a position before the marker gives a
    // negative time. With the marker at tick 500, a position at tick 300 and 0.001 seconds per
    // tick, the result is -0.2 seconds.
    clock.SetSeconds((double(TickOf(position)) - double(TickOf(m_marker.position))) * secondsPerTick);
    clock.FormatLabelled(out, flags | kSpanFlag);
    return S_OK;
}

HRESULT DocDataInfo::FormatPositionTime(ULONG position, ULONG flags, LONG format, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    LONG display = kDefaultTimeFormat;
    GetTimeFormat(&display);
    Kel::OStringStream out;
    // Asking for a relative time while no marker is placed is no error: the position's own time is
    // written instead.
    if ((flags & kRelativeToMarker) && m_marker.IsPlaced()) {
        FormatRelativeToMarker(out, position, flags);
    } else {
        // Only the low byte decides whether the caller gave a format, but then the whole word is
        // used. Format 3 is taken as given; 0x40000000 has a low byte of 0, so the document's
        // format replaces it, high bits included.
        const uint32_t formatWord = static_cast<uint32_t>((format & 0xFF) ? format : display);
        const ULONG writeFlags = flags | kPositionFlag;
        ClockTime clock;
        clock.modeWord = formatWord;
        // The date branch works from the start time read for this position, and the time of day
        // follows after a space unless kDateOnly is set. A recording that cannot give the date
        // fails the call, with the text left null.
        if (flags & kDateAndTime) {
            TimeDate start;
            if (FAILED(m_recording->GetPositionTimeDate(position, &start)))
                return E_FAIL;
            out << start.FormatDate((formatWord & kUniversalBit) != 0, false);
            if (!(flags & kDateOnly)) {
                out << u' ';
                clock.SetTimeOfDay(formatWord, start);
                clock.Format(out, writeFlags);
            }
        } else {
            // Here the recording fills the clock itself, starting from the format word set above.
            if (!m_recording->FormatPositionTime(position, clock))
                return E_FAIL;
            clock.FormatLabelled(out, writeFlags);
        }
    }
    return HandOutText(out.str(), text);
}

HRESULT DocDataInfo::GetMemData(IKymarData2** data) { return HandOut(static_cast<IKymarData2*>(m_recording), data); }

HRESULT DocDataInfo::GetChannelName(LONG channel, IAutoKelString** name)
{
    // Without a unit's display settings the names come from the recording. The colour and display
    // value calls below have no such second source and fail.
    if (!m_channelDisplay)
        return m_recording->GetChannelName(channel, name);
    return m_channelDisplay->GetChannelName(channel, name);
}

HRESULT DocDataInfo::GetChannelColourValue(LONG channel, LONG* reserved, LONG* value)
{
    return m_channelDisplay ? m_channelDisplay->GetChannelColourValue(channel, reserved, value) : E_FAIL;
}

HRESULT DocDataInfo::GetChannelColour(LONG channel, ULONG* colour)
{
    return m_channelDisplay ? m_channelDisplay->GetChannelColour(channel, colour) : E_FAIL;
}

HRESULT DocDataInfo::GetChannelDisplayValue(LONG channel, LONG* value)
{
    return m_channelDisplay ? m_channelDisplay->GetChannelDisplayValue(channel, value) : E_FAIL;
}

// The unit is one object with several faces, so this hands out the same one as GetDravex.
HRESULT DocDataInfo::GetUnitSettings(IUnknown** settings) { return HandOut(m_unit.get(), settings); }

HRESULT DocDataInfo::GetMacroLibrary(MacroStore** library)
{
    if (!library)
        return E_POINTER;
    *library = m_document ? m_document->GetMacroLibrary() : nullptr;
    return *library ? S_OK : E_FAIL;
}

HRESULT DocDataInfo::PlayMacro(IAutoKelString* pathAndName, LONG flags)
{
    if (!m_document || !pathAndName)
        return E_FAIL;
    // The reason for a refusal is looked up only after playing has failed. A running recording is
    // checked first, so the unknown name is blamed only when no macro is being recorded.
    if (m_document->PlayMacro(Kel::String(pathAndName), static_cast<uint32_t>(flags)))
        return S_OK;
    if (DocServices().IsMacroRecording())
        return FailWith(E_FAIL, u"No macro can be played while one is being recorded.");
    return FailWith(E_INVALIDARG, u"The document has no macro of that name.");
}

// ---- comments and marker ---------------------------------------------------------------------

HRESULT DocDataInfo::AddComment(LONG channel, ULONG position, IAutoKelString* text, TQuonId kind)
{
    // Tested before the action is built, so a refused position leaves no step in the undo history.
    if (!CommentPositionValid(position))
        return FailWith(E_INVALIDARG, u"The recording has no data at that position for a comment.");
    ActionRequest request;
    request.kind = ActionKind::AddComment;
    request.channel = channel;
    request.text = text ? Kel::String(text) : Kel::String();
    // The end of the data is resolved now, so the action holds a fixed position even if the
    // recording grows later.
    request.position = CommentPosition(position);
    request.templateId = kind;
    // Set explicitly, so that the comment is marked as having no value instead of carrying the
    // request's initial one.
    request.value = NoCommentValue();
    return RunAction(request);
}

HRESULT DocDataInfo::AddCommentEx(ULONG flags, LONG channel, ULONG position, IAutoKelString* text, TQuonId kind,
                                  LONG extra)
{
    if (!CommentPositionValid(position))
        return E_INVALIDARG;
    const Kel::String words = text ? Kel::String(text) : Kel::String();
    // This way skips the undo history, so OnActionPerformed does not run and the event for showing
    // the comment has to be raised here.
    if (flags & kAddDirectly) {
        Kel::COMPtr<IKymarComment> comment =
            m_recording->AddComment(words, channel, CommentPosition(position), kind, static_cast<uint32_t>(extra));
        if (comment) {
            // The event record expects an array, so the address of this local pointer serves as an
            // array of one. It is valid only until RaiseEvent returns.
            IKymarComment* added = comment.get();
            CommentsEventData shown{1, &added, 0};
            RaiseEvent(KymarDocEventId(kEventCommentsShown), &shown);
        }
        return S_OK;
    }
    ActionRequest request;
    request.kind = ActionKind::AddComment;
    request.channel = channel;
    request.text = words;
    request.position = CommentPosition(position);
    request.templateId = kind;
    request.extra = extra;
    request.value = NoCommentValue();
    return RunAction(request);
}

HRESULT DocDataInfo::PlaceMarker(LONG channel, ULONG position)
{
    return m_document && m_document->SetMarker(channel, position) ? S_OK : S_FALSE;
}

HRESULT DocDataInfo::GetMarker(LONG* channel, ULONG* position)
{
    // OnActionPerformed takes a marker away by clearing its flag alone, so the old channel and
    // position may still be in it. That is why they are given out only while it is placed. Either
    // pointer may be null.
    const bool placed = m_marker.IsPlaced();
    if (channel)
        *channel = placed ? m_marker.channel : -1;
    if (position)
        *position = placed ? m_marker.position : 0;
    return S_OK;
}

HRESULT DocDataInfo::DeleteComment(IKymarComment* comment)
{
    ActionRequest request;
    request.kind = ActionKind::DeleteComments;
    request.count = 1;
    request.comments.emplace_back(comment);
    return RunCommentEdit(request);
}

HRESULT DocDataInfo::AddComments(LONG count, IKymarComment** comments)
{
    ActionRequest request;
    request.kind = ActionKind::AddComments;
    request.count = count;
    // A null array or a count of 0 gives an empty list, while the count is passed on as given.
    for (LONG i = 0; comments && i < count; ++i)
        request.comments.emplace_back(comments[i]);
    // Not RunCommentEdit, which would send a request of this kind as a deletion.
    return RunAction(request);
}

HRESULT DocDataInfo::DeleteComments(LONG count, IKymarComment** comments)
{
    ActionRequest request;
    request.kind = ActionKind::DeleteComments;
    request.count = count;
    for (LONG i = 0; comments && i < count; ++i)
        request.comments.emplace_back(comments[i]);
    // An empty list has no keys to send, so RunCommentEdit hands it on to RunAction.
    return RunCommentEdit(request);
}

HRESULT DocDataInfo::SetCommentText(LONG, IKymarComment* comment, IAutoKelString* text)
{
    ActionRequest request;
    request.kind = ActionKind::SetCommentText;
    request.count = 1;
    request.comments.emplace_back(comment);
    request.text = text ? Kel::String(text) : Kel::String();
    return RunCommentEdit(request);
}

// ---- sampling, names, scaling ----------------------------------------------------------------

HRESULT DocDataInfo::Sample(double seconds)
{
    ActionRequest request;
    request.kind = ActionKind::Sampling;
    request.seconds = seconds;
    return RunAction(request);
}

HRESULT DocDataInfo::StopSampling()
{
    // Stopping is asked of the unit directly and makes no undo step, unlike the start in Sample.
    DocumentUnit* unit = Unit();
    return unit ? unit->StopSampling() : FailWith(E_FAIL, u"Nothing is being sampled: no recording unit is in use.");
}

HRESULT DocDataInfo::SetChannelName(LONG channel, IAutoKelString* name)
{
    ActionRequest request;
    request.kind = ActionKind::SetChannelName;
    request.channel = channel;
    request.text = name ? Kel::String(name) : Kel::String();
    const HRESULT hr = RunAction(request);
    // Only after success, so a refused name leaves the document's modified state alone.
    if (SUCCEEDED(hr))
        MarkModified();
    return hr;
}

HRESULT DocDataInfo::AutoScale(LONG channel)
{
    if (!m_selection)
        return FailWith(E_FAIL, u"Nothing is selected to scale to.");
    // A single channel is a loop of one. With -1 the end is the highest selected channel: with 0
    // and 2 selected the loop visits 0, 1 and 2 and skips 1. If none is reported, the end stays -1
    // and the loop does not run.
    LONG last = channel;
    if (channel == -1) {
        last = -1;
        m_selection->GetLastSelectedChannel(&last);
    }
    ULONG start = 0, end = 0;
    m_selection->GetRange(&start, &end);
    for (LONG c = channel == -1 ? 0 : channel; c <= last; ++c) {
        VARIANT_BOOL selected = VARIANT_FALSE;
        // Applies to a channel named by the caller too: one that is not selected is left as it is.
        // A channel whose values cannot be read is skipped as well, and the others are still
        // scaled.
        if (FAILED(m_selection->IsChannelSelected(c, &selected)) || !selected)
            continue;
        FloatRange extremes;
        if (FAILED(m_recording->FindValueRange(kAutomaticDataFlags, start, end, c, nullptr, nullptr, nullptr,
                                               &extremes)))
            continue;
        // Extremes of 4 and 0 give a display range of 4.4 to -0.4, which is stored in the
        // selection as the channel's extent.
        const ScaleRange range = ExpandScaleRange(extremes.maximum, extremes.minimum);
        const ChannelExtent extent{range.top, range.bottom};
        m_selection->SelectChannel(c, &extent);
    }
    return S_OK;
}

HRESULT DocDataInfo::SetUserUnits(LONG context, LONG mode, LONG channel, IUnknown* conversion)
{
    // S_FALSE stands for nothing having been run on the data. It remains for an unknown mode, for
    // mode 1 without a range and for mode 0 on an empty recording.
    HRESULT hr = S_FALSE;
    const auto settings = UnitFace<IDravexSettings>();
    auto changeSettings = [&] {
        if (settings)
            settings->SetChannelUnitsConversion(channel, conversion);
        MarkModified();
    };
    ActionRequest request;
    request.kind = ActionKind::SetUserUnitsInData;
    request.channel = channel;
    request.object = Kel::COMPtr<IUnknown>(conversion);
    switch (mode & 0xF) {
    case 0:
        changeSettings();
        if (!m_recording->Segments().empty()) {
            request.count = 0;
            // In this request count is the first segment, not a number of segments. A recording of
            // three segments gives 0 to 2.
            request.lastSegment = static_cast<int32_t>(m_recording->Segments().size()) - 1;
            hr = RunAction(request);
        }
        break;
    case 1:
        // The unit's settings stay as they are in this mode; only the segments from the start to
        // the end of the range are converted, both included.
        if (HasSelectedRange()) {
            ULONG start = 0, end = 0;
            m_selection->GetRange(&start, &end);
            request.count = static_cast<int32_t>(SegmentOf(start));
            request.lastSegment = static_cast<int32_t>(SegmentOf(end));
            hr = RunAction(request);
        }
        break;
    case 2:
        changeSettings();
        hr = S_OK;
        break;
    default:
        break;
    }
    // The event goes out for each mode and whatever the result, so a listener cannot take it as
    // proof of a change. Its record begins with the event's own id, followed by the arguments as
    // given.
    PackedEvent record;
    record.Add(KymarDocEventId(kEventUserUnits)).Add(int32_t(context)).Add(int32_t(mode)).Add(int32_t(channel));
    RaiseEvent(KymarDocEventId(kEventUserUnits), record.Data());
    return hr;
}

HRESULT DocDataInfo::UsesTrigger(VARIANT_BOOL* uses)
{
    DocumentUnit* unit = Unit();
    const TriggerUse setup = unit ? unit->GetTriggerUse() : TriggerUse{};
    // The first flag forces source and condition to 1, so the answer is yes. A source of -1
    // without the second flag counts as 1, so with condition 0 the answer is no; with the second
    // flag it stays -1 and the answer is yes.
    const int32_t source = setup.firstFlag || (!setup.secondFlag && setup.source == -1) ? 1 : setup.source;
    const int32_t condition = setup.firstFlag ? 1 : setup.condition;
    const bool answer = source != 1 || condition != 0;
    if (uses)
        *uses = answer ? VARIANT_TRUE : VARIANT_FALSE;
    // The answer is also the return value, so the output pointer may be null.
    return answer ? S_OK : S_FALSE;
}

// ---- the unit's settings face ----------------------------------------------------------------

HRESULT DocDataInfo::GetSettingsText(IAutoKelString** text)
{
    // Each of these calls fails with E_FAIL when no unit offers the settings face, as after
    // CustomDocumentSlot5 has let the unit go.
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetSettingsText(text) : E_FAIL;
}

HRESULT DocDataInfo::GetChannelSettingsText(LONG channel, IAutoKelString** text)
{
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetChannelSettingsText(channel, text) : E_FAIL;
}

HRESULT DocDataInfo::GetSettingsXML(IAutoKelString** xml)
{
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetSettingsXML(xml) : E_FAIL;
}

HRESULT DocDataInfo::GetChannelSettingsXML(LONG channel, IAutoKelString** xml)
{
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetChannelSettingsXML(channel, xml) : E_FAIL;
}

HRESULT DocDataInfo::GetStimulator(IUnknown** stimulator)
{
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetStimulator(stimulator) : E_FAIL;
}

HRESULT DocDataInfo::GetPulseStimulator(IUnknown** stimulator)
{
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetPulseStimulator(stimulator) : E_FAIL;
}

HRESULT DocDataInfo::GetStepStimulator(IUnknown** stimulator)
{
    auto settings = UnitFace<IDravexSettings>();
    return settings ? settings->GetStepStimulator(stimulator) : E_FAIL;
}

HRESULT DocDataInfo::GetPrintStampText(IAutoKelString** text)
{
    if (!m_document)
        return E_FAIL;
    return HandOutText(m_document->GetPrintStampText(), text);
}

HRESULT DocDataInfo::NotifyDataChanged(LONG)
{
    // Has the same number as the event OnActionPerformed raises after a change, so listeners treat
    // both alike. Nothing is marked as modified here.
    RaiseEvent(KymarDocEventId(kEventDataChangedNumber), nullptr);
    return S_OK;
}

// ---- clearing, closing, files ---------------------------------------------------------------

HRESULT DocDataInfo::Clear()
{
    // The range is checked here because the request carries none: the action works on what is
    // selected when it is made.
    if (IsSampling() || !HasSelectedRange())
        return E_FAIL;
    ActionRequest request;
    request.kind = ActionKind::ClearDataSelection;
    return RunAction(request);
}

HRESULT DocDataInfo::SetSaveOnClose(VARIANT_BOOL save)
{
    if (m_document)
        m_document->SetSaveOnClose(save != VARIANT_FALSE);
    return S_OK;
}

HRESULT DocDataInfo::GetSaveOnClose(VARIANT_BOOL* save)
{
    if (!save)
        return E_POINTER;
    *save = m_document && m_document->GetSaveOnClose() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DocDataInfo::AppendFile(IAutoKelString* path)
{
    if (!m_document || !path)
        return E_FAIL;
    return m_document->AppendFile(Kel::String(path), nullptr, 0) ? S_OK : E_FAIL;
}

} // namespace Kymar
