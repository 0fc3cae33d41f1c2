/*
 * Keeps a menu whose top-level items are divided into consecutive groups, and merges two such
 * menus into one bar. Only a count per group is stored; positions are summed from the counts, so
 * counts and items must stay in step. Copies of a descriptor duplicate the whole menu tree,
 * whereas a merged bar shares the popups of its sources. A merged bar therefore has to be taken
 * apart with DestroyMergedMenu, and the source descriptors must outlive it.
 */
#include "platform/ui/frames/MenuDescr.h"

#include <numeric>

namespace {

bool ValidGroup(int group) { return group >= 0 && group < TMenuDescr::NumGroups; }

// Appends one item of `from` to `to`, the popup itself (not a copy) when it is one.
void AppendReference(HMENU to, HMENU from, int position)
{
    UINT state = GetMenuState(from, UINT(position), MF_BYPOSITION);
    std::u16string text = GetMenuString(from, UINT(position), MF_BYPOSITION);
    if (HMENU popup = GetSubMenu(from, position)) {
        // For a popup the high byte of the state holds its item count, so only the grayed and
        // disabled bits are taken over.
        AppendMenu(to, MF_POPUP | (state & (MF_GRAYED | MF_DISABLED)), reinterpret_cast<UINT_PTR>(popup), text.c_str());
        return;
    }
    AppendMenu(to, state & 0xFFFF, GetMenuItemID(from, position), text.c_str());
}

}  // namespace

HMENU CopyMenuTree(HMENU menu)
{
    if (!IsMenu(menu))
        return nullptr;
    HMENU copy = CreateMenu();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        std::u16string text = GetMenuString(menu, UINT(i), MF_BYPOSITION);
        if (HMENU sub = GetSubMenu(menu, i)) {
            // Each popup is copied in turn, so the copy shares no handle with the original and can
            // be destroyed by itself.
            HMENU subCopy = CopyMenuTree(sub);
            AppendMenu(copy, MF_POPUP | (state & (MF_GRAYED | MF_DISABLED)), reinterpret_cast<UINT_PTR>(subCopy), text.c_str());
        } else {
            AppendMenu(copy, state & 0xFFFF, GetMenuItemID(menu, i), text.c_str());
        }
    }
    return copy;
}

void DestroyMergedMenu(HMENU menu)
{
    if (!IsMenu(menu))
        return;
    // DestroyMenu also destroys attached popups. RemoveMenu detaches them first, which keeps the
    // descriptors' popups alive.
    while (GetMenuItemCount(menu) > 0)
        RemoveMenu(menu, 0, MF_BYPOSITION);
    DestroyMenu(menu);
}

TMenuDescr::TMenuDescr() : m_menu(CreateMenu()) {}

TMenuDescr::TMenuDescr(HMENU menu, int fileGroup, int editGroup, int containerGroup, int objectGroup, int windowGroup,
                       int helpGroup)
    : m_menu(IsMenu(menu) ? menu : CreateMenu()),
      m_counts{fileGroup, editGroup, containerGroup, objectGroup, windowGroup, helpGroup}
{
}

TMenuDescr::TMenuDescr(const TMenuDescr& other) : m_menu(CopyMenuTree(other.m_menu)), m_counts(other.m_counts) {}

TMenuDescr& TMenuDescr::operator=(const TMenuDescr& other)
{
    // Without this test a self-assignment would destroy the menu before copying it.
    if (this == &other)
        return *this;
    DestroyMenu(m_menu);
    m_menu = CopyMenuTree(other.m_menu);
    m_counts = other.m_counts;
    return *this;
}

TMenuDescr::~TMenuDescr() { DestroyMenu(m_menu); }

int TMenuDescr::GetGroupCount(int group) const { return ValidGroup(group) ? m_counts[size_t(group)] : 0; }

void TMenuDescr::SetGroupCount(int group, int count)
{
    // Negative counts become 0. The menu's items are not touched, only where the groups are taken
    // to begin.
    if (ValidGroup(group))
        m_counts[size_t(group)] = std::max(0, count);
}

int TMenuDescr::GroupStart(int group) const
{
    if (!ValidGroup(group))
        return -1;
    // With counts 2, 1 and 0, the groups start at 0, 2 and 3; an empty group shares its start with
    // the next one.
    return std::accumulate(m_counts.begin(), m_counts.begin() + group, 0);
}

bool TMenuDescr::AppendToGroup(int group, UINT flags, UINT_PTR idOrPopup, const char16_t* text)
{
    if (!ValidGroup(group))
        return false;
    // The new item goes behind the group's last one. Raising the count afterwards moves the later
    // groups' starts along, and a failed insertion leaves the count alone.
    int at = GroupStart(group) + m_counts[size_t(group)];
    if (!InsertMenu(m_menu, UINT(at), flags | MF_BYPOSITION, idOrPopup, text))
        return false;
    ++m_counts[size_t(group)];
    return true;
}

HMENU TMenuDescr::Merge(const TMenuDescr* other) const
{
    HMENU bar = CreateMenu();
    const int items = GetMenuItemCount(m_menu);
    for (int group = 0; group < NumGroups; ++group) {
        // Each group comes whole from one side: from `other` when it has items there, else from
        // this descriptor. If only the second group of `other` is filled, that one replaces this
        // descriptor's and the rest stay.
        const TMenuDescr* source = other && other->GetGroupCount(group) > 0 ? other : this;
        int start = source->GroupStart(group);
        int count = source->GetGroupCount(group);
        int available = GetMenuItemCount(source->m_menu);
        // Counts may promise more items than the menu holds, so the loop also stops at the menu's
        // end.
        for (int i = start; i < start + count && i < available; ++i)
            AppendReference(bar, source->m_menu, i);
    }
    // Items past the counted groups belong to no group: they stay, after the groups.
    int counted = GroupStart(NumGroups - 1) + GetGroupCount(NumGroups - 1);
    for (int i = counted; i < items; ++i)
        AppendReference(bar, m_menu, i);
    return bar;
}
