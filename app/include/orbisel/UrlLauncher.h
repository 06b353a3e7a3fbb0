#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orbisel
{
/** Opens web pages in the user's browser: the one seam through which every page the program
    opens goes (the feedback survey, and the consent, settings and status pages), so that tests
    record the address instead of starting a browser. Message thread. */
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;

    /** True when the browser was started with the address. May wait seconds for the desktop's
        answer, so the program calls open() instead. */
    virtual bool launch (const juce::URL& address) = 0;

    /** Opens the page and tells `opened` (which may be empty) whether it did, later, on the
        message thread, never from inside this call. This one asks launch() at once, for
        launchers that answer at once. */
    virtual void open (const juce::URL& address, std::function<void (bool opened)> opened);

    /** The launcher in use: the desktop's, unless a ScopedUrlLauncher has put another in place. */
    static UrlLauncher& get();

protected:
    /** Gives `opened` (when there is one) the answer on the message thread, later. */
    static void tellLater (const std::function<void (bool opened)>& opened, bool launched);
};

/** Hands a web address (http or https) to the desktop's browser through the shell (xdg-open on
    Linux), without a command interpreter, so the address never becomes a command; any other
    address is refused. Success means the desktop's opener did not report a failure within 15
    seconds; whether the page then loads is the browser's business. */
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    bool launch (const juce::URL& address) override;

    /** Waits for the shell's answer on a thread of its own, never on the message thread. */
    void open (const juce::URL& address, std::function<void (bool opened)> opened) override;

private:
    static bool isWebPage (const juce::URL& address);
    static bool openInBrowser (const juce::URL& webPage);
};

/** Puts a launcher in place of the one in use, for its own lifetime (tests). Does not own it. */
class ScopedUrlLauncher
{
public:
    explicit ScopedUrlLauncher (UrlLauncher& replacement);
    ~ScopedUrlLauncher();

    ScopedUrlLauncher (const ScopedUrlLauncher&) = delete;
    ScopedUrlLauncher& operator= (const ScopedUrlLauncher&) = delete;

private:
    UrlLauncher* previous;
};
} // namespace orbisel
