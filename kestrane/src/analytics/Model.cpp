/*
 * Keeps the user's answer on analytics in a child node of a ValueTree and tells listeners when it
 * changes. The answer has three states, and the unanswered one is stored as the absence of the
 * property. ValueTree copies share their node, so Models built on the same tree see the same
 * answer, while each keeps its own listeners.
 */
#include "kestrane/analytics/Model.h"

#include "kestrane/analytics/CommandLine.h"

#include <algorithm>

namespace kestrane
{
juce::var ValueTreePropertyTraits<analytics::Model::Consent>::toVar (analytics::Model::Consent consent)
{
    using Consent = analytics::Model::Consent;

    switch (consent)
    {
        case Consent::granted:
            return true;
        case Consent::declined:
            return false;
        case Consent::notAnswered:
            break;
    }

    // Not false, which fromVar would read back as declined.
    return juce::var::undefined();
}

analytics::Model::Consent ValueTreePropertyTraits<analytics::Model::Consent>::fromVar (const juce::var& stored)
{
    using Consent = analytics::Model::Consent;

    if (stored.isVoid() || stored.isUndefined())
        return Consent::notAnswered;

    // Read back from the consent file the answer is the text "1" or "0".
    return static_cast<bool> (stored) ? Consent::granted : Consent::declined;
}
} // namespace kestrane

namespace kestrane::analytics
{
// The initialiser of consent reads tree and may add the preferences node to it, so tree must be
// initialised first.
Model::Model (juce::ValueTree analyticsTree)
    : tree (std::move (analyticsTree))
    , consent (getUserPreferences (tree), userConsentsToAnalytics)
{
    installChangeCallback();
}

// Shares the other's tree but starts without listeners.
Model::Model (const Model& other)
    : Model (other.tree)
{
}

Model::Model (Model&& other) noexcept
    : tree (other.tree)
    , consent (other.consent.getNode(), userConsentsToAnalytics)
    , listeners (std::move (other.listeners))
{
    // The source keeps its binding to the node, so its list must be empty or the moved listeners
    // could be called twice. The callback captures this, hence a new one for the new object.
    other.listeners.clear();
    installChangeCallback();
}

juce::ValueTree Model::getUserPreferences (juce::ValueTree& analyticsTree)
{
    auto preferences = analyticsTree.getChildWithName (userPreferencesType);

    if (! preferences.isValid())
    {
        preferences = juce::ValueTree { userPreferencesType };
        analyticsTree.appendChild (preferences, nullptr);
    }

    return preferences;
}

void Model::installChangeCallback()
{
    consent.onChange = [this] { callListeners(); };
}

Model::Consent Model::getConsent() const
{
    // The option wins over the stored answer without changing it.
    if (isOptionGiven (bypassAnalyticsOption))
        return Consent::declined;

    return consent.getOr (Consent::notAnswered);
}

void Model::setConsent (Consent newConsent)
{
    if (newConsent == Consent::notAnswered)
        consent.remove();
    else
        consent.set (newConsent);
}

void Model::addListener (Listener* listener)
{
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;

    listeners.push_back (listener);
}

void Model::callListeners()
{
    // Most recent first; the size is read again each step, so a listener added meanwhile is
    // never indexed past the end.
    for (auto i = listeners.size(); i > 0;)
    {
        --i;

        // The list may shrink during a call: from three listeners down to one after index 2, index
        // 1 is skipped and index 0 still called.
        if (i < listeners.size())
            listeners[i]->consentChanged (*this);
    }
}
} // namespace kestrane::analytics
