#pragma once
// What a recording document knows of its set-selection dialog: whether the dialog locks the
// selection's duration, and bringing it forward. The dialog itself lives in the editing layer.
namespace SetSelection {

class ISetSelectionDialog {
public:
    virtual bool IsDurationLocked() = 0;
    virtual void BringToTop() = 0;

protected:
    ~ISetSelectionDialog() = default;
};

} // namespace SetSelection
