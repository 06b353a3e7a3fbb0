// libFuzzer entry for the XML settings files: the theme, the feedback times and the analytics
// consent. Each input goes through the shared bounded path as each reader takes it; the
// feedback reader runs whole, on a real file, as it sets damaged files aside and stamps anew.

#include "SettingsFuzzing.h"

#include <kestrane/analytics/Model.h>
#include <orbisel/UserFeedbackController.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > settingsfuzz::maxInputSize)
        return 0;

    settingsfuzz::silenceLog();

    const auto parsed = kestrane::parseSettingsTree (settingsfuzz::textOf (data, size));

    if (parsed.tree.isValid())
    {
        // The theme: its one attribute as a number.
        [[maybe_unused]] const auto scheme = static_cast<int> (parsed.tree.getProperty ("colourScheme", 0));

        // The consent, read from the tree as the consent file brings it.
        [[maybe_unused]] const auto consent = kestrane::analytics::Model (parsed.tree.createCopy()).getConsent();
    }

    const auto file = settingsfuzz::scratchFolder().getChildFile ("feedback.xml");
    file.replaceWithData (data, size);
    const orbisel::UserFeedbackController::FeedbackSettingsCache feedback (file, [] { return juce::Time (2024, 4, 1, 12, 0); });
    [[maybe_unused]] const auto dismissed = feedback.getTime (orbisel::feedbackTreeConstant::lastDismissal);
    [[maybe_unused]] const auto submitted = feedback.getTime (orbisel::feedbackTreeConstant::lastSubmission);
    return 0;
}
