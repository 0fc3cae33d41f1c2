#pragma once
// The channel-calculation menu the recording window offers to the units' channel dialogs:
// it shows the calculations a channel can take and keeps the user's choices, one per
// channel, until the dialog ends; OK sends them on, Cancel drops them.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Win.h"

// Where a dialog takes the messages of its menus when it ends with OK.
struct ICSDialogMessageSink : IUnknown {
    static constexpr IID iid = MakeGuid("3F0C9B52-8D61-4E27-A4B8-51E27C0D9A13");
    virtual HRESULT TakeMessage(IMessage* message) = 0;

protected:
    ~ICSDialogMessageSink() = default;
};

// A menu of its own that a unit's channel dialog shows for a channel.
struct ICSDialogExclusiveMenu : IUnknown {
    static constexpr IID iid = MakeGuid("3F0C9B53-8D61-4E27-A4B8-51E27C0D9A13");
    virtual HRESULT GetTitle(BSTR* text) = 0;
    virtual HRESULT GetMenuWidth(TDC* dc, int* width) = 0;
    virtual HRESULT Finish(BOOL apply, ICSDialogMessageSink* target) = 0;
    virtual HRESULT FillMenu(int32_t channel, HMENU menu) = 0;
    virtual HRESULT GetMenuId(UINT command, UINT* id) = 0;
    virtual HRESULT DoMenuCommand(UINT id, ULONG extra) = 0;

protected:
    ~ICSDialogExclusiveMenu() = default;
};

// The calculation manager's menu part: it fills a channel's menu (no calculation, then
// one entry per calculation class, the current one checked) and performs a choice by
// sending a set-calculation message to the handler it was built on.
class ChannelCalcMenuSource {
public:
    virtual ~ChannelCalcMenuSource() = default;
    virtual void FillMenu(int32_t channel, HMENU menu) = 0;
    virtual UINT MenuIdOf(UINT command) = 0;
    virtual void DoMenuCommand(UINT id, ULONG extra) = 0;
};

struct ChannelCalcMenuSetup {
    IMessageHandler* handler = nullptr; // the menu itself
    IMessageHandler* parent = nullptr;  // the framework view's handler
    IUnknown* calcContext = nullptr;
    ISettingsRegistrar* scratchDocument = nullptr;
    IUnknown* view = nullptr;
    UINT firstMenuId = 100;
    UINT menuIdLimit = 200;
};
using ChannelCalcMenuSourceMaker = std::function<std::unique_ptr<ChannelCalcMenuSource>(const ChannelCalcMenuSetup&)>;

// The calculation manager over the setup's handler, scratch document, view and context:
// command n is the manager's item firstMenuId + n, and a choice's extra value is its channel.
std::unique_ptr<ChannelCalcMenuSource> MakeCalcManagerSource(const ChannelCalcMenuSetup& setup);

class CSCalcMenu final : public ICSDialogExclusiveMenu, public QuonEventHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    static constexpr UINT kIdsTitle = 10007;
    static constexpr int kMenuWidthChars = 28;

    // The scratch document is an empty recording document over the real one's data: the
    // choices change only it while the dialog is open.
    CSCalcMenu(IMessageHandler* viewHandler, IUnknown* calcContext, ISettingsRegistrar* scratchDocument,
               IUnknown* view, const ChannelCalcMenuSourceMaker& makeSource);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTitle(BSTR* text) override;
    HRESULT GetMenuWidth(TDC* dc, int* width) override;
    HRESULT Finish(BOOL apply, ICSDialogMessageSink* target) override;
    HRESULT FillMenu(int32_t channel, HMENU menu) override;
    HRESULT GetMenuId(UINT command, UINT* id) override;
    HRESULT DoMenuCommand(UINT id, ULONG extra) override;

    long OnSetChanCalc(IMessage* message);

    // The pending message of a channel, or null.
    IMessage* Pending(ULONG channel) const;

private:
    ~CSCalcMenu() override;

    int32_t m_refs = 0;
    Kel::COMPtr<ISettingsRegistrar> m_scratch;
    Kel::COMPtr<IUnknown> m_calcContext;
    std::unique_ptr<ChannelCalcMenuSource> m_source;
    std::vector<Kel::COMPtr<IMessage>> m_pending;
};
