/*
 * Checks the colour schemes from the bare palettes up to the file that keeps the user's choice.
 * The first cases apply makePalette's result to plain look and feels; the later ones join a model
 * to the application's look and feel, change the model's scheme or the desktop's dark mode, and
 * ask the two predicates below which palette shows. Dark mode is state shared through
 * DarkModeSource::get(), so cases that depend on it set it with ScopedDarkMode before they build
 * anything. In the file cases, one call of the start lambda stands for one run of the program.
 */
#include "AppLookAndFeelSupport.h"

#include <catch2/catch.hpp>

#include <kestrane/lookandfeel/LookAndFeel.h>
#include <orbisel/main-window/ThemeManager.h>

#include <thread>

using namespace orbisel;

namespace
{
constexpr int light = colourScheme::light;
constexpr int dark = colourScheme::dark;
constexpr int systemScheme = colourScheme::system;

// Asks for the stored palette and for a colour found by id, so a palette that was stored but not
// applied to the ids does not pass.
bool showsDarkPalette (const orbisel::LookAndFeel& lookAndFeel)
{
    return lookAndFeel.getPalette() == makePalette (dark) && lookAndFeel.findColour (foregroundColourId) == juce::Colour (0xffe0e0e0);
}

// Not the opposite of showsDarkPalette: both are false while palette and colours disagree, so ask
// for the expected one instead of negating the other.
bool showsLightPalette (const orbisel::LookAndFeel& lookAndFeel)
{
    return lookAndFeel.getPalette() == makePalette (light) && lookAndFeel.findColour (foregroundColourId) == juce::Colour (0xff3f3f3f);
}
} // namespace

TEST_CASE ("Each palette sets every colour id")
{
    struct Row
    {
        int id;
        // ARGB with alpha in the top byte: 0x33000000 is black at 51/255, one fifth opaque.
        juce::uint32 light, dark;
    };

    // Ids that read another id's slot are the ones a mix-up would swap.
    const Row rows[] {
        { 0, 0xffe0e0e0, 0xff1d1d1d },
        { 1, 0xffffffff, 0xff303030 },
        { 2, 0xfff4f4f4, 0xff2b2b2b },
        { 3, 0xff3f3f3f, 0xff3f3f3f },
        { 4, 0xffe0e0e0, 0xffe0e0e0 },
        { 5, 0xff3f3f3f, 0xffe0e0e0 },
        { 6, 0x33000000, 0x33000000 },
        { 7, 0xbf000000, 0xbf000000 },
        { 8, 0x80000000, 0x80000000 },
        { 9, 0xffd0d0d0, 0xff565656 },
        { 10, 0xffe0e0e0, 0xff3f3f3f },
        { 11, 0xffce383d, 0xffce383d },
        { 12, 0xff838383, 0xff838383 },
        { 13, 0xff565656, 0xff565656 },
        { 14, 0x00000000, 0x00000000 },
        { 15, 0xffd0d0d0, 0xff565656 },
        { 16, 0xffeac541, 0xffeac541 },
        { 17, 0xff5aa9e6, 0xff5aa9e6 },
        { 18, 0xffe0e0e0, 0xff1d1d1d },
        { 19, 0xff51c63f, 0xff51c63f },
        { 20, 0xffefd471, 0xffefd471 },
        { 21, 0x55ce383d, 0x55ce383d },
        { 22, 0xffce383d, 0xffce383d },
        { 23, 0xffe0e0e0, 0xff1d1d1d },
        { 24, 0xff3f3f3f, 0xffe0e0e0 },
        { 25, 0xff3f3f3f, 0xffe0e0e0 },
        { 26, 0x33000000, 0x33ffffff },
        { 27, 0xffce383d, 0xffce383d },
        { 28, 0xffd0d0d0, 0xff565656 },
        { 30, 0xff51c63f, 0xff51c63f },
        { kestrane::LookAndFeel::labelTextColourId, 0xff3f3f3f, 0xffe0e0e0 },
        { kestrane::LookAndFeel::progressBarBackgroundColourId, 0xffe0e0e0, 0xff1d1d1d },
        { kestrane::LookAndFeel::progressBarForegroundColourId, 0xff5aa9e6, 0xff5aa9e6 },
        { juce::HyperlinkButton::textColourId, 0xff3f3f3f, 0xffe0e0e0 },
        { juce::Label::textColourId, 0xff3f3f3f, 0xffe0e0e0 },
        { juce::TabbedComponent::outlineColourId, 0x00000000, 0x00000000 },
        { juce::ScrollBar::thumbColourId, 0xff838383, 0xff838383 },
        { juce::ScrollBar::trackColourId, 0xffd0d0d0, 0xff565656 },
        { juce::PopupMenu::backgroundColourId, 0x00000000, 0x00000000 },
    };

    // Plain framework look and feels, so neither a model nor the desktop takes part. They come
    // with stock colours for the juce ids, so an id that applyPalette missed shows up as a wrong
    // value, not as a missing one.
    juce::LookAndFeel_V4 lightLookAndFeel, darkLookAndFeel;
    applyPalette (lightLookAndFeel, makePalette (light));
    applyPalette (darkLookAndFeel, makePalette (dark));

    for (const auto& row : rows)
    {
        INFO ("colour id 0x" << juce::String::toHexString (row.id));
        CHECK (lightLookAndFeel.findColour (row.id).getARGB() == row.light);
        CHECK (darkLookAndFeel.findColour (row.id).getARGB() == row.dark);
    }

    // An id the palette leaves unset. Asking findColour would not tell, since it answers a
    // fallback colour for an unset id.
    CHECK_FALSE (lightLookAndFeel.isColourSpecified (hoveredTabColourId));
}

TEST_CASE ("Texts read well on every palette's surfaces")
{
    // System is left out because it resolves to one of these two. Two schemes, three texts and
    // three surfaces make 18 pairs.
    for (const auto scheme : { light, dark })
    {
        juce::LookAndFeel_V4 lookAndFeel;
        applyPalette (lookAndFeel, makePalette (scheme));
        INFO (colourSchemeName (scheme));

        for (const auto textId : { foregroundColourId, buttonTextColourId, toggledButtonTextColourId })
            for (const auto surfaceId : { windowBackgroundColourId, surfaceGradientStartColourId, surfaceGradientEndColourId })
            {
                INFO ("text " << static_cast<int> (textId) << " on " << static_cast<int> (surfaceId));
                CHECK (uitest::contrastRatio (lookAndFeel.findColour (textId), lookAndFeel.findColour (surfaceId)) >= 4.5);
            }
    }
}

TEST_CASE ("Schemes are named, and numbers that name none paint Light")
{
    // Dark, so that System and the Light fallback give different palettes; on a light desktop a
    // fallback to System would pass unnoticed.
    uitest::ScopedDarkMode desktop (true);

    CHECK (colourSchemeName (systemScheme) == "System");
    CHECK (colourSchemeName (light) == "Light");
    CHECK (colourSchemeName (dark) == "Dark");
    CHECK (colourSchemeName (7).isEmpty());

    CHECK (makePalette (systemScheme) == makePalette (dark));
    CHECK (makePalette (7) == makePalette (light));
    CHECK (makePalette (-1) == makePalette (light));
    // Unlike makePalette, the image lookup has no fallback, so an unknown number must be replaced
    // before it gets here.
    CHECK_FALSE (getBackgroundImage (7).isValid());
    CHECK (getBackgroundImage (light).isValid());

    // makePalette reads dark mode at the time of the call; a palette made earlier does not change
    // with it.
    desktop.set (false);
    CHECK (makePalette (systemScheme) == makePalette (light));
}

TEST_CASE ("Under System the palette follows the desktop's dark mode, on the message thread")
{
    // Declared before the fixture, so dark mode is already off when the look and feel is built,
    // and the fixture is destroyed first.
    uitest::ScopedDarkMode desktop (false);
    uitest::AppLookAndFeelFixture fixture (systemScheme);
    REQUIRE (showsLightPalette (fixture.lookAndFeel));

    // A listener beside the look and feel sees where the notification arrives.
    struct Witness : juce::DarkModeSettingListener
    {
        void darkModeSettingChanged() override
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++calls;
        }
        bool onMessageThread = false;
        // Counted rather than flagged, so that one change reported twice is noticed.
        int calls = 0;
    } witness;

    DarkModeSource::get().addListener (&witness);

    // The message thread is blocked in join() here, so setDarkMode has to post its notification:
    // if it waited for delivery, both threads would hang. The join also orders the other thread's
    // work before the reads of the witness's plain fields.
    std::thread desktopThread ([] { DarkModeSource::get().setDarkMode (true); });
    desktopThread.join();

    CHECK (uitest::runUntil ([&] { return showsDarkPalette (fixture.lookAndFeel); }));
    CHECK (witness.calls == 1);
    CHECK (witness.onMessageThread);

    // Set from the message thread, the change has to be in place when the call returns: no message
    // loop runs before the check.
    desktop.set (false);
    CHECK (showsLightPalette (fixture.lookAndFeel));

    // The source outlives this local listener. The checks since addListener are CHECKs, which do
    // not throw, so a failed one still reaches this removal.
    DarkModeSource::get().removeListener (&witness);
}

TEST_CASE ("A chosen Light or Dark ignores the desktop until System is chosen again")
{
    uitest::ScopedDarkMode desktop (true);
    uitest::AppLookAndFeelFixture fixture (systemScheme);
    REQUIRE (showsDarkPalette (fixture.lookAndFeel));

    fixture.model.setColourScheme (light);
    CHECK (showsLightPalette (fixture.lookAndFeel));

    // Two real changes that end in dark: a look and feel still following the desktop would show
    // Dark now, and the return to System below has a visible effect.
    desktop.set (false);
    desktop.set (true);
    CHECK (showsLightPalette (fixture.lookAndFeel));

    fixture.model.setColourScheme (systemScheme);
    CHECK (showsDarkPalette (fixture.lookAndFeel));
}

TEST_CASE ("The theme file carries the scheme across runs")
{
    // Catch runs the case anew for each section, so each starts with a home of its own and a dark
    // desktop. The home comes before getThemeFile(), and the REQUIRE ends the case before anything
    // is written outside it.
    uitest::TemporaryHome home;
    uitest::ScopedDarkMode desktop (true);
    const auto themeFile = ThemeManager::getThemeFile();
    REQUIRE (themeFile.isAChildOf (home.getFolder()));

    // The order matters: the manager gives the model its stored scheme before the look and feel is
    // built from that model. All three are gone when start returns, so checks after it also see
    // anything written during destruction.
    const auto start = [&] (const std::function<void (Model&, orbisel::LookAndFeel&)>& check) {
        Model model;
        ThemeManager themes (model);
        orbisel::LookAndFeel lookAndFeel (model);
        check (model, lookAndFeel);
    };

    const auto writeFile = [&] (const juce::String& text) {
        REQUIRE (themeFile.getParentDirectory().createDirectory());
        REQUIRE (themeFile.replaceWithText (text));
    };

    SECTION ("without a file the scheme is System and no file is made")
    {
        start ([&] (Model& model, orbisel::LookAndFeel& lookAndFeel) {
            CHECK (model.getColourScheme() == systemScheme);
            CHECK (showsDarkPalette (lookAndFeel));
            desktop.set (false);
            CHECK (showsLightPalette (lookAndFeel));
        });
        CHECK_FALSE (themeFile.exists());
    }

    SECTION ("a root of another name with colourScheme 2 starts in Dark")
    {
        // Light, so that Dark can come from the file alone and not from System.
        desktop.set (false);
        writeFile ("<Settings colourScheme=\"2\"/>");
        start ([&] (Model& model, orbisel::LookAndFeel& lookAndFeel) {
            CHECK (model.getColourScheme() == dark);
            CHECK (showsDarkPalette (lookAndFeel));
        });
    }

    SECTION ("a scheme that does not exist starts as System, and the next choice replaces it")
    {
        writeFile ("<Theme colourScheme=\"7\"/>");
        start ([&] (Model& model, orbisel::LookAndFeel& lookAndFeel) {
            CHECK (model.getColourScheme() == systemScheme);
            CHECK (showsDarkPalette (lookAndFeel));
            // getBackgroundImage (7) is not valid, so the 7 must not reach the model.
            CHECK (getBackgroundImage (model.getColourScheme()).isValid());
            // Loading alone does not rewrite the file, even when its scheme was rejected; the
            // choice below does.
            CHECK (themeFile.loadFileAsString() == "<Theme colourScheme=\"7\"/>");

            model.setColourScheme (light);
        });
        CHECK (themeFile.loadFileAsString().contains ("colourScheme=\"1\""));
    }

    SECTION ("a root without colourScheme means System; a broken file is left as it was")
    {
        // The section runs once for each text. The second has a readable 2 in front of its
        // unclosed element, so a reader that used the part before the error would start in Dark
        // and fail.
        const auto text = GENERATE (as<juce::String> {}, "<Theme/>", "<Theme colourScheme=\"2\"><Broken>", "not xml at all", "");
        writeFile (text);
        start ([&] (Model& model, orbisel::LookAndFeel&) { CHECK (model.getColourScheme() == systemScheme); });
        CHECK (themeFile.loadFileAsString() == text);
    }

    SECTION ("choosing Dark writes the whole file once, atomically")
    {
        start ([&] (Model& model, orbisel::LookAndFeel& lookAndFeel) {
            // The file is written before setColourScheme returns; the checks follow without
            // running the message loop.
            model.setColourScheme (dark);
            CHECK (showsDarkPalette (lookAndFeel));
            CHECK (themeFile.loadFileAsString() == "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\"2\"/>\r\n");

            // The model reports no change, so nothing is written.
            REQUIRE (themeFile.deleteFile());
            // Dark is already set. With the file deleted, even a write of identical text would be
            // seen.
            model.setColourScheme (dark);
            CHECK_FALSE (themeFile.exists());

            // A real change again, which has to create the deleted file anew.
            model.setColourScheme (light);
        });

        CHECK (themeFile.loadFileAsString().contains ("colourScheme=\"1\""));
        // Only the file itself (hidden ones counted): the temporary file it was written to went over it.
        CHECK (themeFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size() == 1);

        start ([&] (Model& model, orbisel::LookAndFeel&) { CHECK (model.getColourScheme() == light); });
    }

    SECTION ("a file that cannot be written leaves the model with the new scheme")
    {
        // A plain file where the folder should be.
        REQUIRE (themeFile.getParentDirectory().getParentDirectory().createDirectory());
        // The folder cannot be created while a file has its name. This blocks the write whatever
        // rights the user running the tests has.
        REQUIRE (themeFile.getParentDirectory().replaceWithText ("in the way"));

        start ([&] (Model& model, orbisel::LookAndFeel& lookAndFeel) {
            model.setColourScheme (dark);
            // The failed write neither throws nor takes the choice back: it holds for this run.
            CHECK (model.getColourScheme() == dark);
            CHECK (showsDarkPalette (lookAndFeel));
        });
    }
}
