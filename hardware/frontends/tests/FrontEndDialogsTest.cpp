/*
 * Checks the registry that maps a dialog name to the function that makes the dialog. A front end's
 * CreateSettingsDialog looks its name up, passes parent, context and itself to the maker, and
 * returns the maker's result or null when none is registered. Registrations outlast a test, so
 * each one has to be taken back.
 */
#include <gtest/gtest.h>

#include <string>

#include "hardware/frontends/tests/FrontEndRig.h"

namespace {

using namespace frontend_testing;

// The dialog layer's types are never made here: the registry only hands pointers on.
template <typename T>
T* Token(int& place)
{
    // The address of a local int gives each token a distinct value to compare; it must not be
    // dereferenced.
    return reinterpret_cast<T*>(&place);
}

} // namespace

TEST(FrontEndDialogs, WithoutAMakerAFrontEndHasNoDialog)
{
    SimulatedUnit unit;
    TestInputFrontEnd frontEnd(&unit, 0, nullptr, "Bridge", true);
    // Fails early if another test left its maker registered.
    ASSERT_FALSE(FrontEndDialogs::IsRegistered(FrontEndDialogs::kStrainGaugeAmplifier));
    int parent = 0;
    EXPECT_EQ(frontEnd.CreateSettingsDialog(Token<TWindow>(parent), nullptr), nullptr);
}

TEST(FrontEndDialogs, TheRegisteredMakerGetsParentContextAndFrontEnd)
{
    SimulatedUnit unit;
    TestInputFrontEnd frontEnd(&unit, 0, nullptr, "Bridge", true);
    int parent = 0;
    int context = 0;
    int dialog = 0;
    TWindow* seenParent = nullptr;
    InputDialogContext* seenContext = nullptr;
    OptionsContainer* seenSource = nullptr;
    // The maker captures locals by reference, so it must be gone before this test returns.
    FrontEndDialogs::Register(FrontEndDialogs::kStrainGaugeAmplifier,
                              [&](TWindow* p, InputDialogContext* c, OptionsContainer& source) {
                                  seenParent = p;
                                  seenContext = c;
                                  seenSource = &source;
                                  return Token<TDialog>(dialog);
                              });
    // Fails if called, which proves that makers are chosen by name.
    FrontEndDialogs::Register(FrontEndDialogs::kBiopotentialAmplifier,
                              [](TWindow*, InputDialogContext*, OptionsContainer&) -> TDialog* {
                                  ADD_FAILURE() << "another dialog's maker";
                                  return nullptr;
                              });

    EXPECT_EQ(frontEnd.CreateSettingsDialog(Token<TWindow>(parent), Token<InputDialogContext>(context)),
              Token<TDialog>(dialog));
    EXPECT_EQ(seenParent, Token<TWindow>(parent));
    EXPECT_EQ(seenContext, Token<InputDialogContext>(context));
    EXPECT_EQ(seenSource, &frontEnd);

    // An empty maker takes the name's maker away again.
    FrontEndDialogs::Register(FrontEndDialogs::kStrainGaugeAmplifier, nullptr);
    FrontEndDialogs::Register(FrontEndDialogs::kBiopotentialAmplifier, nullptr);
    EXPECT_FALSE(FrontEndDialogs::IsRegistered(FrontEndDialogs::kStrainGaugeAmplifier));
    EXPECT_EQ(frontEnd.CreateSettingsDialog(nullptr, nullptr), nullptr);
}
