#pragma once
// Modules and the resources they hold. Dialog templates are data of the project,
// kept beside the code that uses them and registered under a name or a number.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource/Module.h"
#include "platform/ui/Win.h"

// A resource name: a text, or a number (MAKEINTRESOURCE).
class TResId {
public:
    TResId() = default;
    TResId(const char16_t* name) : name_(name ? name : u"") {}
    TResId(std::u16string name) : name_(std::move(name)) {}
    TResId(int id) : id_(id) {}
    bool IsNumber() const { return name_.empty(); }
    int Number() const { return id_; }
    const std::u16string& Name() const { return name_; }
    // The lookup key: names compare without regard to case, numbers as "#n".
    std::u16string Key() const;

private:
    std::u16string name_;
    int id_ = 0;
};

// Control classes of dialog items.
inline constexpr char16_t kButtonClass[] = u"BUTTON";
inline constexpr char16_t kStaticClass[] = u"STATIC";
inline constexpr char16_t kEditClass[] = u"EDIT";
inline constexpr char16_t kGaugeClass[] = u"msctls_progress32";

struct DialogItemTemplate {
    std::u16string className;
    int id = 0;
    std::u16string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = WS_VISIBLE;
};

// An item of a template made in code; every item made so is visible.
inline DialogItemTemplate DialogItem(const char16_t* className, int id, const char16_t* text, int x, int y, int cx,
                                     int cy, DWORD style)
{
    return {className, id, text, x, y, cx, cy, WS_VISIBLE | style};
}

struct DialogTemplate {
    std::u16string caption;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    int pointSize = 8;
    // Empty: the toolkit's font as it stands, and dialog units of it. Named: that face at
    // pointSize, the units measured in it; "MS Shell Dlg" and "MS Shell Dlg 2" name the
    // system's user-interface face.
    std::u16string faceName;
    std::vector<DialogItemTemplate> items;
};

class TModule {
public:
    explicit TModule(std::u16string name = u"");
    virtual ~TModule();
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    const std::u16string& GetName() const { return name_; }
    // The resource module of the same name (the program's for an empty name); an
    // application's is the program's whatever its name.
    HINSTANCE GetHandle() const;

    void AddDialog(const TResId& id, DialogTemplate dialog);
    // The module's own template, else one that a linked library registered for every module.
    const DialogTemplate* FindDialog(const TResId& id) const;

    // A template in one language (a module that carries its dialogs in several languages).
    void AddDialog(const TResId& id, LANGID language, DialogTemplate dialog);
    // The template in exactly that language, else the module's template without a language,
    // else null.
    const DialogTemplate* FindDialog(const TResId& id, LANGID language) const;

    // Templates that a library linked into every deliverable carries.
    static void AddSharedDialog(const TResId& id, DialogTemplate dialog);

protected:
    // A module named name whose resources are those of the module resourceModule.
    TModule(std::u16string name, std::u16string resourceModule);

private:
    std::u16string name_;
    std::u16string resourceModule_;
    std::map<std::u16string, DialogTemplate> dialogs_;
    std::map<std::pair<LANGID, std::u16string>, DialogTemplate> m_languageDialogs;
};
