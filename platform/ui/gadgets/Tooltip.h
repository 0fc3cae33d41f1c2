#pragma once
// Tooltips: a small popup window that shows a tool's text while the mouse rests on the
// tool. Tools are areas of windows (or whole windows, TTF_IDISHWND); the windows relay
// their mouse messages (TTM_RELAYEVENT). A tool whose text is LPSTR_TEXTCALLBACKW is asked
// for it each time its tip shows: TTN_GETDISPINFOW goes to the tool's window as WM_NOTIFY.
#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "platform/ui/controls/ControlMessages.h"

// A tool as the program describes it.
class TToolInfo : public TOOLINFOW {
public:
    TToolInfo() = default;
    // An area of a window, with its text (or LPSTR_TEXTCALLBACKW).
    TToolInfo(HWND window, const TRect& rect, UINT toolId, const char16_t* text = LPSTR_TEXTCALLBACKW);
    // A whole window as the tool (TTF_IDISHWND); `parent` answers for its text.
    TToolInfo(HWND parent, HWND toolWindow, const char16_t* text = LPSTR_TEXTCALLBACKW);
};

class TTooltip : public TWindow {
public:
    static constexpr UINT kShowTimer = 1;
    static constexpr UINT kPopTimer = 2;

    // A tooltip for the tools of `parent`'s windows; `alwaysTip` shows tips also while the
    // window is not active (TTS_ALWAYSTIP).
    explicit TTooltip(TWindow* parent, bool alwaysTip = true, TModule* module = nullptr);
    ~TTooltip() override;

    std::u16string GetClassName() const override { return u"tooltips_class32"; }

    void Activate(bool activate = true) { SendMessage(TTM_ACTIVATE, activate); }
    bool AddTool(const TToolInfo& info) { return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0; }
    void DeleteTool(const TToolInfo& info) { SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info)); }
    void NewToolRect(const TToolInfo& info) { SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info)); }
    void UpdateTipText(const TToolInfo& info) { SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info)); }
    void RelayEvent(MSG& msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg)); }
    int GetToolCount() const { return int(::SendMessage(GetHandle(), TTM_GETTOOLCOUNT, 0, 0)); }
    int SetMaxTipWidth(int width) { return int(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    void SetDelayTime(WPARAM which, int ms) { SendMessage(TTM_SETDELAYTIME, which, ms); }
    void Popup() { SendMessage(TTM_POPUP); }
    void Pop() { SendMessage(TTM_POP); }

    // Whether a tip shows now, and its text (also the window's text).
    bool IsTipShown() const { return m_shown; }
    std::u16string GetTipText() const { return m_text; }

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvTimer(UINT timerId) override;

private:
    struct Tool {
        TOOLINFOW info;
        std::u16string text;  // a copy of a given text
        bool callback = false;
    };
    Tool* FindTool(HWND hwnd, UINT_PTR id);
    Tool* ToolAt(HWND hwnd, const TPoint& point);
    void SetTool(Tool& tool, const TOOLINFOW& info);
    std::u16string TextOf(Tool& tool);
    void ShowTip(Tool& tool, const TPoint& screenPoint);
    void Hide();
    std::vector<std::u16string> Lines() const;

    std::vector<Tool> m_tools;
    bool m_active = true;
    bool m_shown = false;
    HWND m_currentHwnd = nullptr;  // the tool under the mouse: its window and id
    UINT_PTR m_currentId = 0;
    bool m_hasCurrent = false;
    TPoint m_lastScreen;
    int m_maxWidth = -1;
    int m_initialDelay = 500;
    int m_autoPop = 5000;
    std::u16string m_text;
};
