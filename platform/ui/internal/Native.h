#pragma once
// The Qt side of the window layer; private to platform/ui.
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"

class QLabel;
class QPainter;
class QPaintDevice;
class QImage;

namespace ui_detail {

struct WindowRec {
    HWND handle = nullptr;
    QPointer<QWidget> widget;  // the whole window: frame, caption and menu bar included
    QPointer<QWidget> client;  // the client area when it is a widget of its own
    TWindow* owner = nullptr;
    HWND parent = nullptr;  // the parent of a child window, the owner of a top-level one
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    std::u16string className;
    std::map<int, UINT_PTR> timers;  // toolkit timer id -> window timer id
    std::map<UINT_PTR, UINT> timerPeriods;  // window timer id -> its period in ms
    std::optional<TRegion> shape;    // the window region last set (SetWindowRgn)
    TWindow* subclass = nullptr;     // an alias that takes the window's messages first
    TSize lastSize{-1, -1};          // the client size last told by WM_SIZE
    QRect lastGeometry;              // the window's geometry when it last changed
    int placing = 0;                 // > 0 while the program moves or sizes the window
    // The outer rectangle last asked for while the desktop's frame round the window was not yet
    // known; put back once it is.
    std::optional<QRect> wantedOuter;
    bool sizeLimits = false;         // the window answers WM_GETMINMAXINFO (frames, captions)
    bool trackLeave = false;         // WM_MOUSELEAVE was asked for (TrackMouseEvent)
    // The window's place among its siblings: children are enumerated, and a dialog's keys
    // step through them, from the lowest to the highest.
    uint64_t order = 0;

    QWidget* ClientWidget() const { return client ? client.data() : widget.data(); }

    static void ForgetOwner(TWindow* window) { window->NativeDestroyed(); }
    static void Paint(TWindow* window, TDC& dc, TRect& rect, bool erase) { window->DoPaint(dc, erase, rect); }
};

// What TWindow::MakeNative gets and gives: the toolkit widgets that show a window.
struct NativeWindow {
    QWidget* qtParent = nullptr;  // the parent's client widget for a child window, else null
    QWidget* widget = nullptr;    // out: the whole window
    QWidget* client = nullptr;    // out: its client area, when that is another widget
};

// The process's handle table. Lookups happen on the user-interface thread, except
// PostMessage, which only posts the handle.
WindowRec* Find(HWND hwnd);
WindowRec* FindByWidget(const QObject* widget);
// The window that a widget belongs to: the nearest of it and its ancestors with a handle.
HWND HandleOfWidget(const QObject* widget);
// The window that was given the focus before it could take it, when it lies within the window
// given; asked once.
HWND TakeWantedFocus(HWND within);
HWND Register(std::unique_ptr<WindowRec> rec);
void Unregister(HWND hwnd);
std::vector<HWND> AllHandles();
// A place after every window's so far: where a new or newly parented window goes.
uint64_t NextOrder();
void MarkWidget(QWidget* widget, HWND hwnd);

QString ToQString(const std::u16string& text);
QString ToQString(const char16_t* text, int count = -1);
std::u16string FromQString(const QString& text);

// A static control's text: '&' marks the next character as its mnemonic, shown underlined,
// and "&&" stands for one '&'; with noPrefix the text shows as it is. The text the window
// was given is what it answers again.
void SetStaticText(QLabel* label, const QString& text, bool noPrefix);
QString StaticText(const QLabel* label);

bool IsGuiThread();

// The widget of a plain window, a dialog or a frame's client area: painting, sizing,
// closing and input go to its window as messages.
class HostWidget : public QWidget {
public:
    HostWidget(QWidget* parent, Qt::WindowFlags flags, bool dialog);

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool m_dialog;
};

// Sends WM_SIZE when the window's client size differs from the one last told.
void NotifySize(WindowRec& rec);
// Asks the window for its size limits (WM_GETMINMAXINFO) and applies them to its widget.
void ApplySizeLimits(WindowRec& rec);
// A widget's new size takes effect at once: its layout places its children, and a hidden
// widget (which would hear of the size only when shown) gets its resize event now.
void SettleGeometry(QWidget* widget, const QSize& oldSize);
// Places a widget at a window rectangle: screen coordinates, frame included.
void SetWindowGeometry(QWidget* widget, const TRect& rect);
// The window moved; a move that comes with a new size waits for the resize (which tells
// the edges that moved).
void NoteMoved(WindowRec& rec);
// A change of size that the user made (not the program): the window may correct it
// (WM_SIZING) before it is told the new size.
void UserResized(WindowRec& rec, const QRect& before);

// The focus widget's window among a top-level window's descendants (known also while the
// window is not active), or null.
HWND FocusWithin(HWND topLevel);

// Commands and enablers that travel up from the focus window to the frame carry this
// mark, so that the frame does not send them round again.
class RoutingScope {
public:
    explicit RoutingScope(bool routing);
    ~RoutingScope();
    RoutingScope(const RoutingScope&) = delete;
    RoutingScope& operator=(const RoutingScope&) = delete;
    static bool Active();

private:
    bool m_saved;
};

// Makes a drop handle for files dropped at a point of a window's client area.
HDROP MakeDrop(std::vector<std::u16string> files, POINT point, bool inClient);

// ---- the message queue (MessageQueue.cpp) ----

// Makes the object that receives the queue's wake-ups, timers and keys (once).
void InstallDispatcher();
// Appends to the user-interface thread's queue; any thread.
void PostToQueue(const MSG& msg);
// Offers a key or mouse event to the thread hooks (Hooks.h); true when a hook kept it.
bool CallInputHooks(QObject* watched, QEvent* e);
// Lets the toolkit deliver its events (without waiting); then throws what a guarded
// handler left. True when the toolkit had events.
bool ProcessToolkit(bool wait);
size_t QueuedMessages();
// Takes the first queued message (WM_QUIT once the queue is empty and a quit was
// asked), without letting the toolkit run first.
bool TakeQueued(MSG& msg);
// Wakes a loop that waits, so that it looks at its state again.
void WakeLoop();
// Offers a queued message to the windows from its own up through its parents
// (PreProcessMsg); true when one took it.
bool PreTranslate(MSG& msg);
// Runs a handler that toolkit code called; an exception it throws waits for the next
// message loop of ours (the toolkit's own dispatch must not see it).
void Guarded(const std::function<void()>& call);
// Throws the exception that a guarded handler left, if any.
void RethrowPending();
// Sends a message, guarded (for toolkit event handlers).
LRESULT GuardedSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The modifier keys held as of the input being handled.
Qt::KeyboardModifiers CurrentModifiers();
// Escape held as of the last key event the application saw; and whether it was pressed
// since the last call (which clears that).
bool EscapeDown();
bool TakeEscapePressed();
// The virtual-key code of a toolkit key.
UINT VirtualKeyOf(int qtKey);
// The key flags of a mouse message for the toolkit's buttons and modifiers.
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// ---- painting ----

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

    // The toolkit font last made for the selected font and the mapping, and the width of
    // the text last measured in it (text is mostly measured, then drawn).
    struct FontMemo {
        bool valid = false;
        bool selected = false;  // a font was selected; else the application's font
        QFont applicationFont;
        std::u16string face;
        LOGFONTW logFont{};
        int mapMode = MM_TEXT;
        TSize windowExt;
        TSize viewportExt;
        bool monochrome = false;
        const QPaintDevice* device = nullptr;
        QFont font;
        bool measured = false;
        QString text;
        int advance = 0;
    };
    mutable FontMemo fontMemo;

    // The pixels drawn on, when they can be read back (memory, screen and bitmap DCs).
    QImage* surface = nullptr;
    bool monochrome = false;               // the surface is a monochrome bitmap
    bool isMemory = false;                 // bitmaps can be selected into it
    bool imageMonochrome = false;          // the DC's own image is its 1 x 1 monochrome bitmap
    std::vector<TPen> pens;                // selected pens, the last one in use
    std::vector<TBrush> brushes;           // selected brushes, the last one in use
    std::vector<TBitmap> bitmaps;          // bitmaps selected into a memory DC
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int polyFillMode = ALTERNATE;
    TPoint position;                       // the current position, logical units
    std::optional<QRegion> clip;           // the clip region in device units, none = all
    bool inPath = false;                   // figures go into the path instead of the device
    bool pathDone = false;                 // a path was ended and may be used
    QPainterPath path;                     // device units

    static DcState& Of(TDC& dc) { return *dc.state_; }
    static const DcState& Of(const TDC& dc) { return *dc.state_; }
};

struct BitmapData {
    QImage image;  // RGB32; a monochrome bitmap holds only black and white
    bool monochrome = false;
};

// Pixels per dialog unit of the dialog font: x per 4 units, y per 8 units.
TSize DialogBaseUnits();

QColor ToQColor(COLORREF color);

struct DibImage {
    QImage image;
};

}  // namespace ui_detail
