#pragma once
// A progress bar in a gadget window, showing one entry of a small array of ranges and values.
#include <memory>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/gadgets/Gadgets.h"

namespace Kel {

struct ProgressParameters {
    static constexpr int kDefaultMode = 3;

    double fraction = 1.0;  // kept for the owner; the bar does not draw it
    int range = 100;        // the gauge maximum; the minimum is always 0
    int value = 0;
    int mode = kDefaultMode;
    bool changed = true;
    bool modeChanged = true;
    bool inUse = false;
};

// An array that grows to take any index it is asked for, with new entries.
class ProgressParameterArray {
public:
    static constexpr int kGrowthStep = 8;

    ProgressParameterArray() { m_entries.reserve(kGrowthStep); }
    ProgressParameters& operator[](int index);
    int GetCount() const { return int(m_entries.size()); }

private:
    std::vector<ProgressParameters> m_entries;
};

// A gauge sized in characters of its gadget window's font.
class ProgressBar : public TGauge {
public:
    // With a font (else the window's) the bar is widthInChars average characters wide and
    // the font height + 2 high.
    ProgressBar(TGadgetWindow& window, int widthInChars, TFont* font = nullptr);
    ~ProgressBar() override;

    void SetParameters(const ProgressParameters* parameters) { m_parameters = parameters; }
    const ProgressParameters* GetParameters() const { return m_parameters; }
    // Hands the shown entry's range and value to the gauge (the gauge limits its drawing).
    void Refresh();

private:
    const ProgressParameters* m_parameters = nullptr;
    std::unique_ptr<TFont> m_font;
};

class ProgressGadget : public TControlGadget {
public:
    ProgressGadget(TGadgetWindow& window, int id, int widthInChars, TFont* font = nullptr);
    ~ProgressGadget() override;

    void SetBounds(const TRect& bounds) override;
    void SetValue(int value, int index = 0);
    void SetRange(int range, int index = 0);
    // 1 when the fraction changed, else 0.
    int SetFraction(double fraction, int index = 0);
    void SetMode(int mode, int index = 0);

    ProgressBar& GetBar() const { return *m_bar; }
    int GetEntryCount() const { return m_parameters.GetCount(); }
    const ProgressParameters& GetEntry(int index) { return m_parameters[index]; }
    int GetShownIndex() const { return m_shown; }

private:
    ProgressGadget(ProgressBar* bar, int id);
    // The bar points into the array, so it is pointed again whenever the array grows.
    ProgressParameters& Entry(int index);

    ProgressParameterArray m_parameters;
    ProgressBar* m_bar;  // owned through the gadget
    int m_shown = 0;
};

}  // namespace Kel
