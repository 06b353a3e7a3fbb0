/*
 * Checks consent as a view over a shared juce::ValueTree: how a stored value reads as an answer,
 * what setting an answer writes, and who is told. The cases build a fresh "Analytics" tree, lay
 * one or more Model objects over it and compare the tree's contents with what the views report.
 * The answer lives in the tree's "UserPreferences" child, so views over one tree see each other's
 * writes, while listeners belong to a single view. Listeners append to one shared log, so the
 * number and order of calls can be checked together.
 */
#include <kestrane/analytics/CommandLine.h>
#include <kestrane/analytics/Model.h>

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using kestrane::analytics::Model;
using Consent = Model::Consent;

namespace
{
// The tree starts without a "UserPreferences" child; constructing a Model over it adds that child.
juce::ValueTree makeAnalyticsTree()
{
    return juce::ValueTree { "Analytics" };
}

/** Appends its name to a shared log on every call. */
struct NamedListener : Model::Listener
{
    // Keeps a reference to the log, so the log has to outlive the listener.
    NamedListener (std::vector<std::string>& logToUse, std::string nameToUse)
        : log (logToUse)
        , name (std::move (nameToUse))
    {
    }

    void consentChanged (Model& model) override
    {
        log.push_back (name);
        lastModel = &model;
    }

    std::vector<std::string>& log;
    std::string name;
    // The view that made the latest call, null until the first one. Only its address is compared.
    Model* lastModel = nullptr;
};
} // namespace

TEST_CASE ("The consent reads from the stored answer")
{
    struct Case
    {
        const char* what;
        juce::var stored;
        // False leaves the property unset and ignores the stored value, which keeps "no property"
        // apart from a property that holds void.
        bool present;
        Consent expected;
    };

    const Case cases[] = {
        { "absent", {}, false, Consent::notAnswered },
        { "true", true, true, Consent::granted },
        { "false", false, true, Consent::declined },
        { "the file's \"1\"", "1", true, Consent::granted },
        { "the file's \"0\"", "0", true, Consent::declined },
        { "void", juce::var(), true, Consent::notAnswered },
        { "undefined", juce::var::undefined(), true, Consent::notAnswered },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        auto tree = makeAnalyticsTree();
        Model model { tree };

        // The write goes past the Model, so each row tests reading alone. It has to follow the
        // construction, which adds the child being written to.
        if (c.present)
            tree.getChildWithName ("UserPreferences").setProperty ("userConsentsToAnalytics", c.stored, nullptr);

        CHECK (model.getConsent() == c.expected);
    }
}

TEST_CASE ("Setting the consent stores true, false or nothing")
{
    auto tree = makeAnalyticsTree();
    Model model { tree };
    auto preferences = tree.getChildWithName ("UserPreferences");
    REQUIRE (preferences.isValid());
    CHECK (tree.getNumChildren() == 1);

    model.setConsent (Consent::granted);
    CHECK (preferences.getProperty ("userConsentsToAnalytics") == juce::var (true));
    model.setConsent (Consent::declined);
    CHECK (preferences.getProperty ("userConsentsToAnalytics") == juce::var (false));

    // Not answered leaves no stored form that could read back as an answer from the file.
    model.setConsent (Consent::notAnswered);
    // getProperty gives void both for a missing property and for one holding void; hasProperty
    // tells the two apart.
    CHECK_FALSE (preferences.hasProperty ("userConsentsToAnalytics"));
    CHECK (model.getConsent() == Consent::notAnswered);

    // A second view reuses the existing preferences node.
    Model other { tree };
    CHECK (tree.getNumChildren() == 1);
}

TEST_CASE ("--bypass-analytics reads declined, only as a whole argument in its own letter case")
{
    auto tree = makeAnalyticsTree();
    Model model { tree };
    // With a grant stored first, a declined answer below can come only from the argument.
    model.setConsent (Consent::granted);

    {
        // The arguments apply until the block ends. The last check of the case reads granted
        // again, so the override left the stored answer alone.
        kestrane::analytics::ScopedArguments arguments ({ "--locale=en-GB", "--bypass-analytics" });
        CHECK (model.getConsent() == Consent::declined);
    }

    for (auto* near : { "--bypass-analytics=1", "--Bypass-Analytics", "-bypass-analytics" })
    {
        INFO (near);
        kestrane::analytics::ScopedArguments arguments ({ near });
        CHECK (model.getConsent() == Consent::granted);
    }

    CHECK (model.getConsent() == Consent::granted);
}

TEST_CASE ("Every view over the node hears every change, its own listeners most recent first")
{
    std::vector<std::string> log;
    auto tree = makeAnalyticsTree();
    Model first { tree };
    Model second { tree };
    NamedListener a { log, "a" }, b { log, "b" }, c { log, "c" };

    first.addListener (&a);
    first.addListener (&b);
    // Neither the repeated add nor the null below adds a call: a, b and c give exactly three log
    // entries.
    first.addListener (&b);
    first.addListener (nullptr);
    second.addListener (&c);

    second.setConsent (Consent::granted);
    REQUIRE (log.size() == 3);
    CHECK (std::count (log.begin(), log.end(), "b") == 1);
    CHECK (log[0] != "a"); // b before a within the first view
    // The order is fixed only within a view, so "c b a" and "b a c" both pass.
    CHECK (std::find (log.begin(), log.end(), "b") < std::find (log.begin(), log.end(), "a"));
    // Each listener is handed the view it was added to, even though the change was made through
    // the second one.
    CHECK (a.lastModel == &first);
    CHECK (c.lastModel == &second);

    // Writing the same answer again changes nothing and tells nobody.
    log.clear();
    first.setConsent (Consent::granted);
    CHECK (log.empty());

    // A change made on the tree directly, as the consent file's reader does, is heard too.
    tree.getChildWithName ("UserPreferences").setProperty ("userConsentsToAnalytics", "0", nullptr);
    CHECK (log.size() == 3);
    CHECK (first.getConsent() == Consent::declined);
}

TEST_CASE ("A copied view starts without listeners; a moved view keeps them")
{
    std::vector<std::string> log;
    auto tree = makeAnalyticsTree();
    NamedListener listener { log, "kept" };

    std::vector<Model> views;
    views.emplace_back (tree);
    views.back().addListener (&listener);

    // Growing the vector moves the view: its listener must still be told, through the new view.
    for (int i = 0; i < 8; ++i)
        views.emplace_back (tree);

    // A std::vector moves its elements on growth only if their move constructor cannot throw or
    // they cannot be copied; otherwise it copies them, and a copied view would have lost the
    // listener here.
    views.front().setConsent (Consent::declined);
    CHECK (log == std::vector<std::string> { "kept" });
    CHECK (listener.lastModel == &views.front());

    log.clear();
    Model copy { views.front() };
    copy.setConsent (Consent::granted);
    // The copy writes to the same tree, so the listener hears of it once, through the original.
    // Had the copy taken the listener along, the log would hold two entries.
    CHECK (log == std::vector<std::string> { "kept" });
    CHECK (listener.lastModel == &views.front());
}
