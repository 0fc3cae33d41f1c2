// The recording document's event table: which framework messages and observer events the
// document handles, and what it does with each. Menus, dialogs, the macro player, stored
// settings and automation all reach the document through this one table.
#include "app/documents/recording/DocumentEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <cstdint>
#include <span>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/Marker.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/recording/CommentEdits.h"
#include "app/documents/recording/DataPadOptionsFace.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/SettingsServices.h"
#include "app/macros/composite/CompositeMessageBuilder.h"
#include "base/text/FormatStream.h"
#include "base/time/TimeDate.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/windows/PersistantWnd.h"
#include "platform/resource/Resource.h"
#include "base/errors/Errors.h"
#include "platform/ui/Sound.h"

namespace Kymar {

namespace {

// Family part of the ids that UnitEventId builds; the number given with it picks one event in the
// family. The three UnitEvent entries of the table below depend on this value, so a change here
// would leave those handlers without their events.
constexpr GUID kDravexEventFamily = MakeGuid("4EC14960-9464-11D2-B7E7-008048C36FE8");

constexpr UINT kIdsWaitFor = 18731;
constexpr UINT kIdsWaitUntil = 18732;
constexpr UINT kIdsWaitForMultiple = 18733;
constexpr UINT kIdsWaitWhileSampling = 18735;
constexpr UINT kIdsDefaultSettingsFailed = 18817;
constexpr UINT kIdsNoUnitsConversion = 18640;
constexpr UINT kIdsMultipleAddCaption = 19152;
constexpr UINT kIdsSoundNotPlayable = 18736;

// LoadText finds these texts by id, so a new kIds constant needs an entry here too. A text with %1
// has to go through Filled, which puts in one value; a text without it is used straight from
// EventText.
constexpr resource::StringResource kEventTexts[] = {
    {kIdsWaitFor, u"Macro waiting for %1"},
    {kIdsWaitUntil, u"Macro waiting until %1"},
    {kIdsWaitForMultiple, u"Macro waiting until the next multiple of %1"},
    {kIdsWaitWhileSampling, u"Macro playback waits for sampling to end"},
    {kIdsDefaultSettingsFailed, u"The default settings could not be saved."},
    {kIdsNoUnitsConversion, u"The calculation of this channel does not allow a units conversion."},
    {kIdsMultipleAddCaption, u"Add to Data Pad Repeatedly"},
    {kIdsSoundNotPlayable, u"The macro's sound \"%1\" is not a file that can be read, so it is not played."},
};

Kel::String EventText(UINT id)
{
    // The function-local static registers the table once, on the first request for a text, and so
    // before LoadText below looks anything up. No start-up order between source files is involved.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kEventTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

constexpr UINT kViewNotifySettings = 101;
// The icon, button and answer values match the Win32 MB_ and ID constants. An icon and the button
// choice occupy different bits, so they can be joined with |: a stop icon with OK and Cancel is
// 0x10 | 0x1 = 0x11.
constexpr UINT kEventIconExclamation = 0x30;
constexpr UINT kEventIconInformation = 0x40;
constexpr UINT kEventIconStop = 0x10;
constexpr UINT kEventOkCancel = 0x1;
constexpr int kIdCancel = 2;
constexpr int kEventDialogOk = 1;
// Sent with a message that a recording macro is to keep as a step while the action itself does not
// happen now; see MultipleAdd.
constexpr ULONG kRecordedNotRun = 0x40000;
constexpr ULONG kPartNeverRecorded = 0x1;
constexpr double kSecondsPerDay = 86400.0;
constexpr ULONG kShowViewWindowFlags = 0x100021;
// The two usual results of a message handler. Both are success codes, so neither reports a
// failure. Most handlers return kPassOn even after doing their work, which leaves the message open
// to further handlers; kConsumed ends it here.
constexpr HRESULT kPassOn = 1;
constexpr HRESULT kConsumed = 0;

// Adds nothing to the base class. It gives the base's default behaviour an object, so that
// g_eventServices has something to point to before other services are set.
class DefaultEventServices final : public DocumentEventServices {};

DefaultEventServices g_defaultEventServices;
DocumentEventServices* g_eventServices = &g_defaultEventServices;

// The values of a standard message's record after its descriptor, packed; false when the
// message carries none or fewer.
template <typename... T>
bool ReadValues(IMessage* message, T&... values)
{
    // The outputs change only when the whole read succeeds. On false they keep the values the
    // caller gave them, which is why callers initialise them first; UnitDialog relies on this for
    // its channel of -1.
    void* data = nullptr;
    if (!message || FAILED(message->GetMsgData(&data)) || !data)
        return false;
    const auto* record = static_cast<const unsigned char*>(data);
    // The descriptor holds one four-bit kind for each value, the first value in the lowest bits.
    // It is copied out with memcpy because the record is packed and need not be aligned.
    uint32_t descriptor = 0;
    std::memcpy(&descriptor, record, sizeof descriptor);
    size_t count = 0;
    // Counts kinds up to the first zero, at most the eight that fit in 32 bits. A descriptor of
    // 0x111 gives three values. The kinds themselves are not compared with the types asked for, so
    // the caller must name types of the same size and order as the sender's.
    while (count < 8 && ((descriptor >> (4 * count)) & 0xF) != 0)
        ++count;
    // A record with more values than asked for is accepted and the rest ignored, so a handler may
    // read just the leading ones.
    if (count < sizeof...(T))
        return false;
    // Values follow one another without padding, and the comma fold copies them strictly left to
    // right. For an int32_t and two doubles the offsets from the start of the record are 4, 8 and
    // 16. A string arrives as a bare interface pointer: no reference is added, so it may be used
    // only while the message is alive.
    const unsigned char* p = record + sizeof descriptor;
    ((std::memcpy(&values, p, sizeof values), p += sizeof values), ...);
    return true;
}

// A message may carry a null text; it becomes an empty string, so handlers need no check of their
// own.
Kel::String EventTextOf(IAutoKelString* text) { return text ? Kel::String(text) : Kel::String(); }

TQuonId UnitEventId(uint16_t number) { return KymarIds::FamilyClassId(kDravexEventFamily, number); }

HWND MainWindow() { return DocServices().MainWindow(); }

Kel::String ApplicationName() { return Services().ApplicationName(); }

// Returns the id of the button pressed, which callers compare with kIdCancel. Every box of this
// table goes through here and so shares the main window as owner and the application's name as
// caption.
int ShowEventBox(const Kel::String& text, UINT style)
{
    Kel::MessageBoxCall call;
    call.owner = MainWindow();
    call.text = text;
    call.caption = ApplicationName();
    call.style = style;
    call.defaultAnswer = 1;
    return Kel::AppMessageBox(call);
}

// Call this after the field has been changed, since views and observers may read the settings at
// once. The modified mark is left out while the document is applying settings, so that loading
// them does not count as a user's edit; the notifications go out in both cases.
void SettingsChanged(DKymarDocument& document)
{
    if (!document.IsApplyingSettings())
        document.MarkSettingsModified(true);
    document.NotifyViews(kViewNotifySettings, reinterpret_cast<LPARAM>(document.GetSettingsRep()));
    document.NotifyObservers(KymarDocEventId(8));
}

// The result points into the document's own settings and is not owned by the caller. It is null
// when the document has no settings, and callers must test for that.
KymarDisplayInfo* DisplayOf(DKymarDocument& document)
{
    KymarSettingsRep* settings = document.GetSettingsRep();
    return settings ? &settings->DisplayInfo() : nullptr;
}

Kel::String Filled(UINT id, const Kel::String& value)
{
    Kel::OFormatStringStream text(EventText(id));
    text << value;
    return text.str();
}

} // namespace

// ---- the default services ----------------------------------------------------------------

bool DocumentEventServices::IsUnitAvailable(DKymarDocument& document) { return document.GetUnit() != nullptr; }
void DocumentEventServices::RunUnitDialog(DKymarDocument&, TQuonId, int32_t) {}
// The default drops the handler and runs the plain dialog, so nothing is written to the composite
// that UnitDialog prepares.
void DocumentEventServices::RunUnitDialogInto(DKymarDocument& document, TQuonId messageId, int32_t channel,
                                              IMessageHandler*)
{
    RunUnitDialog(document, messageId, channel);
}
void DocumentEventServices::ShowUnitWindow(DKymarDocument&, DocumentWindow) {}
void DocumentEventServices::ShowSetSelectionDialog(DKymarDocument&) {}
void DocumentEventServices::HoldUnitNotifications(DKymarDocument&) {}
void DocumentEventServices::ReleaseUnitNotifications(DKymarDocument&) {}
void DocumentEventServices::SetChannelDisplayPair(DKymarDocument&, int32_t, double, double) {}
void DocumentEventServices::ChangeChannelCalculation(DKymarDocument&, IMessage*) {}
void DocumentEventServices::RunHostDialog(DKymarDocument&, TQuonId) {}
// Answering Cancel makes MultipleAdd stop before it stores or sends anything.
int DocumentEventServices::RunMultipleAddDialog(DKymarDocument&, const Kel::String&, RepeatSelectData&)
{
    return kIdCancel;
}
// DefaultSettings acts on the answers 101 and 102 alone, so Cancel leaves the default settings as
// they are.
int DocumentEventServices::RunDefaultSettingsDialog(DKymarDocument&) { return kIdCancel; }
HRESULT DocumentEventServices::MakeSettingsDefault(DKymarDocument& document)
{
    return GetKymarDocumentClass()->SetDefaultSettingsFromDocument(static_cast<IPersistStorageDocument*>(&document));
}

void DocumentEventServices::ResetDefaultSettings() { GetKymarDocumentClass()->ResetDefaultSettings(); }
bool DocumentEventServices::CalculationAllowsUnits(DKymarDocument&, int32_t) { return true; }
void DocumentEventServices::RunUnitsConversionDialog(DKymarDocument&, int32_t) {}
// With no find settings the FindNext handler neither searches nor reports a failed step, so the
// false returned by the default FindNext does not stop a macro.
bool DocumentEventServices::HasFindSettings(DKymarDocument&) { return false; }
bool DocumentEventServices::FindNext(DKymarDocument&) { return false; }
void DocumentEventServices::SaveAs(DKymarDocument&) {}
void DocumentEventServices::AppendOrImport(DKymarDocument&, bool) {}
bool DocumentEventServices::IsMacroPlayerPlaying() { return DocServices().IsMacroPlaying(); }
void DocumentEventServices::StopMacroPlayer() {}
void DocumentEventServices::StepFailed() {}
void DocumentEventServices::RunMacroBlock(DKymarDocument&, IMessage*, MacroBlockRun, ULONG) {}
void DocumentEventServices::WaitMilliseconds(uint32_t, const Kel::String&) {}
void DocumentEventServices::WaitWhileSampling(DKymarDocument&, const Kel::String&) {}

// Local wall-clock time in whole seconds since midnight: 13:05:09 gives 46800 + 300 + 9 = 47109.
// MacroWaitLength takes this number as an argument rather than reading the clock, so its result
// depends on its inputs alone.
double DocumentEventServices::SecondsOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
}

DocumentEventServices& EventServices() { return *g_eventServices; }

// Null puts the default services back, so EventServices can dereference the pointer without a
// test. The services are not owned: they must live as long as they are set. The previous ones are
// returned for the caller to restore later.
DocumentEventServices* SetEventServices(DocumentEventServices* services)
{
    DocumentEventServices* previous = g_eventServices;
    g_eventServices = services ? services : &g_defaultEventServices;
    return previous;
}

bool MacroWaitLength(const MacroWaitData& data, double secondsOfDay, uint32_t& milliseconds, Kel::String& status)
{
    // Turns a wait step into a length in milliseconds and a status text. Each return of false
    // comes before either output is written, so on failure both keep their old values and the
    // caller skips the wait.
    const double length = data.time.GetSeconds();
    // NaN would slip through the range tests below, as comparisons with it are false, and
    // converting it or an infinity to an integer is undefined.
    if (!std::isfinite(length) || !std::isfinite(secondsOfDay))
        return false;
    double wait = 0;
    switch (data.mode) {
    // Mode 0 waits for the given length. Zero is accepted and gives a wait of no time.
    case 0:
        if (length < 0)
            return false;
        wait = length;
        status = Filled(kIdsWaitFor, TimeDate(length, TimeDate::UnknownZone()).FormatTime(0, false, TimeDate::kClockElapsed));
        break;
    case 1:
        // A time of day not later than now is tomorrow's.
        wait = length - secondsOfDay;
        // One day is added at most. At 23:00 a wait until 01:00 is 3600 - 82800 = -79200, and
        // adding 86400 gives 7200 seconds, two hours. A time equal to the present second becomes a
        // wait of a full day.
        if (wait <= 0)
            wait += kSecondsPerDay;
        status = Filled(kIdsWaitUntil, TimeDate(length, TimeDate::UnknownZone()).FormatTime(0, false, TimeDate::kClockLocale));
        break;
    case 2: {
        // An interval of nothing has no next multiple.
        if (!(length > 0))
            return false;
        // Multiples are counted from midnight, and the + 1 makes the result later than now even
        // when now is itself a multiple. With a length of 900 at 47109 seconds, floor gives 52, so
        // next is 53 * 900 = 47700 and the wait 591 seconds. At exactly 47700 the wait is a full
        // 900.
        const double next = (std::floor(secondsOfDay / length) + 1) * length;
        wait = next - secondsOfDay;
        status = Filled(kIdsWaitForMultiple, TimeDate(wait, TimeDate::UnknownZone()).FormatTime(0, false, TimeDate::kClockElapsed));
        break;
    }
    default:
        return false;
    }
    // The player's wait is a signed count of milliseconds, and -1 would mean for ever.
    constexpr double kLongestWait = double(INT32_MAX);
    // The limit is applied to the double before the cast, because converting a value outside the
    // target's range is undefined. A wait of 591 seconds becomes 591000; anything above
    // 2147483647, a little under 25 days, is cut to that.
    milliseconds = wait > 0 ? static_cast<uint32_t>(std::min(std::round(wait * 1000.0), kLongestWait)) : 0;
    return true;
}

// ---- the handlers --------------------------------------------------------------------------

namespace DocumentEventHandlers {

using Document = DKymarDocument;

// Observer events.
void UnitEvent4(Document& document, void* data)
{
    // The unit's event numbers are not the document's: unit event 4 is passed on as document event
    // 3, 6 as 7, and 7 as 5. The data pointer goes through unchanged, so it has to stay valid
    // until the observers have returned.
    document.NotifyObservers(KymarDocEventId(3), data);
}

// Unlike its two neighbours this event also reaches the views, which are given the settings before
// the observers hear of it.
void UnitEvent6(Document& document, void* data)
{
    document.NotifyViews(kViewNotifySettings, reinterpret_cast<LPARAM>(document.GetSettingsRep()));
    document.NotifyObservers(KymarDocEventId(7), data);
}

void UnitEvent7(Document& document, void* data)
{
    document.NotifyObservers(KymarDocEventId(5), data);
}

// Serves two table entries, a changed title and a save under a new name. After either one the
// document's entry in the COM running object table has to be renewed.
void TitleChanged(Document& document, void*) { document.RefreshRunningObjectTable(); }

// Unit dialogs.
HRESULT UnitDialog(Document& document, IMessage* message, TQuonId id)
{
    // The result of the read is ignored on purpose: a message without values still opens the
    // dialog, with -1 for the channel.
    int32_t channel = -1;
    ReadValues(message, channel);
    DocumentEventServices& services = EventServices();
    const bool playing = services.IsMacroPlayerPlaying();
    const bool computedInput = id == ActiveDocMessageId(0x3A);
    const bool inputAmplifier = id == ActiveDocMessageId(0x33);
    // A unit that another document uses is neither stopped nor set up from here.
    if ((computedInput || inputAmplifier) && !services.IsUnitAvailable(document))
        return kPassOn;
    // Sampling is stopped after the availability test and before the dialog opens, so a unit that
    // is not available leaves a running recording alone. This id also goes ahead while a macro
    // plays.
    if (computedInput)
        document.StopSampling();
    // Ids 0x33 and 0x35 open nothing during macro playback. The other ids handled here, 0x3A, 0x3C
    // and 0x3D, are not held back by it.
    if ((inputAmplifier || id == ActiveDocMessageId(0x35)) && playing)
        return kPassOn;
    // For these two ids the dialog is given the handler that RunThroughComposite supplies and
    // sends its changes there. RunUnitDialogInto returns no answer, so the callback reports OK
    // however the dialog ended.
    if (id == ActiveDocMessageId(0x35) || id == ActiveDocMessageId(0x3D)) {
        RunThroughComposite(document.MessageHandler(), id, 0, [&](IMessageHandler* differences) {
            services.RunUnitDialogInto(document, id, channel, differences);
            return kEventDialogOk;
        });
        return kPassOn;
    }
    services.RunUnitDialog(document, id, channel);
    return kPassOn;
}

// Display settings.
HRESULT DisplaySetting(Document& document, IMessage* message, TQuonId id)
{
    // All the display ids share one value format, a single integer. Without settings or without
    // that integer nothing changes and no one is notified.
    KymarDisplayInfo* display = DisplayOf(document);
    int32_t value = 0;
    if (!display || !ReadValues(message, value))
        return kPassOn;
    const ColourPalettes palettes = Services().Palettes();
    // The ids fall into three groups: on/off settings, where anything but zero means on; settings
    // that take the number as it is; and two colours. A new id needs a case here and an entry in
    // the table, or it ends in the default and is ignored.
    switch (id) {
    case 0x800C0005: display->SetLinesBetweenBlocks(value != 0); break;
    case 0x800C0006: display->SetFlagBit(KymarDisplayInfo::kShowComments, value != 0); break;
    case 0x800C0007: display->SetFlagBit(KymarDisplayInfo::kShowCommentLines, value != 0); break;
    case 0x800C004B: display->SetFlagBit(KymarDisplayInfo::kShowLabels, value != 0); break;
    case 0x800C0008: display->SetByteFlag2(value != 0); break;
    case 0x800C0009: display->SetGridShown(value != 0); break;
    case 0x800C000B: display->SetByteFlag4(value != 0); break;
    case 0x800C000C: display->SetValue2(value); break;
    case 0x800C000E: display->SetGraticuleStyle(value); break;
    case 0x800C0002: display->SetValue1(value); break;
    case 0x800C000A:
        // The value is an index into a range of the palette, not a colour. The grid takes its
        // colour from the range named second, while SetSecondColour below uses the channel range;
        // the names do not line up, so take care when changing either.
        display->SetGridColour(palettes.PaletteColour(palettes.secondStart, palettes.secondCount, value));
        break;
    case 0x800C000D:
        display->SetSecondColour(palettes.PaletteColour(palettes.channelStart, palettes.channelCount, value));
        break;
    // Leaves before SettingsChanged, so an id that is not known here does not mark the settings as
    // modified.
    default: return kPassOn;
    }
    // Reached after every known id, even when the new value equals the old one.
    SettingsChanged(document);
    return kPassOn;
}

// Reads nothing from the message and changes no field of the settings; it tells views and
// observers to look again. It also leaves the modified mark alone, which is the difference from
// SettingsChanged.
HRESULT RegistrarOnlySetting(Document& document, IMessage*)
{
    document.NotifyViews(kViewNotifySettings, reinterpret_cast<LPARAM>(document.GetSettingsRep()));
    document.NotifyObservers(KymarDocEventId(8));
    return kPassOn;
}

HRESULT TimeDisplay(Document& document, IMessage* message)
{
    KymarDisplayInfo* display = DisplayOf(document);
    int32_t value = 0;
    if (!display || !ReadValues(message, value))
        return kPassOn;
    *display->TimeDisplay() = value;
    // The same rule as in SettingsChanged, which is not used here because this setting is
    // announced differently: observers get event 2 and then event 8, and the views receive no
    // settings notification.
    if (!document.IsApplyingSettings())
        document.MarkSettingsModified(true);
    document.NotifyObservers(KymarDocEventId(2));
    document.NotifyObservers(KymarDocEventId(8));
    return kPassOn;
}

// The marker: placed only where the recording has data for it.
HRESULT MarkerPlaced(Document& document, IMessage* message)
{
    auto* carried = dynamic_cast<MarkerMessage*>(message);
    Marker* marker = document.GetMarker();
    KymarMemData* data = document.GetMemData();
    if (!carried || !marker || !data)
        return kPassOn;
    // Works on a copy, so the marker and the message both stay as they were until every check is
    // done and then receive the same result.
    MarkerInfo info = carried->Marker();
    int32_t segments = 0;
    data->GetNumSegments(&segments);
    // A position holds the segment in its upper 16 bits and the place within the segment in the
    // lower 16. 0x00030010 is place 16 in segment 3.
    const auto segment = static_cast<int32_t>(info.position >> 16);
    const bool segmentExists = segment >= 0 && segment < segments;
    short hasBlock = 0;
    if (info.flag != 0) {
        // The order matters: HasBlock is asked only once segment and channel are known to be in
        // range. If any test fails, the flag alone is cleared; position and channel stay as the
        // message gave them.
        const bool keep = segmentExists && info.channel >= 0 && info.channel < document.GetNumChannels() &&
                          SUCCEEDED(data->HasBlock(kAutomaticDataFlags, segment, info.channel, &hasBlock)) &&
                          hasBlock;
        if (!keep)
            info.flag = 0;
    }
    if (segmentExists) {
        // The recorded value replaces the one in the message. This happens whether or not the flag
        // was kept, and if the read fails the message's value remains.
        float value = 0;
        if (SUCCEEDED(data->GetValueFloat(kAutomaticDataFlags, info.position, info.channel, nullptr, &value)))
            info.value = value;
    }
    // Both assignments copy just the MarkerInfo part. The message is corrected as well as the
    // document's marker, because it is passed on and later handlers should see what was really
    // placed.
    static_cast<MarkerInfo&>(*marker) = info;
    static_cast<MarkerInfo&>(*carried) = info;
    // Observers are told after the marker has been written, so they can read its new state from
    // the document.
    if (info.flag2 != 0)
        document.NotifyObservers(KymarDocEventId(1));
    return kPassOn;
}

HRESULT ChannelCalc(Document& document, IMessage* message)
{
    EventServices().ChangeChannelCalculation(document, message);
    return kPassOn;
}

HRESULT HostDialog(Document& document, IMessage*, TQuonId id)
{
    // These two dialogs are skipped while the application is hidden. The remaining ids go on to
    // the service regardless.
    if (!DocServices().IsApplicationVisible() && (id == 0x800C0014 || id == 0x800C0052))
        return kPassOn;
    EventServices().RunHostDialog(document, id);
    // RunHostDialog returns no answer, so the refresh is sent after this dialog however it was
    // closed.
    if (id == 0x800C0018) {
        // The views rebuild their menus from the changed settings.
        Kel::COMPtr<IMessage> refresh(new ActiveViewSpecificMessage(0x800C0019, 0x100));
        QuonMessageSender sender(document.MessageHandler(), false);
        sender.Send(document.MessageHandler(), refresh.get());
    }
    return kPassOn;
}

// A standard message's record: the id, the descriptor of the values' kinds, the values.
class PayloadWriter {
public:
    // Reserves eight bytes, four for the id and four for the descriptor. The descriptor stays zero
    // until Record fills it in, since it grows with every value added.
    explicit PayloadWriter(TQuonId id) : m_bytes(8) { std::memcpy(m_bytes.data(), &id, sizeof id); }
    template <typename T>
    PayloadWriter& Add(uint32_t kind, const T& value)
    {
        // Each value takes the next four bits, the layout ReadValues decodes. Seconds followed by
        // Int gives 3 | 2 << 4 = 0x23. There is room for eight values; the longest record built
        // here, the comment search in MultipleAdd, has seven.
        m_descriptor |= kind << (4 * m_count++);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof value);
        return *this;
    }
    // The cast fixes the stored width at four bytes, however wide LONG is on the platform.
    PayloadWriter& Int(LONG value) { return Add(kPayloadInt, static_cast<int32_t>(value)); }
    PayloadWriter& Seconds(const TimeLengthSetting& length) { return Add(kPayloadDouble, length.lengthSeconds); }
    // The text is referenced by the message made from the record.
    PayloadWriter& Text(const Kel::String& text) { return Add(kPayloadString, text.Interface()); }
    // Call it after the last Add. The pointer leads into the vector, so a further Add may move the
    // bytes, and the descriptor would need to be written again. Texts are held as interface
    // pointers, so their strings must also live until the message has been made.
    const void* Record()
    {
        std::memcpy(m_bytes.data() + 4, &m_descriptor, sizeof m_descriptor);
        return m_bytes.data();
    }

private:
    // Kinds written into the descriptor. Zero must not be used for one, because it marks the end
    // of the values.
    static constexpr uint32_t kPayloadInt = 2;
    static constexpr uint32_t kPayloadDouble = 3;
    static constexpr uint32_t kPayloadString = 7;
    std::vector<unsigned char> m_bytes;
    uint32_t m_descriptor = 0;
    int m_count = 0;
};

// The stored multiple-add settings, or the defaults when none are stored.
RepeatSelectData StoredMultipleAdd(Document& document)
{
    // Falls back to the defaults in every case that yields no usable settings: no registrar, no
    // key, a failed lookup or a stored message of another class.
    ISettingsRegistrar* registrar = document.GetSettingsRegistrar();
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(KymarMsgIds::kMultiAddSettings, 0));
    Kel::COMPtr<ISettingsMessage> stored;
    if (registrar && key && SUCCEEDED(registrar->GetMessage(key.get(), stored.ClearForOutput())) && stored)
        if (auto* settings = dynamic_cast<MultiAddSettingsMsg*>(static_cast<ISettingsMessage*>(stored.get())))
            return settings->Data();
    return RepeatSelectData();
}

HRESULT MultipleAdd(Document& document, IMessage*)
{
    if (!DocServices().IsApplicationVisible())
        return kPassOn;
    // The dialog edits this local copy, so cancelling leaves the stored settings untouched.
    RepeatSelectData data = StoredMultipleAdd(document);
    if (EventServices().RunMultipleAddDialog(document, EventText(kIdsMultipleAddCaption), data) != kEventDialogOk)
        return kPassOn;
    QuonMessageSender sender(document.MessageHandler(), false);
    // While a macro is recorded the settings are written into the step itself, so playback does
    // not depend on what is stored by then. The registrar is not updated in this branch, and no
    // adding takes place.
    if (DocServices().IsMacroRecording()) {
        // The kind is added to a message number just below, so it must stay within 0 to 2 or the
        // step would carry some other message's id.
        if (data.SearchKind < 0 || data.SearchKind > 2)
            return kPassOn;
        PayloadWriter step(ActiveDataPadMessageId(static_cast<uint16_t>(kMultipleAddByTimeNumber + data.SearchKind)));
        // The order of these calls is the layout of the message, so it has to match what reads the
        // step. Search kind 0 writes five values with the scope: Seconds, Int, Seconds, Int, Int,
        // for a descriptor of 0x22323.
        switch (data.SearchKind) {
        case 0:
            step.Seconds(data.SelectionLength).Int(data.StepOn).Seconds(data.StepLength).Int(data.IncludePartial);
            break;
        case 1:
            step.Int(data.CommentChannel).Text(data.CommentText).Int(data.CommentSelectionMode);
            step.Seconds(data.CommentRegionLength).Int(data.CommentRegionDirection).Text(data.EndCommentText);
            break;
        default:
            step.Int(data.MarkerChannel).Int(data.MarkerSelectionMode).Seconds(data.MarkerRegionLength);
            step.Int(data.MarkerRegionDirection);
            break;
        }
        // The scope comes last for all three kinds, so it is added once after the switch.
        step.Int(data.Scope);
        // Recorded as the macro's step, not carried out now.
        sender.SendDataMessage(document.MessageHandler(), step.Record(), kRecordedNotRun);
        return kPassOn;
    }
    // The settings have to be stored before the start message goes out, because that message has
    // no values and cannot carry them.
    if (ISettingsRegistrar* registrar = document.GetSettingsRegistrar()) {
        Kel::COMPtr<MultiAddSettingsMsg> settings(new MultiAddSettingsMsg(data));
        registrar->SetMessage(static_cast<ISettingsMessage*>(settings.get()));
    }
    PayloadWriter start(ActiveDataPadMessageId(kMultipleAddStoredNumber));
    sender.SendDataMessage(document.MessageHandler(), start.Record(), 0);
    return kPassOn;
}

HRESULT SaveAs(Document& document, IMessage*)
{
    EventServices().SaveAs(document);
    return kPassOn;
}

// Append and ImportMacros share one service; the flag is false for appending and true for
// importing macros.
HRESULT Append(Document& document, IMessage*)
{
    EventServices().AppendOrImport(document, false);
    return kPassOn;
}

HRESULT ImportMacros(Document& document, IMessage*)
{
    EventServices().AppendOrImport(document, true);
    return kPassOn;
}

// Does nothing while sampling, so the recording is not altered by history steps as it grows. A
// document without a history is left alone as well. Redo keeps the same rules.
HRESULT Undo(Document& document, IMessage*)
{
    if (!document.IsSampling())
        if (Executor* history = document.GetUndoHistory())
            history->Undo();
    return kPassOn;
}

HRESULT Redo(Document& document, IMessage*)
{
    if (!document.IsSampling())
        if (Executor* history = document.GetUndoHistory())
            history->Redo();
    return kPassOn;
}

HRESULT ClearAll(Document& document, IMessage*)
{
    // When the data was not cleared the message stops here, and both the Data Pad and the undo
    // history stay as they were.
    if (!document.ClearData())
        return kConsumed;
    // A Data Pad that so far exists only in storage is brought up before the message is passed on.
    if (!document.DataPad() && document.HasDataPadStorage())
        document.GetDataPadDoc(true);
    // Cleared after the data has gone, as the steps kept so far refer to a recording that no
    // longer exists.
    document.ClearUndoHistory(1);
    return kPassOn;
}

HRESULT FindNext(Document& document, IMessage*)
{
    DocumentEventServices& services = EventServices();
    // Missing find settings are not a failure; the step fails only when a search was set up and
    // found nothing.
    if (services.HasFindSettings(document) && !services.FindNext(document))
        services.StepFailed();
    return kPassOn;
}

// An empty block would close at once without asking its condition: one step that does
// nothing lets it pass through all its selections.
void GiveEmptyBlockAStep(IMessage* block)
{
    Kel::COMPtr<IMessageContainer> steps;
    block->QueryInterface(IMessageContainer::iid, steps.ClearForOutputVoid());
    ULONG count = 0;
    // A message that is no container, or one that already has steps, is left alone. Since the step
    // added below makes the count 1, handling the same block again adds no second one.
    if (!steps || FAILED(steps->GetCount(&count)) || count != 0)
        return;
    Kel::COMPtr<IMessage> step(new IdMessage(0, 0));
    steps->AddMessage(step.get());
}

HRESULT MacroBlock(Document& document, IMessage* message, TQuonId id)
{
    DocumentEventServices& services = EventServices();
    // These two kinds of block get the filler step before they run; the remaining kinds go to the
    // service as they came. The message itself is changed, not a copy.
    if (id == 0x800C0024 || id == 0x800C0026)
        GiveEmptyBlockAStep(message);
    switch (id) {
    case 0x800C0024: services.RunMacroBlock(document, message, MacroBlockRun::MultiAddInterval, 0); break;
    case 0x800C0025: services.RunMacroBlock(document, message, MacroBlockRun::RepeatWhileSelectionIn, 0); break;
    case 0x800C005D: services.RunMacroBlock(document, message, MacroBlockRun::RepeatWithinSelection, 0); break;
    case 0x800C0026: services.RunMacroBlock(document, message, MacroBlockRun::RepeatSelect, 0); break;
    // Reached by the plain repeat message, 0x80040002, the one kind here that brings its own
    // count. A message of another class runs nothing. The other kinds pass a count of 0, as their
    // end comes from selections.
    default:
        if (auto* repeat = dynamic_cast<MacroRepeatMessage*>(message))
            services.RunMacroBlock(document, message, MacroBlockRun::RepeatN, repeat->RepeatCount());
        break;
    }
    return kPassOn;
}

HRESULT MessageBoxStep(Document&, IMessage* message)
{
    auto* step = dynamic_cast<MessageBoxMsg*>(message);
    // An unknown message class is consumed without a box, so the macro is not stopped by it.
    if (!step)
        return kConsumed;
    // Icon 1 is information and 2 is stop; any other number, including one from a stored macro,
    // shows the exclamation mark.
    UINT style = kEventIconExclamation;
    if (step->Icon() == 1)
        style = kEventIconInformation;
    else if (step->Icon() == 2)
        style = kEventIconStop;
    if (step->ShowCancel())
        style |= kEventOkCancel;
    // Cancel stops the macro player. The step is consumed whichever button was pressed.
    if (ShowEventBox(step->Text(), style) == kIdCancel)
        EventServices().StopMacroPlayer();
    return kConsumed;
}

HRESULT MacroWait(Document&, IMessage* message)
{
    auto* step = dynamic_cast<MacroWaitMsg*>(message);
    if (!step)
        return kPassOn;
    uint32_t milliseconds = 0;
    Kel::String status;
    // The clock is read once for the whole calculation. If the step's data makes no valid wait,
    // the macro goes straight on to its next step.
    if (MacroWaitLength(step->Data(), EventServices().SecondsOfDay(), milliseconds, status))
        EventServices().WaitMilliseconds(milliseconds, status);
    return kPassOn;
}

// A stored macro may name anything: only a file that can be read is played, and the macro
// goes on either way.
HRESULT PlaySoundStep(Document&, IMessage* message)
{
    auto* step = dynamic_cast<SetDocumentStringMsg*>(message);
    if (!step)
        return kPassOn;
    // Tested before playing, because PlaySoundW may play the system's default sound when it cannot
    // find the file, and the user would not learn which name was wrong.
    if (!IsReadableSoundFile(step->Text().ToU16String())) {
        ShowEventBox(Filled(kIdsSoundNotPlayable, step->Text()), kEventIconExclamation);
        return kPassOn;
    }
    // SND_ASYNC returns at once, so the macro does not wait for the sound to finish. SND_FILENAME
    // makes the text a file name and keeps it from being looked up as a system sound alias.
    PlaySoundW(step->Text().c_str(), nullptr, SND_ASYNC | SND_FILENAME);
    return kPassOn;
}

// A null text still appends a comment, an empty one, because EventTextOf turns it into an empty
// string. Without both values nothing is added.
HRESULT AppendCommentMsg(Document& document, IMessage* message)
{
    int32_t channel = -1;
    IAutoKelString* text = nullptr;
    if (ReadValues(message, channel, text))
        document.AppendComment(EventTextOf(text), channel);
    return kPassOn;
}

HRESULT CommentAtSelection(Document& document, IMessage* message)
{
    int32_t channel = -1;
    IAutoKelString* text = nullptr;
    if (ReadValues(message, channel, text))
        document.AddCommentAtSelection(EventTextOf(text), channel);
    return kPassOn;
}

HRESULT WaitWhileSampling(Document& document, IMessage*)
{
    EventServices().WaitWhileSampling(document, EventText(kIdsWaitWhileSampling));
    return kPassOn;
}

HRESULT DefaultSettings(Document& document, IMessage*)
{
    DocumentEventServices& services = EventServices();
    // Neither the dialog nor a change of the defaults is allowed while the document samples or a
    // macro plays.
    if (document.IsSampling() || services.IsMacroPlayerPlaying())
        return kPassOn;
    const int button = services.RunDefaultSettingsDialog(document);
    // The dialog answers 101 to make this document's settings the default and 102 to reset the
    // defaults; anything else, Cancel included, changes nothing.
    if (button == 101) {
        const HRESULT hr = services.MakeSettingsDefault(document);
        if (FAILED(hr)) {
            // The general text comes first, then a line break and the message for the error code,
            // so the user sees the reason as well.
            Kel::String text = EventText(kIdsDefaultSettingsFailed);
            text += Kel::String(u"\r\n");
            text += XKel(hr).Message();
            ShowEventBox(text, kEventIconExclamation);
        }
    } else if (button == 102) {
        services.ResetDefaultSettings();
    }
    return kPassOn;
}

HRESULT UnitsConversion(Document& document, IMessage* message)
{
    int32_t channel = -1;
    DocumentEventServices& services = EventServices();
    // Here the channel is required, unlike in UnitDialog; a message without one ends before the
    // calculation is asked about it.
    if (!ReadValues(message, channel) || document.IsSampling() || services.IsMacroPlayerPlaying())
        return kPassOn;
    if (!services.CalculationAllowsUnits(document, channel)) {
        ShowEventBox(EventText(kIdsNoUnitsConversion), kEventIconExclamation);
        return kPassOn;
    }
    services.RunUnitsConversionDialog(document, channel);
    return kPassOn;
}

// The position of the channel's smallest or largest value in [start, end).
bool ExtremePosition(KymarMemData& data, int32_t channel, uint32_t start, uint32_t end, bool largest,
                     uint32_t& found)
{
    // Until a value has been read, best holds no real value, so the first readable one is taken
    // without a comparison. Positions that cannot be read are skipped. The comparison is strict,
    // so of equal values the earliest wins: for 3, 7, 7 the largest is found at the second
    // position.
    bool any = false;
    float best = 0;
    uint32_t position = start;
    // A range never holds more ticks than a recording can; the bound keeps a damaged range finite.
    for (uint64_t step = 0; position != end && step < (uint64_t{1} << 32); ++step) {
        float value = 0;
        if (SUCCEEDED(data.GetValueFloat(kAutomaticDataFlags, position, channel, nullptr, &value)) &&
            (!any || (largest ? value > best : value < best))) {
            best = value;
            found = position;
            any = true;
        }
        int32_t remaining = 0;
        short clipped = 0;
        // Steps with OffsetPosition, not ++, because the upper half of a position is the segment.
        // A failed or clipped step means there is nothing further to visit, and the search ends
        // with what it has.
        if (FAILED(data.OffsetPosition(1, &position, &remaining, &clipped)) || clipped)
            break;
    }
    // False means no value could be read, as in an empty range where start equals end; found is
    // then unchanged.
    return any;
}

HRESULT PlaceMarkerFromSelection(Document& document, IMessage* message)
{
    int32_t mode = 0;
    IAutoKymarSelection* selection = document.GetDocumentSelection();
    KymarMemData* data = document.GetMemData();
    VARIANT_BOOL channels = VARIANT_FALSE;
    // Without a selected channel there is nothing to place the marker on, and the existing marker
    // stays.
    if (!ReadValues(message, mode) || !selection || !data || FAILED(selection->HasSelectedChannels(&channels)) ||
        !channels)
        return kPassOn;
    LONG channel = -1;
    ULONG start = 0, end = 0;
    selection->GetFirstSelectedChannel(&channel);
    selection->GetRange(&start, &end);
    // The position kept when the mode is unknown or no value was found. SetMarker is still called
    // with it, so the marker changes in those cases too.
    uint32_t position = MarkerInfo::kNoPosition;
    switch (mode) {
    case 1:
    case 2:
        // Modes 1 and 2 are the smallest and largest value in the selection, looked for in the
        // first selected channel alone.
        if (!ExtremePosition(*data, channel, start, end, mode == 2, position))
            position = MarkerInfo::kNoPosition;
        break;
    case 3: position = start; break;
    case 4: {
        VARIANT_BOOL point = VARIANT_FALSE;
        selection->IsPoint(&point);
        // Mode 4 is the last selected position. The end of a range lies one past the selection, so
        // it is moved back by one; if the selection covers 100 up to 110, the marker goes to 109.
        // A point selection has no positions before its end, so there the end is used as it is.
        position = end;
        if (!point) {
            int32_t remaining = 0;
            short clipped = 0;
            data->OffsetPosition(-1, &position, &remaining, &clipped);
        }
        break;
    }
    default: break;
    }
    document.SetMarker(channel, position);
    return kPassOn;
}

// Mode 0: the channel and all its data; 1: the selected data; 2: the settings only.
HRESULT UserUnits(Document& document, IMessage* message, LONG mode)
{
    auto* units = dynamic_cast<KelDravex::SetUnitsConversionMsg*>(message);
    DocumentDataInfo* dataInfo = document.GetDocDataInfo();
    if (!units || !dataInfo)
        return kPassOn;
    // The units object in the message must be of the class used here; any other leaves the
    // channel's units alone.
    auto* conversion = dynamic_cast<UnitConvert::Conversion*>(units->Units().Get());
    if (!conversion)
        return kPassOn;
    // The message class hides its base's channel accessor behind a type of the same name.
    using ChannelBase = KelDravex::ChannelMessage<KelDravex::SetUnitsConversionMsg, ActiveDocSpecificMessageBase,
                                       KelDravexMsgClassId<4>>;
    const auto channel = static_cast<LONG>(static_cast<const ChannelBase&>(*units).Channel());
    dataInfo->SetUserUnits(0, mode, channel, static_cast<IUnitsConversion*>(conversion));
    return kPassOn;
}

// Table entries take a handler with no extra argument, so each mode needs a function of its own.
// The mode chooses how much of the recording UserUnits changes.
HRESULT UserUnitsInSelection(Document& document, IMessage* message) { return UserUnits(document, message, 1); }
HRESULT UserUnitsInChannel(Document& document, IMessage* message) { return UserUnits(document, message, 0); }
HRESULT UserUnitsInSettings(Document& document, IMessage* message) { return UserUnits(document, message, 2); }

HRESULT NewDataPad(Document& document, IMessage*)
{
    if (!document.DataPad())
        document.GetDataPadDoc(true);
    return kPassOn;
}

HRESULT ChannelDisplay(Document& document, IMessage* message)
{
    int32_t channel = -1;
    double first = 0, second = 0;
    if (ReadValues(message, channel, first, second))
        EventServices().SetChannelDisplayPair(document, channel, first, second);
    return kPassOn;
}

// Returns the result of the save itself, so a failure reaches whoever sent the message. A plain
// success is zero, the same value as kConsumed.
HRESULT SaveDocument(Document& document, IMessage*) { return document.OnSaveDocument(); }

// Active-document messages.
HRESULT ChannelName(Document& document, IMessage* message)
{
    int32_t channel = -1;
    IAutoKelString* name = nullptr;
    if (ReadValues(message, channel, name))
        document.SetChannelName(channel, EventTextOf(name));
    return kPassOn;
}

HRESULT DisplayChannels(Document& document, IMessage* message)
{
    int32_t count = 0;
    if (!ReadValues(message, count))
        return kPassOn;
    // Keeps the count between 1 and the maximum, so a stored or automated 0 shows one channel.
    const int32_t clamped = std::clamp(count, 1, kMaxDisplayChannels);
    ActionRequest request;
    request.kind = ActionKind::SetNumDisplayChannels;
    request.count = clamped;
    // The change goes through an action when the services can make one; otherwise the count is set
    // directly. Both ways use the clamped number.
    if (Kel::COMPtr<IAction> action = DocServices().MakeAction(document, request))
        document.ExecuteAction(action.get());
    else
        document.SetMaxDisplayChannels(clamped, true);
    if (!document.IsApplyingSettings())
        document.MarkSettingsModified(true);
    return kPassOn;
}

HRESULT StartSampling(Document& document, IMessage* message)
{
    auto* start = dynamic_cast<KelDravex::StartSamplingMsg*>(message);
    if (!start)
        return kPassOn;
    // A recording in progress is ended first, so the new settings begin a recording of their own.
    if (document.IsSampling())
        document.StopSampling();
    const KelDravex::MacroStartSamplingData& data = start->Data();
    // Stop mode 0 stops after the duration, 1 and 2 only when told; any other starts nothing.
    if (data.mode == 0)
        document.RecordSampling(data.time.GetSeconds());
    else if (data.mode == 1 || data.mode == 2)
        document.RecordSampling(0);
    // The wait follows the start, holding the macro's next step until sampling has ended.
    if (data.flag)
        EventServices().WaitWhileSampling(document, EventText(kIdsWaitWhileSampling));
    return kPassOn;
}

HRESULT SampleUntilStopped(Document& document, IMessage*)
{
    // A duration of 0 sets no end: sampling goes on until it is stopped. StartSampling uses the
    // same value for its modes 1 and 2.
    document.RecordSampling(0);
    return kPassOn;
}

HRESULT StopSampling(Document& document, IMessage*)
{
    document.StopSampling();
    return kPassOn;
}

// Framework standard messages.
HRESULT PlayMacro(Document& document, IMessage* message)
{
    IAutoKelString* name = nullptr;
    if (ReadValues(message, name))
        document.PlayMacro(EventTextOf(name), 0);
    return kPassOn;
}

void SendShowWindow(Document& document, TQuonId viewClass, ULONG instance, ULONG keyIndex)
{
#pragma pack(push, 1)
    // Laid out like the records of PayloadWriter: id, descriptor, then values. Packing keeps it at
    // exactly 20 bytes without gaps.
    struct Record {
        TQuonId id;
        uint32_t descriptor;
        uint32_t windowId;
        uint32_t instance;
        uint32_t open;
    };
#pragma pack(pop)
    // 0x111 announces three values of kind 1. WindowMessage reads the same three in this order,
    // and the final 1 is the open value it requires.
    const Record record{kWindowMessageId, 0x111, viewClass, instance, 1};
    Kel::COMPtr<IPersistObject> keyObject;
    // The key lets the window's stored settings be found. If none can be made, keyObject stays
    // null and the message is sent without it.
    if (const Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(kWindowMessageId, viewClass, keyIndex))
        key->QueryInterface(IPersistObject::iid, keyObject.ClearForOutputVoid());
    // The message goes to the document's own handler, so the window is opened by WindowMessage in
    // this table and not from here.
    QuonMessageSender sender(document.MessageHandler(), false);
    sender.SendObjectMessage(document.MessageHandler(), &record, keyObject.get(), kShowViewWindowFlags);
}

HRESULT ShowViewClass(Document& document, IMessage* message)
{
    TQuonId viewClass = 0;
    if (ReadValues(message, viewClass))
        SendShowWindow(document, viewClass, 0, 1);
    return kPassOn;
}

HRESULT ShowViewInstance(Document& document, IMessage* message)
{
    TQuonId viewClass = 0;
    uint32_t instance = 0;
    // The key index holds the instance in its upper half: instance 2 gives 0x20001. Instance 0
    // gives 1, the same index that ShowViewClass uses.
    if (ReadValues(message, viewClass, instance))
        SendShowWindow(document, viewClass, instance, (instance << 16) + 1);
    return kPassOn;
}

HRESULT CloseViews(Document& document, IMessage* message)
{
    TQuonId viewClass = 0;
    uint32_t instance = 0;
    if (!ReadValues(message, viewClass, instance))
        return kPassOn;
    DocumentServices& services = DocServices();
    // Each close takes the view out of the document; stop when none is left to close.
    for (int guard = 0; guard < 64; ++guard) {
        // The search begins again after each close, since the view found before is no longer
        // valid. A failed close ends the loop, because the same view would be found again; the
        // limit of 64 also ends it if views never disappear.
        TView* view = services.FindRecordingView(document, viewClass, instance);
        IDocView2* face = view ? services.ViewFace(view) : nullptr;
        if (!face || FAILED(face->Close()))
            break;
    }
    return kPassOn;
}

HRESULT Composite(Document& document, IMessage* message)
{
    // Stays 0 when the message is not a composite or names no producer, and the unit's
    // notifications are then not held.
    TQuonId producer = 0;
    Kel::COMPtr<ICompositeMessage> composite;
    message->QueryInterface(ICompositeMessage::iid, composite.ClearForOutputVoid());
    if (composite)
        composite->GetCompositeId(&producer);
    const bool guarded = producer != 0 && Quon::FamilyOf(producer) == KymarIds::GetActiveDocMsgFamilyId();
    DocumentEventServices& services = EventServices();
    // A composite of the active-document family changes the unit in several parts, so
    // notifications are held until all are applied. Every hold needs the release below: do not add
    // a return between the two.
    if (guarded)
        services.HoldUnitNotifications(document);
    Kel::COMPtr<IMessageContainer> container;
    message->QueryInterface(IMessageContainer::iid, container.ClearForOutputVoid());
    Kel::COMPtr<IEnumMessages> messages;
    IMessageHandler* handler = document.MessageHandler();
    if (container && handler && SUCCEEDED(container->EnumMessages(messages.ClearForOutput())) && messages) {
        IMessage* inner = nullptr;
        ULONG fetched = 0;
        // Parts are applied in the order the enumerator gives them, and the first result other
        // than S_OK ends the loop. Next hands over a reference, which Attach takes without adding
        // another.
        while (messages->Next(1, &inner, &fetched) == S_OK && fetched == 1) {
            Kel::COMPtr<IMessage> held;
            held.Attach(inner);
            // The composite is the macro's step: a recording macro must not keep its parts
            // again. A copy carries the mark, so the recorded composite stays as it was.
            Kel::COMPtr<IMessage> part;
            Kel::COMPtr<IModifyMessage> modify;
            if (SUCCEEDED(inner->Clone(part.ClearForOutput())) && part &&
                SUCCEEDED(part->QueryInterface(IModifyMessage::iid, modify.ClearForOutputVoid())) && modify)
                modify->SetFlags(kPartNeverRecorded);
            else
                part = held;
            // Goes through the document's handler, so each part reaches its own entry in this
            // table, and a composite inside a composite is unpacked in the same way.
            handler->DispatchKelMessage(part.get());
        }
    }
    if (guarded)
        services.ReleaseUnitNotifications(document);
    // Consumed because the parts have already been dispatched one by one; passing the whole on
    // could apply them twice.
    return kConsumed;
}

void ShowAvailableUnitWindow(Document& document, DocumentWindow window)
{
    DocumentEventServices& services = EventServices();
    if (services.IsUnitAvailable(document))
        services.ShowUnitWindow(document, window);
}

HRESULT WindowMessage(Document& document, IMessage* message)
{
    uint32_t windowId = 0, instance = 0, open = 0;
    // Only requests to open are handled, and only while the application is visible. A message with
    // fewer than three values is ignored.
    if (!ReadValues(message, windowId, instance, open) || !open || !DocServices().IsApplicationVisible())
        return kPassOn;
    DocumentEventServices& services = EventServices();
    switch (windowId) {
    case DocWindowIds::kDataPad:
        // An existing Data Pad is left as it is; the message is passed on to it in either case.
        if (!document.DataPad())
            document.GetDataPadDoc(true);
        break;
    case DocWindowIds::kStimulator: ShowAvailableUnitWindow(document, DocumentWindow::Stimulator); break;
    case DocWindowIds::kStimulatorPanel: ShowAvailableUnitWindow(document, DocumentWindow::StimulatorPanel); break;
    case DocWindowIds::kTrigger: ShowAvailableUnitWindow(document, DocumentWindow::Trigger); break;
    case DocWindowIds::kSetSelection: services.ShowSetSelectionDialog(document); break;
    default:
        // Only a view class the framework knows opens; other stored ids are left alone.
        document.ShowView(windowId, instance);
        break;
    }
    return kPassOn;
}

HRESULT MenuOverride(Document& document, IMessage* message, TQuonId id)
{
    KymarSettingsRep* settings = document.GetSettingsRep();
    if (!settings)
        return kPassOn;
    Quon::CommandOverrideTable& table = settings->MenuOverrides();
    TQuonId command = 0;
    uint32_t value = 0;
    IAutoKelString* first = nullptr;
    IAutoKelString* second = nullptr;
    // Each of the four changes has two ids: 0x17 to 0x1A in the low byte without texts and 0x1C to
    // 0x1F with two of them. Reading four values from the shorter form would fail and lose the
    // change, so the form is settled first.
    const bool withTexts = id >= 0x8001001C && id <= 0x8001001F;
    const bool read = withTexts ? ReadValues(message, command, value, first, second) : ReadValues(message, command, value);
    if (!read)
        return kPassOn;
    // In the form without texts both pointers are still null, which gives empty strings for the
    // table.
    const Kel::String text1 = EventTextOf(first), text2 = EventTextOf(second);
    switch (id) {
    case 0x8001001C:
    case 0x80010017: table.SetLocked(command, value != 0, text1, text2); break;
    case 0x8001001D:
    case 0x80010018: table.SetInMenu(command, value != 0, text1, text2); break;
    case 0x8001001F:
    case 0x8001001A: table.SetOnToolbar(command, value != 0, text1, text2); break;
    // Left for 0x8001001E and 0x80010019, whose value is a packed key combination and not an
    // on/off number.
    default: table.SetKey(command, KeyCombination::FromPacked(value), text1, text2); break;
    }
    // The menus, accelerators and toolbars are made again from the changed commands; the
    // lock marker shows in none of them.
    if (id != 0x8001001C && id != 0x80010017)
        NotifyCommandsChanged();
    return kPassOn;
}

HRESULT DataPadMessage(Document& document, IMessage* message, TQuonId id)
{
    // An existing Data Pad takes these messages itself, so nothing needs doing here.
    if (document.DataPad())
        return kPassOn;
    if (id == DataPadOptionsMessageId()) {
        // Only enabled options make a Data Pad.
        Kel::COMPtr<IDataPadOptions> options;
        message->QueryInterface(IDataPadOptions::iid, options.ClearForOutputVoid());
        VARIANT_BOOL enabled = VARIANT_FALSE;
        double interval = 0;
        // Options that switch automatic adding off, or that cannot be read, must not bring a Data
        // Pad into being.
        if (!options || FAILED(options->GetAutoAdd(&enabled, &interval)) || !enabled)
            return kPassOn;
    }
    // The Data Pad is made before the message is passed on, so that it exists in time to take this
    // very message.
    document.GetDataPadDoc(true);
    return kPassOn;
}

} // namespace DocumentEventHandlers

// ---- the table -------------------------------------------------------------------------------

namespace {

// The handler is a template argument, so each one gets a plain function with the signature the
// table stores. The owner comes as void* and is cast without a check; it is a document because the
// table below is declared for DKymarDocument.
template <void (*Handler)(DKymarDocument&, void*)>
long CallDocumentObserver(const Quon::EventEntry&, void* owner, const Quon::EventCall& call)
{
    Handler(*static_cast<DKymarDocument*>(owner), call.data);
    return 0;
}

// A call without a message is passed on here, so the handlers may use their message pointer
// without testing it.
template <HRESULT (*Handler)(DKymarDocument&, IMessage*)>
long CallDocumentMessage(const Quon::EventEntry&, void* owner, const Quon::EventCall& call)
{
    if (!call.message)
        return kPassOn;
    return static_cast<long>(Handler(*static_cast<DKymarDocument*>(owner), call.message));
}

// Handlers shared by several ids are told which one came.
template <HRESULT (*Handler)(DKymarDocument&, IMessage*, TQuonId)>
long CallDocumentMessageWithId(const Quon::EventEntry&, void* owner, const Quon::EventCall& call)
{
    if (!call.message)
        return kPassOn;
    // The id is read from the message rather than from the table entry, and it is the value the
    // handlers' switches compare.
    TQuonId id = 0;
    call.message->GetId(&id);
    return static_cast<long>(Handler(*static_cast<DKymarDocument*>(owner), call.message, id));
}

// The table stores functions that return ids, not the ids themselves, because the family ids are
// worked out by a call at run time. This wraps a constant in the same form.
template <TQuonId Id>
TQuonId Fixed()
{
    return Id;
}

template <uint16_t N>
TQuonId ActiveDoc()
{
    return ActiveDocMessageId(N);
}

template <uint16_t N>
TQuonId ActiveDataPad()
{
    return ActiveDataPadMessageId(N);
}

template <uint16_t N>
TQuonId UnitEvent()
{
    return UnitEventId(N);
}

// Observer entries take a data pointer and no message, and their handlers return nothing; the
// caller always gets 0.
template <void (*Handler)(DKymarDocument&, void*)>
Quon::EventEntry Observer(Quon::IdFunction id)
{
    return Quon::EventEntry{Quon::kEventObserver, 0, 0, 0, 0, id, nullptr, &CallDocumentObserver<Handler>};
}

template <HRESULT (*Handler)(DKymarDocument&, IMessage*)>
Quon::EventEntry Message(Quon::IdFunction id)
{
    return Quon::EventEntry{Quon::kEventMessage, 0, Quon::kMessageExactId, 0, 0, id, nullptr,
                            &CallDocumentMessage<Handler>};
}

// Use this in place of Message when one handler serves several ids. Each entry still matches a
// single exact id, so every id needs its own line in the table.
template <HRESULT (*Handler)(DKymarDocument&, IMessage*, TQuonId)>
Quon::EventEntry MessageWithId(Quon::IdFunction id)
{
    return Quon::EventEntry{Quon::kEventMessage, 0, Quon::kMessageExactId, 0, 0, id, nullptr,
                            &CallDocumentMessageWithId<Handler>};
}

} // namespace

using namespace DocumentEventHandlers;

// An incoming event is compared with the entries' ids, and the matching entry's adapter casts the
// owner to the document and calls the handler. To handle something new, write the handler above
// and add its entry here; for a shared handler, extend its switch as well, since an entry alone
// would fall into the default case.
QUON_BEGIN_EVENT_TABLE(Kymar::DKymarDocument, QuonEventHandlerT<1>)
    // Observer events.
    Observer<&DocumentEventHandlers::UnitEvent4>(&UnitEvent<4>), Observer<&DocumentEventHandlers::UnitEvent6>(&UnitEvent<6>), Observer<&DocumentEventHandlers::UnitEvent7>(&UnitEvent<7>),
    Observer<&DocumentEventHandlers::TitleChanged>(&Fixed<kEventTitleChanged>), Observer<&DocumentEventHandlers::TitleChanged>(&Fixed<kEventSavedUnderNewName>),
    // The unit's dialogs.
    MessageWithId<&DocumentEventHandlers::UnitDialog>(&ActiveDoc<0x3A>), MessageWithId<&DocumentEventHandlers::UnitDialog>(&ActiveDoc<0x33>),
    MessageWithId<&DocumentEventHandlers::UnitDialog>(&ActiveDoc<0x3D>), MessageWithId<&DocumentEventHandlers::UnitDialog>(&ActiveDoc<0x35>),
    MessageWithId<&DocumentEventHandlers::UnitDialog>(&ActiveDoc<0x3C>),
    // Host messages.
    Message<&DocumentEventHandlers::MarkerPlaced>(&Fixed<kMarkerMessageId>),
    Message<&DocumentEventHandlers::ChannelCalc>(&Fixed<0x800C0023>),
    MessageWithId<&DocumentEventHandlers::HostDialog>(&Fixed<0x800C0014>), MessageWithId<&DocumentEventHandlers::HostDialog>(&Fixed<0x800C0052>),
    Message<&DocumentEventHandlers::MultipleAdd>(&Fixed<0x800C0057>), MessageWithId<&DocumentEventHandlers::HostDialog>(&Fixed<0x800C0016>),
    MessageWithId<&DocumentEventHandlers::HostDialog>(&Fixed<0x800C0018>), MessageWithId<&DocumentEventHandlers::HostDialog>(&Fixed<0x800C0043>),
    Message<&DocumentEventHandlers::SaveAs>(&Fixed<0x800C0037>), Message<&DocumentEventHandlers::Append>(&Fixed<0x800C0059>),
    Message<&DocumentEventHandlers::ImportMacros>(&Fixed<0x800C005E>),
    Message<&DocumentEventHandlers::Undo>(&Fixed<0x800C001E>), Message<&DocumentEventHandlers::Redo>(&Fixed<0x800C001F>),
    Message<&DocumentEventHandlers::ClearAll>(&Fixed<0x800C001A>),
    MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C0005>), MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C0006>),
    MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C0007>), MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C004B>),
    MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C0008>), MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C0009>),
    MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C000B>), MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C000C>),
    MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C000E>), MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C0002>),
    MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C000A>), MessageWithId<&DocumentEventHandlers::DisplaySetting>(&Fixed<0x800C000D>),
    Message<&DocumentEventHandlers::RegistrarOnlySetting>(&Fixed<0x800C0044>), Message<&DocumentEventHandlers::RegistrarOnlySetting>(&Fixed<0x800C0049>),
    Message<&DocumentEventHandlers::TimeDisplay>(&Fixed<0x800C0011>),
    Message<&DocumentEventHandlers::FindNext>(&Fixed<0x800C0028>), Message<&DocumentEventHandlers::FindNext>(&Fixed<0x800C0029>),
    MessageWithId<&DocumentEventHandlers::MacroBlock>(&Fixed<0x800C0024>), MessageWithId<&DocumentEventHandlers::MacroBlock>(&Fixed<0x800C0025>),
    MessageWithId<&DocumentEventHandlers::MacroBlock>(&Fixed<0x800C005D>), MessageWithId<&DocumentEventHandlers::MacroBlock>(&Fixed<0x800C0026>),
    MessageWithId<&DocumentEventHandlers::MacroBlock>(&Fixed<0x80040002>),
    Message<&DocumentEventHandlers::MessageBoxStep>(&Fixed<0x800C0038>),
    Message<&DocumentEventHandlers::MacroWait>(&Fixed<0x800C0039>),
    Message<&DocumentEventHandlers::PlaySoundStep>(&Fixed<0x800C003A>),
    Message<&DocumentEventHandlers::AppendCommentMsg>(&Fixed<0x800C0003>), Message<&DocumentEventHandlers::CommentAtSelection>(&Fixed<0x800C0004>),
    Message<&SetCommentTextFromMessage>(&Fixed<kSetCommentTextMessageId>), Message<&DeleteCommentsFromMessage>(&Fixed<kDeleteCommentsMessageId>),
    Message<&DocumentEventHandlers::WaitWhileSampling>(&Fixed<0x800C0027>),
    Message<&DocumentEventHandlers::DefaultSettings>(&Fixed<0x800C002B>),
    Message<&DocumentEventHandlers::UnitsConversion>(&Fixed<0x800C0017>),
    Message<&DocumentEventHandlers::UserUnitsInSelection>(&Fixed<0x800C000F>),
    Message<&DocumentEventHandlers::UserUnitsInChannel>(&Fixed<0x800C0010>),
    Message<&DocumentEventHandlers::PlaceMarkerFromSelection>(&Fixed<0x800C0041>),
    Message<&DocumentEventHandlers::NewDataPad>(&Fixed<0x800C0042>),
    Message<&DocumentEventHandlers::ChannelDisplay>(&Fixed<0x800C004A>),
    Message<&DocumentEventHandlers::SaveDocument>(&Fixed<kSaveDocumentMessageId>),
    // Active-document messages.
    Message<&DocumentEventHandlers::ChannelName>(&ActiveDoc<8>),
    Message<&DocumentEventHandlers::UserUnitsInSettings>(&ActiveDoc<2>), Message<&DocumentEventHandlers::DisplayChannels>(&ActiveDoc<0x0B>),
    Message<&DocumentEventHandlers::StartSampling>(&ActiveDoc<0x30>), Message<&DocumentEventHandlers::SampleUntilStopped>(&ActiveDoc<0x2F>),
    Message<&DocumentEventHandlers::StopSampling>(&ActiveDoc<0x31>),
    // Framework standard messages.
    Message<&DocumentEventHandlers::PlayMacro>(&Fixed<0x8001000F>),
    Message<&DocumentEventHandlers::ShowViewClass>(&Fixed<0x80010000>), Message<&DocumentEventHandlers::CloseViews>(&Fixed<0x80010001>),
    Message<&DocumentEventHandlers::ShowViewInstance>(&Fixed<0x8001001B>),
    Message<&DocumentEventHandlers::Composite>(&Fixed<0x80010014>),
    Message<&DocumentEventHandlers::WindowMessage>(&Fixed<kWindowMessageId>),
    MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x8001001C>), MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x8001001D>),
    MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x8001001F>), MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x8001001E>),
    MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x80010017>), MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x80010018>),
    MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x8001001A>), MessageWithId<&DocumentEventHandlers::MenuOverride>(&Fixed<0x80010019>),
    // Active-Data-Pad messages: the Data Pad, a child handler, takes them.
    MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<1>), MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x0A>),
    MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x0B>), MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x0C>),
    MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x0D>), MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x0E>),
    MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x0F>), MessageWithId<&DocumentEventHandlers::DataPadMessage>(&ActiveDataPad<0x10>),
QUON_END_EVENT_TABLE(Kymar::DKymarDocument, QuonEventHandlerT<1>)

} // namespace Kymar
