// Pop-ups and flashing of comments.
#include "app/data/comments/KymarComment.h"

namespace Kymar {

namespace {
constexpr int kPopupMarkSize = 10;
} // namespace

HRESULT KymarCommentBase::ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                                    ICommentPopupWindow** popup, int32_t flags)
{
    if (!context)
        return E_POINTER;
    const RECT mark{context->x, kPopupMarkSize, context->x + kPopupMarkSize, 2 * kPopupMarkSize};
    return ShowPopupAt(window, context, timeText, popup, flags, &mark);
}

// The pop-up window and the frame animation are not built yet: they say so.
HRESULT KymarCommentBase::ShowPopupAt(HWND, const CommentDrawContext*, IAutoKelString*, ICommentPopupWindow** popup,
                                      int32_t, const RECT*)
{
    if (popup)
        *popup = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarCommentBase::FlashRect(HWND window, const RECT* from, const RECT* to, int32_t milliseconds)
{
    return AnimateFrames(window, 0, from, to, milliseconds);
}

HRESULT KymarCommentBase::FlashEllipse(HWND window, const RECT* from, const RECT* to, int32_t milliseconds)
{
    return AnimateFrames(window, 1, from, to, milliseconds);
}

HRESULT KymarCommentBase::AnimateFrames(HWND, int32_t, const RECT*, const RECT*, int32_t)
{
    return E_NOTIMPL;
}

HRESULT EventCommentBase::ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                                    ICommentPopupWindow** popup, int32_t flags)
{
    return KymarCommentBase::ShowPopup(window, context, timeText, popup, flags);
}

HRESULT EventCommentBase::Flash(HWND, const CommentDrawContext*, int32_t, int32_t)
{
    return E_NOTIMPL;
}

HRESULT Comment::ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                           ICommentPopupWindow** popup, int32_t flags)
{
    if (!IsNumbered()) {
        Kel::COMPtr<IKymarComment> look(new LegacyEventComment(*this));
        return look->ShowPopup(window, context, timeText, popup, flags);
    }
    return KymarCommentBase::ShowPopup(window, context, timeText, popup, flags);
}

HRESULT Comment::Flash(HWND window, const CommentDrawContext* context, int32_t milliseconds, int32_t flags)
{
    if (!IsNumbered()) {
        Kel::COMPtr<IKymarComment> look(new LegacyEventComment(*this));
        return look->Flash(window, context, milliseconds, flags);
    }
    return E_NOTIMPL;
}

} // namespace Kymar
