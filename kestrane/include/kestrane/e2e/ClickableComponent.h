#pragma once

namespace kestrane::e2e
{
/** Mix-in for components that are no juce::Button but can still be clicked remotely. */
class ClickableComponent
{
public:
    virtual ~ClickableComponent() = default;

    /** One click, as a user's would be. */
    virtual void click() = 0;
    virtual void doubleClick() = 0;
    /** Not used by the remote control; kept so implementers share one interface shape. */
    virtual void rightClick()
    {
    }
};
} // namespace kestrane::e2e
