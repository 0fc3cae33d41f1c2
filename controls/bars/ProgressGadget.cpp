/*
 * Shows one entry of a growing array of ranges and values as a gauge inside a gadget window. The
 * range and value setters write into the array and, for the shown entry, have the bar hand both
 * numbers to the gauge; other entries just keep their data and change flags. The bar holds a raw
 * pointer into the array, so it must be pointed again after growth, which Entry does.
 */
#include "controls/bars/ProgressGadget.h"

namespace Kel {
namespace {

constexpr int kBarExtraHeight = 2;

int FontHeight(const TFont& font)
{
    TScreenDC dc;
    dc.SelectObject(font);
    TEXTMETRICW metrics;
    dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    return metrics.tmHeight;
}

int FontAverageWidth(const TFont& font)
{
    TScreenDC dc;
    dc.SelectObject(font);
    TEXTMETRICW metrics;
    dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    return metrics.tmAveCharWidth;
}

}  // namespace

ProgressParameters& ProgressParameterArray::operator[](int index)
{
    if (index >= int(m_entries.size())) {
        size_t needed = size_t(index) + 1;
        // Capacity grows in steps of 8: index 8 needs 9 entries and reserves (9 + 7) / 8 * 8 = 16.
        // Growing can move the entries, which invalidates references and pointers taken earlier.
        if (needed > m_entries.capacity())
            m_entries.reserve((needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep);
        m_entries.resize(needed);
    }
    return m_entries[size_t(index)];
}

// The bar takes ownership of font, so it must come from new and have no other owner.
ProgressBar::ProgressBar(TGadgetWindow& window, int widthInChars, TFont* font)
    : TGauge(&window, 0, u"", 0, 0, 0, 0),
      m_font(font)
{
    if (m_font) {
        Attr.W = FontAverageWidth(*m_font) * widthInChars;
        Attr.H = FontHeight(*m_font) + kBarExtraHeight;
        return;
    }
    Attr.W = window.GetFontAverageWidth() * widthInChars;
    Attr.H = window.GetFontHeight() + kBarExtraHeight;
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::Refresh()
{
    // Until the gauge window exists, the numbers simply wait in the entry.
    if (!m_parameters || !GetHandle())
        return;
    SetRange(0, m_parameters->range);
    SetValue(m_parameters->value);
}

ProgressGadget::ProgressGadget(TGadgetWindow& window, int id, int widthInChars, TFont* font)
    : ProgressGadget(new ProgressBar(window, widthInChars, font), id)
{
}

ProgressGadget::ProgressGadget(ProgressBar* bar, int id) : TControlGadget(*bar), m_bar(bar)
{
    m_id = id;
    Entry(0).inUse = true;
    SetShrinkWrap(true, true);
}

ProgressGadget::~ProgressGadget() = default;

ProgressParameters& ProgressGadget::Entry(int index)
{
    ProgressParameters& entry = m_parameters[index];
    // Taken after the access above, which may have moved the array. The shown entry exists by now,
    // so this second access does not grow it and entry stays valid.
    m_bar->SetParameters(&m_parameters[m_shown]);
    return entry;
}

void ProgressGadget::SetBounds(const TRect& bounds)
{
    TControlGadget::SetBounds(bounds);
}

void ProgressGadget::SetValue(int value, int index)
{
    if (index < 0)
        return;
    ProgressParameters& entry = Entry(index);
    if (entry.value != value) {
        entry.value = value;
        entry.changed = true;
    }
    if (index == m_shown && entry.changed) {
        m_bar->Refresh();
        if (m_bar->GetHandle())
            m_bar->Invalidate(false);
    }
}

void ProgressGadget::SetRange(int range, int index)
{
    if (index < 0)
        return;
    ProgressParameters& entry = Entry(index);
    if (entry.range != range) {
        entry.range = range;
        entry.changed = true;
    }
    if (index == m_shown)
        m_bar->Refresh();
}

int ProgressGadget::SetFraction(double fraction, int index)
{
    if (index < 0)
        return 0;
    ProgressParameters& entry = Entry(index);
    // Compared exactly; a new entry starts at 1.0, so setting 1.0 on it returns 0.
    if (entry.fraction == fraction)
        return 0;
    entry.fraction = fraction;
    entry.changed = true;
    return 1;
}

void ProgressGadget::SetMode(int mode, int index)
{
    if (index < 0)
        return;
    ProgressParameters& entry = Entry(index);
    if (entry.mode == mode)
        return;
    entry.mode = mode;
    entry.changed = true;
    entry.modeChanged = true;
}

}  // namespace Kel
