/*
 * Runs the packing tool as a child process over a table of documents and options, and checks its
 * exit code, its messages and whether it leaves an output file. Each row writes its document into
 * a temporary folder that goes away with the test. After a success without options, the packed
 * text is decoded again and compared with the document that went in.
 */
#include "TestDocuments.h"

#include "tavik/metadata/Metadata.h"

#include <catch2/catch.hpp>
#include <testing/UniqueFolder.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { KESTRANE_METADATA_PACK };
    command.addArray (arguments);

    juce::ChildProcess tool;
    REQUIRE (tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    Run run;
    // Reading to the end comes before the wait: a tool that filled the pipe while nobody read it
    // would block and not finish.
    run.output = tool.readAllProcessOutput();
    REQUIRE (tool.waitForProcessToFinish (60000));
    run.exitCode = (int) tool.getExitCode();
    return run;
}

/** A fresh folder under the temporary directory, removed with everything in it. */
struct TemporaryFolder
{
    juce::File folder = testing::makeUniqueFolder ("metadata-pack-test");

    TemporaryFolder() = default;
    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }
};

// The fixed seed gives the same text on every run. A random hex digit carries four bits, so
// compression can at best halve it: 100000 digits need about 50000 bytes, which base64 turns into
// about 66700 characters, over the limit of 65535.
juce::String incompressible (int characters)
{
    juce::Random random (1);
    juce::String text;
    for (int i = 0; i < characters; ++i)
        text << juce::String::toHexString (random.nextInt (16));
    return text;
}
} // namespace

TEST_CASE ("The packing tool refuses documents a device could not serve")
{
    const TemporaryFolder temporary;
    REQUIRE (temporary.folder.isDirectory());
    const auto input = temporary.folder.getChildFile ("document.json");
    // The folder out does not exist yet, so a successful run has to create it.
    const auto output = temporary.folder.getChildFile ("out").getChildFile ("packed.txt");

    // The same document fails by default and passes with --allow-problems, and the bad member is
    // reported both times.
    const auto brokenMember = juce::String (R"({ "structs": { "APP_SPACE": { "members": {
        "good": { "type": "uint8", "offset": 0, "size": 1 },
        "bad": { "type": "uint8", "offset": 0, "size": 4, "array-shape": [] } } } } })");

    const auto [name, document, options, exitCode, message] = GENERATE_COPY (table<std::string, juce::String, juce::StringArray, int, std::string> ({
        { "a sound document", R"({ "device-specification": { "product-name": "Test" } })", {}, 0, "" },
        { "a header with a namespace", R"({ "a": 1 })", { "--symbol", "models::test::metadata" }, 0, "" },
        { "text that is not JSON", R"({ "a": )", {}, 1, "document.json" },
        { "JSON that is not an object", "[1, 2]", {}, 1, "must be a JSON object" },
        { "a broken app-space member", brokenMember, {}, 1, "member bad is left out: array-shape is empty" },
        { "a broken member, allowed", brokenMember, { "--allow-problems" }, 0, "member bad is left out" },
        { "a document too large to serve", "{ \"notes\": \"" + incompressible (100000) + "\" }", {}, 1, "a device serves at most 65535" },
        { "a symbol that is no C++ name", R"({ "a": 1 })", { "--symbol", "two words" }, 1, "is not a C++ name" },
        { "a missing input", "", {}, 1, "no such file" },
    }));

    CAPTURE (name);
    output.deleteFile();
    input.deleteFile();
    // Without text no input file is written, which is how a row asks for a missing input.
    if (document.isNotEmpty())
        REQUIRE (input.replaceWithText (document));

    auto arguments = juce::StringArray { input.getFullPathName(), output.getFullPathName() };
    arguments.addArray (options);
    const auto run = runTool (arguments);

    CAPTURE (run.output);
    CHECK (run.exitCode == exitCode);
    CHECK (run.output.contains (message));
    CHECK (output.existsAsFile() == (exitCode == 0));

    if (exitCode == 0 && options.isEmpty())
        CHECK (juce::JSON::toString (tavik::metadata::decodeMetadataBlob (0, [&] { juce::MemoryBlock b; output.loadFileAsData (b); return b; }()).document)
               == juce::JSON::toString (juce::JSON::parse (document)));

    // Of models::test::metadata, everything but the last part becomes the namespace.
    if (options.contains ("--symbol") && exitCode == 0)
        CHECK (output.loadFileAsString().contains ("namespace models::test\n{\n"));
}
