#pragma once

#include <orbisel/main-window/PageLookAndFeelMethods.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/LookAndFeelView.h>

#include <kestrane/analytics/Model.h>
#include <kestrane/widgets/ComponentWithMinimumRequiredSize.h>

namespace orbisel
{
/** The settings page's consent control: a check box ticked exactly while usage statistics are
    allowed, and the privacy-policy link. It follows the consent wherever it is changed (the
    first-run page, another view). Message thread only. */
class AnalyticsConsentComponent : public kestrane::ComponentWithMinimumRequiredSize
    , private kestrane::analytics::Model::Listener
{
public:
    using LookAndFeelMethods = AnalyticsConsentLookAndFeelMethods;

    /** Listens through a view of its own over `analyticsModel`'s node. */
    explicit AnalyticsConsentComponent (const kestrane::analytics::Model& analyticsModel);
    ~AnalyticsConsentComponent() override;

    CheckBox& getCheckBox()
    {
        return checkBox;
    }
    HyperlinkButton& getLink()
    {
        return link;
    }

    int getMinimumRequiredHeight() override;
    int getMinimumRequiredWidth() override;
    void resized() override;
    /** A container: assistive technology reads its children, not it. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void consentChanged (kestrane::analytics::Model& model) override;

    // Zero until the look and feel is resolved.
    juce::FlexItem::Margin getCheckBoxMargin();
    int getCheckBoxTickSize();
    juce::FlexItem::Margin getLinkMargin();

    kestrane::analytics::Model analyticsModel;
    CheckBox checkBox;
    HyperlinkButton link;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsConsentComponent)
};
} // namespace orbisel
