/*
 * Builds the calculation part of a menu for a channel and carries out the command picked from it.
 * BuildCalcMenu reads the channel's stored choice from the document and gives the classes of
 * CalculationClasses() consecutive commands after m_firstId. GetCalcMenuId and OnCalcCommand use
 * the same numbering, so the class list must not be reloaded between building a menu and handling
 * its command. A choice leaves as a SetChanCalcMsg sent to the message target.
 */
#include "app/data/calcs/ChanCalcManager.h"

#include <algorithm>
#include <new>

#include "app/data/calcs/CalculationClasses.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr UINT kNoCalculationText = 9737;
constexpr char16_t kEditEllipsis[] = u"...";

const resource::StringResource kCalcMenuTexts[] = {
    {kNoCalculationText, u"No Calculation"},
};
const resource::StringTableRegistration kCalcMenuTextRegistration(resource::ProgramModule(),
                                                                  MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                  kCalcMenuTexts);

// The key under which the document stores an item for a channel: a class id, the channel and the
// calculation category. Null when there is no key factory or it makes no key, so the caller must
// check.
Kel::COMPtr<ISettingsRegistrarKey> ChannelKey(TQuonId id, int32_t channel)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    ISRKeyClass* keys = GetSRKeyFactory();
    ISettingsRegistrarKey_PersistIDAndUint32* made = nullptr;
    if (keys &&
        SUCCEEDED(keys->CreatePersistIDAndUint32Key(id, static_cast<ULONG>(channel), &kChannelCalcSettingsCategory,
                                                    &made)) &&
        made)
        key.Attach(made);
    return key;
}

TQuonId ClassIdOf(ICalculationClass* calculationClass)
{
    TQuonId id = 0;
    if (calculationClass)
        calculationClass->GetClassId(&id);
    return id;
}

Kel::COMPtr<IUnknown> Application()
{
    Kel::COMPtr<IUnknown> application;
    CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                     application.ClearForOutputVoid());
    return application;
}

} // namespace

ChanCalcManager::ChanCalcManager(IMessageHandler* handler, IUnknown* document, IUnknown* view, IUnknown* context,
                                 UINT firstId, UINT idLimit, int32_t channel, HMENU menu)
    : QuonMessageSender(handler, false), m_document(document), m_view(view), m_context(context), m_firstId(firstId),
      m_idLimit(idLimit), m_channel(channel)
{
    SetMenu(menu);
}

ChanCalcManager::~ChanCalcManager() = default;

void ChanCalcManager::SetMenu(HMENU menu)
{
    m_menu.reset();
    if (menu)
        m_menu = std::make_unique<TMenu>(menu);
}

// Deleting at m_addedAt again and again works because the following items close up after each
// deletion. The items must still stand where BuildCalcMenu recorded them; if others were put in
// before them meanwhile, the wrong ones would go.
void ChanCalcManager::RemoveAddedItems()
{
    if (m_menu)
        for (int32_t i = 0; i < m_added; ++i)
            m_menu->DeleteMenu(static_cast<UINT>(m_addedAt), MF_BYPOSITION);
    m_added = 0;
}

// Returns a reference that the caller must take over, as the callers do with Attach; null when the
// document has no registrar or the registrar no such data. The id is SetChanCalcMsg's for the
// channel's choice, or a calculation class's for the settings given to its dialog.
IPersistObject* ChanCalcManager::StoredData(TQuonId id, int32_t channel) const
{
    Kel::COMPtr<ISettingsRegistrar> registrar;
    if (!m_document ||
        FAILED(m_document->QueryInterface(ISettingsRegistrar::iid, registrar.ClearForOutputVoid())) || !registrar)
        return nullptr;
    Kel::COMPtr<ISettingsRegistrarKey> key = ChannelKey(id, channel);
    IPersistObject* data = nullptr;
    if (!key || FAILED(registrar->GetData(key.get(), &data)))
        return nullptr;
    return data;
}

TQuonId ChanCalcManager::GetChannelCalc(int32_t channel) const
{
    Kel::COMPtr<IPersistObject> stored;
    stored.Attach(StoredData(SetChanCalcMsg::StaticClassId(), channel));
    Kel::COMPtr<ISetChanCalcMsg> message;
    if (!stored || FAILED(stored->QueryInterface(ISetChanCalcMsg::iid, message.ClearForOutputVoid())) || !message)
        return 0;
    TQuonId classId = 0;
    ULONG storedChannel = 0;
    Kel::COMPtr<IPersistObject> settings;
    message->GetCalc(&classId, &storedChannel, settings.ClearForOutput());
    return classId;
}

int32_t ChanCalcManager::GetCalcMenuId(int32_t channel) const
{
    const TQuonId current = GetChannelCalc(channel);
    // Commands run from m_firstId: with 100 there, no calculation is 100 and the class at index 2
    // is 103.
    if (current == 0)
        return static_cast<int32_t>(m_firstId);
    const auto& classes = CalculationClasses();
    for (size_t i = 0; i < classes.size(); ++i)
        if (ClassIdOf(classes[i].get()) == current)
            return static_cast<int32_t>(m_firstId + 1 + i);
    return -1;
}

void ChanCalcManager::BuildCalcMenu(int32_t channel)
{
    m_added = 0;
    if (!m_menu)
        return;
    // A failed count gives -1, which is taken as an empty menu.
    const int32_t count = std::max(m_menu->GetMenuItemCount(), 0);
    bool legacy = false;
    for (int32_t i = 0; i < count && !legacy; ++i)
        legacy = m_menu->GetMenuItemID(i) == kLegacyCalcCommand;
    int32_t at = count;
    // Two places before the end when the legacy command is present: of 6 items the new ones start
    // at position 4, before the last two. A menu that holds only the legacy item gets them at 0,
    // with a separator after them instead of before.
    if (legacy)
        at = count > 1 ? count - 2 : count - 1;
    m_addedAt = at;
    // Moves at and m_added on only after a successful insertion, so a failed one leaves no gap and
    // RemoveAddedItems deletes just what went in.
    auto insert = [&](UINT flags, UINT_PTR id, const char16_t* text) {
        if (m_menu->InsertMenu(static_cast<UINT>(at), flags | MF_BYPOSITION, id, text)) {
            ++at;
            ++m_added;
        }
    };
    if (at != 0)
        insert(MF_SEPARATOR, 0, nullptr);
    const TQuonId current = GetChannelCalc(channel);
    const Kel::String none(resource::ProgramModule(), kNoCalculationText);
    insert(MF_STRING | (current == 0 ? MF_CHECKED : 0), m_firstId, none.c_str());
    const auto& classes = CalculationClasses();
    for (size_t i = 0; i < classes.size(); ++i) {
        const UINT id = m_firstId + 1 + static_cast<UINT>(i);
        if (id >= m_idLimit)
            break;
        Kel::COMPtr<IAutoKelString> name;
        classes[i]->GetName(name.ClearForOutput());
        Kel::String text(name.get());
        text += kEditEllipsis;
        const bool checked = current != 0 && ClassIdOf(classes[i].get()) == current;
        int32_t flags = 0;
        classes[i]->GetFlags(&flags);
        const UINT greyed = (flags & kCalcClassWithoutDialog) ? MF_GRAYED : 0;
        insert(MF_STRING | (checked ? MF_CHECKED : 0) | greyed, id, text.c_str());
    }
    if (legacy && count == 1)
        insert(MF_SEPARATOR, 0, nullptr);
}

bool ChanCalcManager::IsCalcCommand(UINT id) const
{
    // With m_firstId 100 and three classes the commands are 100 to 103, cut off at m_idLimit as in
    // the menu.
    return id >= m_firstId && id <= m_firstId + CalculationClasses().size() && id < m_idLimit;
}

void ChanCalcManager::SendCalculation(int32_t channel, TQuonId classId, IPersistObject* settings)
{
    auto* message = new (std::nothrow) SetChanCalcMsg(static_cast<ULONG>(channel), classId, settings);
    if (!message)
        return;
    // Messages count from 0: the holder takes the first reference.
    Kel::COMPtr<IMessage> held(static_cast<ISettingsMessage*>(message));
    Send(Target(), held.get());
}

bool ChanCalcManager::OnCalcCommand(int32_t channel, UINT id)
{
    const auto& classes = CalculationClasses();
    if (id < m_firstId || id > m_firstId + classes.size())
        return false;
    if (id == m_firstId) {
        SendCalculation(channel, 0, nullptr);
        return true;
    }
    // The list may change while the dialog runs; the class is held.
    Kel::COMPtr<ICalculationClass> chosen = classes[id - m_firstId - 1];
    const TQuonId classId = ClassIdOf(chosen.get());
    Kel::COMPtr<IPersistObject> current;
    // The settings stored under this class's own id, so the dialog can start from them even if the
    // channel now uses another calculation; null when none are stored.
    current.Attach(StoredData(classId, channel));
    Kel::COMPtr<IUnknown> application = Application();
    Kel::COMPtr<IPersistObject> edited;
    ViewEditing(true);
    const HRESULT hr =
        chosen->EditSettings(application.get(), m_document, m_context, channel, current.get(), edited.ClearForOutput());
    ViewEditing(false);
    // S_FALSE, a failure or no returned settings sends nothing and leaves the channel as it was;
    // the command still counts as handled.
    if (hr == S_OK && edited)
        SendCalculation(channel, classId, edited.get());
    return true;
}

} // namespace Kymar
