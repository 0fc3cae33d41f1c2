/*
 * Shows the toolkit's file dialogs over the caller's data and decides itself whether OK may close
 * them. Execute builds the widget on its stack, fills it from the data and publishes it in
 * m_widget for the length of the run, so the operations that act on the widget have an effect only
 * then. For open and save, OK goes from FileDialogWidget::accept to Confirm, which checks the
 * path, writes it to the data and asks the FileOk hook. The folder dialog leaves OK to the toolkit
 * and copies the result after the run.
 */
#include "platform/ui/commdlg/FileDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>

#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/commdlg/internal/DialogRun.h"
#include "platform/ui/internal/Native.h"

using ui_detail::FromQString;
using ui_detail::ToQString;

namespace {

constexpr char16_t kFilterSeparator = u'|';

// "description|a;b|" pairs as the toolkit's "description (a b)" filters.
QStringList NameFilters(const std::u16string& filter)
{
    QStringList parts = ToQString(filter).split(QChar(kFilterSeparator));
    QStringList filters;
    // "Text|*.txt;*.log|" splits into "Text", "*.txt;*.log" and an empty tail. The pair gives
    // "Text (*.txt *.log)", and the tail has no partner, so the loop ends.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // An empty pair ends the list, as a doubled terminator would; pairs after it are not read.
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QChar(';'), QChar(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QStringLiteral(")");
    }
    return filters;
}

QString DefaultTitle(TCommonDialogKind kind)
{
    return kind == TCommonDialogKind::Save ? QStringLiteral("Save As") : QStringLiteral("Open");
}

}  // namespace

namespace ui_detail {

// Replaces the toolkit's handling of OK. The name box alone decides what is chosen, not the
// selection in the lists, and the owner has the last word.
class FileDialogWidget : public QFileDialog {
public:
    FileDialogWidget(QWidget* parent, TOpenSaveDialog& owner) : QFileDialog(parent), m_owner(owner)
    {
        // The name and type boxes looked up below are child widgets of the toolkit's own dialog; a
        // native one would not offer them.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);  // the owner asks, through its message box
        setOption(QFileDialog::HideNameFilterDetails);
    }

    // Found by the object names the toolkit gives its children; the result is null when there is
    // no such child, so callers test it.
    QLineEdit* NameBox() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    QComboBox* TypeBox() const { return findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); }
    // The toolkit adds the file of a new name to the files selected in the lists without
    // dropping the old ones unless the name box has the focus; the box then shows them all.
    void ClearListSelection()
    {
        for (QAbstractItemView* list : findChildren<QAbstractItemView*>())
            if (QItemSelectionModel* selection = list->selectionModel())
                selection->clearSelection();
    }

    void accept() override
    {
        QLineEdit* box = NameBox();
        const QString typed = box ? box->text().trimmed() : QString();
        // OK on an empty or blank name does nothing and leaves the dialog open.
        if (typed.isEmpty())
            return;
        // A relative name counts from the folder shown: "../b.txt" in /data/a becomes /data/b.txt.
        // An absolute name stands as it is.
        const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
        // A typed folder is entered rather than chosen, and the box is emptied for the file name.
        if (QFileInfo(path).isDir()) {
            setDirectory(path);
            box->clear();
            return;
        }
        // Calls QDialog directly, since QFileDialog's accept would run its own checks on its own
        // selection.
        if (m_owner.Confirm(FromQString(path)))
            QDialog::accept();
    }

private:
    TOpenSaveDialog& m_owner;
};

}  // namespace ui_detail

// Null texts become empty ones, so the rest of the code tests only for empty.
TOpenSaveDialog::TData::TData(DWORD flags, const char16_t* filter, const char16_t* customFilter, const char16_t* initialDir,
                              const char16_t* defExt, int maxPath, int filterIndex)
    : Flags(flags),
      Filter(filter ? filter : u""),
      CustomFilter(customFilter ? customFilter : u""),
      FilterIndex(filterIndex),
      InitialDir(initialDir ? initialDir : u""),
      DefExt(defExt ? defExt : u""),
      MaxPath(maxPath)
{
}

// The data is held by reference and written during the run, so it must outlive the dialog.
TOpenSaveDialog::TOpenSaveDialog(TWindow* parent, TData& data, const char16_t* title, TCommonDialogKind kind)
    : TCommonDialog(parent, title, kind), m_data(data)
{
}

TOpenSaveDialog::~TOpenSaveDialog() = default;

int TOpenSaveDialog::Execute()
{
    ui_detail::FileDialogWidget widget(ui_detail::ParentWidget(GetParentO()), *this);
    const bool save = GetKind() == TCommonDialogKind::Save;
    widget.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name is let through here, because Confirm tests for existence according to the flags.
    widget.setFileMode(QFileDialog::AnyFile);
    widget.setWindowTitle(GetTitle().empty() ? DefaultTitle(GetKind()) : ToQString(GetTitle()));

    const QFileInfo given(ToQString(m_data.FileName));
    QString folder = ToQString(m_data.InitialDir);
    // InitialDir wins over the folder of the given name. A bare "rec.dat" has the path ".", which
    // counts as no folder, while "/data/rec.dat" opens /data.
    if (folder.isEmpty() && !m_data.FileName.empty() && given.path() != QStringLiteral("."))
        folder = given.path();
    if (!folder.isEmpty())
        widget.setDirectory(folder);

    const QStringList filters = NameFilters(m_data.Filter);
    if (!filters.isEmpty()) {
        widget.setNameFilters(filters);
        // Brings the 1-based index into range: with two filters, 0 becomes 1 and 9 becomes 2, so
        // the lookup below cannot miss.
        m_lastFilter = std::clamp(m_data.FilterIndex, 1, int(filters.size()));
        widget.selectNameFilter(filters[m_lastFilter - 1]);
    }
    m_data.FilterIndex = m_lastFilter;
    // Set after the filter is selected, so a rename the toolkit makes for the type cannot touch
    // the given name.
    if (QLineEdit* box = widget.NameBox())
        box->setText(given.fileName());

    QString specBeforeTypeChange;
    if (QComboBox* types = widget.TypeBox()) {
        // The toolkit renames the typed file for a new type; the hook decides that here.
        QObject::connect(types, &QComboBox::currentIndexChanged, &widget, [&widget, &specBeforeTypeChange]() {
            if (QLineEdit* box = widget.NameBox())
                specBeforeTypeChange = box->text();
        });
        QObject::connect(types, &QComboBox::activated, &widget, [this, &widget, &specBeforeTypeChange](int index) {
            if (QLineEdit* box = widget.NameBox())
                box->setText(specBeforeTypeChange);
            // Combo rows count from 0 and filters from 1, so row 1 is filter 2.
            FilterChanged(index + 1);
        });
    }

    m_widget = &widget;
    m_running = ui_detail::RegisterRunningDialog(widget);
    const int result = ui_detail::RunCommonDialog(*this, widget);
    ui_detail::UnregisterRunningDialog(m_running);
    // The widget dies with this call, so both members are cleared before anything can reach it
    // through them.
    m_running = nullptr;
    m_widget = nullptr;
    return result;
}

// Returns true when the dialog may close. The extension is completed first, so that the existence,
// overwrite and length checks and the hook see the final path. Each refusal leaves FileName as it
// was before the press.
bool TOpenSaveDialog::Confirm(const std::u16string& chosen)
{
    std::u16string path = chosen;
    const QFileInfo info(ToQString(path));
    // With DefExt "txt", "out" becomes "out.txt", while "out.log" keeps its own extension.
    if (info.suffix().isEmpty() && !m_data.DefExt.empty())
        path += u"." + m_data.DefExt;
    const QString suffix = QFileInfo(ToQString(path)).suffix();
    // Case is ignored, so "A.TXT" matches "txt". The flag is settled before FileOk runs, so the
    // hook can rely on it.
    if (suffix.compare(ToQString(m_data.DefExt), Qt::CaseInsensitive) != 0)
        m_data.Flags |= OFN_EXTENSIONDIFFERENT;
    else
        m_data.Flags &= ~OFN_EXTENSIONDIFFERENT;

    // Message boxes are owned by the running dialog, not by its parent.
    const HWND owner = m_running;
    const QFileInfo target(ToQString(path));
    if ((m_data.Flags & OFN_PATHMUSTEXIST) && !target.dir().exists()) {
        const std::u16string text = path + u"\nThe folder does not exist.\nCheck the path and try again.";
        MessageBox(owner, text.c_str(), GetTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (GetKind() == TCommonDialogKind::Open && (m_data.Flags & OFN_FILEMUSTEXIST) && !target.exists()) {
        const std::u16string text = path + u"\nFile not found.\nCheck the file name and try again.";
        MessageBox(owner, text.c_str(), GetTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (GetKind() == TCommonDialogKind::Save && (m_data.Flags & OFN_OVERWRITEPROMPT) && target.exists()) {
        const std::u16string text = path + u" already exists.\nDo you want to replace it?";
        // The second button is the default, so pressing Enter at once does not replace the file.
        if (MessageBox(owner, text.c_str(), GetTitle().c_str(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
            return false;
    }
    // The length is in UTF-16 units and must stay below MaxPath: 260 accepts 259 units and refuses
    // 260, which leaves one for a terminating null. Zero or less means no limit.
    if (m_data.MaxPath > 0 && int(path.size()) >= m_data.MaxPath) {
        MessageBox(owner, u"The file name is too long.", GetTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The hook reads the new name from the data, so it is stored before the call; a refusal puts
    // back only the name.
    const std::u16string previous = m_data.FileName;
    m_data.FileName = path;
    m_data.FilterIndex = GetFilterIndex();
    if (FileOk())
        return true;
    m_data.FileName = previous;
    return false;
}

void TOpenSaveDialog::FilterChanged(int index)
{
    // Picking the current type again is no change, and the hook is not called. The data is updated
    // before TypeChanged, which reads it.
    if (index < 1 || index == m_lastFilter)
        return;
    m_lastFilter = index;
    m_data.FilterIndex = index;
    TypeChanged();
}

bool TOpenSaveDialog::ClickOk()
{
    if (!m_widget)
        return false;
    // Runs the whole confirmation, message boxes and hook included, before returning. A refused
    // press leaves the widget visible, which gives false.
    m_widget->accept();
    return !m_widget->isVisible() && m_widget->result() == QDialog::Accepted;
}

void TOpenSaveDialog::ClickCancel()
{
    if (m_widget)
        m_widget->reject();
}

bool TOpenSaveDialog::IsRunning() const { return m_widget && m_widget->isVisible(); }

std::u16string TOpenSaveDialog::GetSpec() const
{
    QLineEdit* box = m_widget ? m_widget->NameBox() : nullptr;
    return box ? FromQString(box->text()) : std::u16string();
}

void TOpenSaveDialog::SetSpec(const char16_t* name)
{
    QLineEdit* box = m_widget ? m_widget->NameBox() : nullptr;
    if (!box)
        return;
    // A name with folders moves to its folder first, as typing it and pressing Enter would.
    m_widget->ClearListSelection();
    const QString text = ToQString(name ? name : u"");
    const QFileInfo info(text);
    // If /data/x exists, "/data/x/rec.dat" shows that folder and puts "rec.dat" in the box.
    // Otherwise the full text stays, and the checks on OK deal with it.
    if (text.contains(QChar('/')) && info.dir().exists()) {
        m_widget->setDirectory(info.absolutePath());
        box->setText(info.fileName());
        return;
    }
    box->setText(text);
}

// Takes effect at the next OK, so TypeChanged can call it to make the extension follow the type.
void TOpenSaveDialog::SetDefExt(const char16_t* ext) { m_data.DefExt = ext ? ext : u""; }

std::u16string TOpenSaveDialog::GetFolderPath() const
{
    return m_widget ? FromQString(m_widget->directory().absolutePath()) : std::u16string();
}

void TOpenSaveDialog::SelectFilter(int index)
{
    QComboBox* types = m_widget ? m_widget->TypeBox() : nullptr;
    if (!types || index < 1 || index > types->count())
        return;
    // As a user's pick in the list, with its signals.
    types->setCurrentIndex(index - 1);
    // setCurrentIndex does not emit activated, which the toolkit keeps for a user's pick, so it is
    // sent by hand to reach FilterChanged.
    emit types->activated(index - 1);
}

int TOpenSaveDialog::GetFilterIndex() const
{
    QComboBox* types = m_widget ? m_widget->TypeBox() : nullptr;
    // Zero means there is no list to choose from: the dialog is not running, or it has no filters.
    return types && types->count() > 0 ? types->currentIndex() + 1 : 0;
}

// ---- choosing a folder -----------------------------------------------------------------

TFolderDialog::TFolderDialog(TWindow* parent, std::u16string& folder, const char16_t* title)
    : TCommonDialog(parent, title, TCommonDialogKind::Folder), m_folder(folder)
{
}

TFolderDialog::~TFolderDialog() = default;

int TFolderDialog::Execute()
{
    QFileDialog widget(ui_detail::ParentWidget(GetParentO()));
    widget.setOption(QFileDialog::DontUseNativeDialog);
    widget.setOption(QFileDialog::ShowDirsOnly);
    widget.setFileMode(QFileDialog::Directory);
    widget.setWindowTitle(GetTitle().empty() ? QStringLiteral("Choose Folder") : ToQString(GetTitle()));
    if (!m_folder.empty())
        widget.setDirectory(ToQString(m_folder));
    m_widget = &widget;
    m_running = ui_detail::RegisterRunningDialog(widget);
    const int result = ui_detail::RunCommonDialog(*this, widget);
    ui_detail::UnregisterRunningDialog(m_running);
    m_running = nullptr;
    m_widget = nullptr;
    // The widget is still alive on the stack, so its selection can be read after the run. On
    // cancel the caller's folder stays unchanged.
    if (result == IDOK && !widget.selectedFiles().isEmpty())
        m_folder = FromQString(QDir::toNativeSeparators(widget.selectedFiles().first()));
    return result;
}

bool TFolderDialog::ClickOk()
{
    if (!m_widget)
        return false;
    // accept is protected in QFileDialog but can be invoked by name as a slot. The direct
    // connection runs it before the result is tested below.
    QMetaObject::invokeMethod(m_widget, "accept", Qt::DirectConnection);
    return !m_widget->isVisible() && m_widget->result() == QDialog::Accepted;
}

void TFolderDialog::ClickCancel()
{
    if (m_widget)
        m_widget->reject();
}

bool TFolderDialog::IsRunning() const { return m_widget && m_widget->isVisible(); }

// Has no effect unless the dialog is running; a null folder counts as an empty text.
void TFolderDialog::SetFolderPath(const char16_t* folder)
{
    if (!m_widget)
        return;
    const QString path = ToQString(folder ? folder : u"");
    m_widget->setDirectory(path);
    m_widget->selectFile(path);
}
