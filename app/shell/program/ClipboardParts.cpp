#include "app/shell/program/ClipboardParts.h"

#include <memory>

#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/shell/DocumentOptionDlgs.h"
#include "app/shell/ProgramParts.h"

namespace Kymar {
namespace {

::TextOptions DialogOptions(const SelectionRecord& record)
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
    return options;
}

void TakeDialogOptions(const ::TextOptions& options, SelectionRecord& record)
{
    record.channelMask = options.channelSelection;
    record.reduction = options.reduction;
    record.includeTime = options.includeTime;
    record.alwaysSeconds = options.alwaysSeconds;
    record.includeComments = options.includeComments;
    record.includeSettings = options.includeChannelSettings;
    record.clipOutOfRange = options.clipOutOfRange;
    record.ignoreRegional = options.ignoreRegionalOptions;
}

bool AskTextOptions(HWND owner, const Kel::String& caption, SelectionRecord& record, int32_t channelCount,
                    bool* linkToSelection)
{
    // The dialog changes its record while the user edits; the caller's changes on OK only.
    ::TextOptions options = DialogOptions(record);
    bool link = linkToSelection && *linkToSelection;
    TWindow* parent = owner ? TWindow::FromHandle(owner) : nullptr;
    std::unique_ptr<TWindow> alias;
    if (owner && !parent && IsWindow(owner)) {
        alias = std::make_unique<TWindow>(owner);
        parent = alias.get();
    }
    // The channels offered are those the copy found data for.
    const uint32_t available = record.channelMask;
    std::unique_ptr<TextOptionsDialog> dialog =
        linkToSelection ? std::make_unique<TextOptionsDialog>(parent, caption, options, link, available, channelCount)
                        : std::make_unique<TextOptionsDialog>(parent, caption, options, available, channelCount);
    if (dialog->Execute() != IDOK)
        return false;
    TakeDialogOptions(options, record);
    if (linkToSelection)
        *linkToSelection = link;
    return true;
}

// Lives as long as the process: the framework holds it from start-up, and what it keeps
// goes when the program closes.
DataObjectBaseClass& ClipboardService()
{
    static auto* service = new DataObjectBaseClass;
    return *service;
}

} // namespace

void InstallClipboardParts()
{
    GetClipboardServices().chooseTextOptions = &AskTextOptions;
    ProgramParts& parts = GetProgramParts();
    parts.registerClassObjects = [others = std::move(parts.registerClassObjects)](IObjectFactory* factory,
                                                                                  IQuonApplication* application) {
        if (others)
            others(factory, application);
        if (factory)
            factory->RegisterClassObject(&ClipboardService());
    };
    parts.flushClipboardAtExit = [] {
        if (Kel::COMPtr<IQuonDataObjectClass> service = GetClipboardService())
            service->FlushAtExit();
    };
}

} // namespace Kymar
