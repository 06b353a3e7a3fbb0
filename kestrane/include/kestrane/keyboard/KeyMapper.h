#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <type_traits>
#include <unordered_map>

namespace kestrane
{
/** Maps individual key presses to actions for one component. It listens on that component,
    so it sees the keys the focused child declines as they travel up to the component. A key
    with modifiers never matches a binding registered without them. */
class KeyMapper : public juce::KeyListener
{
public:
    explicit KeyMapper (juce::Component& component);
    ~KeyMapper() override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;

protected:
    /** Binds `key` to `action`; a key already bound keeps its first action. */
    void addKeyBinding (const juce::KeyPress& key, std::function<void()> action);

private:
    struct KeyHash
    {
        size_t operator() (const juce::KeyPress& key) const;
    };

    struct KeyEqual
    {
        bool operator() (const juce::KeyPress& a, const juce::KeyPress& b) const;
    };

    juce::Component::SafePointer<juce::Component> component;
    std::unordered_map<juce::KeyPress, std::function<void()>, KeyHash, KeyEqual> keyMap;

    JUCE_DECLARE_NON_COPYABLE (KeyMapper)
};

/** How Return and Space click an owner of `ButtonKeyMapper`: owners that click call
    `triggerClick`, owners that open a popup call `showPopup`. Specialise it for other owners. */
template <typename Owner>
struct ButtonKeyAction
{
    static void perform (Owner& owner)
    {
        if constexpr (requires { owner.triggerClick(); })
            owner.triggerClick();
        else if constexpr (requires { owner.showPopup(); })
            owner.showPopup();
        else
            static_assert (sizeof (Owner) == 0, "Owner needs triggerClick() or showPopup(), or a ButtonKeyAction specialisation");
    }
};

/** Return and Space act on the owner (see `ButtonKeyAction`). */
template <typename Owner>
class ButtonKeyMapper : public KeyMapper
{
public:
    explicit ButtonKeyMapper (Owner& ownerToUse)
        : KeyMapper (ownerToUse)
        , owner (&ownerToUse)
    {
        const auto click = [this] { ButtonKeyAction<Owner>::perform (*owner); };
        addKeyBinding (juce::KeyPress (juce::KeyPress::returnKey), click);
        addKeyBinding (juce::KeyPress (juce::KeyPress::spaceKey), click);
    }

private:
    Owner* owner;
};

/** The framework slider behind a `SliderKeyMapper` owner: the owner itself when it is one,
    else what its `getFrameworkSlider()` returns. Specialise it for other owners. */
template <typename SliderType>
struct SliderKeyAccess
{
    static juce::Slider& get (SliderType& owner)
    {
        if constexpr (std::is_base_of_v<juce::Slider, SliderType>)
            return owner;
        else
            return owner.getFrameworkSlider();
    }
};

/** Arrows step the slider by its interval, Backspace and Delete return it to its
    double-click value when it has one; each with asynchronous notification. */
template <typename SliderType>
class SliderKeyMapper : public KeyMapper
{
public:
    explicit SliderKeyMapper (SliderType& ownerToUse)
        : KeyMapper (ownerToUse)
        , owner (&ownerToUse)
    {
        const auto up = [this] { step (+1.0); };
        const auto down = [this] { step (-1.0); };
        const auto reset = [this] {
            auto& slider = SliderKeyAccess<SliderType>::get (*owner);

            // A slider without a default (its range lacks one) keeps its value rather than
            // jumping to whatever the stored default clamps to.
            if (slider.isDoubleClickReturnEnabled())
            {
                // A gesture, as the double-click it stands for: its end is told even when the
                // slider already stood at the default.
                juce::Slider::ScopedDragNotification gesture (slider);
                slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotificationAsync);
            }
        };

        addKeyBinding (juce::KeyPress (juce::KeyPress::upKey), up);
        addKeyBinding (juce::KeyPress (juce::KeyPress::rightKey), up);
        addKeyBinding (juce::KeyPress (juce::KeyPress::downKey), down);
        addKeyBinding (juce::KeyPress (juce::KeyPress::leftKey), down);
        addKeyBinding (juce::KeyPress (juce::KeyPress::backspaceKey), reset);
        addKeyBinding (juce::KeyPress (juce::KeyPress::deleteKey), reset);
    }

private:
    void step (double direction)
    {
        auto& slider = SliderKeyAccess<SliderType>::get (*owner);
        slider.setValue (slider.getValue() + direction * slider.getInterval(), juce::sendNotificationAsync);
    }

    SliderType* owner;
};
} // namespace kestrane
