/*
 * Checks how item, file and composite monikers name themselves, join, compare and hash, and how
 * they answer bad arguments. Parts walks a composite's enumerator and passes what it finds to
 * DisplayName, so order and flatness can be compared as a single string. The tests release the
 * references they own and expect the last Release to return 0, which exposes a reference kept by
 * mistake.
 */
#include "platform/ole/Moniker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/TaskMemory.h"

namespace {

std::u16string DisplayName(IMoniker* moniker)
{
    IBindCtx* context = nullptr;
    EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
    LPOLESTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(context, nullptr, &name), S_OK);
    std::u16string text = name ? name : u"";
    CoTaskMemFree(name);
    context->Release();
    return text;
}

DWORD Kind(IMoniker* moniker)
{
    // Starts at 99 so that a call that leaves it untouched does not look like a real kind.
    DWORD kind = 99;
    EXPECT_EQ(moniker->IsSystemMoniker(&kind), S_OK);
    return kind;
}

std::u16string Parts(IMoniker* composite)
{
    IEnumMoniker* parts = nullptr;
    EXPECT_EQ(composite->Enum(TRUE, &parts), S_OK);
    if (!parts)
        return u"<none>";
    std::u16string joined;
    IMoniker* part = nullptr;
    // Next returns S_OK while it can deliver the one part asked for, and that part belongs to the
    // caller.
    while (parts->Next(1, &part, nullptr) == S_OK) {
        joined += u"[" + DisplayName(part) + u"]";
        part->Release();
    }
    parts->Release();
    return joined;
}

TEST(ItemMoniker, DisplayNameIsTheDelimiterAndTheItem)
{
    IMoniker* item = nullptr;
    ASSERT_EQ(CreateItemMoniker(u"!", u"2024-01-01T10:00:00/2024-01-01T10:00:05C1-3", &item), S_OK);
    EXPECT_EQ(DisplayName(item), u"!2024-01-01T10:00:00/2024-01-01T10:00:05C1-3");
    EXPECT_EQ(Kind(item), MKSYS_ITEMMONIKER);
    CLSID id{};
    EXPECT_EQ(item->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_ItemMoniker);
    IMoniker* generic = reinterpret_cast<IMoniker*>(1);
    // TRUE asks for a join that needs no generic composite. Two items have none, so the call fails
    // and clears the result.
    EXPECT_EQ(item->ComposeWith(item, TRUE, &generic), MK_E_NEEDGENERIC);
    EXPECT_EQ(generic, nullptr);
    EXPECT_EQ(item->Release(), 0u);
}

TEST(CompositeMoniker, FileThenItemsJoinFlatInOrder)
{
    IMoniker* file = nullptr;
    IMoniker* first = nullptr;
    IMoniker* second = nullptr;
    ASSERT_EQ(CreateFileMoniker(u"/data/run.kelkym", &file), S_OK);
    ASSERT_EQ(CreateItemMoniker(u"!", u"\\", &first), S_OK);
    ASSERT_EQ(CreateItemMoniker(u"!", u"DatapadA1-B2", &second), S_OK);

    IMoniker* left = nullptr;
    ASSERT_EQ(file->ComposeWith(first, FALSE, &left), S_OK);
    IMoniker* whole = nullptr;
    ASSERT_EQ(left->ComposeWith(second, FALSE, &whole), S_OK);
    EXPECT_EQ(Kind(whole), MKSYS_GENERICCOMPOSITE);
    EXPECT_EQ(DisplayName(whole), u"/data/run.kelkym!\\!DatapadA1-B2");
    // A composite inside a composite is taken apart.
    EXPECT_EQ(Parts(whole), u"[/data/run.kelkym][!\\][!DatapadA1-B2]");

    // Groups the same three parts the other way, file with (first, second) instead of (file,
    // first) with second. Equality and hash must not depend on the grouping.
    IMoniker* rightFirst = nullptr;
    ASSERT_EQ(CreateGenericComposite(first, second, &rightFirst), S_OK);
    IMoniker* same = nullptr;
    ASSERT_EQ(CreateGenericComposite(file, rightFirst, &same), S_OK);
    EXPECT_EQ(whole->IsEqual(same), S_OK);
    EXPECT_EQ(whole->IsEqual(left), S_FALSE);
    DWORD h1 = 0, h2 = 0;
    whole->Hash(&h1);
    same->Hash(&h2);
    EXPECT_EQ(h1, h2);

    // The composite keeps its parts alive after the caller lets go of them.
    for (IMoniker* m : {file, first, second, left, rightFirst, same})
        m->Release();
    EXPECT_EQ(DisplayName(whole), u"/data/run.kelkym!\\!DatapadA1-B2");
    EXPECT_EQ(whole->Release(), 0u);
}

TEST(CompositeMoniker, MissingSideGivesTheOtherAndBadArgumentsAreRefused)
{
    IMoniker* item = nullptr;
    ASSERT_EQ(CreateItemMoniker(u"!", u"x", &item), S_OK);
    IMoniker* result = nullptr;
    EXPECT_EQ(CreateGenericComposite(nullptr, item, &result), S_OK);
    // The very same object comes back with one more reference, hence the extra Release.
    EXPECT_EQ(result, item);
    result->Release();
    // CreateGenericComposite accepts a missing side, but ComposeWith refuses it. The result still
    // holds the old pointer here, so the null check shows that it was cleared.
    EXPECT_EQ(item->ComposeWith(nullptr, FALSE, &result), E_INVALIDARG);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(item->ComposeWith(item, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(CreateItemMoniker(u"!", u"x", nullptr), E_POINTER);
    EXPECT_EQ(CreateFileMoniker(nullptr, &result), E_INVALIDARG);
    EXPECT_EQ(item->Release(), 0u);
}

} // namespace
