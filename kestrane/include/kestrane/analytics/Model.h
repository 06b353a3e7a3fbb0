#pragma once

#include "kestrane/data/ValueTreeProperty.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

namespace kestrane::analytics
{
/** The user's answer to the question whether anonymous usage statistics may be sent, as a
    typed view on the application's "Analytics" node.

    The answer lives in the property "userConsentsToAnalytics" of the node's child
    "UserPreferences" (made at construction when missing): true for granted, false for declined,
    absent for not answered. Every view over the node hears every change of it, whoever made it.

    Message thread only. */
class Model
{
public:
    enum class Consent : std::int32_t
    {
        notAnswered = 0,
        granted = 1,
        declined = 2,
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The consent in the tree changed; `model` is the view whose listeners are called. */
        virtual void consentChanged (Model& model) = 0;
    };

    /** A view on the "Analytics" node. */
    explicit Model (juce::ValueTree analyticsTree);

    /** A new view over the same node, with no listeners of its own. */
    Model (const Model& other);

    /** Takes the other's listeners along, so a view that moves keeps telling them. */
    Model (Model&& other) noexcept;

    Model& operator= (const Model&) = delete;
    Model& operator= (Model&&) = delete;

    ~Model() = default;

    /** Declined when "--bypass-analytics" is among the program's arguments, whatever is stored. */
    Consent getConsent() const;

    /** Granted and declined store true and false; not answered removes the stored answer, so it
        reads not answered again also after a trip through the consent file. No undo. */
    void setConsent (Consent consent);

    /** Ignores null and duplicates. There is no removal: a registration ends with this view,
        so each user of the consent keeps a view of its own. Called most recent first. */
    void addListener (Listener* listener);

    /** The "Analytics" node. */
    juce::ValueTree getTree() const
    {
        return tree;
    }

    static inline const juce::Identifier analyticsType { "Analytics" };
    static inline const juce::Identifier userPreferencesType { "UserPreferences" };
    static inline const juce::Identifier userConsentsToAnalytics { "userConsentsToAnalytics" };

private:
    static juce::ValueTree getUserPreferences (juce::ValueTree& analyticsTree);
    void installChangeCallback();
    void callListeners();

    juce::ValueTree tree;
    ValueTreeProperty<Consent> consent;
    std::vector<Listener*> listeners;
};
} // namespace kestrane::analytics

namespace kestrane
{
/** True and false for an answer; not answered has no stored form (the property is removed). */
template <>
struct ValueTreePropertyTraits<analytics::Model::Consent>
{
    static juce::var toVar (analytics::Model::Consent consent);
    static analytics::Model::Consent fromVar (const juce::var& stored);
};
} // namespace kestrane
