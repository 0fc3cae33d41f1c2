/*
 * Checks that ResourceFile yields the same resources however the fork is stored on disk: as the
 * bare file, wrapped in a program file, or in a named stream. The fixture writes each form into a
 * temporary folder, and Walk turns a whole pass over a source into comparable strings. The
 * remaining test gives it unusable or missing files, which must show up as IsValid returning
 * false.
 */
#include "base/resfile/ResourceFile.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/resfile/MacVers.h"
#include "platform/testing/ForkBuilder.h"
#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace forkbuilder;

class ResourceFileTest : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test writes without its
    // folder.
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }

    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::path path = m_folder.Path() / name;
        // The stream closes when it goes out of scope at the return, so the file is complete
        // before the caller opens the returned path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Utf8ToUtf16(path.string());
    }

    // Every resource of a walk as "type/id/name/length".
    static std::vector<std::string> Walk(ResourceSource& source)
    {
        std::vector<std::string> seen;
        ResourceRecord record;
        source.Begin();
        while (source.NextResource(record))
            seen.push_back(std::string(record.type.bytes.begin(), record.type.bytes.end()) + "/" +
                           std::to_string(record.id) + "/" + record.name.data() + "/" +
                           std::to_string(record.length()));
        return seen;
    }

    TempFolder m_folder{"kymar-res"};
};

TEST_F(ResourceFileTest, BareWrappedAndStreamForksGiveTheSameResources)
{
    std::vector<uint8_t> fork = BuildFork(SampleResources());
    ResourceSource reference(fork);
    std::vector<std::string> expected = Walk(reference);
    ASSERT_EQ(expected.size(), 5u);

    ResourceFile bare(Write("Pods.kelres", fork));
    EXPECT_TRUE(bare.IsValid());
    EXPECT_EQ(Walk(bare), expected);

    ResourceFile wrapped(Write("Pods.dll", WrapInImage(fork)));
    EXPECT_TRUE(wrapped.IsValid());
    EXPECT_EQ(Walk(wrapped), expected);

    // The plain file is empty, so the resources can come only from the part written next; on NTFS
    // a name after the colon denotes a separate stream of the same file.
    std::u16string copied = Write("Copied.rsrc", {});
    Write("Copied.rsrc:AFP_Resource", fork);
    ResourceFile stream(copied);
    EXPECT_EQ(Walk(stream), expected);

    ResourceRecord record;
    // The walk above ran to the end of the file's resources, so this also needs FindFirst to
    // search from the start again.
    ASSERT_TRUE(wrapped.FindFirst(ResType("vers"), record));
    EXPECT_STREQ(MacVers(record).GetVersionString(), "5.0fc1");
}

TEST_F(ResourceFileTest, FilesWithoutAResourceMapGiveNoData)
{
    std::vector<uint8_t> fork = BuildFork(SampleResources());
    // Two sections: not the wrapping layout, so the whole image is taken as the fork.
    std::vector<uint8_t> twoSections = WrapInImage(fork);
    twoSections[64 + 6] = 2;
    // A data entry that points outside the image.
    std::vector<uint8_t> badEntry = WrapInImage(fork);
    PutLE(badEntry, 512 + 132, 0x7FFFFFFF, 4);

    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"empty", {}},
        {"text", Bytes("not a resource file")},
        {"two sections", twoSections},
        {"bad data entry", badEntry},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ResourceFile file(Write(name, bytes));
        ResourceRecord record;
        EXPECT_FALSE(file.IsValid());
        EXPECT_FALSE(file.FindFirst(ResType("vers"), record));
    }
    ResourceFile missing(Utf8ToUtf16((m_folder.Path() / "missing").string()));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_FALSE(missing.HasMore());
}

} // namespace
