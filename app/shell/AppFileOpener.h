#pragma once
// What the main window asks of the application: opening a file that another instance
// handed over, and keeping the default settings as the window ends. The application
// registers itself on construction as the process's one opener.

class AppFileOpener {
public:
    // The process's opener, or null before it exists.
    static AppFileOpener* Instance();

    // Opens a document file; false when it could not be opened.
    virtual bool OpenFile(const char16_t* path) = 0;
    // Saves the default settings when they were set from a document and the user's
    // preferences ask for settings to be restored.
    virtual void SaveKeptDefaultSettings() = 0;

protected:
    AppFileOpener();
    virtual ~AppFileOpener();
    AppFileOpener(const AppFileOpener&) = delete;
    AppFileOpener& operator=(const AppFileOpener&) = delete;
};
