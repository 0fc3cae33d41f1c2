#pragma once
// The calculation menu of a window: for one channel at a time it adds to a menu the item
// for no calculation and one item per installed calculation class (the channel's current
// choice checked), and turns the user's choice into a SetChanCalcMsg to its message handler,
// after the chosen class has let the user edit its settings.
#include <cstdint>
#include <memory>

#include "framework/client/handlers/MessageHandler.h"
#include "platform/ui/Menu.h"

namespace Kymar {

// The menu command before which the calculation items go when a menu holds it.
inline constexpr UINT kLegacyCalcCommand = 15202;
// The category of the settings keys of channel calculations.
inline constexpr GUID kChannelCalcSettingsCategory = MakeGuid("08CDA763-E581-11D3-80EC-00A0C9E26433");

class ChanCalcManager : public QuonMessageSender {
public:
    // document answers ISettingsRegistrar (the stored calculations) and is the recording the
    // settings dialogs see; context is the host context they are given. The commands are
    // [firstId, idLimit); channel -1 for none yet.
    ChanCalcManager(IMessageHandler* handler, IUnknown* document, IUnknown* view, IUnknown* context, UINT firstId,
                    UINT idLimit, int32_t channel, HMENU menu);
    ~ChanCalcManager() override;
    ChanCalcManager(const ChanCalcManager&) = delete;
    ChanCalcManager& operator=(const ChanCalcManager&) = delete;

    // The old menu object goes; the handle (null for none) is borrowed.
    void SetMenu(HMENU menu);
    HMENU Menu() const { return m_menu ? m_menu->GetHandle() : nullptr; }
    // Deletes the items the last BuildCalcMenu added.
    void RemoveAddedItems();

    // The class id of the channel's stored calculation, 0 for none.
    TQuonId GetChannelCalc(int32_t channel) const;
    // The command of the channel's current choice; -1 when its class is not installed.
    int32_t GetCalcMenuId(int32_t channel) const;
    void BuildCalcMenu(int32_t channel);
    bool IsCalcCommand(UINT id) const;
    // False for a command outside the manager's items.
    bool OnCalcCommand(int32_t channel, UINT id);

    int32_t AddedPosition() const { return m_addedAt; }
    int32_t AddedCount() const { return m_added; }
    int32_t Channel() const { return m_channel; }
    void SetChannel(int32_t channel) { m_channel = channel; }

protected:
    // The view is told before (true) and after (false) a settings dialog.
    virtual void ViewEditing(bool /*begins*/) {}
    IUnknown* View() const { return m_view; }

private:
    IPersistObject* StoredData(TQuonId id, int32_t channel) const;
    void SendCalculation(int32_t channel, TQuonId classId, IPersistObject* settings);

    IUnknown* m_document = nullptr;
    IUnknown* m_view = nullptr;
    IUnknown* m_context = nullptr;
    UINT m_firstId = 0;
    UINT m_idLimit = 0;
    int32_t m_channel = -1;
    int32_t m_addedAt = 0;
    int32_t m_added = 0;
    std::unique_ptr<TMenu> m_menu;
};

} // namespace Kymar
