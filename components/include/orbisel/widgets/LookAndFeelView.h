#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orbisel
{
/** A widget's handle on its methods interface in whatever look and feel applies to it. An
    invisible child of the owner hears hierarchy and look-and-feel changes, finds `Methods` in
    the current look and feel and tells the owner when that changes. A look and feel that does
    not implement `Methods` leaves the last one in place. */
template <typename Methods>
class LookAndFeelView
{
public:
    class LookAndFeelListener : public juce::Component
    {
    public:
        LookAndFeelListener() = default;
        ~LookAndFeelListener() override = default;

        void parentHierarchyChanged() override
        {
            lookAndFeelChanged();
        }

        void lookAndFeelChanged() override
        {
            auto* resolved = dynamic_cast<Methods*> (&getLookAndFeel());

            if (resolved == nullptr || resolved == methods || ! callback)
                return;

            methods = resolved;
            callback();
        }

        std::function<void()> callback;
        Methods* methods = nullptr;

    private:
        JUCE_DECLARE_NON_COPYABLE (LookAndFeelListener)
    };

    explicit LookAndFeelView (juce::Component& owner)
        : listener (std::make_unique<LookAndFeelListener>())
    {
        listener->setAccessible (false);
        listener->setInterceptsMouseClicks (false, false);
        owner.addChildComponent (*listener);
        // Installed last: the resolution triggered by joining the owner stores nothing, so
        // the widget resolves once its own parent adds it.
        listener->callback = [this] {
            if (onLookAndFeelChanged)
                onLookAndFeelChanged();
        };
    }

    ~LookAndFeelView()
    {
        listener.reset();
    }

    /** The resolved methods, or null while none has been found. */
    Methods* getMethods() const
    {
        return listener->methods;
    }

    std::function<void()> onLookAndFeelChanged;

private:
    std::unique_ptr<LookAndFeelListener> listener;

    JUCE_DECLARE_NON_COPYABLE (LookAndFeelView)
};
} // namespace orbisel
