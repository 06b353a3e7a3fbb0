// The consent page, the feedback banner and the settings page under the application's look and
// feel, in the light and the dark scheme: what they take from it, pixels at known points, and
// snapshots to look at.
#include "AppLookAndFeelSupport.h"
#include "SettingsTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/FeedbackPanel.h>
#include <orbisel/analytics/AnalyticsConsentPanel.h>
#include <orbisel/main-window/ThemeManager.h>
#include <orbisel/settings/SettingsPanel.h>

using namespace orbisel;

namespace
{
const char* schemeName (int scheme)
{
    return scheme == colourScheme::dark ? "dark" : "light";
}

void attachOrbiselTwo (Model& model)
{
    DeviceSpecification spec;
    spec.identity.productId = 0x8217;
    spec.identity.firmwareVersion = "1.1.1769.0";
    spec.identity.driverVersion = "4.2.1";
    spec.preamps = { PreampRole::host, PreampRole::guest };
    spec.mixerChannels = { MixerChannelRole::host, MixerChannelRole::guest };
    spec.meterChannelCounts = { { MixerChannelRole::host, 1 }, { MixerChannelRole::guest, 1 } };
    model.addDevice (spec.identity);
    model.setDeviceSpecification (spec);
}

/** The page's surface colour at a point, from the look and feel's palette. */
juce::Colour surfaceAt (const juce::Component& page, juce::Point<float> point)
{
    return makeBackgroundGradient (page).getColourAtPosition (juce::jlimit (0.0, 1.0, static_cast<double> (point.getDistanceFrom ({}) / page.getLocalBounds().toFloat().getCentre().getDistanceFrom ({}))));
}
} // namespace

TEST_CASE ("Under the application's look and feel the pages take its measures and colours", "[settings][consent][feedback]")
{
    const auto scheme = GENERATE (colourScheme::light, colourScheme::dark);
    INFO (schemeName (scheme));

    SECTION ("Consent page")
    {
        uitest::AppLookAndFeelFixture fixture (scheme, Language::english, 900, 560);
        AnalyticsConsentPanel page (fixture.model.getAnalyticsModel());
        fixture.window.addAndMakeVisible (page);
        page.setBounds (fixture.window.getLocalBounds());
        uitest::runPending();

        // The 32-point title fits the page on one line; the buttons are equally wide.
        CHECK (page.getTitleText().getWidth() < 900);
        CHECK (page.getButtons().getShareButton().getWidth() == page.getButtons().getDoNotShareButton().getWidth());

        const auto image = uitest::snapshot (fixture.window);
        uitest::saveSnapshot (image, juce::String ("consent-page-app-") + schemeName (scheme) + ".png");
        // The panel's surface, away from any text.
        CHECK (uitest::isClose (image.getPixelAt (5, 300), surfaceAt (page, { 5.0f, 300.0f }), 12));
    }

    SECTION ("Feedback banner")
    {
        uitest::AppLookAndFeelFixture fixture (scheme, Language::english, 600, 120);
        kestrane::AsyncActionDispatcher dispatcher;
        FeedbackPanel banner (fixture.model, &dispatcher);
        fixture.window.addAndMakeVisible (banner);
        banner.setSize (300, 65);
        banner.setCentrePosition (300, 32);
        uitest::runPending();

        // "Maybe later" is outlined in the banner's colour of this scheme.
        CHECK (banner.getMaybeLaterButton().findColour (outlineColourId) == fixture.lookAndFeel.findColour (feedbackBannerColourId));
        // The title fits its row at the look and feel's size.
        CHECK (std::ceil (banner.getTitle().getRequiredWidth()) <= banner.getTitle().getWidth());

        const auto image = uitest::snapshot (fixture.window);
        uitest::saveSnapshot (image, juce::String ("feedback-banner-app-") + schemeName (scheme) + ".png");
        CHECK (uitest::isClose (image.getPixelAt (banner.getX() + 1, 1), fixture.lookAndFeel.findColour (surfaceGradientStartColourId), 12));
    }

    SECTION ("Settings page")
    {
        // At the bounds the main window gives its pages.
        uitest::AppLookAndFeelFixture fixture (scheme, Language::english, 840, 570);
        attachOrbiselTwo (fixture.model);
        SettingsPanel page (fixture.model);
        fixture.window.addAndMakeVisible (page);
        page.setBounds (fixture.window.getLocalBounds());
        uitest::runPending();

        // The consent control's measures come from the look and feel.
        auto& consent = page.getAnalyticsConsent();
        CHECK (consent.getCheckBox().getTickBoxSize() == 20);
        CHECK (consent.getCheckBox().getHeight() == 20);
        CHECK (consent.getLink().getY() == consent.getCheckBox().getBottom() + 5);
        CHECK (consent.getMinimumRequiredHeight() == consent.getLink().getMinimumRequiredHeight() + 5 + 20 + 5);
        // Everything fits above the logo: scrolled to the end, the last block shows whole there.
        auto& view = page.getContentView();
        view.setViewPosition (0, view.getViewedComponent()->getHeight());
        const auto analytics = page.getLocalArea (&page.getAnalyticsSection(), page.getAnalyticsSection().getLocalBounds());
        CHECK (analytics.getBottom() <= page.getLogo().getY());
        CHECK (page.getAnalyticsSection().getHeight() == page.getAnalyticsSection().getMinimumRequiredHeight());
        view.setViewPosition (0, 0);

        const auto image = uitest::snapshot (fixture.window);
        uitest::saveSnapshot (image, juce::String ("settings-page-app-") + schemeName (scheme) + ".png");
        CHECK (uitest::isClose (image.getPixelAt (600, 300), surfaceAt (page, { 600.0f, 300.0f }), 12));
    }
}

TEST_CASE ("Choosing Dark on the settings page writes theme.xml at once and the page turns dark", "[settings]")
{
    uitest::TemporaryHome home;
    uitest::AppLookAndFeelFixture fixture (colourScheme::light, Language::english, 900, 680);
    ThemeManager themeManager (fixture.model);
    auto page = std::make_unique<SettingsPanel> (fixture.model);
    fixture.window.addAndMakeVisible (*page);
    page->setBounds (fixture.window.getLocalBounds());
    uitest::runPending();

    auto& selector = page->getApplicationStatus().getThemeSelector();
    CHECK (selector.getSelectedIndex() == colourScheme::light);
    const auto lightSurface = uitest::snapshot (fixture.window).getPixelAt (600, 300);

    fixture.window.click (*selector.getButton (colourScheme::dark));
    CHECK (fixture.model.getColourScheme() == colourScheme::dark);
    CHECK (ThemeManager::getThemeFile().loadFileAsString() == ThemeManager::makeThemeFileText (colourScheme::dark));

    uitest::runPending();
    const auto darkSurface = uitest::snapshot (fixture.window).getPixelAt (600, 300);
    CHECK (darkSurface.getPerceivedBrightness() < lightSurface.getPerceivedBrightness() - 0.3f);

    // The window rebuilds the page after a scheme change; the new one shows Dark chosen.
    page = std::make_unique<SettingsPanel> (fixture.model);
    CHECK (page->getApplicationStatus().getThemeSelector().getSelectedIndex() == colourScheme::dark);
}
