#pragma once

#include <orbisel/base-components/PanelComponent.h>
#include <orbisel/mixer/ChannelStripComponent.h>
#include <orbisel/widgets/Separator.h>

#include <array>
#include <functional>
#include <vector>

namespace orbisel
{
/** The mixer half of a main hub: a panel titled "Mix" with one channel strip per mixer channel
    of the model, in groups split by separators. Message thread only. */
class MixPanel : public PanelComponent
{
public:
    static constexpr int bottomInset = 15;
    static constexpr int titleRowHeight = 40;
    static constexpr int separatorWidth = 5;

    MixPanel();
    ~MixPanel() override;

protected:
    /** Lays the title row out, then `items` left to right below it: strips share the width,
        separators are `separatorWidth` wide. */
    void layOutChannels (const std::vector<std::reference_wrapper<juce::Component>>& items);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
};

/** The mixer of the one-preamp model: Host | Aux | Loopback 1, Loopback 2 | Show Mix. */
class OrbiselOneMixPanel : public MixPanel
{
public:
    explicit OrbiselOneMixPanel (Model model);
    ~OrbiselOneMixPanel() override;

    /** The strip of a channel, or null when this model has none. */
    ChannelStripComponent* getStrip (MixerChannelRole role);

    void resized() override;

private:
    std::array<ChannelStripComponent, 5> strips;
    std::array<Separator, 3> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbiselOneMixPanel)
};

/** The mixer of the two-preamp model: Host, Guest | Aux | Bluetooth | Loopback 1, Loopback 2 |
    Show Mix. */
class OrbiselTwoMixPanel : public MixPanel
{
public:
    explicit OrbiselTwoMixPanel (Model model);
    ~OrbiselTwoMixPanel() override;

    /** The strip of a channel, or null when this model has none. */
    ChannelStripComponent* getStrip (MixerChannelRole role);

    void resized() override;

private:
    std::array<ChannelStripComponent, 7> strips;
    std::array<Separator, 4> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbiselTwoMixPanel)
};
} // namespace orbisel
