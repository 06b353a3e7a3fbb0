#include "orbisel/preamp/AutoGainTargetControls.h"

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr float unlimitedWidth = 10'000'000.0f;
    constexpr kestrane::TextStyleId titleTextStyle = 0x0F000006;

    // Whole pixels up: the layout rounds to the nearest, which would cut a text's last row.
    int textHeight (const kestrane::Label& label)
    {
        return static_cast<int> (std::ceil (label.getRequiredHeight (unlimitedWidth)));
    }
} // namespace

AutoGainTargetControls::AutoGainTargetControls (const Model& modelToUse)
    : model (modelToUse)
    , title (std::make_unique<AutoGainTargetControlsTitle>())
    , radioGroup (std::make_unique<AutoGainTargetRadioGroup>())
{
    // The feature's name, as on the preamp's button, in every language.
    title->setText ("Auto Gain");
    title->setTextStyle (titleTextStyle);
    title->setWantsKeyboardFocus (true);
    addAndMakeVisible (*title);

    label.setText (TRANS ("Change the target Mic Level for Auto Gain:"));
    label.setWantsKeyboardFocus (true);
    addAndMakeVisible (label);

    for (int index = 0; index < autoGain::Target::getCount(); ++index)
    {
        auto button = std::make_unique<RadioButton>();
        button->setText (TRANS (autoGain::Target::fromIndex (index)->getName()));
        button->setPadding ({ 2, 10, 2, 10 });
        radioGroup->addButton (std::move (button));
    }

    // The action comes last, so that showing the Model's target writes nothing.
    radioGroup->setSelectedIndex (0);
    radioGroup->setSelectedIndex (static_cast<int> (model.getAutoGainTarget()));
    radioGroup->onChange = [this] {
        if (showingModelTarget)
            return;

        if (const auto target = autoGain::Target::fromIndex (radioGroup->getSelectedIndex()))
            model.setAutoGainTarget (*target);
    };
    addAndMakeVisible (*radioGroup);

    model.addListener (this);
}

AutoGainTargetControls::~AutoGainTargetControls() = default;

AutoGainTargetControlsTitle& AutoGainTargetControls::getTitle()
{
    return *title;
}

kestrane::Label& AutoGainTargetControls::getLabel()
{
    return label;
}

AutoGainTargetRadioGroup& AutoGainTargetControls::getRadioGroup()
{
    return *radioGroup;
}

int AutoGainTargetControls::getMinimumRequiredHeight()
{
    return textHeight (*title) + 5 + textHeight (label) + 5 + radioGroup->getMinimumRequiredHeight();
}

void AutoGainTargetControls::autoGainTargetChanged()
{
    showModelTarget();
}

void AutoGainTargetControls::showModelTarget()
{
    // A level the device holds that matches no target reads as "Default"; showing it must not
    // replace the device's level with the default one.
    const juce::ScopedValueSetter<bool> showing { showingModelTarget, true };
    radioGroup->setSelectedIndex (static_cast<int> (model.getAutoGainTarget()));
}

void AutoGainTargetControls::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;

    box.items.add (juce::FlexItem (*title)
                       .withHeight (static_cast<float> (textHeight (*title)))
                       .withMargin ({ 0.0f, 0.0f, 5.0f, 0.0f }));
    box.items.add (juce::FlexItem (label).withHeight (static_cast<float> (textHeight (label))));
    box.items.add (juce::FlexItem (*radioGroup)
                       .withHeight (static_cast<float> (radioGroup->getMinimumRequiredHeight()))
                       .withWidth (static_cast<float> (radioGroup->getMinimumRequiredWidth()))
                       .withMargin ({ 5.0f, 0.0f, 0.0f, 0.0f }));

    box.performLayout (getLocalBounds());
}
} // namespace orbisel
