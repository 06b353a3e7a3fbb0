#pragma once

#include <orbisel/Model.h>
#include <orbisel/main-window/LookAndFeel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace test
{
/** A component under test, built on its own model (or a shared one) under the application's
    look and feel, and put on the desktop as a window of its own so that the framework makes
    accessibility handlers for it and its children. Message thread only.

    The look and feel stays the framework's default while the fixture lives; the framework
    holds it weakly, so the default lapses when the fixture goes. The component goes first,
    then the look and feel, then the model handle. */
template <typename T>
class ComponentFixture
{
public:
    using Factory = std::function<std::unique_ptr<T> (orbisel::Model)>;

    /** A default-constructed component on a fresh model. */
    ComponentFixture() requires std::is_default_constructible_v<T>
        : ComponentFixture (orbisel::Model {}, [] (orbisel::Model) { return std::make_unique<T>(); })
    {
    }

    /** The factory's component on a fresh model. A factory that takes the model by constant
        reference converts to this form. */
    explicit ComponentFixture (Factory factory)
        : ComponentFixture (orbisel::Model {}, std::move (factory))
    {
    }

    /** The factory's component on the caller's tree: a change made through either handle is
        seen through both. */
    ComponentFixture (const orbisel::Model& modelToShare, Factory factory)
        : model (modelToShare)
        , lookAndFeel (model)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        component = factory (model);

        if (component == nullptr)
            throw std::logic_error ("The component factory made no component");

        component->addToDesktop (0, nullptr);
    }

    ~ComponentFixture()
    {
        component.reset();
    }

    ComponentFixture (const ComponentFixture&) = delete;
    ComponentFixture& operator= (const ComponentFixture&) = delete;

    std::unique_ptr<T> component;
    orbisel::Model model;
    orbisel::LookAndFeel lookAndFeel;
};
} // namespace test
