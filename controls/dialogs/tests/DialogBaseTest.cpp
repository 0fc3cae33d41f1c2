/*
 * Checks that a dialog appears in the application's language when its module carries several
 * versions of the same template. The fixture's module holds one dialog id in English, Japanese and
 * without a language, each with its own caption and label. ShownCaption creates the dialog and
 * joins both texts, so a single comparison shows which template was used.
 */
#include "controls/dialogs/DialogBase.h"

#include <gtest/gtest.h>

#include "framework/windows/tests/FakeApplication.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"

namespace {

constexpr int kOptionsDialog = 301;
constexpr LANGID kEnglish = 0x0409;
constexpr LANGID kJapanese = 0x0411;
constexpr LANGID kGerman = 0x0407;

DialogTemplate OptionsTemplate(const char16_t* caption, const char16_t* label)
{
    DialogTemplate dialog;
    dialog.caption = caption;
    dialog.cx = 120, dialog.cy = 60;
    dialog.items.push_back({kStaticClass, 101, label, 5, 5, 100, 10});
    dialog.items.push_back({kButtonClass, IDOK, u"OK", 5, 30, 40, 14, WS_VISIBLE | WS_TABSTOP});
    return dialog;
}

// A module holding its options dialog in English and Japanese, and without a language.
class Bilingual : public testing::Test {
protected:
    Bilingual()
    {
        module.AddDialog(kOptionsDialog, kEnglish, OptionsTemplate(u"Options", u"Rate"));
        module.AddDialog(kOptionsDialog, kJapanese, OptionsTemplate(u"オプション", u"速度"));
        module.AddDialog(kOptionsDialog, OptionsTemplate(u"Neutral", u"-"));
    }
    // The application language is global to the process, so it is cleared here to keep one test's
    // choice from reaching the next.
    ~Bilingual() override { resource::ClearApplicationLanguage(); }

    std::u16string ShownCaption(TWindow* parent)
    {
        Kel::DialogBase dialog(parent, kOptionsDialog, &module);
        EXPECT_TRUE(dialog.Create());
        return dialog.GetCaption() + u"/" + dialog.GetDlgItemText(101);
    }

    TModule module{u"bilingual module"};
};

TEST_F(Bilingual, ShowsTheDialogInTheApplicationsLanguage)
{
    struct Case {
        LANGID language;
        std::u16string shown;
    } cases[] = {
        {kJapanese, u"オプション/速度"},
        {kEnglish, u"Options/Rate"},
        {kGerman, u"Neutral/-"},  // not carried: the template without a language
    };
    for (const Case& c : cases) {
        // The application object is registered anew for each case and goes away at the end of the
        // pass, before the next language is set up.
        windows_test::RegisteredApplication registered;
        registered.application.language = c.language;
        TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
        ASSERT_TRUE(parent.Create());
        EXPECT_EQ(ShownCaption(&parent), c.shown) << std::hex << c.language;
    }
}

TEST_F(Bilingual, WithoutAnApplicationObjectTheWindowLayersLanguageHolds)
{
    // No application object is registered and the parent is null, so the language has to come from
    // the global application object.
    resource::SetApplicationLanguage(kJapanese);
    EXPECT_EQ(GetApplicationObject()->GetLangId(), kJapanese);
    EXPECT_EQ(ShownCaption(nullptr), u"オプション/速度");
}

// Constructing with an unknown id is allowed; the failure shows in the result of Create.
TEST(DialogBaseTest, AMissingTemplateFailsToCreate)
{
    TModule empty(u"empty module");
    Kel::DialogBase dialog(nullptr, 999, &empty);
    EXPECT_FALSE(dialog.Create());
}

}  // namespace
