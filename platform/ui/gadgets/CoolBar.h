#pragma once
// A cool bar (rebar): bands in rows, each holding a child window (a tool bar, a combo
// box) beside an optional gripper and label. A band is as wide as its child was before
// the bar placed it; a row wider than its bands gives the rest to its last band that is not
// of fixed size (else to its last band), and a narrower one takes it from the bands right to
// left, down to their smallest. The bar is as high as its rows; when that changes it tells
// its parent with WM_NOTIFY RBN_HEIGHTCHANGE.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "platform/ui/controls/ControlMessages.h"

class TCoolBand {
public:
    explicit TCoolBand(TWindow* child = nullptr, const char16_t* text = nullptr, UINT style = 0, UINT id = 0)
        : Child(child), Text(text ? text : u""), Style(style), Id(id) {}

    TWindow* Child;
    std::u16string Text;
    UINT Style;  // RBBS_
    UINT Id;
    TSize MinChildSize;  // the child's smallest size (its own size when 0)
    int Width = 0;       // the band's width; 0 fits the child

    // The bar's own record: the child's size before the bar sized it, and the size the bar
    // gave it last; a child found at another size has sized itself since.
    TSize NaturalChildSize;
    TSize GivenChildSize;
};

class TCoolBar : public TWindow {
public:
    static constexpr int kBandMargin = 2;  // above and below a band's child
    static constexpr int kGripperWidth = 8;
    static constexpr int kBandGap = 4;      // between a band's parts

    TCoolBar(TWindow* parent, int id, int x = 0, int y = 0, int w = 400, int h = 30, TModule* module = nullptr);
    ~TCoolBar() override;

    std::u16string GetClassName() const override { return u"ReBarWindow32"; }

    // The bar owns the band (not its child window); the answer is the band's index.
    int InsertBand(TCoolBand* band, int index = -1);
    bool DeleteBand(int index);
    int GetBandCount() const { return int(m_bands.size()); }
    TCoolBand* GetBand(int index) const;
    int GetBarHeight() const { return m_height; }
    // Places the bands again (after a child changed its size, say).
    void Layout();

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Placed {
        TCoolBand* band;
        TRect rect;  // the band's area
        TRect child; // where its child goes
    };
    std::vector<Placed> Arrange(int width, int& height) const;
    void NoteChildSizes();
    int HeaderWidth(const TCoolBand& band) const;

    std::vector<std::unique_ptr<TCoolBand>> m_bands;
    std::vector<Placed> m_placed;
    int m_height = 0;
};
