/*
 * Keeps per-command records of flags, shortcut and two texts, and makes them visible by putting a
 * wrapper object in place of the command. The setters start from the stored record or the default,
 * change their part and hand the result to Set, which decides whether an entry is needed at all.
 * Apply looks the record up by the command's id and swaps the caller's pointer for a wrapper,
 * which answers for the shortcut and the flags and forwards other queries to the command. Wrappers
 * are shared through a process-wide cache that they enter and leave by themselves. Write and Read
 * carry the table through a versioned stream.
 */
#include "framework/client/commands/CommandOverrides.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "base/errors/Errors.h"
#include "platform/com/ComObject.h"

namespace Quon {
namespace {

constexpr ULONG kUserFlags = kCommandInMenu | kCommandOnToolbar;
// The locked bit is kept out of kUserFlags because a record can add it but not take it away from a
// command that is locked by itself.
constexpr ULONG kRecordFlags = kUserFlags | kCommandLocked;

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw XKel(hr);
}

class CommandOverride;

// Live wrappers by (command, flags, key code, key flags); the cache keeps none alive.
using CacheKey = std::tuple<IQuonCommand*, ULONG, uint32_t, uint32_t>;
std::map<CacheKey, CommandOverride*>& Cache()
{
    static std::map<CacheKey, CommandOverride*> cache;
    return cache;
}

CacheKey KeyOf(IQuonCommand* command, const CommandOverrideRecord& record)
{
    // The texts are left out because the wrapper does not use them, so records that differ only in
    // texts share one wrapper.
    return {command, record.flags, record.key.Key(), record.key.Flags()};
}

class CommandOverride final : public SingleThreadComObject<IQuonCommand> {
public:
    CommandOverride(const CommandOverrideRecord& record, IQuonCommand* command)
        : ComObjectBase(0), m_record(record), m_command(command), m_cacheKey(KeyOf(command, record))
    {
        // This reference also guards the cache: while the entry exists the command's address,
        // which is part of the key, cannot be reused by another object.
        m_command->AddRef();
        Cache()[m_cacheKey] = this;
    }
    ~CommandOverride() override
    {
        // Erasing by key is right only while a key has a single live wrapper, which Apply ensures
        // by searching the cache before it creates one.
        Cache().erase(m_cacheKey);
        m_command->Release();
    }

    // A wrapper answers for the table: setters change nothing.
    HRESULT SetMenuPath(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SetKey(ULONG) override { return E_NOTIMPL; }
    HRESULT SetBitmap(CommandBitmapHandle) override { return E_NOTIMPL; }
    HRESULT SetToolbarTexts(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SetToolTipText(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SetStatusText(IAutoKelString*) override { return E_NOTIMPL; }

    HRESULT GetKey(ULONG* packedKey) override
    {
        if (m_record.key.IsEmpty())
            return m_command->GetKey(packedKey);
        if (!packedKey)
            return E_POINTER;
        *packedKey = m_record.key.Packed();
        return S_OK;
    }
    HRESULT GetId(TQuonId* id) override { return m_command->GetId(id); }
    HRESULT GetMenuPath(IAutoKelString** path) override { return m_command->GetMenuPath(path); }
    HRESULT GetMenuText(IAutoKelString** text) override { return m_command->GetMenuText(text); }
    HRESULT GetFlags(ULONG* flags) override
    {
        // The command's own failure is returned before the null check. For example, own flags of
        // in-menu and locked with a record of on-toolbar alone give on-toolbar and locked: the
        // menu bit is replaced, the locked bit survives.
        ULONG own = 0;
        HRESULT hr = m_command->GetFlags(&own);
        if (FAILED(hr) || !flags)
            return FAILED(hr) ? hr : E_POINTER;
        *flags = (own & ~kUserFlags) | (m_record.flags & kRecordFlags);
        return S_OK;
    }
    HRESULT GetToolbarInfo(CommandBitmapHandle* bitmap, IAutoKelString** name, IAutoKelString** placement) override
    {
        return m_command->GetToolbarInfo(bitmap, name, placement);
    }
    HRESULT GetMenuCommandId(ULONG* menuId) override { return m_command->GetMenuCommandId(menuId); }
    HRESULT ReleaseMenuCommandId() override { return m_command->ReleaseMenuCommandId(); }
    HRESULT GetAccelerator(BYTE* fVirt, uint16_t* key, uint16_t* menuId) override
    {
        if (m_record.key.IsEmpty())
            return m_command->GetAccelerator(fVirt, key, menuId);
        if (fVirt)
            *fVirt = static_cast<BYTE>(m_record.key.Flags());
        if (key)
            *key = static_cast<uint16_t>(m_record.key.Key());
        // The menu id stays that of the wrapped command, so that the replaced shortcut still leads
        // to the same table slot.
        if (menuId) {
            ULONG id = 0;
            m_command->GetMenuCommandId(&id);
            *menuId = static_cast<uint16_t>(id);
        }
        return S_OK;
    }
    HRESULT GetBitmap(ULONG kind, CommandBitmapHandle* bitmap) override { return m_command->GetBitmap(kind, bitmap); }
    HRESULT ModifyFlags(ULONG set, ULONG clear) override { return m_command->ModifyFlags(set, clear); }

private:
    CommandOverrideRecord m_record;
    IQuonCommand* m_command;
    CacheKey m_cacheKey;
};

} // namespace

const CommandOverrideRecord* CommandOverrideTable::Find(TQuonId id) const
{
    auto found = m_records.find(id);
    return found == m_records.end() ? nullptr : &found->second;
}

void CommandOverrideTable::Set(TQuonId id, const CommandOverrideRecord& record)
{
    // The comparison ignores the texts, so a record that differs from the default in its texts
    // alone is dropped. Turning a flag back to its default value thus removes the entry if the key
    // matches too.
    if (record.SameEffect(m_default)) {
        m_records.erase(id);
        return;
    }
    m_records[id] = record;
}

void CommandOverrideTable::SetFlag(TQuonId id, ULONG bit, bool on, const Kel::String& text1, const Kel::String& text2)
{
    const CommandOverrideRecord* stored = Find(id);
    // Work on a copy: stored points into m_records, where Set may overwrite or erase that very
    // entry.
    CommandOverrideRecord record = stored ? *stored : m_default;
    record.text1 = text1;
    record.text2 = text2;
    record.flags = on ? (record.flags | bit) : (record.flags & ~bit);
    Set(id, record);
}

void CommandOverrideTable::SetLocked(TQuonId id, bool locked, const Kel::String& text1, const Kel::String& text2)
{
    SetFlag(id, kCommandLocked, locked, text1, text2);
}

void CommandOverrideTable::SetInMenu(TQuonId id, bool inMenu, const Kel::String& text1, const Kel::String& text2)
{
    SetFlag(id, kCommandInMenu, inMenu, text1, text2);
}

void CommandOverrideTable::SetOnToolbar(TQuonId id, bool onToolbar, const Kel::String& text1, const Kel::String& text2)
{
    SetFlag(id, kCommandOnToolbar, onToolbar, text1, text2);
}

void CommandOverrideTable::SetKey(TQuonId id, const KeyCombination& key, const Kel::String& text1,
                                  const Kel::String& text2)
{
    const CommandOverrideRecord* stored = Find(id);
    CommandOverrideRecord record = stored ? *stored : m_default;
    record.text1 = text1;
    record.text2 = text2;
    record.key = key;
    Set(id, record);
}

void CommandOverrideTable::Apply(IQuonCommand** command) const
{
    if (!command || !*command)
        return;
    TQuonId id = 0;
    // Id 0 counts as no id, in line with Read, which stores no record for it.
    if (FAILED((*command)->GetId(&id)) || id == 0)
        return;
    const CommandOverrideRecord* record = Find(id);
    if (!record)
        return;
    IQuonCommand* wrapped = *command;
    IQuonCommand* wrapper = nullptr;
    // The key holds the record's present flags and shortcut, so after a change the next Apply gets
    // another wrapper while holders of the old one keep the old answers.
    auto cached = Cache().find(KeyOf(wrapped, *record));
    if (cached != Cache().end())
        wrapper = cached->second;
    else
        wrapper = new CommandOverride(*record, wrapped);
    // A new wrapper starts with a count of zero and a cached one belongs to other holders, so both
    // need this reference for the caller. The wrapper has its own reference to the command, so the
    // caller's can be released below.
    wrapper->AddRef();
    *command = wrapper;
    wrapped->Release();
}

void CommandOverrideTable::Write(IBinOutStream* stream) const
{
    Check(stream->WriteWord32(kTableVersion));
    Check(stream->WriteWord32(static_cast<ULONG>(m_records.size())));
    // In the order of the command ids, so that the same table always gives the same bytes.
    std::vector<TQuonId> ids;
    ids.reserve(m_records.size());
    for (const auto& entry : m_records)
        ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    for (TQuonId id : ids) {
        const CommandOverrideRecord& record = m_records.at(id);
        Check(stream->WriteQuonId(id));
        Check(stream->WriteWord32(kRecordVersion));
        Check(stream->WriteWord32(record.flags));
        record.key.Write(stream);
        Check(stream->WriteKelString(record.text1.Interface()));
        Check(stream->WriteKelString(record.text2.Interface()));
    }
}

void CommandOverrideTable::Read(IBinInStream* stream)
{
    // The old content goes first, so a throw further down leaves just the records read up to that
    // point.
    Clear();
    ULONG version = 0;
    Check(stream->ReadWord32(&version));
    if (version > kTableVersion)
        throw XKel(Kel::KEL_E_NEWERVERSION2);
    ULONG count = 0;
    Check(stream->ReadWord32(&count));
    for (ULONG i = 0; i < count; ++i) {
        TQuonId id = 0;
        Check(stream->ReadQuonId(&id));
        CommandOverrideRecord record = m_default;
        ULONG recordVersion = 0;
        Check(stream->ReadWord32(&recordVersion));
        if (recordVersion > kRecordVersion)
            throw XKel(Kel::KEL_E_NEWERVERSION2);
        Check(stream->ReadWord32(&record.flags));
        record.key.Read(stream);
        // Version 1 records end after the key; their texts stay as copied from m_default.
        if (recordVersion > 1) {
            Check(stream->ReadKelString(record.text1.OutArg()));
            Check(stream->ReadKelString(record.text2.OutArg()));
        }
        // A record with id 0 is still read in full to keep the stream in step. Storing bypasses
        // Set, so records equal to the default are kept here.
        if (id != 0)
            m_records.emplace(id, record); // an id read twice keeps its first record
    }
}

} // namespace Quon
