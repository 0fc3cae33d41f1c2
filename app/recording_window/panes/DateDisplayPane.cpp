/*
 * Shows the date of the data cursor's position as one line of text. The setters store their value,
 * mark the text stale and ask for a repaint; UpdateText then rebuilds the shared stream, and a
 * call with nothing stale returns false.
 */
#include "app/recording_window/panes/DateDisplayPane.h"

#include "app/data/recording/KymarMemData.h"

namespace Kymar {

DateDisplayPane::DateDisplayPane(TWindow* parent, int id, int x, int y, int w, int h, IMessageHandler* handler,
                                 DWORD context, ULONG windowId1, ULONG windowId2, KymarMemData* data, uint32_t flags,
                                 TModule* module)
    : TearableStaticText(parent, id, u"", x, y, w, h, handler, context, windowId1, windowId2, module), m_data(data),
      m_flags(flags)
{
}

void DateDisplayPane::SetShowDate(bool show)
{
    if (show == m_shown)
        return;
    m_shown = show;
    m_dirty = true;
    Repaint();
}

void DateDisplayPane::SetTimeFlags(uint32_t flags)
{
    m_flags = flags;
    m_dirty = true;
    Repaint();
}

void DateDisplayPane::SetPosition(uint32_t position, bool now)
{
    m_position = position;
    m_dirty = true;
    Repaint();
    // UpdateWindow paints at once instead of waiting for the queued paint message, so it needs an
    // existing window.
    if (now && GetHandle())
        UpdateWindow();
}

bool DateDisplayPane::UpdateText()
{
    if (!m_dirty)
        return false;
    m_dirty = false;
    Kel::OStringStream& out = Stream();
    out.Buffer().Clear();
    TimeDate time;
    // When any of these conditions fails, the cleared buffer stays empty and the pane goes blank.
    if (m_shown && m_data && m_position != kNoPosition && m_data->GetPositionTimeValue(m_position, time)) {
        const bool utc = (m_flags & kUniversalTime) != 0;
        const Kel::String date = time.FormatDate(utc, false);
        out << date;
        if (utc && date.Length() > 0)
            out << u" UT";
    }
    out.Buffer().Terminate();
    return true;
}

Kel::String DateDisplayPane::Text()
{
    UpdateText();
    return Stream().str();
}

} // namespace Kymar
