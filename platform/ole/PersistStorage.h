/*
 * Declares an abstract interface that takes GetClassID from IPersist and adds its own methods,
 * since Load and Save here work on an IStorage and not on an IStream.
 */
#pragma once
// IPersistStorage: an object that keeps itself in a structured storage.
#include "platform/ole/Moniker.h"
#include "platform/storage/Storage.h"

struct IPersistStorage : IPersist {
    static constexpr IID iid = MakeGuid("0000010A-0000-0000-C000-000000000046");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;

protected:
    ~IPersistStorage() = default;
};
