/*
 * Sends remote-control requests to a running program through a RemoteSession and compares the
 * replies, and for commands with an effect also the session's status text, with fixed
 * expectations. Most checks are rows of a table that checkAll sends in order over one session, so
 * an earlier row can set up what a later one reads. Catch2 runs a test case again for each
 * section, so a section starts with a session of its own, while effects add up inside it. Where an
 * effect may come after the reply, the test polls for it instead of comparing once.
 */
#include "Fixture.h"

#include <catch2/catch.hpp>
#include <juce_gui_basics/juce_gui_basics.h>
#include <testing/Eventually.h>

#include <thread>

using namespace e2etest;

namespace
{
/** Expected outcome of one request: the error text, or success with one datum. */
struct Expect
{
    // Passed unchanged as the command name. The same name may fill several rows, since one row
    // checks at most one datum of the reply.
    juce::String type;
    // A row that gives {} here holds a void var, so the request goes out without usable arguments;
    // such rows test the "Missing ..." errors.
    juce::var arguments;
    juce::String error; // empty: success
    // Left empty in a row that expects success, it limits the check to success alone, as in the
    // row that sets the slider to 0.
    juce::String key = {};
    // Read only when the key is set. The comparison is that of juce::var, which matches an int
    // with an equal double, so 3 and 3.0 are the same here.
    juce::var value = {};
};

// Uses CHECK, not REQUIRE, so a failing row is reported and the later rows still run. Those rows
// share the session, so a row that failed to set something can make a later reading row fail too.
void checkAll (RemoteSession& session, std::initializer_list<Expect> table)
{
    for (const auto& e : table)
    {
        // The capture lives until the end of this loop pass, so a failure prints the command and
        // arguments of its own row only.
        CAPTURE (e.type, juce::JSON::toString (e.arguments, true));
        const auto reply = session.call (e.type, e.arguments);
        // The error text alone decides the branch: a row with an error never looks at its key and
        // value, and the text must match in full, not just in part.
        if (e.error.isNotEmpty())
        {
            CHECK_FALSE (reply.success());
            CHECK (reply.error() == e.error);
        }
        else
        {
            CHECK (reply.success());
            if (e.key.isNotEmpty())
                CHECK (reply.data (e.key) == e.value);
        }
    }
}

// Builds a new argument object at each call, so a caller may add properties to the result without
// changing the arguments of another request.
juce::var id (const juce::String& componentId)
{
    return args ({ { "component-id", componentId } });
}

/** Waits for an effect the framework delivers after the reply. */
bool statusBecomes (RemoteSession& session, const juce::String& expected)
{
    // The guard bounds the wait for an effect that never comes; an effect that does come ends the
    // wait at the first poll that sees it.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (hangGuardMs);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Compares the whole status text. A status that is overwritten between two polls is
        // missed, so this suits effects that stay until the next request.
        if (session.status() == expected)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // Running out of time is returned, not reported, so the CHECK at the call site fails with its
    // own line and expression.
    return false;
}
} // namespace

// The rows show the matching rules side by side. "tit*" finds "Title" but "Tit*" finds nothing, so
// ids are matched by case. "panel/item" succeeds although the item lies under "row", so a path may
// leave out levels between its parts.
TEST_CASE ("Components are found by pattern and by path across windows")
{
    RemoteSession session;
    // A hidden component is no match for a text query, yet the visibility query on it succeeds and
    // answers false for both "exists" and "showing". A disabled one still exists. A missing window
    // or root is an error for a count, not a count of 0.
    checkAll (session, {
                           { "get-component-text", id ("title"), {}, "text", "Title" },
                           { "get-component-text", id ("titleLabel"), {}, "text", "Title" },
                           { "get-component-text", id ("tit*"), {}, "text", "Title" },
                           { "get-component-text", id ("?itle"), {}, "text", "Title" },
                           { "get-component-text", id ("Tit*"), "No matching component" },
                           { "get-component-text", id ("panel/row/item"), {}, "text", "nested item" },
                           { "get-component-text", id ("panel/item"), {}, "text", "nested item" },
                           { "get-component-text", id ("only-second"), {}, "text", "second window" },
                           { "get-component-text", id ("panel/"), {}, "text", "untagged" },
                           { "get-component-text", id ("hidden"), "No matching component" },
                           { "get-component-text", id ("panel/only-second"), "No matching component" },
                           { "get-component-text", id ("press"), {}, "text", "Press me" },
                           { "get-component-text", id ("clickable"), "Component doesn't have text" },
                           { "get-component-text", id (""), "Missing component-id" },
                           { "get-component-visibility", id ("hidden"), {}, "exists", false },
                           { "get-component-visibility", id ("hidden"), {}, "showing", false },
                           { "get-component-visibility", id ("panel/inner"), {}, "showing", true },
                           { "get-component-enablement", id ("disabled"), {}, "exists", true },
                           { "get-component-enablement", id ("disabled"), {}, "enabled", false },
                           { "get-component-enablement", id ("press"), {}, "enabled", true },
                           { "get-component-enablement", {}, "Missing component-id" },
                           { "get-component-count", args ({ { "component-id", "m" }, { "window-id", "second" } }), {}, "count", 4 },
                           { "get-component-count", args ({ { "component-id", "twin" } }), {}, "count", 1 },
                           { "get-component-count", args ({ { "component-id", "item" }, { "root-id", "panel" } }), {}, "count", 1 },
                           { "get-component-count", args ({ { "component-id", "*" }, { "root-id", "panel/row" } }), {}, "count", 1 },
                           { "get-component-count", args ({ { "component-id", "m" }, { "window-id", "nowhere" } }), "Couldn't find specified root component" },
                           { "get-component-count", args ({ { "root-id", "panel" } }), "Missing component-id" },
                       });
}

// The sections send patterns of different lengths, and the check after them runs at the end of
// each one, on the same session, to show that the program still answers.
TEST_CASE ("A component id of many stars is answered at once, and one too long for any id is refused")
{
    RemoteSession session;
    // A character that ends the pattern and occurs in no id. Without it a row of stars would match
    // the first id at once and never put the matcher to work.
    const juce::String matchesNothing ("\x01");
    // Handed to call as its time limit, so a slow match fails the test instead of merely slowing
    // it down.
    constexpr int withinASecond = 1000;

    // Each star once tried every split of the rest of each id, one call deeper per star.
    SECTION ("twenty stars: answered")
    {
        // The pattern has 21 characters, well under the limit, so it has to be matched and not
        // refused: the reply is a success that says nothing exists.
        const auto reply = session.call ("get-component-visibility", id (juce::String::repeatedString ("*", 20) + matchesNothing), withinASecond);
        CHECK (reply.success());
        CHECK (reply.data ("exists") == juce::var (false));
    }

    SECTION ("a million stars: refused")
    {
        // With 1,000,001 characters the id is far over the limit. The exact error text tells this
        // refusal apart from a search that ran and found nothing.
        const auto reply = session.call ("click-component", id (juce::String::repeatedString ("*", 1000000) + matchesNothing), withinASecond);
        CHECK_FALSE (reply.success());
        CHECK (reply.error() == "component-id is longer than 1024 characters");
    }

    SECTION ("every argument naming components, refused from 1025 characters")
    {
        // 1020 stars and the 4 letters of "itle" make 1024 characters, the longest id still
        // accepted. The stars together stand for the "t", so it finds "title".
        const auto longest = juce::String::repeatedString ("*", 1020) + "itle";
        // One star more gives 1025 characters. The pattern would match the same component, so only
        // its length can be the reason for the refusal.
        const auto tooLong = "*" + longest;
        // The error names the argument that was too long. In the count and key-press rows the
        // other argument is valid, which shows that each one is measured by itself.
        checkAll (session, {
                               { "get-component-text", id (longest), {}, "text", "Title" },
                               { "get-component-text", id (tooLong), "component-id is longer than 1024 characters" },
                               { "get-component-count", args ({ { "component-id", "*" }, { "root-id", tooLong } }), "root-id is longer than 1024 characters" },
                               { "get-screenshot", args ({ { "window-id", tooLong } }), "window-id is longer than 1024 characters" },
                               { "key-press", args ({ { "key-code", "a" }, { "focus-component", tooLong } }), "focus-component is longer than 1024 characters" },
                           });
    }

    // The window goes on.
    CHECK (session.call ("get-component-text", id ("title"), withinASecond).data ("text") == juce::var ("Title"));
}

// Skips 0 to 3 give 10, 30, 11, 21: the matches directly in the window come first, then those
// inside them. Skip 4 passes the last match and is an error, which agrees with the count of 4 for
// the same id in the lookup test.
TEST_CASE ("A skip count passes matches in search order, afresh in every window")
{
    RemoteSession session;
    // Sends the skip even when it is 0. Negative skips, down to -100000 in the table, give the
    // first match just as 0 does.
    const auto slider = [] (const juce::String& path, int skip) { return args ({ { "component-id", path }, { "skip", skip } }); };

    // In the second window: A (10) holds A1 (11), B holds B1 (21), C (30). Matching children come
    // before their descendants.
    checkAll (session, {
                           { "get-slider-value", slider ("m", 0), {}, "value", 10.0 },
                           { "get-slider-value", slider ("m", 1), {}, "value", 30.0 },
                           { "get-slider-value", slider ("m", 2), {}, "value", 11.0 },
                           { "get-slider-value", slider ("m", 3), {}, "value", 21.0 },
                           { "get-slider-value", slider ("m", 4), "Component not found: m" },
                           { "get-slider-value", slider ("m", -1), {}, "value", 10.0 },
                           { "get-slider-value", slider ("m", -100000), {}, "value", 10.0 },
                           { "get-slider-value", slider ("twin", 1), "Component not found: twin" },
                           { "get-slider-value", slider ("slider*", 0), {}, "value", 5.0 },
                           { "get-slider-value", slider ("Slider*", 0), "Component not found: Slider*" },
                           { "get-slider-value", slider ("press", 0), "Component is not a class juce::Slider: press" },
                           { "get-slider-value", {}, "Missing component-id" },
                       });
}

// The sections differ in when the effect can be seen: the toggle and the clickable component have
// changed by the time the reply is there, while the plain button changes later.
TEST_CASE ("Clicks reach buttons, text editors and clickable components")
{
    RemoteSession session;

    SECTION ("a toggling button with a click callback flips and runs it before the reply, listeners untold")
    {
        // The status may be read straight after the reply because the callback has run by then. A
        // second click has to bring the state back from 1 to 0, so the click flips it and does not
        // just set it.
        CHECK (session.call ("click-component", id ("toggle")).success());
        CHECK (session.status() == "toggle:1 listener:0");
        CHECK (session.call ("click-component", id ("toggle")).success());
        CHECK (session.status() == "toggle:0 listener:0");
    }

    SECTION ("a button without a click callback is clicked as a user would, after the reply")
    {
        // Only the acceptance of the click is known here, as the button itself is triggered after
        // the reply.
        CHECK (session.call ("click-component", id ("press")).success());
        // Reading the status just once could still find the old text, so this polls.
        CHECK (statusBecomes (session, "pressed"));
    }

    SECTION ("a clickable component gets a click, or a double click from 2 clicks up")
    {
        struct Case
        {
            // Void stands for a request without "num-clicks", which is expected to act as a single
            // click.
            juce::var numClicks;
            const char* status;
        };
        // The component's counters run on through the cases, so their order matters: from 0 and 0
        // they go to 1/0, 1/1, 1/2, 2/2 and 3/2. Both 2 and the text "5" add one double click and
        // no single one; 1 and -3 add one single click.
        for (const auto& c : { Case { {}, "clicks:1 doubles:0" }, Case { 2, "clicks:1 doubles:1" }, Case { "5", "clicks:1 doubles:2" }, Case { 1, "clicks:2 doubles:2" }, Case { -3, "clicks:3 doubles:2" } })
        {
            auto arguments = id ("clickable");
            // The property is left out, not sent as a void value, so that the first case tests a
            // request that really lacks it.
            if (! c.numClicks.isVoid())
                arguments.getDynamicObject()->setProperty ("num-clicks", c.numClicks);
            CAPTURE (c.status);
            CHECK (session.call ("click-component", arguments).success());
            CHECK (session.status() == c.status);
        }
    }

    SECTION ("errors")
    {
        // A hidden component gives the same error as one that does not exist. "status" is found,
        // so it gets a different error that tells a wrong target from a missing one.
        checkAll (session, {
                               { "click-component", {}, "Missing component-id" },
                               { "click-component", id ("nothing"), "Component not found: nothing" },
                               { "click-component", id ("hidden"), "Component not found: hidden" },
                               { "click-component", id ("status"), "Component not clickable: status" },
                           });
    }
}

// With a focus component named, the key goes to that component; with the name empty, it goes to a
// window, which is why an unknown window is an error only in the last row of the table.
TEST_CASE ("Key presses go to a named component or through the window")
{
    RemoteSession session;
    // Empty strings are sent as they are, not left out, so the rows also show that an empty key
    // code counts as missing and an empty focus component as not given.
    const auto key = [] (const juce::String& code, const juce::String& modifiers, const juce::String& focus, const juce::String& window = {}) {
        return args ({ { "key-code", code }, { "modifiers", modifiers }, { "focus-component", focus }, { "window-id", window } });
    };

    // The status shows the key code and the modifier flags. Shift is flag 1 in juce::ModifierKeys,
    // hence the ":1" at the end.
    CHECK (session.call ("key-press", key ("F5", "shift", "keys")).success());
    CHECK (session.status() == "key:" + juce::String (juce::KeyPress::F5Key) + ":1");
    // In lower case this is no function key: the code is 102, the character "f". Control is flag 2
    // and alt is flag 4, which add up to 6.
    CHECK (session.call ("key-press", key ("f5", "control+alt", "keys")).success());
    CHECK (session.status() == "key:102:6");

    checkAll (session, {
                           { "key-press", key ("", "", "keys"), "Missing key-code argument" },
                           { "key-press", key ("a", "", "nothing"), "Component not found for key press: nothing" },
                           { "key-press", key ("a", "", "", "nowhere"), "Couldn't find window" },
                       });

    SECTION ("through the window's peer to the focused component")
    {
        // Gives the editor a known text, so that one backspace at its end can be told from none
        // ("abc") and from two ("a").
        CHECK (session.call ("set-text-editor-text", args ({ { "component-id", "editor" }, { "value", "abc" } })).success());

        // The focus follows the click once the window holds the keyboard, which the X server
        // grants in its own time; while the two windows of the program are still appearing it
        // can also take the keyboard away again between the check and the key. A key that found
        // no focus changes nothing, so the same key is pressed again once the focus is back.
        for (int attempt = 0; attempt < 3 && session.status() != "editor:ab"; ++attempt)
        {
            // The window has to hold the keyboard before the click can move the focus inside it,
            // so the two requests keep this order.
            CHECK (session.call ("grab-focus", args ({ { "window-id", "main" } })).success());
            CHECK (session.call ("click-component", id ("editor")).success());

            // Taken away again before it settled: asked for once more.
            if (! testing::eventually ([&] { return session.call ("get-focus-component").data ("component-id") == "editor"; }))
                continue;

            // No focus component is named, so the key takes the way through the window "main". The
            // loop reads the status before it tries again, so a backspace that arrived is not
            // followed by a second one.
            CHECK (session.call ("key-press", key ("backspace", "", "", "main")).success());
        }
        // Also reached after three attempts in vain, since a skipped attempt counts as one; then
        // this check fails.
        CHECK (session.status() == "editor:ab");
    }
}

TEST_CASE ("Sliders, text editors and combo boxes are read and set within their ranges")
{
    RemoteSession session;
    const auto value = [] (const juce::String& path, const juce::var& v) { return args ({ { "component-id", path }, { "value", v } }); };

    SECTION ("slider")
    {
        // 10 is the top of the slider's range and still allowed.
        CHECK (session.call ("set-slider-value", value ("slider*", 10)).success());
        CHECK (session.status() == "slider:10"); // listeners ran before the reply
        // Both ends, 0 and 10, are accepted. "-0.25" is refused for its range and not for being
        // text, and "nan" counts as a number but lies in no range. The value read afterwards is
        // still 0, so the refused ones left it alone.
        checkAll (session, {
                               { "set-slider-value", value ("slider*", 0), {} },
                               { "set-slider-value", value ("slider*", 10.5), "Slider value out of range: 10.5" },
                               { "set-slider-value", value ("slider*", "-0.25"), "Slider value out of range: -0.25" },
                               { "set-slider-value", value ("slider*", "nan"), "Slider value out of range: nan" },
                               { "get-slider-value", id ("sliderMain"), {}, "value", 0.0 },
                               { "set-slider-value", value ("combo", 1), "Component is not a class juce::Slider: combo" },
                           });
    }

    SECTION ("a value that is not a number as a whole is refused and changes nothing")
    {
        // Sets a value that none of the refused texts would give, so any change by them would
        // show.
        CHECK (session.call ("set-slider-value", value ("slider*", 4)).success());
        // Text that only begins with a number, such as "12abc", must not be taken as 12. A missing
        // value is reported like an empty text and does not become 0, which would be in range.
        checkAll (session, {
                               { "set-slider-value", value ("slider*", "abc"), "Slider value is not a number: \"abc\"" },
                               { "set-slider-value", value ("slider*", ""), "Slider value is not a number: \"\"" },
                               { "set-slider-value", value ("slider*", "12abc"), "Slider value is not a number: \"12abc\"" },
                               { "set-slider-value", value ("slider*", "7 apples"), "Slider value is not a number: \"7 apples\"" },
                               { "set-slider-value", args ({ { "component-id", "slider*" } }), "Slider value is not a number: \"\"" },
                               { "get-slider-value", id ("sliderMain"), {}, "value", 4.0 },
                           });
        // The status is written when the slider's listeners run, so it shows that none of the
        // refused requests reached them with another value.
        CHECK (session.status() == "slider:4");

        // Numbers as text, with the space around them, still count.
        CHECK (session.call ("set-slider-value", value ("slider*", " 2.5e0 ")).success());
        // " 2.5e0 " is read as 2.5: outer spaces are ignored and an exponent is understood.
        CHECK (session.call ("get-slider-value", id ("sliderMain")).data ("value") == juce::var (2.5));
    }

    SECTION ("text editor")
    {
        CHECK (session.call ("set-text-editor-text", value ("editor", "hello")).success());
        CHECK (session.status() == "editor:hello");
        // The errors for a wrong type and a missing component are worded differently from those of
        // the slider and combo box commands, so the texts cannot be shared between them.
        checkAll (session, {
                               { "get-component-text", id ("editor"), {}, "text", "hello" },
                               { "set-text-editor-text", value ("status", "x"), "status is not a juce::TextEditor" },
                               { "set-text-editor-text", value ("nothing", "x"), "nothing not found" },
                               { "set-text-editor-text", value ("", "x"), "Missing component-id" },
                           });
    }

    SECTION ("combo box")
    {
        // The combo box starts without a selection, which reads as -1, so these rows have to come
        // before the first set. With 3 items the valid indices are 0 to 2, and the -1 that can be
        // read cannot be set.
        checkAll (session, {
                               { "get-combo-box-num-items", id ("combo"), {}, "value", 3 },
                               { "get-combo-box-selected-item-index", id ("combo"), {}, "value", -1 },
                               { "set-combo-box-selected-item-index", value ("combo", 3), "ComboBox value out of range: 3" },
                               { "set-combo-box-selected-item-index", value ("combo", -1), "ComboBox value out of range: -1" },
                               { "set-combo-box-selected-item-index", value ("press", 0), "Component is not a class juce::ComboBox: press" },
                               { "get-combo-box-num-items", id ("nothing"), "Component not found: nothing" },
                           });
        CHECK (session.call ("set-combo-box-selected-item-index", value ("combo", 0)).success());
        CHECK (session.status() == "combo:0");
        // An index given as text is accepted like a number and read back as the int 2.
        CHECK (session.call ("set-combo-box-selected-item-index", value ("combo", "2")).success());
        CHECK (session.call ("get-combo-box-selected-item-index", id ("combo")).data ("value") == juce::var (2));
    }
}

// Decodes the image instead of comparing it with a stored one, so the test depends on format and
// size but not on fonts or colours.
TEST_CASE ("Screenshots are PNG images of the component's size")
{
    RemoteSession session;
    struct Case
    {
        juce::var arguments;
        int width, height;
    };
    for (const auto& c : { Case { id ("sliderMain"), 200, 20 }, Case { id ("panel/row"), 400, 40 } })
    {
        CAPTURE (juce::JSON::toString (c.arguments, true));
        const auto reply = session.call ("get-screenshot", c.arguments);
        // REQUIRE from here on, as each later step works on what the one before it produced.
        REQUIRE (reply.success());

        juce::MemoryOutputStream png;
        // Returns false when the text is not valid Base64, so a broken encoding is told apart from
        // a broken image.
        REQUIRE (juce::Base64::convertFromBase64 (png, reply.data ("image").toString()));
        const auto bytes = png.getMemoryBlock();
        // Keeps the comparison of the first 8 bytes inside the block.
        REQUIRE (bytes.getSize() > 8);
        // The 8 bytes that begin a PNG file.
        CHECK (std::memcmp (bytes.getData(), "\x89PNG\r\n\x1a\n", 8) == 0);

        // The stream reads from the block without copying it (the false), so the block must
        // outlive the decoding. The stream itself is a temporary that lasts until the end of this
        // statement.
        const auto image = juce::PNGImageFormat().decodeImage (*std::make_unique<juce::MemoryInputStream> (bytes, false));
        REQUIRE (image.isValid());
        CHECK (image.getWidth() == c.width);
        CHECK (image.getHeight() == c.height);
    }

    // Without a component id the window itself is captured. Only success is checked, as its size
    // is not fixed here.
    const auto window = session.call ("get-screenshot", args ({ { "window-id", "second" } }));
    CHECK (window.success());
    // The second error ends after the colon because it prints the component id, which this request
    // does not have, and not the window id.
    checkAll (session, {
                           { "get-screenshot", id ("nothing"), "Component not found: nothing" },
                           { "get-screenshot", args ({ { "window-id", "nowhere" } }), "Component not found: " },
                       });
}

TEST_CASE ("Accessibility state, parent and children are read from the handlers")
{
    RemoteSession session;
    // The order counts near the end: the editor's text is set one row before its "display" is
    // read. The slider shows 5, the value it starts with, written with seven decimals.
    checkAll (session, {
                           { "get-accessibility-state", id ("panel"), {}, "title", "Settings panel" },
                           { "get-accessibility-state", id ("panel"), {}, "description", "Holds nested parts" },
                           { "get-accessibility-state", id ("panel"), {}, "help", "Nested lookup" },
                           { "get-accessibility-state", id ("panel"), {}, "accessible", true },
                           { "get-accessibility-state", id ("panel"), {}, "handler", true },
                           { "get-accessibility-state", id ("title"), {}, "display", "Title" },
                           { "get-accessibility-state", id ("sliderMain"), {}, "display", "5.0000000" },
                           { "get-accessibility-state", id ("press"), {}, "title", "Press me" },
                           { "get-accessibility-state", id ("hidden"), "hidden not found" },
                           { "set-text-editor-text", args ({ { "component-id", "editor" }, { "value", "typed" } }), {} },
                           { "get-accessibility-state", id ("editor"), {}, "display", "typed" },
                           { "get-accessibility-state", id ("nothing"), "nothing not found" },
                           { "get-accessibility-parent", id ("panel/inner"), {}, "parent", "panel" },
                           { "get-accessibility-parent", id (""), "Missing component-id" },
                           { "get-accessibility-children", id ("nowhere"), "nowhere not found" },
                       });

    // The reply lists ids as strings. The checks ask only whether certain ids are in it, so
    // further children or another order do not break the test.
    const auto children = session.call ("get-accessibility-children", id ("panel")).data ("children");
    // Without an array, getArray would return null and the lines below would dereference it.
    REQUIRE (children.isArray());
    CHECK (children.getArray()->contains ("titleLabel"));
    CHECK (children.getArray()->contains ("innerButton"));

    // A window is found by its window id as well as by a path.
    const auto windowChildren = session.call ("get-accessibility-children", id ("second")).data ("children");
    // Guards the getArray calls in the loop, as above.
    REQUIRE (windowChildren.isArray());
    // "A1" lies inside "A", so the list is expected to reach below the window's direct children.
    for (const auto* child : { "A", "A1", "B1", "C", "twinSecond", "onlyLabel" })
    {
        CAPTURE (child);
        CHECK (windowChildren.getArray()->contains (child));
    }
}

// The name must match by case: "show greeting" is not handled, although "Show greeting" is.
TEST_CASE ("Application commands are invoked by their short name")
{
    RemoteSession session;
    CHECK (session.call ("invoke-menu", args ({ { "title", "Show greeting" } })).success());
    CHECK (session.status() == "hello from the menu");
    // An unknown command name and a missing one give different errors. Asking for focus in a
    // window that does not exist still counts as success, so that reply alone does not prove that
    // a window took the focus.
    checkAll (session, {
                           { "invoke-menu", args ({ { "title", "show greeting" } }), "Not handled" },
                           { "invoke-menu", {}, "Missing menu title" },
                           { "grab-focus", args ({ { "window-id", "nowhere" } }), {} },
                       });
}
