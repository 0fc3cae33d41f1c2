#pragma once
// The read-out of the date at the data cursor, beside the recording window's sampling rate.
#include <cstdint>

#include "app/shell/Readouts.h"

namespace Kymar {

class KymarMemData;

class DateDisplayPane : public TearableStaticText {
public:
    static constexpr uint32_t kUniversalTime = 0x40000000;
    static constexpr uint32_t kNoPosition = 0xFFFF0000;

    DateDisplayPane(TWindow* parent, int id, int x, int y, int w, int h, IMessageHandler* handler, DWORD context,
                    ULONG windowId1, ULONG windowId2, KymarMemData* data, uint32_t flags, TModule* module = nullptr);

    // Off: the pane shows nothing.
    void SetShowDate(bool show);
    bool ShowsDate() const { return m_shown; }
    void SetTimeFlags(uint32_t flags);
    void SetPosition(uint32_t position, bool now);
    uint32_t Position() const { return m_position; }
    bool UpdateText() override;
    // The text the pane shows now.
    Kel::String Text();

private:
    KymarMemData* m_data; // not counted: the window's recording
    uint32_t m_flags;
    uint32_t m_position = kNoPosition;
    bool m_dirty = false;
    bool m_shown = true;
};

} // namespace Kymar
