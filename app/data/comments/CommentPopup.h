#pragma once
// The tool-tip-like window that shows one comment with its time. It never takes the focus
// and does not react to input; it lives as long as its holder keeps the handle.
#include "app/data/comments/IKymarComment.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"

namespace Kymar {

// Lines of a comment text of n characters at 40 characters a line: n / 40 + 1, at most 7.
int PopupTextLines(int characters);

class CommentPopup final : public TWindow, public ICommentPopupWindow {
public:
    // Placed with its bottom-left corner at the anchor (screen coordinates); null font:
    // the user interface font.
    CommentPopup(TWindow* parent, POINT anchor, IKymarComment* comment, const Kel::String& timeText,
                 int markHeight, const TFont* font);
    ~CommentPopup() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override;

    std::u16string GetClassName() const override { return u"CommentPopup"; }
    const TRect& TextBox() const { return m_textBox; }
    const TRect& MarkBox() const { return m_markBox; }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

private:
    // x at most the work area's right edge - width - 10; above the anchor, or below the
    // mark when that would be within 10 pixels of the top.
    void Place();

    int32_t m_refs = 0;
    Kel::String m_timeText;
    Kel::COMPtr<IKymarComment> m_comment;
    POINT m_anchor{};
    TFont m_font;
    TFont m_boldFont;
    int m_markHeight = 0;
    TRect m_markBox;
    TRect m_textBox;
    TPoint m_timePosition;
};

} // namespace Kymar
