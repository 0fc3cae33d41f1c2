#pragma once
// The tables that the framework's aggregates keep of their parts (child documents with
// their persistence records): entries found by key and name, and records that copy
// with a reference of their own.
#include <cstdint>

#include "base/containers/DList.h"
#include "base/string/KelString.h"
#include "platform/com/Unknown.h"

namespace Kel {

// An interface (counted) and two words.
struct AggregationLink {
    AggregationLink() = default;
    AggregationLink(IUnknown* object, uint32_t kind, uint32_t value);
    AggregationLink(const AggregationLink& other);
    AggregationLink& operator=(const AggregationLink& other);
    ~AggregationLink();

    IUnknown* object = nullptr;
    uint32_t kind = 0;
    uint32_t value = 0;
};

class AggregationEntry : public Item {
public:
    AggregationEntry(uint32_t key, const String& name) : key_(key), name_(name) {}

    uint32_t Key() const { return key_; }
    const String& Name() const { return name_; }
    void SetName(const String& name) { name_ = name; }

    // Leaves the table. An entry with more to undo overrides this and calls it; it must
    // not delete itself (an owning table does that).
    virtual void Detach() { Unlink(); }

private:
    uint32_t key_;
    String name_;
};

class AggregationTable {
public:
    explicit AggregationTable(bool ownsEntries = true) : entries_(ownsEntries) {}

    void Add(AggregationEntry* entry) { entries_.Append(entry); }
    int32_t Count() const { return entries_.Count(); }
    AggregationEntry* First() const { return entries_.First(); }
    static AggregationEntry* Next(const AggregationEntry* entry) { return DListNode<AggregationEntry>::Next(entry); }

    // The first entry with that key and name, or null.
    AggregationEntry* Find(uint32_t key, const String& name) const;
    // The first entry with that name, or null.
    AggregationEntry* FindByName(const String& name) const;
    // Every entry detaches itself, from the first, until the table is empty; an owning
    // table then deletes it.
    void DetachAll();

private:
    DListNode<AggregationEntry> entries_;
};

}  // namespace Kel
