#pragma once
// Files dropped on a window from the desktop: a window that accepts them gets WM_DROPFILES
// with a drop handle that names the files and the point; DragFinish frees the handle.
#include <string>

#include "platform/ui/Win.h"

// Lets the window accept dropped files, or stops it.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// With index 0xFFFFFFFF: the number of files. With no buffer: the length of the file's
// name (without the terminating zero). Otherwise copies at most size - 1 characters and
// a zero, and returns the number copied. 0 for a bad handle or index.
UINT DragQueryFile(HDROP drop, UINT index, char16_t* buffer, UINT size);
// The drop point in the window's client coordinates; TRUE when it lies in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

inline constexpr UINT kDragQueryFileCount = 0xFFFFFFFF;

// OWL's view of a drop handle (it does not free the handle).
class TDropInfo {
public:
    explicit TDropInfo(HDROP handle) : m_handle(handle) {}
    operator HDROP() const { return m_handle; }
    UINT DragQueryFileCount() const { return ::DragQueryFile(m_handle, kDragQueryFileCount, nullptr, 0); }
    UINT DragQueryFileNameLen(UINT index) const { return ::DragQueryFile(m_handle, index, nullptr, 0); }
    UINT DragQueryFile(UINT index, char16_t* name, UINT size) const { return ::DragQueryFile(m_handle, index, name, size); }
    std::u16string FileName(UINT index) const;
    bool DragQueryPoint(POINT& point) const { return ::DragQueryPoint(m_handle, &point) != FALSE; }
    void DragFinish() const { ::DragFinish(m_handle); }

private:
    HDROP m_handle;
};
