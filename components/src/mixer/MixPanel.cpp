/*
 * Builds the mixer panels of two device models and lays their channel strips out in one row. Each
 * panel owns its strips and separators in fixed arrays; its constructor makes them children, and
 * its resized passes them, in the order they appear on screen, to the shared layOutChannels.
 */
#include "orbisel/mixer/MixPanel.h"

namespace orbisel
{
namespace
{
    // Works for both array sizes, five strips and seven. The result is null when the panel has no
    // strip for the role, such as guest on OrbiselOneMixPanel; otherwise it points into the
    // panel's own array and is valid as long as the panel.
    template <size_t count>
    ChannelStripComponent* findStrip (std::array<ChannelStripComponent, count>& strips, MixerChannelRole role)
    {
        for (auto& strip : strips)
            if (strip.getRole() == role)
                return &strip;

        return nullptr;
    }

    template <size_t strips, size_t separators>
    void addChildren (MixPanel& panel, std::array<ChannelStripComponent, strips>& stripsToAdd, std::array<Separator, separators>& separatorsToAdd)
    {
        // The Show Mix strip shows no mute; the button keeps its place, so the meters line up.
        for (auto& strip : stripsToAdd)
            if (strip.getRole() == MixerChannelRole::showMix)
                strip.getMuteButton().setVisible (false);

        // This makes the strip visible, not its children, so the mute button hidden above stays
        // hidden.
        for (auto& strip : stripsToAdd)
            panel.addAndMakeVisible (strip);

        for (auto& separator : separatorsToAdd)
            panel.addAndMakeVisible (separator);
    }
} // namespace

MixPanel::MixPanel()
{
    setTitle (TRANS ("Mix"));
}

MixPanel::~MixPanel() = default;

void MixPanel::layOutChannels (const std::vector<std::reference_wrapper<juce::Component>>& items)
{
    auto area = juce::BorderSize<int> (0, 0, bottomInset, 0).subtractedFrom (getLocalBounds());
    // In a panel lower than the title row the header takes what height there is, and the channels
    // get none.
    const auto headerHeight = std::min (area.getHeight(), titleRowHeight);
    layOutHeader (headerHeight);
    area.removeFromTop (headerHeight);

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    for (auto& item : items)
    {
        // The item's type decides its width: separators are fixed, and the strips share the rest
        // equally. With five strips and three separators, a width of 530 and separators of 10
        // would leave (530 - 30) / 5 = 100 for each strip.
        if (dynamic_cast<Separator*> (&item.get()) != nullptr)
            box.items.add (juce::FlexItem (item.get()).withWidth (static_cast<float> (separatorWidth)));
        else
            box.items.add (juce::FlexItem (item.get()).withFlex (1.0f));
    }

    box.performLayout (area);
}

//==============================================================================
OrbiselOneMixPanel::OrbiselOneMixPanel (Model model)
    : strips { { { model, MixerChannelRole::host },
                 { model, MixerChannelRole::aux },
                 { model, MixerChannelRole::loopback1 },
                 { model, MixerChannelRole::loopback2 },
                 { model, MixerChannelRole::showMix } } }
{
    addChildren (*this, strips, separators);
}

OrbiselOneMixPanel::~OrbiselOneMixPanel() = default;

ChannelStripComponent* OrbiselOneMixPanel::getStrip (MixerChannelRole role)
{
    return findStrip (strips, role);
}

void OrbiselOneMixPanel::resized()
{
    // The names bind by position, so they must follow the order of the constructor's list. A swap
    // would still compile and put strips in the wrong places.
    auto& [host, aux, loopback1, loopback2, showMix] = strips;
    layOutChannels ({ host, separators[0], aux, separators[1], loopback1, loopback2, separators[2], showMix });
}

//==============================================================================
OrbiselTwoMixPanel::OrbiselTwoMixPanel (Model model)
    : strips { { { model, MixerChannelRole::host },
                 { model, MixerChannelRole::guest },
                 { model, MixerChannelRole::aux },
                 { model, MixerChannelRole::bluetooth },
                 { model, MixerChannelRole::loopback1 },
                 { model, MixerChannelRole::loopback2 },
                 { model, MixerChannelRole::showMix } } }
{
    addChildren (*this, strips, separators);
}

OrbiselTwoMixPanel::~OrbiselTwoMixPanel() = default;

ChannelStripComponent* OrbiselTwoMixPanel::getStrip (MixerChannelRole role)
{
    return findStrip (strips, role);
}

void OrbiselTwoMixPanel::resized()
{
    // Seven names for seven strips, again in the constructor's order; adding a strip means
    // changing both lists.
    auto& [host, guest, aux, bluetooth, loopback1, loopback2, showMix] = strips;
    layOutChannels ({ host, guest, separators[0], aux, separators[1], bluetooth, separators[2], loopback1, loopback2, separators[3], showMix });
}
} // namespace orbisel
