/*
 * Connects two callers that need text options, copying to the clipboard and exporting as text, to
 * one modal dialog. Each caller's adapter copies its own record into a TextOptions, runs the
 * shared dialog function and copies the values back only after OK, so a cancelled dialog leaves
 * the caller's record as it was. Installing puts both adapters in place and wraps the start-up
 * hook for class objects, so that the clipboard service is registered after whatever was hooked
 * before.
 */
#include "app/shell/program/ClipboardParts.h"

#include <bit>
#include <memory>

#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/documents/recording/TextExport.h"
#include "app/shell/DocumentOptionDlgs.h"
#include "app/shell/ProgramParts.h"
#include "base/winops/MainWindow.h"

namespace Kymar {
namespace {

// The dialog over owner (may be null); the options change on OK only, since the dialog
// changes its record while the user edits. The channels with a bit in the options' mask
// are the ones offered.
bool RunTextOptionsDialog(HWND owner, const Kel::String& caption, ::TextOptions& options, int32_t channelCount,
                          bool* linkToSelection)
{
    ::TextOptions edited = options;
    // A null linkToSelection means the caller has no link choice to offer; it also selects the
    // dialog constructor without one below.
    bool link = linkToSelection && *linkToSelection;
    TWindow* parent = owner ? TWindow::FromHandle(owner) : nullptr;
    std::unique_ptr<TWindow> alias;
    // An existing window that FromHandle does not know gets a temporary TWindow, so that the
    // dialog still has its parent. The wrapper is declared before the dialog and is therefore
    // destroyed after it.
    if (owner && !parent && IsWindow(owner)) {
        alias = std::make_unique<TWindow>(owner);
        parent = alias.get();
    }
    const uint32_t available = options.channelSelection;
    std::unique_ptr<TextOptionsDialog> dialog =
        linkToSelection ? std::make_unique<TextOptionsDialog>(parent, caption, edited, link, available, channelCount)
                        : std::make_unique<TextOptionsDialog>(parent, caption, edited, available, channelCount);
    if (dialog->Execute() != IDOK)
        return false;
    options = edited;
    if (linkToSelection)
        *linkToSelection = link;
    return true;
}

// Both copies, in and out, must name the same options: one missing from the second is shown to the
// user but its change is lost. Some names differ, such as includeSettings here and
// includeChannelSettings in the dialog's record.
bool AskCopyOptions(HWND owner, const Kel::String& caption, SelectionRecord& record, int32_t channelCount,
                    bool* linkToSelection)
{
    ::TextOptions options;
    options.channelSelection = record.channelMask;
    options.reduction = record.reduction;
    options.includeTime = record.includeTime;
    options.alwaysSeconds = record.alwaysSeconds;
    options.includeComments = record.includeComments;
    options.includeChannelSettings = record.includeSettings;
    options.clipOutOfRange = record.clipOutOfRange;
    options.ignoreRegionalOptions = record.ignoreRegional;
    if (!RunTextOptionsDialog(owner, caption, options, channelCount, linkToSelection))
        return false;
    record.channelMask = options.channelSelection;
    record.reduction = options.reduction;
    record.includeTime = options.includeTime;
    record.alwaysSeconds = options.alwaysSeconds;
    record.includeComments = options.includeComments;
    record.includeSettings = options.includeChannelSettings;
    record.clipOutOfRange = options.clipOutOfRange;
    record.ignoreRegional = options.ignoreRegionalOptions;
    return true;
}

// Lives as long as the process: the framework holds it from start-up, and what it keeps
// goes when the program closes.
DataObjectBaseClass& ClipboardService()
{
    // Never deleted, so no destructor runs for it at process exit.
    static auto* service = new DataObjectBaseClass;
    return *service;
}

} // namespace

bool AskExportOptions(const Kel::String& title, uint32_t, uint32_t, TextExportOptions& chosen)
{
    TextExportSettings& settings = chosen.settings;
    ::TextOptions options;
    options.channelSelection = settings.channelMask;
    options.reduction = settings.step;
    options.includeTime = settings.timeColumn;
    options.alwaysSeconds = settings.alwaysSeconds;
    options.includeComments = settings.comments;
    options.includeChannelSettings = settings.headers;
    options.clipOutOfRange = settings.clipOutOfRange;
    options.ignoreRegionalOptions = chosen.ignoreRegionalOptions;
    // The buttons reach the last channel that has data to write.
    const int32_t channels = 32 - std::countl_zero(settings.channelMask);
    // A mask of 0x5 has 29 leading zeros, so channels is 3 although only bits 0 and 2 are offered;
    // an empty mask gives 0. The null selects the dialog without a link choice.
    if (!RunTextOptionsDialog(Kel::GetAppMainWindow(), title, options, channels, nullptr))
        return false;
    settings.channelMask = options.channelSelection;
    settings.step = options.reduction;
    settings.timeColumn = options.includeTime;
    settings.alwaysSeconds = options.alwaysSeconds;
    settings.comments = options.includeComments;
    settings.headers = options.includeChannelSettings;
    settings.clipOutOfRange = options.clipOutOfRange;
    chosen.ignoreRegionalOptions = options.ignoreRegionalOptions;
    return true;
}

void InstallClipboardParts()
{
    GetClipboardServices().chooseTextOptions = &AskCopyOptions;
    SetTextOptionsAsker(&AskExportOptions);
    ProgramParts& parts = GetProgramParts();
    // The capture moves the earlier hook out before the assignment stores the new one in the same
    // member, so the chain is kept. Each call adds a layer, so install once.
    parts.registerClassObjects = [others = std::move(parts.registerClassObjects)](IObjectFactory* factory,
                                                                                  IQuonApplication* application) {
        if (others)
            others(factory, application);
        // Without a factory only this registration is skipped; the earlier hook has already run.
        if (factory)
            factory->RegisterClassObject(&ClipboardService());
    };
}

} // namespace Kymar
