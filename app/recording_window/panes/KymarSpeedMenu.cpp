/*
 * Builds a popup menu from the rates a source lists, marks the one in force and turns the marked
 * item into a message. InitMenuPopup discards the entries and makes them anew whenever it accepts
 * the menu, so item pointers and the slow submenu's handle hold good only until the next rebuild.
 * m_items ties an option to its menu and command id, while the check marks in the menus are the
 * only record of which item is selected.
 */
#include "app/recording_window/panes/KymarSpeedMenu.h"

#include <cstring>
#include <new>

#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr char16_t kUnitName[] = u"Dravex";

constexpr resource::StringResource kSpeedTexts[] = {
    {kIdsSamplingRateTip, u"Sampling rate"},
    {kIdsNoUnitTip, u"No %1 available - sampling is disabled"},
    {kIdsSlowRates, u"Slow"},
};

Kel::String SpeedText(UINT id)
{
    // The static registers the table on the first call, before a text is looked up; later calls
    // reuse it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kSpeedTexts));
    return Kel::String(resource::ProgramModule(), id, true);
}

} // namespace

int32_t RateCodeOf(const KelDravex::QuickSetCode& item)
{
    if (!(item.flags & kFloatValueFlag))
        return static_cast<int32_t>(item.value);
    // The float lies bit for bit in the integer field, so its bits are copied, not converted: 5.0f
    // would otherwise read as 0x40A00000.
    float value = 0;
    std::memcpy(&value, &item.value, sizeof value);
    // Codes are small: anything a float holds beyond them (or NaN) is no code.
    if (!(value > -1e6f && value < 1e6f))
        return 0x7FFFFFFF;
    return static_cast<int32_t>(value);
}

KymarSpeedMenu::KymarSpeedMenu(SamplingRateSource* source) : m_source(source), m_menu(CreatePopupMenu()) {}

KymarSpeedMenu::KymarSpeedMenu(SamplingRateSource* source, HMENU popup)
    : m_source(source), m_menu(popup), m_ownsMenu(false)
{
}

KymarSpeedMenu::~KymarSpeedMenu()
{
    // The slow submenu needs no call of its own, because DestroyMenu also destroys a menu's
    // submenus.
    if (m_menu && m_ownsMenu)
        DestroyMenu(m_menu);
}

void KymarSpeedMenu::BuildItems()
{
    // Added even when there is no source or no slow rate, since InitMenuPopup checks this entry by
    // position 0.
    m_slow = CreatePopupMenu();
    AppendMenu(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(m_slow), SpeedText(kIdsSlowRates).c_str());
    if (!m_source)
        return;
    // The ids run on across both menus: three options get 1000, 1001 and 1002 whichever menu they
    // land in, so an id stands for one item.
    UINT command = kFirstRateCommand;
    for (const SamplingRateSource::Option& option : m_source->RateOptions())
        AppendItem(option.code, command++, option.text.c_str());
}

void KymarSpeedMenu::AppendItem(const KelDravex::QuickSetCode& item, UINT command, const char16_t* text)
{
    const double rate = RateTableValue(RateCodeOf(item));
    HMENU target = rate < kSlowRateLimit ? m_slow : m_menu;
    AppendMenu(target, MF_STRING, command, text);
    m_items.push_back(Item{item, target, command});
}

void KymarSpeedMenu::Rebuild()
{
    // Deleting the submenu's entry destroys the submenu with it.
    while (GetMenuItemCount(m_menu) > 0)
        DeleteMenu(m_menu, 0, MF_BYPOSITION);
    m_slow = nullptr;
    m_items.clear();
    BuildItems();
}

bool KymarSpeedMenu::InitMenuPopup(HMENU menu)
{
    if (menu != m_menu || !m_source || !m_source->UnitAvailable())
        return false;
    Rebuild();
    int32_t current = 0;
    // Without a current rate the rebuilt menu is still good to show, just with nothing checked.
    if (!m_source->CurrentRateCode(&current))
        return true;
    for (const Item& item : m_items) {
        if (item.option.code != KelDravex::QuickSetCode::kCodeWithFixedFlags ||
            item.option.flags != KelDravex::QuickSetCode::kFixedFlags || RateCodeOf(item.option) != current)
            continue;
        const int count = GetMenuItemCount(item.menu);
        for (int position = 0; position < count; ++position) {
            if (GetMenuItemID(item.menu, position) == item.command)
                CheckMenuItem(item.menu, static_cast<UINT>(position), MF_BYPOSITION | MF_CHECKED);
        }
        if (item.menu == m_slow)
            CheckMenuItem(m_menu, 0, MF_BYPOSITION | MF_CHECKED);
        break;
    }
    return true;
}

bool KymarSpeedMenu::IsItemCommand(UINT command) const
{
    for (const Item& item : m_items) {
        if (item.command == command)
            return true;
    }
    return false;
}

const KymarSpeedMenu::Item* KymarSpeedMenu::CheckedItem() const
{
    for (const Item& item : m_items) {
        // For a command it can't find, GetMenuState returns 0xFFFFFFFF, whose bits would pass the
        // MF_CHECKED test, so that value is ruled out first.
        const UINT state = GetMenuState(item.menu, item.command, MF_BYCOMMAND);
        if (state != 0xFFFFFFFF && (state & MF_CHECKED))
            return &item;
    }
    return nullptr;
}

bool KymarSpeedMenu::SendRateChoice(QuonMessageSender& sender, IMessageHandler* target) const
{
    // The choice is read from the check mark, so the mark must be on the wanted item before the
    // call.
    const Item* checked = CheckedItem();
    if (!checked)
        return false;
    const auto code = static_cast<ULONG>(RateCodeOf(checked->option));
    auto* made = new (std::nothrow) Uint32Message(KymarIds::MakeActiveDocMsgId(0), 0, code);
    if (!made)
        return false;
    Kel::COMPtr<IMessage> message(made->AsMessage());
    sender.Send(target, message.get());
    return true;
}

void KymarSpeedMenu::UpdateSpeedMenuTip()
{
    if (m_source && m_source->UnitAvailable()) {
        m_tip = SpeedText(kIdsSamplingRateTip);
        return;
    }
    Kel::OFormatStringStream text(SpeedText(kIdsNoUnitTip));
    text << Kel::String(kUnitName);
    m_tip = text.str();
}

} // namespace Kymar
