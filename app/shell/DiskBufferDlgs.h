#pragma once
// The two dialogs of the document manager's disk buffer: where the buffer file goes and
// whether it is brought up to date regularly, and, at start-up, whether data that an
// earlier run left in a buffer file are recovered.
#include <vector>

#include "app/shell/UserRegPrefs.h"
#include "base/winops/WindowPlacement.h"
#include "platform/ui/controls/Controls.h"

// What the disk-buffering dialog asks of the machine and of the data model.
class DiskBufferEnvironment {
public:
    virtual ~DiskBufferEnvironment() = default;
    // The roots of the fixed drives and their free space in kilobytes, in list order.
    virtual void GetFixedDrives(std::vector<Kel::String>& roots, std::vector<uint32_t>& freeKB) = 0;
    // True while the program's sample heap is a disk-buffer heap that holds data.
    virtual bool PersistentHeapHoldsData() = 0;
    // The root of the drive that holds the folder (empty when unknown).
    virtual Kel::String DriveOf(const Kel::String& folder) = 0;
    // The folder on the drive where this user's buffer can go; empty when there is none.
    virtual Kel::String UserFolderOn(const Kel::String& root) = 0;
};

// The mounted local file systems and the process's persistent heap.
DiskBufferEnvironment& SystemDiskBufferEnvironment();
// What dialogs made without an environment ask: the system's until another is installed
// (null restores it); returns the one installed before.
DiskBufferEnvironment* SetDiskBufferEnvironment(DiskBufferEnvironment* environment);
// The folder on the drive where the installed environment puts this user's buffer.
Kel::String DiskBufferFolderOn(const Kel::String& drive);

// The settings record is the preferences' own: `unused` carries the drive the buffer is to
// be created on (the drive in use), `drive` the drive chosen (empty: the one with the most
// free space), `update` whether the buffer is brought up to date regularly.
class DiskBufferingDialog : public TDialog {
public:
    static constexpr int kDrive = 101;
    static constexpr int kUpdate = 102;
    static constexpr int kFreeSpace = 105;
    static constexpr int kCurrentDrive = 106;
    static constexpr int kWarning = 107;
    static constexpr HRESULT kNoFixedDriveCode = HRESULT(0x80048210);
    static constexpr char16_t kNoUserFolderText[] =
        u"There is no folder on %1 in which you may create files, so the disk buffer stays where it is.";
    static constexpr uint32_t kKilobytesPerMegabyte = 1024;

    DiskBufferingDialog(TWindow* parent, const Kel::String& currentDrive, uint32_t currentBufferKB,
                        DiskBufferSettings& settings, const TResId& resId, TModule* module = nullptr,
                        DiskBufferEnvironment* environment = nullptr);
    ~DiskBufferingDialog() override;

    // Without a fixed drive the user is told so and the answer is -1. OK on a drive without
    // a folder of this user's tells so and keeps the dialog, and the old place, as they were.
    int Execute() override;

    // The drive with the most free space (the later one on a tie), -1 before set-up.
    int BestDrive() const { return m_best; }
    void ShowFreeSpace();

protected:
    // Throws XKel ("Error: no fixed disk drives found!", 0x80048210) without a fixed drive.
    void SetupWindow() override;
    void CmOk() override;
    void CbnSelEndOk();

private:
    Kel::WindowLocation m_location{this};
    DiskBufferSettings& m_settings;
    Kel::String m_currentDrive;
    uint32_t m_currentBufferKB;
    DiskBufferEnvironment& m_environment;
    std::vector<Kel::String> m_drives;
    std::vector<uint32_t> m_freeKB;
    int m_best = -1;
    int m_selection = 0;
    int m_firstSelection = 0;
    TStatic m_current;
    TComboBox m_driveBox;
    TStatic m_freeSpace;
    TCheckBox m_update;

    DECLARE_RESPONSE_TABLE(DiskBufferingDialog);
};

// Asks whether to recover a buffer file left by an earlier run: Yes ends with IDOK, No
// (the caller deletes the file) with IDCANCEL; the title bar cannot close it before an answer.
class QueryRecoverDlg : public TDialog {
public:
    static constexpr int kNo = 101;
    static constexpr int kYes = 102;
    static constexpr int kQuestion = 103;

    QueryRecoverDlg(TWindow* parent, const TResId& resId, TModule* module = nullptr);

protected:
    void EvClose() override;
    void SetupWindow() override;
    void CmYes();
    void CmNo();

private:
    Kel::WindowLocation m_location{this};
    bool m_answered = false;

    DECLARE_RESPONSE_TABLE(QueryRecoverDlg);
};
