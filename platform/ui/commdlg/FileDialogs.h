#pragma once
// The open and save dialogs, and the folder chooser. The filter is a text of pairs
// "description|patterns|" (patterns separated by ';'); the filter index is 1-based.
// A derived dialog hooks the user's change of file type and the OK press.
#include <memory>
#include <string>

#include "platform/ui/commdlg/CommonDialog.h"
#include "platform/ui/commdlg/FileDialogFlags.h"

class QFileDialog;

namespace ui_detail {
class FileDialogWidget;
}

class TOpenSaveDialog : public TCommonDialog {
public:
    class TData {
    public:
        TData(DWORD flags = 0, const char16_t* filter = nullptr, const char16_t* customFilter = nullptr,
              const char16_t* initialDir = nullptr, const char16_t* defExt = nullptr, int maxPath = 0,
              int filterIndex = 0);
        virtual ~TData() = default;

        DWORD Flags;
        DWORD Error = 0;
        std::u16string FileName;  // in: the name shown first; out: the full path chosen
        std::u16string Filter;
        std::u16string CustomFilter;
        int FilterIndex;           // 0 takes the first filter
        std::u16string InitialDir;
        std::u16string DefExt;     // without the dot
        int MaxPath;               // the longest path a caller's buffer takes
    };

    TOpenSaveDialog(TWindow* parent, TData& data, const char16_t* title, TCommonDialogKind kind);
    ~TOpenSaveDialog() override;

    int Execute() override;
    TData& GetData() const { return m_data; }

    // While the dialog runs.
    bool ClickOk() override;
    void ClickCancel() override;
    bool IsRunning() const override;
    HWND GetRunningHandle() const override { return m_running; }
    // The name in the file-name box.
    std::u16string GetSpec() const;
    void SetSpec(const char16_t* name);
    void SetDefExt(const char16_t* ext);
    // The folder shown.
    std::u16string GetFolderPath() const;
    // As the user choosing the filter (1-based); TypeChanged follows when it changes.
    void SelectFilter(int index);
    int GetFilterIndex() const;

protected:
    // The user chose another file type; the data's FilterIndex is already the new one.
    virtual void TypeChanged() {}
    // OK was pressed for the name in the data's FileName (Flags carries
    // OFN_EXTENSIONDIFFERENT when its extension is not DefExt). False keeps the dialog
    // open.
    virtual bool FileOk() { return true; }

private:
    friend class ui_detail::FileDialogWidget;
    bool Confirm(const std::u16string& path);
    void FilterChanged(int index);

    TData& m_data;
    ui_detail::FileDialogWidget* m_widget = nullptr;
    HWND m_running = nullptr;
    int m_lastFilter = 0;
};

class TFileOpenDialog : public TOpenSaveDialog {
public:
    TFileOpenDialog(TWindow* parent, TData& data, const char16_t* title = nullptr)
        : TOpenSaveDialog(parent, data, title, TCommonDialogKind::Open)
    {
    }
};

class TFileSaveDialog : public TOpenSaveDialog {
public:
    TFileSaveDialog(TWindow* parent, TData& data, const char16_t* title = nullptr)
        : TOpenSaveDialog(parent, data, title, TCommonDialogKind::Save)
    {
    }
};

// Chooses an existing folder.
class TFolderDialog : public TCommonDialog {
public:
    TFolderDialog(TWindow* parent, std::u16string& folder, const char16_t* title = nullptr);
    ~TFolderDialog() override;

    int Execute() override;
    bool ClickOk() override;
    void ClickCancel() override;
    bool IsRunning() const override;
    HWND GetRunningHandle() const override { return m_running; }
    void SetFolderPath(const char16_t* folder);

private:
    std::u16string& m_folder;
    QFileDialog* m_widget = nullptr;
    HWND m_running = nullptr;
};
