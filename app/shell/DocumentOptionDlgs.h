#pragma once
// The three small option dialogs that the document code runs for one document: what a
// text copy or export includes, which settings a new file starts from, and two
// per-document switches kept in the document's settings.
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "base/winops/WindowPlacement.h"
#include "controls/bars/ButtonGadgets.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/UpDown.h"

// What a text copy or export includes; changed in place on OK.
struct TextOptions {
    static constexpr int32_t kMinimumReduction = 1;
    static constexpr int32_t kMaximumReduction = 1000;

    uint32_t channelSelection = 0;  // bit i: channel i is included
    int32_t reduction = 1;
    bool includeTime = true;
    bool alwaysSeconds = false;
    bool includeComments = false;
    bool includeChannelSettings = false;
    bool clipOutOfRange = true;  // false: write the values as NaN
    bool ignoreRegionalOptions = false;
};

class TextOptionsDialog : public TDialog {
public:
    static constexpr int kChannelFrame = 110;
    static constexpr int kTime = 102;
    static constexpr int kAlwaysSeconds = 111;
    static constexpr int kChannelSettings = 106;
    static constexpr int kComments = 103;
    static constexpr int kClip = 107;
    static constexpr int kNaN = 108;
    static constexpr int kReduction = 105;
    static constexpr int kReductionSpin = 104;
    static constexpr int kLinkToSelection = 1000;
    static constexpr int kIgnoreRegional = 1003;
    static constexpr int kHelp = 9;
    static constexpr int kFirstChannelButton = 200;
    static constexpr int kReductionReadLimit = 10;

    // With `window`, the dialog stays on top and that window comes to the front afterwards.
    TextOptionsDialog(TWindow* parent, const Kel::String& caption, TextOptions& options, bool& linkToSelection,
                      uint32_t availableChannels, int channelCount, HWND window = nullptr, TModule* module = nullptr);
    // Without a link to the selection: its box stays unchecked and disabled.
    TextOptionsDialog(TWindow* parent, const Kel::String& caption, TextOptions& options, uint32_t availableChannels,
                      int channelCount, HWND window = nullptr, TModule* module = nullptr);

    // Reads the reduction edit, clamps it to 1..1000, keeps it and writes it back.
    void ClampReduction();
    Kel::BorderlessGadgetWindow& ChannelButtons() { return *m_buttons; }

protected:
    void SetupWindow() override;
    void CleanupWindow() override;
    void CmOk() override;
    void CmHelp();
    void CmTime();

private:
    TextOptionsDialog(TWindow* parent, const Kel::String& caption, TextOptions& options, bool* linkToSelection,
                      uint32_t availableChannels, int channelCount, HWND window, TModule* module);

    Kel::WindowLocation m_location{this};
    TextOptions& m_options;
    bool m_ownLink = false;
    bool* m_link;
    bool m_hasLink;
    uint32_t m_available;
    int m_channelCount;
    HWND m_window;
    TCheckBox m_time;
    TCheckBox m_alwaysSeconds;
    TCheckBox m_channelSettings;
    TCheckBox m_comments;
    TGroupBox m_includeGroup;
    TGroupBox m_rangeGroup;
    TRadioButton m_clip;
    TRadioButton m_nan;
    TEdit m_reduction;
    TUpDown m_spin;
    TCheckBox m_linkBox;
    TCheckBox m_ignoreRegional;
    std::unique_ptr<Kel::BorderlessGadgetWindow> m_buttons;
    std::vector<TButtonGadget*> m_channelButtons;

    DECLARE_RESPONSE_TABLE(TextOptionsDialog);
};

// Which settings a new file starts from.
struct NewDocumentChoice {
    static constexpr int32_t kDefaultSettings = 0;
    static constexpr int32_t kCurrentFileSettings = 1;

    int32_t choice = kDefaultSettings;
    bool closeCurrentFile = false;
};

class NewDocumentDlg : public TDialog {
public:
    static constexpr int kDefaults = 101;
    static constexpr int kCurrentFile = 102;
    static constexpr int kCloseCurrent = 103;

    NewDocumentDlg(TWindow* parent, const Kel::String& currentFileName, NewDocumentChoice& choice,
                   TModule* module = nullptr);

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    Kel::WindowLocation m_location{this};
    Kel::String m_fileName;
    NewDocumentChoice& m_choice;
    TRadioButton m_defaults;
    TRadioButton m_currentFile;
    TCheckBox m_closeCurrent;
};

// The two switches a document keeps in its settings: whether the whole file may be
// printed, and (stored inverted) whether the recording and monitoring controls are on.
class ControlsDlg : public TDialog {
public:
    static constexpr int kPrintWholeFile = 101;
    static constexpr int kEnableControls = 1000;
    static constexpr TQuonId kPrintWholeFileId = 0x80130000;
    static constexpr TQuonId kControlsOffId = 0;

    ControlsDlg(TWindow* parent, ISettingsRegistrar* settings, TModule* module = nullptr);

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    Kel::WindowLocation m_location{this};
    Kel::COMPtr<ISettingsRegistrar> m_settings;
    TCheckBox m_printWholeFile;
    TCheckBox m_enableControls;
};

// A Boolean of a settings registrar under the persist-id key of an id (stored as an
// unsigned 32-bit 0 or 1); false when it is not there.
bool GetSettingsBoolean(ISettingsRegistrar* settings, TQuonId id);
void SetSettingsBoolean(ISettingsRegistrar* settings, TQuonId id, bool value);
