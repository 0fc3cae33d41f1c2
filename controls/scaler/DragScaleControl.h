#pragma once
// The drag scale beside a trace display, as the control library uses it: its operations,
// the events it reports to the object that owns it, and the provider that makes scales.
// The recording window supplies the scale itself and installs the provider; the library
// builds its scale users against these declarations alone.
#include <cstdint>
#include <memory>

#include "base/string/KelString.h"
#include "platform/com/Types.h"
#include "platform/ui/Window.h"

class UnitConvRep;
struct IDragScale;  // the recording window's COM faces of a drag scale and of a plain scale
struct IScale;

namespace KelControls {

// The event that follows an automatic scaling.
inline constexpr int32_t kAutoScaleEvent = 8;

// What a drag scale tells its owner.
class IDragScaleEvents {
public:
    // The scale was drawn anew after its range or mapping changed.
    virtual void ScaleRedrawn() = 0;
    // Every event the scale reports, the user's changes of its range among them.
    virtual void ScaleEvent(int32_t code) = 0;

protected:
    ~IDragScaleEvents() = default;
};

// How the scale stands in its window: insets of its drawing range, style and flags.
struct DragScaleLayout {
    int32_t topInset = 0;
    int32_t bottomInset = 0;
    uint32_t style = 0;
    uint32_t flags = 0;
    double rangeLimit = 1e35;
};

// A drag scale: a child window with a data range, a tick layout and a pixel mapping
// (pixel = (value - offset) x factor, counted from the top of its drawing range).
class IDragScaleControl {
public:
    virtual ~IDragScaleControl() = default;

    virtual TWindow* Window() = 0;
    virtual uint16_t WindowId() const = 0;
    virtual void GetDataRange(double& first, double& second) const = 0;
    virtual void SetDataRange(double first, double second) = 0;
    virtual void UpdateTickLayout() = 0;
    virtual int32_t GetTickCount() const = 0;
    // The pixel of tick i: its position plus the scale's tick offset.
    virtual int32_t GetTickRow(int32_t index) const = 0;
    virtual double GetPixelFactor() const = 0;
    virtual double GetPixelOffset() const = 0;
    // While set, the scale's mapping is not passed on to the drawing beside it.
    virtual bool IsMappingSuspended() const = 0;
    // The display units in force: units = (raw + offset) x scale.
    virtual double GetUnitsScale() const = 0;
    virtual double GetUnitsOffset() const = 0;
    // Takes a shared units conversion: the data range follows from it and is applied.
    virtual void SetScaling(UnitConvRep* units) = 0;
    // The width the scale needs: its labels and its button.
    virtual int32_t GetMinWidth() const = 0;
};

// Makes drag scales; the recording window installs one for the process.
class DragScaleProvider {
public:
    virtual ~DragScaleProvider() = default;

    // A scale as a child of the parent that reports to `events`.
    virtual std::unique_ptr<IDragScaleControl> CreateControl(TWindow* parent, uint16_t windowId,
                                                             const DragScaleLayout& layout,
                                                             IDragScaleEvents* events) = 0;
    // The height of the digit "0" in the scale font.
    virtual int32_t GetDigitHeight() = 0;
    // The scales of the modules' class object, each returned with one reference.
    virtual HRESULT CreateDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags,
                                    int32_t cookie, IDragScale** scale) = 0;
    virtual HRESULT CreateScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale) = 0;
};

// The provider stays the caller's; null removes it.
void SetDragScaleProvider(DragScaleProvider* provider);
DragScaleProvider* GetDragScaleProvider();

// How the control library reads a shared units conversion; the units library installs it.
// Without it the limits are those of 16-bit counts and values show as plain counts.
struct ScalerUnitsReader {
    // The count limits of the conversion's input.
    bool (*getLimits)(UnitConvRep* units, float* upper, float* lower) = nullptr;
    // A raw value in the conversion's prefixed units, with the units name.
    Kel::String (*formatValue)(UnitConvRep* units, double raw) = nullptr;
};
void SetScalerUnitsReader(const ScalerUnitsReader& reader);
const ScalerUnitsReader& GetScalerUnitsReader();

}  // namespace KelControls
