#pragma once

#include <orbisel/Model.h>
#include <orbisel/base-components/ShadowContainer.h>
#include <orbisel/mixer/MixPanel.h>
#include <orbisel/preamp/PreampPanel.h>

namespace orbisel
{
/** The working page of the one-preamp model: the host preamp above the mixer. Only arranges its
    children, which follow their own Model copies; the page controller makes a new hub each time
    it shows one. Message thread only. */
class OrbiselOneMainHub : public ShadowContainer
{
public:
    static constexpr const char* componentId = "orbiselOneMainHub";
    /** The preamp panel keeps this width at every window size; only its height follows. */
    static constexpr int preampPanelWidth = 405;

    explicit OrbiselOneMainHub (Model model);
    ~OrbiselOneMainHub() override;

    PreampPanel& getHostPreamp() noexcept
    {
        return hostPreamp;
    }
    OrbiselOneMixPanel& getMixPanel() noexcept
    {
        return mixPanel;
    }

protected:
    void layOutContent (juce::Rectangle<int> area) override;

private:
    PreampPanel hostPreamp;
    OrbiselOneMixPanel mixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbiselOneMainHub)
};

/** The working page of the two-preamp model: the host and guest preamps side by side above the
    mixer, which spans both. Arranges only, like the one-preamp hub. Message thread only. */
class OrbiselTwoMainHub : public ShadowContainer
{
public:
    static constexpr const char* componentId = "orbiselTwoMainHub";

    explicit OrbiselTwoMainHub (Model model);
    ~OrbiselTwoMainHub() override;

    PreampPanel& getHostPreamp() noexcept
    {
        return hostPreamp;
    }
    PreampPanel& getGuestPreamp() noexcept
    {
        return guestPreamp;
    }
    OrbiselTwoMixPanel& getMixPanel() noexcept
    {
        return mixPanel;
    }

protected:
    void layOutContent (juce::Rectangle<int> area) override;

private:
    PreampPanel hostPreamp;
    PreampPanel guestPreamp;
    OrbiselTwoMixPanel mixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbiselTwoMainHub)
};
} // namespace orbisel
