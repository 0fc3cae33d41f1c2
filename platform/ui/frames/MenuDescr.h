#pragma once
// Menu descriptors: a menu bar whose popups fall into six groups. A frame shows its own
// descriptor; while an MDI child with a descriptor of its own is active, the frame shows
// the two merged: each group that the child fills comes from the child, the others from
// the frame.
#include <array>

#include "platform/ui/Menu.h"

class TMenuDescr {
public:
    enum TGroup { FileGroup, EditGroup, ContainerGroup, ObjectGroup, WindowGroup, HelpGroup, NumGroups };

    // An empty descriptor.
    TMenuDescr();
    // Takes the menu over (its items, group after group, as the counts say).
    TMenuDescr(HMENU menu, int fileGroup, int editGroup, int containerGroup, int objectGroup, int windowGroup,
               int helpGroup);
    TMenuDescr(const TMenuDescr& other);  // a copy of the whole menu
    TMenuDescr& operator=(const TMenuDescr& other);
    ~TMenuDescr();

    HMENU GetHandle() const { return m_menu; }
    int GetGroupCount(int group) const;
    void SetGroupCount(int group, int count);
    // The position in the menu of the group's first item.
    int GroupStart(int group) const;
    // Adds an item (a popup with MF_POPUP, else a command) at the end of the group.
    bool AppendToGroup(int group, UINT flags, UINT_PTR idOrPopup, const char16_t* text);

    // A menu bar of this descriptor with the groups that `other` fills taken from it. The
    // bar refers to the descriptors' popups: release it with DestroyMergedMenu.
    HMENU Merge(const TMenuDescr* other) const;

private:
    HMENU m_menu = nullptr;
    std::array<int, NumGroups> m_counts{};
};

// Destroys a menu bar that Merge made, leaving the descriptors' popups alone.
void DestroyMergedMenu(HMENU menu);
// A copy of the menu and all its submenus.
HMENU CopyMenuTree(HMENU menu);
