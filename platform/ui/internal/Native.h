#pragma once
// The Qt side of the window layer; private to platform/ui.
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"

class QPainter;
class QPaintDevice;
class QImage;

namespace ui_detail {

struct WindowRec {
    HWND handle = nullptr;
    QPointer<QWidget> widget;
    TWindow* owner = nullptr;
    HWND parent = nullptr;  // the parent of a child window, the owner of a top-level one
    DWORD style = 0;
    int id = 0;
    std::u16string className;
    std::map<int, UINT_PTR> timers;  // toolkit timer id -> window timer id

    static void ForgetOwner(TWindow* window) { window->NativeDestroyed(); }
    static void Paint(TWindow* window, TDC& dc, TRect& rect) { window->DoPaint(dc, rect); }
};

// The process's handle table. Lookups happen on the user-interface thread, except
// PostMessage, which only posts the handle.
WindowRec* Find(HWND hwnd);
WindowRec* FindByWidget(const QObject* widget);
HWND Register(std::unique_ptr<WindowRec> rec);
void Unregister(HWND hwnd);
std::vector<HWND> AllHandles();

QString ToQString(const std::u16string& text);
QString ToQString(const char16_t* text, int count = -1);
std::u16string FromQString(const QString& text);

// A device context over a painter that someone else owns (a paint event).
class PainterDC : public TDC {
public:
    PainterDC(QPainter& painter, QPaintDevice& device);
    ~PainterDC() override;
};

struct DcState {
    QPainter* painter = nullptr;
    QPaintDevice* device = nullptr;
    std::unique_ptr<QImage> image;
    std::unique_ptr<QPainter> ownedPainter;
    bool isScreen = false;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    std::vector<TFont> fonts;
    int mapMode = MM_TEXT;
    TSize windowExt{1, 1};
    TSize viewportExt{1, 1};
    TPoint windowOrg;
    TPoint viewportOrg;
    // Capabilities answered instead of the device's (a metafile answers its reference's).
    std::map<int, int> fixedCaps;

    static DcState& Of(TDC& dc) { return *dc.state_; }
};

// Pixels per dialog unit of the dialog font: x per 4 units, y per 8 units.
TSize DialogBaseUnits();

}  // namespace ui_detail
