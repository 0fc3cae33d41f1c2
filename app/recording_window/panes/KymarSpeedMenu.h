#pragma once
// The sampling-rate menu of the recording window's top pane: the rates the acquisition
// unit offers, the slow ones (below one per second) in a submenu that is always the first
// entry, the document's current rate checked, and a choice sent on as a message.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/string/KelString.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/client/messages/ChannelMessages.h"
#include "platform/ui/Menu.h"

namespace Kymar {

inline constexpr USHORT kRateOptionCode = 3;
inline constexpr USHORT kFloatValueFlag = 0x20;
inline constexpr UINT kFirstRateCommand = 1000;
inline constexpr UINT kIdsSlowRates = 18402;
inline constexpr UINT kIdsSamplingRateTip = 31;
inline constexpr UINT kIdsNoUnitTip = 35;
// Rates below this go into the slow submenu.
inline constexpr double kSlowRateLimit = 0.995;

// What the menu reads of the document's acquisition unit and channel settings.
class SamplingRateSource {
public:
    struct Option {
        KelDravex::QuickSetCode code;
        Kel::String text;
    };
    virtual ~SamplingRateSource() = default;
    virtual bool UnitAvailable() = 0;
    // The values of the unit's sampling-rate option, in the unit's order.
    virtual std::vector<Option> RateOptions() = 0;
    // The document's current sampling-rate code; false when it has none.
    virtual bool CurrentRateCode(int32_t* code) = 0;
};

// The rate code an option item holds: its value, or its float truncated toward zero.
int32_t RateCodeOf(const KelDravex::QuickSetCode& item);

class KymarSpeedMenu {
public:
    struct Item {
        KelDravex::QuickSetCode option;
        HMENU menu = nullptr;
        UINT command = 0;
    };

    explicit KymarSpeedMenu(SamplingRateSource* source);
    // Over a menu button's popup, which stays the button's.
    KymarSpeedMenu(SamplingRateSource* source, HMENU popup);
    ~KymarSpeedMenu();
    KymarSpeedMenu(const KymarSpeedMenu&) = delete;
    KymarSpeedMenu& operator=(const KymarSpeedMenu&) = delete;

    HMENU GetHandle() const { return m_menu; }
    HMENU SlowMenu() const { return m_slow; }
    const std::vector<Item>& Items() const { return m_items; }

    // The slow submenu first, then one item per rate option from command 1000 on.
    void BuildItems();
    void AppendItem(const KelDravex::QuickSetCode& item, UINT command, const char16_t* text);
    // Removes every entry and builds them again.
    void Rebuild();

    // On WM_INITMENUPOPUP of this menu, with a unit: rebuilds and checks the current rate
    // (and the slow submenu's entry when the rate is a slow one). False for another menu
    // or without a unit.
    bool InitMenuPopup(HMENU menu);
    bool IsItemCommand(UINT command) const;
    // The first item the menu shows checked.
    const Item* CheckedItem() const;
    // Sends the checked item's rate code as the document's rate; nothing without one.
    bool SendRateChoice(QuonMessageSender& sender, IMessageHandler* target) const;
    // Sampling rate, or why sampling is disabled.
    void UpdateSpeedMenuTip();
    const Kel::String& GetTipText() const { return m_tip; }

private:
    SamplingRateSource* m_source; // not owned: the document's
    HMENU m_menu = nullptr;
    bool m_ownsMenu = true;
    HMENU m_slow = nullptr; // destroyed with the menu
    std::vector<Item> m_items;
    Kel::String m_tip;
};

} // namespace Kymar
