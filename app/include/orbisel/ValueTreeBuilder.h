#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace orbisel
{
/** Makes one of the fixed parts of the model's tree. */
class ValueTreeBuilder
{
public:
    virtual ~ValueTreeBuilder() = default;
    virtual juce::ValueTree build() = 0;

    /** Holds one builder at a time and builds with it. */
    class Director
    {
    public:
        /** Takes the builder and deletes the one held before. */
        void setBuilder (std::unique_ptr<ValueTreeBuilder> newBuilder)
        {
            builder = std::move (newBuilder);
        }

        /** Builds with the current builder; without one, an invalid tree. */
        juce::ValueTree build()
        {
            return builder != nullptr ? builder->build() : juce::ValueTree {};
        }

    private:
        std::unique_ptr<ValueTreeBuilder> builder;
    };
};

/** "Window", with the settings panel hidden. */
class WindowTreeBuilder final : public ValueTreeBuilder
{
public:
    juce::ValueTree build() override;
};

/** "Preferences", with the analytics consent neither given nor known. */
class PreferencesTreeBuilder final : public ValueTreeBuilder
{
public:
    juce::ValueTree build() override;
};

/** "Model" with "Window" and "Preferences" and no device. */
class ApplicationTreeBuilder final : public ValueTreeBuilder
{
public:
    juce::ValueTree build() override;
};
} // namespace orbisel
