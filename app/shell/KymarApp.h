#pragma once
// The part of the application object that the main window calls: opening a file that
// another instance handed over. The application object registers itself on construction
// as the process's one application.

class KymarApp {
public:
    // The process's application object, or null before it exists.
    static KymarApp* Instance();

    // Opens a document file; false when it could not be opened.
    virtual bool OpenFile(const char16_t* path) = 0;

protected:
    KymarApp();
    virtual ~KymarApp();
    KymarApp(const KymarApp&) = delete;
    KymarApp& operator=(const KymarApp&) = delete;
};
