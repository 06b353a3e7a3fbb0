// Every page and overlay the main window shows, in every language and in Light and Dark, at the
// bounds the window really gives them: every text on screen must show whole, inside its
// component and its ancestors, and no text may cover another or lie under a control. The screens
// with sliders are looked at again with every slider at each end of its range.
//
// With KESTRANE_PAGE_GALLERY_DIR set, the same run writes one contact sheet per language there
// (scripts/page-gallery.sh), for people to look at.
#include "AppLookAndFeelSupport.h"
#include "TextFit.h"

#include <orbisel/Actions.h>
#include <orbisel/Localisation.h>
#include <orbisel/ModelConstants.h>
#include <orbisel/main-window/MainWindow.h>
#include <orbisel/settings/SettingsPanel.h>
#include <orbisel/widgets/Slider.h>

#include <catch2/catch.hpp>

#include <map>

namespace
{
using orbisel::Language;
using orbisel::PreampRole;
using Consent = kestrane::analytics::Model::Consent;

// The name goes into failure messages, keys the contact sheet and becomes its file name, as in
// "brazilian-portuguese.png", so it must be unique and fit for a file name.
struct LanguageName
{
    Language language;
    const char* name;
};

// The gallery walks this table and not the enum: a language missing here goes unchecked, and
// nothing reports it.
constexpr LanguageName languages[] {
    { Language::english, "english" },
    { Language::brazilianPortuguese, "brazilian-portuguese" },
    { Language::chinese, "chinese" },
    { Language::czech, "czech" },
    { Language::dutch, "dutch" },
    { Language::finnish, "finnish" },
    { Language::french, "french" },
    { Language::german, "german" },
    { Language::italian, "italian" },
    { Language::japanese, "japanese" },
    { Language::korean, "korean" },
    { Language::polish, "polish" },
    { Language::portuguese, "portuguese" },
    { Language::spanish, "spanish" },
    { Language::swedish, "swedish" },
};

/** Delivers what is posted, without the fixed pause of `uitest::runPending`: the gallery walks
    hundreds of screens. */
void deliverPosted()
{
    // The callback holds its own share of the flag, so a message that comes after the wait has
    // ended still writes to living memory. Messages arrive in the order they were posted: once the
    // flag is set, those posted before this call have been handled, but not what they posted in
    // turn.
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    uitest::runUntil ([arrived] { return *arrived; });
}

// A product id of 0x8217 gives two preamps and seven channels; another id gives one preamp and
// five channels.
orbisel::DeviceSpecification makeSpecification (std::int32_t productId, bool needsUpdate)
{
    orbisel::DeviceSpecification spec;
    spec.identity.serialNumber = "OB0001";
    spec.identity.productId = productId;
    spec.identity.firmwareVersion = needsUpdate ? juce::String ("0.0.1") : juce::String (orbisel::firmwareConstant::embeddedFirmwareVersion);
    spec.identity.driverVersion = juce::String ("4.2.1");
    spec.identity.firmwareIsEncrypted = true;

    using orbisel::MixerChannelRole;
    const auto isTwo = productId == 0x8217;
    spec.preamps = isTwo ? std::set<PreampRole> { PreampRole::host, PreampRole::guest } : std::set<PreampRole> { PreampRole::host };
    spec.meterChannelCounts = { { MixerChannelRole::host, 1 }, { MixerChannelRole::aux, 2 }, { MixerChannelRole::loopback1, 2 }, { MixerChannelRole::loopback2, 2 }, { MixerChannelRole::showMix, 2 } };
    if (isTwo)
    {
        spec.meterChannelCounts[MixerChannelRole::guest] = 1;
        spec.meterChannelCounts[MixerChannelRole::bluetooth] = 2;
    }
    // Taken from the meter channels so that the two sets cannot differ. This has to follow the
    // additions above, or guest and bluetooth would have meters but no mixer channel.
    for (const auto& [role, count] : spec.meterChannelCounts)
        spec.mixerChannels.insert (role);
    return spec;
}

/** Contact sheets, one per language: each screen in a row, Light on the left, Dark on the right. */
class ContactSheets
{
public:
    // Without the variable the folder stays empty, which turns off both the collecting and the
    // writing of pictures.
    ContactSheets()
        : folder (juce::SystemStats::getEnvironmentVariable ("KESTRANE_PAGE_GALLERY_DIR", {}))
    {
    }

    bool wanted() const
    {
        return folder.isNotEmpty();
    }

    void add (const juce::String& language, int scheme, const juce::String& screen, const juce::Image& image)
    {
        if (! wanted())
            return;
        auto& sheet = sheets[language];
        // The list keeps the order in which screens were first seen, which the sorted map of
        // images would lose. The Dark pass finds its names already listed, so it adds pictures but
        // no rows.
        if (! std::count (sheet.screens.begin(), sheet.screens.end(), screen))
            sheet.screens.push_back (screen);
        // A name used twice within one scheme replaces the earlier picture, so screens need names
        // of their own.
        sheet.images[{ screen, scheme }] = image;
    }

    /** Writes the sheets of `language` and forgets its pictures. */
    void write (const juce::String& language)
    {
        const auto found = sheets.find (language);
        if (! wanted() || found == sheets.end())
            return;

        const auto& sheet = found->second;
        constexpr int cellWidth = orbisel::MainWindowComponent::width, cellHeight = orbisel::MainWindowComponent::height, caption = 28;
        // One row per screen, each a window's height plus 28 pixels for the caption. The walk
        // below names 18 screens, so its sheet is 18 such rows high and two windows wide.
        juce::Image image (juce::Image::RGB, cellWidth * 2, static_cast<int> (sheet.screens.size()) * (cellHeight + caption), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setFont (18.0f);

        int y = 0;
        for (const auto& screen : sheet.screens)
        {
            for (const auto scheme : { orbisel::colourScheme::light, orbisel::colourScheme::dark })
            {
                const auto x = scheme == orbisel::colourScheme::light ? 0 : cellWidth;
                g.setColour (juce::Colours::black);
                g.drawText (language + ", " + screen + (scheme == orbisel::colourScheme::light ? ", Light" : ", Dark"), x + 8, y, cellWidth - 16, caption, juce::Justification::centredLeft);
                // A screen seen in one scheme only keeps its caption and leaves the other cell
                // white.
                if (const auto picture = sheet.images.find ({ screen, scheme }); picture != sheet.images.end())
                    g.drawImageAt (picture->second, x, y + caption);
            }
            y += cellHeight + caption;
        }

        const auto directory = juce::File (folder);
        directory.createDirectory();
        const auto file = directory.getChildFile (language + ".png");
        // The output stream appends to a file that exists, so a sheet from an earlier run would
        // stay in front of the new one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            FAIL ("Could not write the contact sheet " << file.getFullPathName());
        // This ends the life of `sheet`, a reference into the map, so it comes last. It also frees
        // the pictures before the next language adds its own.
        sheets.erase (found);
    }

private:
    struct Sheet
    {
        std::vector<juce::String> screens;
        std::map<std::pair<juce::String, int>, juce::Image> images;
    };

    juce::String folder;
    std::map<juce::String, Sheet> sheets;
};

/** The application's window in one language and scheme, over a model and dispatcher of the
    test's, with no device and the consent not answered: what a new user meets first. */
struct GalleryWindow
{
    // The language, scheme, feedback flag and consent are in the model before the window is built
    // over it, so the window starts from them. What building it posted is delivered before the
    // fixture is used.
    GalleryWindow (Language language, int scheme)
    {
        localisation = std::make_unique<orbisel::Localisation> (model);
        model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (language), nullptr);
        model.setColourScheme (scheme);
        // Shown over the first page, as it is on a start where feedback is due.
        model.getValueTree().setProperty (orbisel::applicationTreeConstant::userFeedbackIsOverdue, true, nullptr);
        model.getAnalyticsModel().setConsent (Consent::notAnswered);
        window = std::make_unique<orbisel::MainWindow> ("Orbisel Hub", model, dispatcher);
        deliverPosted();
    }

    // The window goes first, while the model and dispatcher it was given still exist.
    ~GalleryWindow()
    {
        window.reset();
        localisation.reset();
    }

    orbisel::MainWindowComponent& content() const
    {
        return window->getTopLevelComponent().getMainWindowComponent();
    }

    void attach (std::int32_t productId, bool needsUpdate = false)
    {
        // With an update needed, the model learns the device's identity but gets no specification;
        // the test looks for the update prompt in that state. A device attached earlier is removed
        // by the test first.
        const auto spec = makeSpecification (productId, needsUpdate);
        model.addDevice (spec.identity);
        if (! needsUpdate)
            model.setDeviceSpecification (spec);
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the model is made and until after it is gone.
    uitest::TemporaryHome home;
    orbisel::Model model;
    std::unique_ptr<orbisel::Localisation> localisation;
    kestrane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<orbisel::MainWindow> window;
};

// Null when nothing is modal, and also when the modal component is of another type, so it can be
// polled while waiting for the box.
juce::AlertWindow* findMessageBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** The settings page's message box over the page, centred as the desktop centres it. */
juce::Image withMessageBox (juce::Image page, juce::AlertWindow& box)
{
    const auto picture = uitest::snapshot (box);
    // An image shares its pixels when copied, so this draws into the caller's picture too. The
    // caller passes a fresh snapshot that it does not use again.
    juce::Graphics g (page);
    g.drawImageAt (picture, (page.getWidth() - picture.getWidth()) / 2, (page.getHeight() - picture.getHeight()) / 2);
    return page;
}

// Collects in child order and leaves out hidden components with all they hold. It does not look
// inside a slider, nor test whether `component` is one itself.
void findSliders (juce::Component& component, std::vector<juce::Component::SafePointer<orbisel::Slider>>& sliders)
{
    for (auto* child : component.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* slider = dynamic_cast<orbisel::Slider*> (child))
            sliders.emplace_back (slider);
        else
            findSliders (*child, sliders);
    }
}

/** Shows every slider below `root` at its minimum, then at its maximum, looking at the screen
    each time; then shows their values again. */
template <typename Look>
void lookAtEnds (juce::Component& root, const juce::String& screen, Look&& look)
{
    std::vector<juce::Component::SafePointer<orbisel::Slider>> sliders;
    findSliders (root, sliders);
    // With no slider found, both looks would repeat the plain screen and pass without testing an
    // end.
    REQUIRE_FALSE (sliders.empty());

    // Read before the first `showValue`, and kept at the same index as the slider. No message has
    // run since the search, so the pointers need no check here.
    std::vector<double> values;
    for (auto& slider : sliders)
        values.push_back (slider->getValue());

    for (const auto atMaximum : { false, true })
    {
        // `look` delivers messages, which may delete a slider between the two rounds; its pointer
        // then turns null and it is passed over.
        for (auto& slider : sliders)
            if (slider != nullptr)
                slider->showValue (atMaximum ? slider->getRange().end : slider->getRange().start);
        look (screen + (atMaximum ? ", sliders at maximum" : ", sliders at minimum"));
    }

    // A deleted slider is skipped by index, so the others still get their own values back.
    for (size_t i = 0; i < sliders.size(); ++i)
        if (sliders[i] != nullptr)
            sliders[i]->showValue (values[i]);
}

// `FAIL_CHECK` records a problem and goes on, so one run reports the problems of all the screens
// it reaches.
void checkScreen (const juce::String& where, juce::Component& root)
{
    for (const auto& problem : textfit::findProblems (root))
        FAIL_CHECK (where << ": " << problem);
}
} // namespace

TEST_CASE ("Every page and overlay shows its texts whole, in every language and both schemes, at its real bounds", "[page-gallery]")
{
    // Lives outside both loops because a language's sheet gathers its Light pass and then its Dark
    // pass.
    ContactSheets sheets;

    for (const auto& [language, languageName] : languages)
    {
        for (const auto scheme : { orbisel::colourScheme::light, orbisel::colourScheme::dark })
        {
            // A new window and model for each of the 30 pairs of language and scheme. Within a
            // pair the screens follow from one another: moving a step changes what the later ones
            // show.
            GalleryWindow fixture (language, scheme);
            auto& model = fixture.model;
            auto& top = fixture.window->getTopLevelComponent();
            // The checks measure against the window's bounds and the sheet's cells have this size,
            // so at another size the results would say nothing about the real window.
            REQUIRE (top.getWidth() == orbisel::MainWindowComponent::width);
            REQUIRE (top.getHeight() == orbisel::MainWindowComponent::height);

            // Posted changes must arrive before the texts are measured, or the previous screen
            // would be checked under the new name. The snapshot comes from the same state as the
            // check, and is taken only when sheets are wanted.
            const auto look = [&] (const juce::String& screen) {
                deliverPosted();
                checkScreen (juce::String (languageName) + ", " + (scheme == orbisel::colourScheme::dark ? "Dark" : "Light") + ", " + screen, top);
                if (sheets.wanted())
                    sheets.add (languageName, scheme, screen, uitest::snapshot (top));
            };

            look ("feedback banner");
            fixture.dispatcher.dispatch (std::make_unique<orbisel::actions::DismissFeedback>());
            deliverPosted();
            // A banner still showing would be checked again as part of the screens that follow.
            REQUIRE_FALSE (fixture.content().getFeedbackPanel().isVisible());

            look ("consent");

            model.getAnalyticsModel().setConsent (Consent::declined);
            look ("disconnected");

            fixture.attach (0x8217, true);
            look ("update prompt");

            model.startDeviceUpdate();
            look ("update in progress");

            // The device goes before the settings open, so that they are seen first without one
            // and then, after `attach`, with one.
            model.removeDevice();
            model.finishDeviceUpdate();
            model.setSettingsPanelVisible (true);
            look ("settings without a device");

            fixture.attach (0x8217);
            look ("settings with a device");

            {
                auto* page = dynamic_cast<orbisel::SettingsPanel*> (fixture.content().getCurrentPage());
                REQUIRE (page != nullptr);
                // The click is posted rather than carried out at once, hence the wait for the box.
                // That wait is required to succeed, since the next line dereferences the result.
                page->getDeviceSettings().getFactoryDefaultButton().getInnerButton().triggerClick();
                REQUIRE (uitest::runUntil ([] { return findMessageBox() != nullptr; }));
                auto& box = *findMessageBox();
                deliverPosted();
                // `look` checks the main window, but the box is a component of its own with its
                // own checks, so its place name is put together here.
                const auto where = juce::String (languageName) + ", " + (scheme == orbisel::colourScheme::dark ? "Dark" : "Light") + ", factory-reset confirmation";
                for (const auto& problem : textfit::findMessageBoxProblems (box))
                    FAIL_CHECK (where << ": " << problem);
                if (sheets.wanted())
                    sheets.add (languageName, scheme, "factory-reset confirmation", withMessageBox (uitest::snapshot (top), box));
                // `box` is not used after this. The delivery lets the dismissal finish before the
                // next screen is looked at.
                box.exitModalState (0);
                deliverPosted();
            }

            model.setSettingsPanelVisible (false);
            look ("Orbisel Two hub");
            lookAtEnds (top, "Orbisel Two hub", look);

            model.setEnhanceEditPanelVisible (PreampRole::host, true);
            look ("preamp editor");
            lookAtEnds (top, "preamp editor", look);
            // Closed again so that the auto gain screen is seen without the editor.
            model.setEnhanceEditPanelVisible (PreampRole::host, false);

            model.startAutoGain (PreampRole::host);
            look ("auto gain in progress");
            model.stopAutoGain (PreampRole::host, orbisel::AutoGainExitStatus::cancelled);

            model.removeDevice();
            fixture.attach (0x8216);
            look ("Orbisel One hub");
            lookAtEnds (top, "Orbisel One hub", look);
        }

        // Runs after both schemes, as writing forgets the language's pictures; inside the inner
        // loop, Dark would overwrite the Light sheet.
        sheets.write (languageName);
    }
}
