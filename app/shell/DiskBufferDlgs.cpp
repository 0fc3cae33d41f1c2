/*
 * Lets the user choose the drive of the disk buffer, and asks after a restart whether a buffer
 * that was found should be recovered. Drives, free space, user folders and the state of the
 * persistent heap are reached through a DiskBufferEnvironment, which is the system's unless
 * another one is installed or passed in. DiskBufferingDialog fills its lists in SetupWindow,
 * follows the choice in CbnSelEndOk and writes the settings only in CmOk, so leaving it another
 * way changes none of them. Throughout, list entry 0 means the drive with the most free space and
 * entry i + 1 means m_drives[i].
 */
#include "app/shell/DiskBufferDlgs.h"

#include <limits>

#include "app/data/heaps/InMemHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/shell/DialogResources.h"
#include "base/errors/Errors.h"
#include "base/files/FileOps.h"
#include "base/text/FormatStream.h"
#include "base/winops/AppShell.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SpecialFolders.h"

namespace {

constexpr char16_t kNoFixedDriveText[] = u"Error: no fixed disk drives found!";

class SystemEnvironment final : public DiskBufferEnvironment {
public:
    void GetFixedDrives(std::vector<Kel::String>& roots, std::vector<uint32_t>& freeKB) override
    {
        int best = -1;
        int second = -1;
        Kel::GetFixedDrives(roots, freeKB, best, second);
    }

    // No heap counts as no data, and so does a heap whose status can't be read. An InMemHeap is
    // judged by its number of allocations, other heaps by the bytes in use.
    bool PersistentHeapHoldsData() override
    {
        IHeap* heap = KelUtil::ThePersistentHeap();
        if (!heap)
            return false;
        if (auto* records = dynamic_cast<KelUtil::InMemHeap*>(heap))
            return records->AllocationCount() > 0;
        HeapStatus status;
        return SUCCEEDED(heap->GetStatus(&status)) && status.used > 0;
    }

    // Gives the mount point the folder lies under, or an empty string when the folder is empty or
    // the lookup fails. SetupWindow takes the empty string to mean that no drive holds the buffer.
    Kel::String DriveOf(const Kel::String& folder) override
    {
        std::vector<char16_t> root(4096, u'\0');
        if (folder.IsEmpty() || !GetVolumePathNameW(folder.c_str(), root.data(), DWORD(root.size())))
            return Kel::String();
        return Kel::String(root.data());
    }

    Kel::String UserFolderOn(const Kel::String& root) override
    {
        return Kel::String(std::u16string_view(kernel::UserFolderOnVolume(root.View())));
    }
};

// Adds in 64 bits and stops at the largest 32-bit value: 4294967000 + 1000 gives 4294967295. A
// wrapped sum would be 704 and make a nearly empty drive look full.
uint32_t AddSaturating(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(sum);
}

// Null stands for the system environment. The pointer is not owned, so whoever installs an
// environment must keep it alive until it is replaced.
DiskBufferEnvironment* g_installedEnvironment = nullptr;

} // namespace

DiskBufferEnvironment& SystemDiskBufferEnvironment()
{
    static SystemEnvironment environment;
    return environment;
}

// Returns what was installed before, possibly null, so that a caller can put it back later by
// passing it in again.
DiskBufferEnvironment* SetDiskBufferEnvironment(DiskBufferEnvironment* environment)
{
    DiskBufferEnvironment* previous = g_installedEnvironment;
    g_installedEnvironment = environment;
    return previous;
}

namespace {

DiskBufferEnvironment& InstalledEnvironment()
{
    return g_installedEnvironment ? *g_installedEnvironment : SystemDiskBufferEnvironment();
}

} // namespace

Kel::String DiskBufferFolderOn(const Kel::String& drive) { return InstalledEnvironment().UserFolderOn(drive); }

// ---- DiskBufferingDialog -------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(DiskBufferingDialog, TDialog)
    EV_CHILD_NOTIFY(DiskBufferingDialog::kDrive, CBN_SELENDOK, CbnSelEndOk),
END_RESPONSE_TABLE;

// The environment is settled here for the dialog's whole life; installing another one later
// affects only dialogs made afterwards. TWindow is a virtual base, so this class has to construct
// it itself.
DiskBufferingDialog::DiskBufferingDialog(TWindow* parent, const Kel::String& currentDrive, uint32_t currentBufferKB,
                                         DiskBufferSettings& settings, const TResId& resId, TModule* module,
                                         DiskBufferEnvironment* environment)
    : TWindow(parent, nullptr, module),
      TDialog(parent, resId, module),
      m_settings(settings),
      m_currentDrive(currentDrive),
      m_currentBufferKB(currentBufferKB),
      m_environment(environment ? *environment : InstalledEnvironment()),
      m_current(this, kCurrentDrive),
      m_driveBox(this, kDrive),
      m_freeSpace(this, kFreeSpace),
      m_update(this, kUpdate)
{
    Shell::EnsureDialogResources();
}

// Runs before the members are destroyed, so the window goes while its control objects still exist.
DiskBufferingDialog::~DiskBufferingDialog() { Destroy(IDCANCEL); }

int DiskBufferingDialog::Execute()
{
    try {
        return TDialog::Execute();
    } catch (const XKel& error) {
        // The half-made dialog goes, and the user is told why there is none.
        Destroy(-1);
        Kel::ShowAppMessageBox(GetParentO() ? GetParentO()->GetHandle() : nullptr, error.Message(),
                               Shell::DialogText(Shell::kIdsDiskBufferingCaption), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
}

void DiskBufferingDialog::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    m_current.SetText(m_currentDrive.c_str());
    m_driveBox.ClearList();
    m_driveBox.AddString(Shell::DialogText(Shell::kIdsMaximumFreeSpace).c_str());

    m_environment.GetFixedDrives(m_drives, m_freeKB);
    // Makes both lists equally long, with 0 KB for drives that came without a figure, so that one
    // index is valid in both below.
    m_freeKB.resize(m_drives.size(), 0);
    // Execute catches this, removes the window and shows the message.
    if (m_drives.empty())
        throw XKel(Kel::String(kNoFixedDriveText), kNoFixedDriveCode);

    m_selection = 0;
    m_best = -1;
    // The buffer lies in a folder of the drive; its own space counts as free there.
    const Kel::String bufferDrive = m_currentDrive.IsEmpty() ? Kel::String() : m_environment.DriveOf(m_currentDrive);
    for (size_t i = 0; i < m_drives.size(); ++i) {
        m_driveBox.AddString(m_drives[i].c_str());
        // A saved drive that is no longer present matches nothing, and the selection stays at 0,
        // the automatic choice.
        if (!m_settings.drive.IsEmpty() && m_drives[i] == m_settings.drive)
            m_selection = int(i) + 1;
        if (!bufferDrive.IsEmpty() && m_drives[i] == bufferDrive)
            m_freeKB[i] = AddSaturating(m_freeKB[i], m_currentBufferKB);
        // Must come after the buffer's own space was added, or the drive now in use would be
        // ranked too low. On a tie the later drive wins: with 500, 900 and 900 KB the best index
        // is 2.
        if (m_best < 0 || m_freeKB[i] >= m_freeKB[size_t(m_best)])
            m_best = int(i);
    }
    m_firstSelection = m_selection;
    m_driveBox.SetSelIndex(m_selection);
    ShowFreeSpace();
    m_update.SetCheck(m_settings.update ? BST_CHECKED : BST_UNCHECKED);
}

void DiskBufferingDialog::ShowFreeSpace()
{
    // Entry 0 is resolved to the best drive, so the line shows real figures for the automatic
    // choice as well.
    const int drive = m_selection > 0 ? m_selection - 1 : m_best;
    if (drive < 0 || size_t(drive) >= m_drives.size())
        return;
    Kel::OFormatStringStream text(Shell::DialogText(Shell::kIdsDriveFreeSpace));
    text << Kel::String(m_driveBox.GetString(drive + 1).c_str()) << int(m_freeKB[size_t(drive)] / kKilobytesPerMegabyte);
    m_freeSpace.SetText(text.str().c_str());
}

void DiskBufferingDialog::CbnSelEndOk()
{
    const int selected = m_driveBox.GetSelIndex();
    // While the persistent heap holds data the drive may not change, so the list is set back to
    // the last accepted entry. Picking the same entry again is no change and brings no message.
    if (selected != m_selection && m_environment.PersistentHeapHoldsData()) {
        m_driveBox.SetSelIndex(m_selection);
        Kel::ShowAppMessageBox(GetHandle(), Shell::DialogText(Shell::kIdsCloseFilesFirst),
                               Shell::DialogText(Shell::kIdsDiskBufferingCaption), MB_OK | MB_ICONINFORMATION);
    } else if (selected >= 0) {
        m_selection = selected;
    }
    ShowFreeSpace();
}

// Checks first and writes last: a refusal leaves the settings untouched and the dialog open.
void DiskBufferingDialog::CmOk()
{
    if (!CanClose())
        return;
    // The automatic choice is resolved before the folder check, so the best drive must have a user
    // folder too.
    const int chosen = m_selection > 0 ? m_selection - 1 : m_best;
    if (chosen >= 0 && size_t(chosen) < m_drives.size() && m_environment.UserFolderOn(m_drives[size_t(chosen)]).IsEmpty()) {
        Kel::OFormatStringStream text{Kel::String(kNoUserFolderText)};
        text << m_drives[size_t(chosen)];
        // Goes back to the entry the dialog opened with, not to the one chosen just before.
        m_selection = m_firstSelection;
        m_driveBox.SetSelIndex(m_selection);
        ShowFreeSpace();
        Kel::ShowAppMessageBox(GetHandle(), text.str(), Shell::DialogText(Shell::kIdsDiskBufferingCaption),
                               MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // An empty drive records the automatic choice, while unused receives the actual drive in both
    // cases. Entry 2 stores m_drives[1] in both; entry 0 stores an empty drive and
    // m_drives[m_best] in unused.
    m_settings.drive = m_selection > 0 ? m_drives[size_t(m_selection) - 1] : Kel::String();
    if (!m_settings.drive.IsEmpty())
        m_settings.unused = m_settings.drive;
    else if (m_best >= 0)
        m_settings.unused = m_drives[size_t(m_best)];
    m_settings.update = m_update.IsChecked();
    Destroy(IDOK);
}

// ---- QueryRecoverDlg -----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(QueryRecoverDlg, TDialog)
    EV_COMMAND(QueryRecoverDlg::kYes, CmYes),
    EV_COMMAND(QueryRecoverDlg::kNo, CmNo),
END_RESPONSE_TABLE;

QueryRecoverDlg::QueryRecoverDlg(TWindow* parent, const TResId& resId, TModule* module)
    : TWindow(parent, nullptr, module), TDialog(parent, resId, module)
{
    Shell::EnsureDialogResources();
}

void QueryRecoverDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
}

void QueryRecoverDlg::CmYes()
{
    // Set before closing, because EvClose ignores requests until an answer has been given.
    m_answered = true;
    CmOk();
}

void QueryRecoverDlg::CmNo()
{
    m_answered = true;
    Destroy(IDCANCEL);
}

void QueryRecoverDlg::EvClose()
{
    // The title bar and Alt+F4 do nothing before a button was pressed.
    if (m_answered)
        TDialog::EvClose();
}
