/*
 * Checks the templates of recording documents: those made at start-up, and the one that wraps an
 * import class for a foreign file type. The start-up templates are made before each test, because
 * a successful import hands the document over to the data template. The import tests put a fake
 * import class behind the template; the facts and result code set on it drive the outcome, and the
 * path and flags it stores show what the template passed on. The document starts out on the import
 * template, so the template it holds afterwards tells whether the import went through.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/tests/FakeImportClass.h"

namespace recording_test {
namespace {

class TemplateTest : public RecordingDocumentTest {
protected:
    void SetUp() override
    {
        RecordingDocumentTest::SetUp();
        EnsureStartUpTemplates();
    }

    static Kel::COMPtr<FakeImportClass> ImportClass(ImportClassFacts facts = {})
    {
        Kel::COMPtr<FakeImportClass> object;
        object.Attach(new FakeImportClass(std::move(facts)));
        return object;
    }

    // A new recording document of two channels whose path is a foreign file.
    std::unique_ptr<DKymarDocument> ForeignDocument()
    {
        // Only the path is set and no file is written there; the import tests need just the name,
        // which the fake stores.
        auto document = NewDocument();
        EXPECT_TRUE(document->InitDoc());
        document->GetMemData()->SetChannelCount(2);
        const Kel::String path = PathText(PathOf("trial.foreign"));
        document->SetDocPath(path.c_str());
        return document;
    }
};

TEST_F(TemplateTest, StartUpTemplatesAreMadeOnceWithTheirFileTypes)
{
    KymarDataDocTemplate* data = RecordingDataTemplate();
    KymarDataDocTemplate* settings = SettingsTemplate();
    ASSERT_TRUE(data && settings && DataPadTemplate());
    // A second call must keep the objects of the first, so the pointer taken above still has to
    // match.
    EnsureStartUpTemplates();
    EXPECT_EQ(RecordingDataTemplate(), data);

    EXPECT_EQ(data->GetFlags(), kDataFileFlags);
    EXPECT_EQ(std::u16string(data->GetDefaultExt().c_str()), u"kelkym");
    EXPECT_EQ(data->Registration(), &RegistrationListA());
    EXPECT_EQ(settings->GetFlags(), kSettingsFileFlags);
    EXPECT_EQ(settings->Registration(), &RegistrationListB());
    EXPECT_EQ(DataPadTemplate()->GetFlags(), kDataPadFlags);

    EXPECT_FALSE(data->IsSettingsTemplate());
    EXPECT_TRUE(settings->IsSettingsTemplate());
    // Capitals in the filter and the extension must not stop a template from counting as one for
    // settings.
    KymarDataDocTemplate upperCase(u"Settings", u"*.KELSET", nullptr, u"KelSET", kSettingsFileFlags, nullptr, false);
    EXPECT_TRUE(upperCase.IsSettingsTemplate());
}

TEST_F(TemplateTest, ImportTemplateTakesItsFactsFromTheImportClass)
{
    struct Case {
        const char* name;
        ImportClassFacts facts;
        std::u16string filter;
        int32_t sortOrder;
        bool preferred;
        bool settings;
    };
    // With no filter of its own, the class gets one built from its extension, so foreign gives
    // *.foreign, and its order falls back to kImportSortOrder.
    ImportClassFacts plain;
    ImportClassFacts filtered;
    // A filter given by the class is used as it is and may hold several patterns; the default
    // extension stays foreign all the same.
    filtered.filter = u"*.fo1;*.fo2";
    filtered.sortOrder = 7;
    ImportClassFacts data;
    // The format id decides the kind: the data id makes the template preferred, the settings id
    // makes it a settings template, and neither id sets both.
    data.formatId = SaveFormatIdData();
    ImportClassFacts settings;
    settings.formatId = SaveFormatIdSettings();
    const Case cases[] = {
        {"no filter face", plain, u"*.foreign", kImportSortOrder, false, false},
        {"own filter and order", filtered, u"*.fo1;*.fo2", 7, false, false},
        {"reads data files", data, u"*.foreign", kImportSortOrder, true, false},
        {"reads settings files", settings, u"*.foreign", kImportSortOrder, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto importClass = ImportClass(c.facts);
        ImportDocTemplate tpl(static_cast<IFileImport*>(importClass.get()), false);
        EXPECT_EQ(std::u16string(tpl.GetDescription().c_str()), u"Foreign recording");
        EXPECT_EQ(std::u16string(tpl.GetFileFilter().c_str()), c.filter);
        EXPECT_EQ(std::u16string(tpl.GetDefaultExt().c_str()), u"foreign");
        EXPECT_EQ(tpl.SortOrderNumber(), c.sortOrder);
        EXPECT_EQ(tpl.IsPreferred(), c.preferred);
        EXPECT_EQ(tpl.IsSettingsTemplate(), c.settings);
    }
}

TEST_F(TemplateTest, OpeningAForeignFileImportsItIntoARecordingOfTheDataTemplate)
{
    const auto importClass = ImportClass();
    ImportDocTemplate tpl(static_cast<IFileImport*>(importClass.get()), false);
    auto document = ForeignDocument();
    document->SetTemplate(&tpl);

    ASSERT_EQ(tpl.OpenDocument(*document, ofRead), S_OK);
    EXPECT_EQ(importClass->importedPath, PathText(PathOf("trial.foreign")).View());
    EXPECT_EQ(importClass->importFlags, 0x80000000u);
    ASSERT_EQ(document->GetMemData()->Segments().size(), 1u);
    EXPECT_EQ(document->GetMemData()->Segments()[0]->m_info.length, 20u);
    EXPECT_EQ(document->GetTemplate(), RecordingDataTemplate());

    // Appending imports once more, with the caller's flags.
    EXPECT_EQ(tpl.AppendFile(*document, PathText(PathOf("more.foreign")), 0x10), S_OK);
    EXPECT_EQ(importClass->importFlags, 0x10u);
    EXPECT_EQ(document->GetMemData()->Segments().size(), 2u);
    EXPECT_TRUE(document->IsDirty());
}

TEST_F(TemplateTest, AFailedImportLeavesTheDocumentAsItWas)
{
    const auto importClass = ImportClass();
    // The code has its top bit set, so it counts as a failure, and it must come back unchanged
    // from both opening and appending.
    importClass->importResult = ToHResult(0x80040301);
    // Declared before the document, which still points to it after the failed import, so that it
    // is destroyed after the document.
    ImportDocTemplate tpl(static_cast<IFileImport*>(importClass.get()), false);
    auto document = ForeignDocument();
    document->SetTemplate(&tpl);

    EXPECT_EQ(tpl.OpenDocument(*document, ofRead), ToHResult(0x80040301));
    EXPECT_EQ(tpl.AppendFile(*document, PathText(PathOf("more.foreign")), 0), ToHResult(0x80040301));
    // These checks come after both attempts, so neither the open nor the append may add a segment,
    // switch the template or mark the document as changed.
    EXPECT_TRUE(document->GetMemData()->Segments().empty());
    EXPECT_EQ(document->GetTemplate(), &tpl);
    EXPECT_FALSE(document->IsDirty());
}

} // namespace
} // namespace recording_test
