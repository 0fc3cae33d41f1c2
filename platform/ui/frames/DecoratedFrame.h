#pragma once
// Decorated frames: a frame whose client area holds, besides the client window,
// decorations (tool bars, status bars, panes) along its edges. Decorations at the top
// stack downwards in the order they were inserted, those at the bottom upwards, those
// at the left and right inwards; the client window takes what is left. Each is placed
// by layout metrics, so a decoration's metrics may be changed (a new height, say) and
// the frame laid out again.
#include <vector>

#include "platform/ui/frames/FrameWindow.h"
#include "platform/ui/frames/LayoutWindow.h"

class TDecoratedFrame : virtual public TFrameWindow, public TLayoutWindow {
public:
    enum TLocation { Top, Bottom, Left, Right };

    TDecoratedFrame(TWindow* parent, const char16_t* title, TWindow* clientWnd, bool trackMenuSelection = false,
                    TModule* module = nullptr);

    // Adds a decoration (made a child of the frame) along an edge.
    virtual void Insert(TWindow& decoration, TLocation location = Top);
    // Whether menu hints are shown as the user moves through the menus.
    bool GetTrackMenuSelection() const { return m_trackMenuSelection; }

    TWindow* SetClientWindow(TWindow* client) override;

protected:
    TDecoratedFrame();
    void InitDecorated(bool trackMenuSelection);

    void SetupWindow() override;
    void EvSize(UINT sizeType, const TSize& size) override;
    void LayoutClient() override;

private:
    // The metrics of every decoration and of the client window, from the lists.
    void Arrange();

    struct Decoration {
        TWindow* window;
        TLocation location;
    };
    std::vector<Decoration> m_decorations;
    bool m_trackMenuSelection = false;
    bool m_decoratedInitialised = false;
};
