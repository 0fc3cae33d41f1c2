/*
 * Checks how a TFileName takes a name apart and puts it together again. Each table row gives a
 * name and its five expected parts, and the parameterised test also expects the joined parts to
 * equal the name. The last test replaces parts of a parsed name.
 */
#include <gtest/gtest.h>

#include "platform/ui/docview/FileName.h"

namespace {

struct PartsCase {
    const char16_t* name;
    const char16_t* server;
    const char16_t* device;
    // The path keeps its separators at both ends, so "dir.d/" is all path: a dot before the last
    // separator starts no extension.
    const char16_t* path;
    const char16_t* file;
    // The extension begins at the last dot and includes it: "x.y.txt" gives "x.y" and ".txt".
    const char16_t* ext;
};

class FileNameParts : public testing::TestWithParam<PartsCase> {};

TEST_P(FileNameParts, SplitsAndJoinsBack)
{
    const PartsCase& c = GetParam();
    TFileName name(c.name);
    EXPECT_EQ(name.GetParts(TFileName::Server), c.server);
    EXPECT_EQ(name.GetParts(TFileName::Device), c.device);
    EXPECT_EQ(name.GetParts(TFileName::Path), c.path);
    EXPECT_EQ(name.GetParts(TFileName::File), c.file);
    EXPECT_EQ(name.GetParts(TFileName::Ext), c.ext);
    EXPECT_EQ(name.Canonical(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameParts,
                         testing::Values(PartsCase{u"/home/a/rec.kelkym", u"", u"", u"/home/a/", u"rec", u".kelkym"},
                                         PartsCase{u"C:\\Data\\x.y.txt", u"", u"C:", u"\\Data\\", u"x.y", u".txt"},
                                         PartsCase{u"\\\\srv\\share\\d\\f.kelset", u"\\\\srv", u"\\share", u"\\d\\", u"f",
                                                   u".kelset"},
                                         PartsCase{u"noext", u"", u"", u"", u"noext", u""},
                                         PartsCase{u"dir.d/", u"", u"", u"dir.d/", u"", u""}));

TEST(FileName, DirectoryPartsLeaveOutNameAndExtension)
{
    TFileName name(u"\\\\srv\\share\\d\\f.kelset");
    EXPECT_EQ(name.GetParts(TFileName::Directory), u"\\\\srv\\share\\d\\");
    // The extension is given without its dot, yet the joined name has one.
    name.SetPart(TFileName::Ext, u"kelkym").SetPart(TFileName::File, u"g");
    EXPECT_EQ(name.Canonical(), u"\\\\srv\\share\\d\\g.kelkym");
}

}  // namespace
