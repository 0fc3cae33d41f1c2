#pragma once
// What the recording document's message handling needs of the subsystems above it: the
// unit's dialogs and notifications, the shell's dialogs, the macro player, the find
// commands and the calculations. Each subsystem installs its part; the defaults answer as
// a program without it: no dialogs, nothing to wait for.
#include <cstdint>

#include "base/string/KelString.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MacroMessages.h"
#include "framework/interfaces/MessageInterfaces.h"

namespace Kymar {

class DKymarDocument;

// Window ids and view class ids of 0x80010016 that are not views.
enum class DocumentWindow { Stimulator, StimulatorPanel, Trigger };

// The block runners of the macro player.
enum class MacroBlockRun {
    MultiAddInterval,
    RepeatWhileSelectionIn,
    RepeatWithinSelection,
    RepeatSelect,
    RepeatN,
};

class DocumentEventServices {
public:
    static constexpr int kOk = 1;

    // The unit can be used by this document (not another document's while it samples).
    virtual bool IsUnitAvailable(DKymarDocument& document);
    // The unit-settings object's dialogs, over the main window.
    virtual void RunUnitDialog(DKymarDocument& document, TQuonId messageId, int32_t channel);
    // The unit dialogs that send the settings they change (channel settings 0x35, external
    // trigger options 0x3D) send them into the handler, which makes them one step for the
    // document; without its own, the dialog above.
    virtual void RunUnitDialogInto(DKymarDocument& document, TQuonId messageId, int32_t channel,
                                   IMessageHandler* differences);
    virtual void ShowUnitWindow(DKymarDocument& document, DocumentWindow window);
    virtual void ShowSetSelectionDialog(DKymarDocument& document);
    // The unit-update guard: the unit's change notifications are held until the end, which
    // sends one for all changes.
    virtual void HoldUnitNotifications(DKymarDocument& document);
    virtual void ReleaseUnitNotifications(DKymarDocument& document);
    // The unit's channel display settings: a channel and a pair of values.
    virtual void SetChannelDisplayPair(DKymarDocument& document, int32_t channel, double first, double second);
    // Pauses and resumes sampling around a change of the channel's calculation.
    virtual void ChangeChannelCalculation(DKymarDocument& document, IMessage* message);

    // The shell's dialogs for the host messages that open one.
    virtual void RunHostDialog(DKymarDocument& document, TQuonId messageId);
    // The multiple-add dialog over the main window, with its caption; the settings as the
    // dialog left them.
    virtual int RunMultipleAddDialog(DKymarDocument& document, const Kel::String& caption, RepeatSelectData& data);
    // The new-document-settings dialog: its button.
    virtual int RunDefaultSettingsDialog(DKymarDocument& document);
    // The document's settings become the user's default settings; the program's defaults
    // come back (both through the document class).
    virtual HRESULT MakeSettingsDefault(DKymarDocument& document);
    virtual void ResetDefaultSettings();
    // The units conversion of a channel: whether the channel's calculation allows one, and
    // its dialog (which sends its result itself).
    virtual bool CalculationAllowsUnits(DKymarDocument& document, int32_t channel);
    virtual void RunUnitsConversionDialog(DKymarDocument& document, int32_t channel);
    // Find next with the stored find settings; false when nothing was found.
    virtual bool HasFindSettings(DKymarDocument& document);
    virtual bool FindNext(DKymarDocument& document);
    // The document manager's Save As, append and import.
    virtual void SaveAs(DKymarDocument& document);
    virtual void AppendOrImport(DKymarDocument& document, bool macros);

    // The macro player.
    virtual bool IsMacroPlayerPlaying();
    virtual void StopMacroPlayer();
    virtual void StepFailed();
    // The block message's steps become the player's innermost block, played on the document.
    virtual void RunMacroBlock(DKymarDocument& document, IMessage* block, MacroBlockRun run, ULONG count);
    virtual void WaitMilliseconds(uint32_t milliseconds, const Kel::String& status);
    // The player waits while the document's unit samples.
    virtual void WaitWhileSampling(DKymarDocument& document, const Kel::String& status);

    // Seconds since midnight now, for the waits until a time of day.
    virtual double SecondsOfDay();

protected:
    ~DocumentEventServices() = default;
};

DocumentEventServices& EventServices();
// Installs services (null restores the defaults); returns the previous ones.
DocumentEventServices* SetEventServices(DocumentEventServices* services);

// A multiple add recorded in a macro is the Data Pad message number 0x0E + the settings'
// search kind, carrying what that kind uses, in this order:
//  by time (0x0E): selection length (double, s), step on (int), step length (double, s),
//    include partial (int), scope (int);
//  by comment (0x0F): channel (int), comment text, selection mode (int), region length
//    (double, s), region direction (int), end comment text, scope (int);
//  by event marker (0x10): channel (int), selection mode (int), region length (double, s),
//    region direction (int), scope (int).
inline constexpr uint16_t kMultipleAddByTimeNumber = 0x0E;
// Without a macro the settings are stored and number 0x0D starts the add from them.
inline constexpr uint16_t kMultipleAddStoredNumber = 0x0D;

// The milliseconds a macro wait step waits at the given second of the day, with its status
// text; false for a mode it does not know.
bool MacroWaitLength(const MacroWaitData& data, double secondsOfDay, uint32_t& milliseconds, Kel::String& status);

} // namespace Kymar
