/*
 * Reads and sets a group of radio buttons by integer key, and supplies two dialog fonts and a
 * masked bitmap draw. The group does not own its buttons and asks the controls themselves for
 * their state, so it has no selection of its own to keep in step.
 */
#include "controls/bars/RadioButtonGroup.h"

#include <algorithm>

#include "platform/ui/controls/ControlMessages.h"

namespace Kel {

void RadioButtonGroupBase::AddButton(TRadioButton* button, int key)
{
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(std::max(m_entries.capacity() * 2, size_t(kGrowthStep)));
    m_entries.push_back({button, key});
}

void RadioButtonGroupBase::SetSelectedKey(int key)
{
    for (const RadioButtonEntry& entry : m_entries)
        entry.button->SetCheck(entry.key == key ? BST_CHECKED : BST_UNCHECKED);
}

int RadioButtonGroupBase::GetSelectedKey() const
{
    for (const RadioButtonEntry& entry : m_entries)
        if (entry.button->SendMessage(BM_GETCHECK) == LRESULT(BST_CHECKED))
            return entry.key;
    // A checked button with key 0 gives the same result, so use nonzero keys where the difference
    // matters.
    return 0;
}

const TFont& GetDialogFont()
{
    static const TFont font(DefaultGuiFont().GetObject());
    return font;
}

const TFont& GetUnderlinedDialogFont()
{
    static const TFont font = [] {
        LOGFONTW logFont = DefaultGuiFont().GetObject();
        LOGFONTW underlined;
        underlined.lfHeight = logFont.lfHeight;
        underlined.lfWeight = FW_NORMAL;
        underlined.lfUnderline = 1;
        underlined.lfCharSet = DEFAULT_CHARSET;
        std::copy(std::begin(logFont.lfFaceName), std::end(logFont.lfFaceName), underlined.lfFaceName);
        return TFont(underlined);
    }();
    return font;
}

void DrawMaskedBitmap(TDC& dc, const TBitmap* mask, const TBitmap& image, int x, int y)
{
    auto blit = [&](const TBitmap& bitmap, DWORD rop) {
        TMemoryDC source(bitmap);
        dc.BitBlt(x, y, bitmap.Width(), bitmap.Height(), source, 0, 0, rop);
    };
    if (mask && mask->IsOK()) {
        // The AND must come first. Per colour byte, mask 0xFF keeps a background of 0xA5 and image
        // 0x00 leaves it so; mask 0x00 clears it and image 0x3C then shows as 0x3C. The image must
        // therefore be black outside its shape.
        blit(*mask, SRCAND);
        blit(image, SRCINVERT);
        return;
    }
    blit(image, SRCCOPY);
}

}  // namespace Kel
