#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

namespace kestrane
{
/** How a value of type T is held in a value-tree property. Specialise it for each type that a
    ValueTreeProperty carries, with

        static juce::var toVar (const T&);
        static T fromVar (const juce::var&);   // only called for a property that exists
*/
template <typename T>
struct ValueTreePropertyTraits;

template <>
struct ValueTreePropertyTraits<int>
{
    static juce::var toVar (int value)
    {
        return value;
    }
    static int fromVar (const juce::var& stored)
    {
        return static_cast<int> (stored);
    }
};

/** The part of a ValueTreeProperty that does not depend on its type: the node, the name and
    the change report. */
class ValueTreePropertyBase : private juce::ValueTree::Listener
{
public:
    ValueTreePropertyBase (juce::ValueTree node, juce::Identifier name);
    ~ValueTreePropertyBase() override;

    ValueTreePropertyBase (const ValueTreePropertyBase&) = delete;
    ValueTreePropertyBase& operator= (const ValueTreePropertyBase&) = delete;

    /** Called whenever this property of this very node (not merely an equal one) changes,
        appears or is removed, whoever changed it. */
    std::function<void()> onChange;

    const juce::ValueTree& getNode() const noexcept
    {
        return node;
    }
    const juce::Identifier& getName() const noexcept
    {
        return name;
    }

    bool exists() const
    {
        return node.hasProperty (name);
    }

    /** Removes the property; this notifies like any other change. */
    void remove();

    /** Moves this handle to another node; the change callback stays. */
    void rebind (juce::ValueTree newNode);

protected:
    juce::var getStored() const
    {
        return node.getProperty (name);
    }
    void setStored (const juce::var& value)
    {
        node.setProperty (name, value, nullptr);
    }

private:
    void valueTreePropertyChanged (juce::ValueTree& changedNode, const juce::Identifier& changedName) override;

    juce::ValueTree node;
    juce::Identifier name;
};

/** A typed handle on one property of one value-tree node. */
template <typename T>
class ValueTreeProperty : public ValueTreePropertyBase
{
public:
    using Traits = ValueTreePropertyTraits<T>;

    using ValueTreePropertyBase::ValueTreePropertyBase;

    /** Writes the value without undo; the tree notifies only when the stored value changes. */
    void set (const T& value)
    {
        setStored (Traits::toVar (value));
    }

    /** The stored value, or nothing when the property is absent. */
    std::optional<T> get() const
    {
        if (! exists())
            return std::nullopt;

        return Traits::fromVar (getStored());
    }

    T getOr (const T& whenAbsent) const
    {
        return get().value_or (whenAbsent);
    }
};
} // namespace kestrane
