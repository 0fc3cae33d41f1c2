/*
 * Runs a calculation menu inside a dialog and holds back its results until the dialog ends.
 * Filling the menu and carrying out commands go to a source object, which is given this menu as
 * its message handler. Each calculation message that arrives is kept under its channel, and its
 * settings are also written to a scratch registrar. Finish then hands the kept messages to the
 * dialog's sink or drops them, and clears the scratch registrar either way.
 */
#include "app/recording_window/view/ChannelCalcMenu.h"

#include <cstdint>

#include "app/data/calcs/ChanCalcManager.h"

#include "app/data/segments/AllChan.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MacroMessages.h"
#include "platform/com/Bstr.h"
#include "platform/resource/Resource.h"

namespace {

constexpr resource::StringResource kCalcMenuTexts[] = {
    {CSCalcMenu::kIdsTitle, u"Calculation"},
};

TQuonId SetChanCalcId() { return KymarMsgIds::kSetChanCalc; }

// Stores the object under (its class id, channel) in the registrar.
void StoreForChannel(ISettingsRegistrar* registrar, IPersistObject* object, ULONG channel)
{
    // Does nothing when the registrar or object is null or the object gives no class id; callers
    // are not told.
    TQuonId classId = 0;
    if (!registrar || !object || FAILED(object->GetObjId(&classId)))
        return;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    // Attach takes over the reference the create call returns. The key includes the channel, so
    // the same class on channels 1 and 2 gets two keys.
    key.Attach(CreatePersistIdAndUint32Key(classId, channel, 0));
    if (key)
        registrar->SetData(key.get(), object);
}

} // namespace

QUON_BEGIN_EVENT_TABLE(CSCalcMenu, QuonEventHandler)
Quon::MessageEntry<&CSCalcMenu::OnSetChanCalc>(&SetChanCalcId),
QUON_END_EVENT_TABLE(CSCalcMenu, QuonEventHandler)

CSCalcMenu::CSCalcMenu(IMessageHandler* viewHandler, IUnknown* calcContext, ISettingsRegistrar* scratchDocument,
                       IUnknown* view, const ChannelCalcMenuSourceMaker& makeSource)
    : m_scratch(scratchDocument), m_calcContext(calcContext)
{
    // A static local, so the texts are registered once, at the first construction, and are there
    // before GetTitle loads the title.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kCalcMenuTexts));
    // With an empty maker there is no source, and FillMenu, GetMenuId and DoMenuCommand then
    // return E_FAIL.
    if (makeSource) {
        ChannelCalcMenuSetup setup;
        setup.handler = static_cast<IMessageHandler*>(this);
        setup.parent = viewHandler;
        setup.calcContext = calcContext;
        setup.scratchDocument = scratchDocument;
        setup.view = view;
        m_source = makeSource(setup);
    }
}

CSCalcMenu::~CSCalcMenu()
{
    // The source goes before the context and scratch registrar, because it was set up with both.
    m_pending.clear();
    m_source.reset();
    m_calcContext = nullptr;
    m_scratch = nullptr;
}

HRESULT CSCalcMenu::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is answered through the same base each time, since COM compares IUnknown pointers
    // to tell whether two interfaces belong to one object.
    if (riid == IUnknown::iid || riid == ICSDialogExclusiveMenu::iid)
        *object = static_cast<ICSDialogExclusiveMenu*>(this);
    else if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CSCalcMenu::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG CSCalcMenu::Release()
{
    // The count is copied because m_refs no longer exists after delete this.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT CSCalcMenu::GetTitle(BSTR* text)
{
    if (!text)
        return E_POINTER;
    const Kel::String title(resource::ProgramModule(), kIdsTitle, true);
    *text = SysAllocString(title.c_str());
    // The caller owns the returned string and frees it with SysFreeString.
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSCalcMenu::GetMenuWidth(TDC* dc, int* width)
{
    if (!dc || !width)
        return E_POINTER;
    TEXTMETRICW metrics{};
    if (!dc->GetTextMetrics(metrics))
        return E_FAIL;
    *width = kMenuWidthChars * metrics.tmAveCharWidth;
    return S_OK;
}

HRESULT CSCalcMenu::Finish(BOOL apply, ICSDialogMessageSink* target)
{
    // Taken out first: the sink may call back into the menu.
    std::vector<Kel::COMPtr<IMessage>> pending;
    pending.swap(m_pending);
    if (apply && target) {
        // Delivery goes in channel order; channels that had no message are null slots and are
        // skipped.
        for (const auto& message : pending) {
            if (message)
                target->TakeMessage(message.get());
        }
    }
    pending.clear();
    // Cleared after delivery, so the sink can still use the scratch settings while it takes the
    // messages.
    if (m_scratch)
        m_scratch->Clear();
    return S_OK;
}

HRESULT CSCalcMenu::FillMenu(int32_t channel, HMENU menu)
{
    if (!m_source)
        return E_FAIL;
    m_source->FillMenu(channel, menu);
    return S_OK;
}

// Without a source the id is 0 and the call fails; with one, a command out of range can give 0
// together with S_OK.
HRESULT CSCalcMenu::GetMenuId(UINT command, UINT* id)
{
    if (!id)
        return E_POINTER;
    *id = m_source ? m_source->MenuIdOf(command) : 0;
    return m_source ? S_OK : E_FAIL;
}

HRESULT CSCalcMenu::DoMenuCommand(UINT id, ULONG extra)
{
    if (!m_source)
        return E_FAIL;
    m_source->DoMenuCommand(id, extra);
    return S_OK;
}

// Returns 0 when the message was kept and 1 when it was turned away.
long CSCalcMenu::OnSetChanCalc(IMessage* message)
{
    Kel::COMPtr<ISetChanCalcMsg> calc;
    if (!message || FAILED(message->QueryInterface(ISetChanCalcMsg::iid, calc.ClearForOutputVoid())) || !calc)
        return 1;
    TQuonId classId = 0;
    ULONG channel = 0;
    Kel::COMPtr<IPersistObject> settings;
    calc->GetCalc(&classId, &channel, settings.ClearForOutput());
    // A channel number from a message is not believed as an array size.
    if (channel >= Kymar::kMaxChannels)
        return 1;

    // If the message can itself be persisted, it is stored beside its settings, each under its own
    // class id.
    Kel::COMPtr<IPersistObject> persist;
    if (SUCCEEDED(message->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid())))
        StoreForChannel(m_scratch.get(), persist.get(), channel);
    StoreForChannel(m_scratch.get(), settings.get(), channel);

    // Grows only as far as needed: channel 5 on an empty list makes six slots, with 0 to 4 null.
    if (m_pending.size() <= channel)
        m_pending.resize(channel + 1);
    // A later message for the same channel replaces the earlier one, so Finish delivers only the
    // last.
    m_pending[channel] = message;
    return 0;
}

// The pointer is borrowed: it adds no reference, and a newer message for the channel or Finish can
// end its life.
IMessage* CSCalcMenu::Pending(ULONG channel) const
{
    return channel < m_pending.size() ? m_pending[channel].get() : nullptr;
}

namespace {

class CalcManagerSource final : public ChannelCalcMenuSource {
public:
    explicit CalcManagerSource(const ChannelCalcMenuSetup& setup)
        : m_manager(setup.handler, setup.scratchDocument, setup.view, setup.calcContext, setup.firstMenuId,
                    setup.menuIdLimit, -1, nullptr),
          m_first(setup.firstMenuId), m_limit(setup.menuIdLimit)
    {
    }
    void FillMenu(int32_t channel, HMENU menu) override
    {
        // The manager is told the menu and channel before it builds, as the build call itself is
        // not given the menu.
        m_manager.SetMenu(menu);
        m_manager.SetChannel(channel);
        m_manager.BuildCalcMenu(channel);
    }
    // The limit is exclusive: with first 1000 and limit 1050, command 49 gives 1049 and command 50
    // gives 0.
    UINT MenuIdOf(UINT command) override { return command < m_limit - m_first ? m_first + command : 0; }
    void DoMenuCommand(UINT id, ULONG extra) override
    {
        // Larger values would turn negative in the cast, so they are dropped without an error.
        if (extra <= static_cast<ULONG>(INT32_MAX))
            m_manager.OnCalcCommand(static_cast<int32_t>(extra), id);
    }

private:
    Kymar::ChanCalcManager m_manager;
    UINT m_first;
    UINT m_limit;
};

} // namespace

std::unique_ptr<ChannelCalcMenuSource> MakeCalcManagerSource(const ChannelCalcMenuSetup& setup)
{
    return std::make_unique<CalcManagerSource>(setup);
}
