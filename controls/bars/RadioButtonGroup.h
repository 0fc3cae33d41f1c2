#pragma once
// Radio buttons tied to integer keys, read and set by key; the two shared dialog fonts
// that mark valid and invalid entries; a bitmap drawn through its mask.
#include <memory>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/controls/Controls.h"

namespace Kel {

class RadioButtonGroupBase {
public:
    static constexpr int kGrowthStep = 8;

    struct RadioButtonEntry {
        TRadioButton* button = nullptr;
        int key = 0;
    };

    void AddButton(TRadioButton* button, int key);
    // Checks the buttons with that key and unchecks all others.
    void SetSelectedKey(int key);
    // The key of the first checked button; 0 when none is checked.
    int GetSelectedKey() const;
    int GetCount() const { return int(m_entries.size()); }
    int GetCapacity() const { return int(m_entries.capacity()); }

private:
    std::vector<RadioButtonEntry> m_entries;
};

// The plain dialog font (the default GUI font) and its underlined form for invalid entries;
// built on first use and kept until the program ends.
const TFont& GetDialogFont();
const TFont& GetUnderlinedDialogFont();

// With a mask: the mask ANDed in, then the image XORed over it; else the image copied.
void DrawMaskedBitmap(TDC& dc, const TBitmap* mask, const TBitmap& image, int x, int y);

}  // namespace Kel
