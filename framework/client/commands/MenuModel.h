#pragma once
// The menu tree built from commands' menu paths: submenus, entries, separators and group
// placeholders, placed by segment texts and ordered by group keys and positions.
#include "base/containers/DList.h"
#include "base/string/KelString.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/keys/KeyCombination.h"

namespace Quon {

// Position of a segment that names none.
inline constexpr int32_t kNoMenuPosition = 0x7FFFFFFF;

// A group placeholder; the base of every item.
class MenuItem : public Item {
public:
    MenuItem(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key, int32_t position,
             bool separatorBefore, bool shown);
    MenuItem(const MenuItem& other);
    MenuItem& operator=(const MenuItem&) = delete;
    ~MenuItem() override = default;

    virtual MenuItem* Clone() const;
    virtual bool IsTextItem() const { return false; }
    virtual bool HasSeparatorBefore() const { return m_separatorBefore; }
    virtual bool HasText() const { return false; }
    // The chain of display texts down to the entry whose shortcut is the key.
    virtual bool FindKey(const KeyCombination& key, Kel::String& path) const;
    // Gives the entry at the path (display texts joined by '|') the key; id = its command id, else 0.
    virtual void SetKeyAtPath(TQuonId& id, const Kel::String& path, const KeyCombination& key);
    virtual Kel::String GetText(bool withKey) const { return m_menuText; }
    virtual Kel::String Describe() const;
    virtual void Dump(Kel::String& out, const Kel::String& indent) const;
    virtual TQuonId GetCommandId() const { return 0; }

    const Kel::String& Key() const { return m_key; }
    const Kel::String& MatchText() const { return m_matchText; }
    const Kel::String& MenuText() const { return m_menuText; }
    int32_t Position() const { return m_position; }
    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    MenuItem* NextItem() const { return static_cast<MenuItem*>(Next()); }

protected:
    Kel::String m_key;
    Kel::String m_matchText;
    Kel::String m_menuText;
    int32_t m_position;
    bool m_separatorBefore;
    bool m_shown;
};

class TextMenuItem : public MenuItem {
public:
    // Without a command the item takes the next synthetic menu id.
    TextMenuItem(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key, int32_t position,
                 IQuonCommand* command);
    TextMenuItem(const TextMenuItem& other) = default;

    MenuItem* Clone() const override { return new TextMenuItem(*this); }
    bool IsTextItem() const override { return true; }
    bool HasText() const override { return !m_menuText.IsEmpty(); }
    Kel::String Describe() const override;
    TQuonId GetCommandId() const override { return m_commandId; }

    int32_t MenuId() const { return m_menuId; }
    const Kel::String& CommandPath() const { return m_commandPath; }

protected:
    // A root menu.
    TextMenuItem();

    TQuonId m_commandId = 0;
    int32_t m_menuId = -1;
    Kel::String m_commandPath;
};

// A submenu; the root of a tree is a Menu too. It owns its children.
class Menu : public TextMenuItem {
public:
    // An empty root (menu id -1); resets the synthetic menu ids.
    explicit Menu(bool flat = false);
    Menu(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key, int32_t position,
         IQuonCommand* command);
    // A deep copy.
    Menu(const Menu& other);
    ~Menu() override;

    MenuItem* Clone() const override { return new Menu(*this); }
    bool FindKey(const KeyCombination& key, Kel::String& path) const override;
    void SetKeyAtPath(TQuonId& id, const Kel::String& path, const KeyCombination& key) override;
    void Dump(Kel::String& out, const Kel::String& indent) const override;

    void AddCommand(IQuonCommand* command);
    void InsertByPath(const Kel::String& path, IQuonCommand* command);
    MenuItem* FindChild(const Kel::String& text) const;
    // The child after which the item goes; null means append.
    MenuItem* FindInsertPoint(const MenuItem& item) const;
    // Takes ownership.
    void InsertItem(MenuItem* item);
    // The entry a path leads to; null for a missing one or one that ends in a submenu.
    MenuItem* FindByPath(const Kel::String& path) const;
    // Removes the separators that would show as leading, doubled or trailing lines, here
    // and in every submenu.
    void RemoveRedundantSeparators();

    MenuItem* FirstChild() const { return m_children.First(); }
    int32_t ChildCount() const { return m_children.Count(); }
    bool IsFlat() const { return m_flat; }

private:
    DListNode<MenuItem> m_children;
    bool m_flat = false;
};

class MenuEntry : public TextMenuItem {
public:
    MenuEntry(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key, int32_t position,
              IQuonCommand* command);
    MenuEntry(const MenuEntry& other) = default;

    MenuItem* Clone() const override { return new MenuEntry(*this); }
    bool FindKey(const KeyCombination& key, Kel::String& path) const override;
    void SetKeyAtPath(TQuonId& id, const Kel::String& path, const KeyCombination& key) override;
    Kel::String GetText(bool withKey) const override;

    const KeyCombination& Shortcut() const { return m_shortcut; }
    bool IsLocked() const { return m_locked; }
    bool IsOnToolbar() const { return m_onToolbar; }
    bool HasBitmap() const { return m_hasBitmap; }
    void SetShortcut(const KeyCombination& key) { m_shortcut = key; }
    void SetLocked(bool locked) { m_locked = locked; }
    void SetOnToolbar(bool onToolbar) { m_onToolbar = onToolbar; }

private:
    KeyCombination m_shortcut;
    bool m_locked = false;
    bool m_onToolbar = false;
    bool m_hasBitmap = false;
};

class MenuSeparator : public MenuItem {
public:
    explicit MenuSeparator(const Kel::String& key);
    MenuSeparator(const MenuSeparator& other) = default;

    MenuItem* Clone() const override { return new MenuSeparator(*this); }
    bool HasText() const override { return true; }
    Kel::String DescribeSeparator() const;
};

// Adds every registered command not left out of the macro menus.
void BuildCommandMenu(Menu& menu, IQuonCommandClass* registry);
// '&' removed, and every "(" upper-case letter ")" mnemonic form.
Kel::String StripMnemonic(const Kel::String& text);

// What a menu renderer makes of a tree, in the order the frame relies on.
class MenuBuilder {
public:
    virtual ~MenuBuilder() = default;
    virtual void AddSeparator() = 0;
    virtual void AddItem(const Kel::String& text, int32_t menuId) = 0;
    virtual void BeginPopup(const Kel::String& text, int32_t menuId) = 0;
    virtual void EndPopup() = 0;
};

// Walks the children of a menu as the frame renders them: a separator first where one is
// asked, hidden items with text left out, placeholders adding nothing.
void RenderMenu(const Menu& menu, MenuBuilder& builder);
// The rendered tree as indented lines ("-" for a separator, entries with their key text).
Kel::String MenuToText(const Menu& menu);

} // namespace Quon
