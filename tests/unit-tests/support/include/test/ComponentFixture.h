#pragma once

#include <orbisel/Model.h>
#include <orbisel/main-window/LookAndFeel.h>

#include <functional>
#include <memory>

namespace test
{
/** A component under test on the desktop, under the application's look and feel. */
template <typename T>
struct ComponentFixture
{
    using Factory = std::function<std::unique_ptr<T> (orbisel::Model)>;

    ComponentFixture()
        : ComponentFixture ([] (orbisel::Model) { return std::make_unique<T>(); })
    {
    }

    explicit ComponentFixture (Factory factory)
        : ComponentFixture (orbisel::Model {}, std::move (factory))
    {
    }

    ComponentFixture (const orbisel::Model& modelToShare, Factory factory)
        : model (modelToShare)
        , lookAndFeel (model)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        component = factory (model);
        component->addToDesktop (0, nullptr);
    }

    ~ComponentFixture()
    {
        component.reset();
    }

    std::unique_ptr<T> component;
    orbisel::Model model;
    orbisel::LookAndFeel lookAndFeel;
};
} // namespace test
