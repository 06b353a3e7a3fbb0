#pragma once

#include <orbisel/Model.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/RadioGroup.h>

#include <kestrane/widgets/ComponentWithMinimumRequiredSize.h>
#include <kestrane/widgets/Label.h>

namespace orbisel
{
class ThemeHeading : public kestrane::Label
{
};

/** "System", "Light" and "Dark", in colour-scheme order. */
class ThemeSelector : public RadioGroup
{
};

/** The application block of the settings page: the version, the technology-licence link and
    the colour-scheme choice, which writes the Model at once (the theme manager stores and
    applies it). Message thread only. */
class ApplicationStatusComponent : public kestrane::ComponentWithMinimumRequiredSize
{
public:
    explicit ApplicationStatusComponent (const Model& model);
    ~ApplicationStatusComponent() override;

    kestrane::Label& getVersionLabel()
    {
        return versionLabel;
    }
    HyperlinkButton& getLicenceLink()
    {
        return licenceLink;
    }
    ThemeHeading& getThemeHeading()
    {
        return *themeHeading;
    }
    ThemeSelector& getThemeSelector()
    {
        return *themeSelector;
    }

    int getMinimumRequiredHeight() override;
    int getMinimumRequiredWidth() override;
    void resized() override;
    /** A container: assistive technology reads its children, not it. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    Model model;
    kestrane::Label versionLabel;
    HyperlinkButton licenceLink;
    std::unique_ptr<ThemeHeading> themeHeading;
    std::unique_ptr<ThemeSelector> themeSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationStatusComponent)
};
} // namespace orbisel
