/*
 * Checks how the set-selection settings pass through a stream: which records a load accepts, and
 * what saving, loading and changing a value do to the modified state. Most streams live in memory.
 * Record writes one word by word, so a test can supply versions and lengths that a normal save
 * would not produce. Reading goes on from the stream's position, so a stream is rewound between
 * writing and loading.
 */
#include "app/editing/setselection/SetSelectionSettings.h"

#include <gtest/gtest.h>

#include "base/persist/StorageStreams.h"

namespace {

using SetSelection::Settings;

Kel::COMPtr<IStream> NewStream()
{
    Kel::COMPtr<IStream> stream;
    // TRUE frees the memory with the last release of the stream. EXPECT is used because a gtest
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ClearForOutput()), S_OK);
    return stream;
}

void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// A record of the words behind the stream header.
Kel::COMPtr<IStream> Record(std::initializer_list<ULONG> words)
{
    Kel::COMPtr<IStream> stream = NewStream();
    {
        // The inner scope ends the writer before the stream is rewound, so no buffered word can
        // land after the seek.
        Kel::StorageBinOutStream out(stream.get());
        for (ULONG word : words)
            out.WriteWord32(word);
        out.Flush();
    }
    Rewind(stream.get());
    return stream;
}

TEST(SetSelectionSettings, SavedValuesComeBackAndSavingClearsTheDirtyStateOnlyWhenAsked)
{
    Settings saved;
    // Only the default is changed and the value itself is never set, so it can come back only if
    // Save writes the effective value.
    saved.asSeconds.defaultValue = true;
    saved.SetDurationLocked(true);
    ASSERT_TRUE(saved.IsModified());
    Kel::COMPtr<IStream> stream = NewStream();
    ASSERT_EQ(saved.Save(stream.get(), false), S_OK);
    // With false, as for a copy, the settings still count as unsaved.
    EXPECT_TRUE(saved.IsModified());
    Rewind(stream.get());
    ASSERT_EQ(saved.Save(stream.get(), true), S_OK);
    EXPECT_FALSE(saved.IsModified());

    Rewind(stream.get());
    Settings loaded;
    ASSERT_EQ(loaded.Load(stream.get()), S_OK);
    EXPECT_TRUE(loaded.durationLocked.isSet);
    EXPECT_TRUE(loaded.durationLocked.Effective());
    EXPECT_TRUE(loaded.asSeconds.Effective()) << "the effective default was written";
    EXPECT_FALSE(loaded.IsModified());
}

TEST(SetSelectionSettings, NewerShortAndOlderRecordsLeaveTheDefaults)
{
    // The first word is the version, of which 2 is the one whose values are read, and the last
    // says whether values are present. A newer version fails the load, while an older one succeeds
    // and its values are ignored.
    const struct {
        const char* what;
        std::initializer_list<ULONG> words;
        HRESULT result;
    } cases[] = {
        {"newer", {3, 1, 1, 1}, ToHResult(0x80048205)},
        {"older", {1, 1, 1, 1}, S_OK},
        {"values not present", {2, 1, 1, 0}, S_OK},
    };
    for (const auto& c : cases) {
        Settings settings;
        Kel::COMPtr<IStream> stream = Record(c.words);
        EXPECT_EQ(settings.Load(stream.get()), c.result) << c.what;
        EXPECT_FALSE(settings.durationLocked.isSet) << c.what;
        EXPECT_FALSE(settings.asSeconds.isSet) << c.what;
        // Even a refused record counts as loaded.
        EXPECT_TRUE(settings.IsLoaded()) << c.what;
    }
    // A record cut after its first value sets neither.
    Settings cut;
    Kel::COMPtr<IStream> stream = Record({2, 1});
    EXPECT_TRUE(FAILED(cut.Load(stream.get())));
    // The first value was readable, so Load must hold it back until the whole record has been
    // read.
    EXPECT_FALSE(cut.durationLocked.isSet);
    EXPECT_FALSE(cut.asSeconds.isSet);
}

TEST(SetSelectionSettings, TheParentHearsOfTheFirstChangeOnlyOnceAndNeverAfterALoad)
{
    int told = 0;
    Settings fresh;
    fresh.onFirstChange = [&] { ++told; };
    fresh.MarkBothSet();
    EXPECT_EQ(told, 0) << "marking is no change";
    fresh.SetAsSeconds(true);
    fresh.SetDurationLocked(true);
    EXPECT_EQ(told, 1);

    Settings loaded;
    loaded.onFirstChange = [&] { ++told; };
    Kel::COMPtr<IStream> stream = Record({2, 0, 0, 1});
    ASSERT_EQ(loaded.Load(stream.get()), S_OK);
    loaded.SetAsSeconds(true);
    // The counter still holds the 1 from the fresh settings: the change to the loaded ones called
    // nothing, although it made them modified.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(loaded.IsModified());
}

} // namespace

namespace {

TEST(SetSelectionSettings, TheRecordGoesIntoAStreamOfAStorage)
{
    Kel::COMPtr<IStorage> storage;
    // Without a name the storage is a temporary file, and STGM_DELETEONRELEASE removes it with the
    // last release.
    ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                               storage.ClearForOutput()),
              S_OK);
    Kel::COMPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(u"Part", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.ClearForOutput()),
              S_OK);
    // The class id takes the first 16 bytes, so Save begins with the stream away from its start.
    ASSERT_EQ(WriteClassStm(stream.get(), SetSelection::kSelectionFamily), S_OK);
    Settings saved;
    saved.SetDurationLocked(true);
    EXPECT_EQ(saved.Save(stream.get(), true), S_OK);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
}

} // namespace
