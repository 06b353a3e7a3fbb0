#pragma once

#include "orbisel/Model.h"

namespace orbisel
{
/** With ORBISEL_LIFECYCLE_LOG=1 in the environment, writes the application's start-up and
    shut-down steps to stderr, one line each ("lifecycle: <step>"), and every change of the
    model's language as it happens; otherwise writes nothing. For diagnosing a start that hangs
    on a device, and for tests of the program as a whole. Message thread only. */
class LifecycleLog : private Model::Listener
{
public:
    explicit LifecycleLog (const Model& model);
    ~LifecycleLog() override;

    LifecycleLog (const LifecycleLog&) = delete;
    LifecycleLog& operator= (const LifecycleLog&) = delete;

    void step (const char* text) const;

    bool isEnabled() const noexcept
    {
        return enabled;
    }

private:
    void languageChanged() override;

    Model model;
    bool enabled;
};
} // namespace orbisel
