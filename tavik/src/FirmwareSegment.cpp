/*
 * Reads and replaces whole named segments of the device, and edits the key=value environment
 * stored in one of them. Segment operations look the index up by name and turn exceptions thrown
 * during the transfer into error results. An environment edit downloads and parses the text,
 * changes one entry and rewrites the whole segment. That rewrite first hands the new contents to
 * the segment keeper, if there is one, because the update erases before it writes.
 */
#include "tavik/FirmwareSegment.h"

#include "tavik/KeptSegments.h"

#include <Pal/Device.h>

namespace tavik
{
namespace
{
    constexpr unsigned noSegment = 0xFFFFFFFFu;
    constexpr const char* serialKey = "serial_str";
} // namespace

FirmwareSegment::FirmwareSegment (Pal::Device* palDevice, std::string segmentName)
    : device (palDevice)
    , name (std::move (segmentName))
{
}

FirmwareSegment FirmwareSegment::appEnv (Pal::Device* device)
{
    return FirmwareSegment (device, segments::appEnv);
}

FirmwareSegment FirmwareSegment::appSettings (Pal::Device* device)
{
    return FirmwareSegment (device, segments::appSettings);
}

// Looked up afresh for each operation, so creating a FirmwareSegment does not touch the device and
// a wrong name shows only on first use.
ada::Result<unsigned> FirmwareSegment::findIndex()
{
    const auto index = device->findSegment (name);
    if (index == noSegment)
        return ada::makeError (ada::Exception ("invalid segment index"));
    return index;
}

ada::Result<std::vector<std::uint8_t>> FirmwareSegment::download()
{
    const auto index = findIndex();
    if (! index)
        return tl::unexpected (index.error());

    try
    {
        // Through the proxy a failed read shows only as a short count.
        const auto size = device->getSegmentSize (*index);
        std::vector<std::uint8_t> bytes;
        const auto received = device->readSegment (bytes, *index, 0);

        // A segment of size 0 counts as a failure too, so a successful download is never empty.
        if (size == 0 || received < size || bytes.size() < size)
            return ada::makeError (ada::Exception ("failed to download segment"));

        // The read may deliver more than the segment's size; the surplus is cut off.
        bytes.resize (size);
        return bytes;
    }
    catch (...)
    {
        return ada::makeError (ada::Exception ("failed to download segment"));
    }
}

ada::Result<void> FirmwareSegment::erase()
{
    const auto index = findIndex();
    if (! index)
        return tl::unexpected (index.error());

    try
    {
        device->eraseSegment (*index);
        return {};
    }
    catch (...)
    {
        return ada::makeError (ada::Exception ("failed to erase segment"));
    }
}

// Erases first, so a write that fails leaves the old contents gone. Nothing is kept here; rewrite
// adds that step.
ada::Result<void> FirmwareSegment::update (const std::vector<std::uint8_t>& bytes)
{
    const auto index = findIndex();
    if (! index)
        return tl::unexpected (index.error());

    try
    {
        device->eraseSegment (*index);
        device->writeSegment (*index, bytes.data(), (unsigned) bytes.size(), true);
        return {};
    }
    catch (...)
    {
        return ada::makeError (ada::Exception ("failed to update segment"));
    }
}

ada::Result<void> FirmwareSegment::rewrite (const std::vector<std::uint8_t>& bytes)
{
    // Checked before the keeper is involved, so that contents for a segment the device does not
    // have are never kept.
    if (const auto index = findIndex(); ! index)
        return tl::unexpected (index.error());

    const auto keeper = getSegmentKeeper();
    // An identity exists only when there is a keeper, so testing the identity below also covers
    // the null keeper.
    const auto identity = keeper != nullptr ? readSystemSerialNumber (*device) : std::nullopt;

    // A device that cannot be told apart is rewritten unkept, as without a keeper.
    if (identity && ! keeper->keep (*identity, name, bytes))
        return ada::makeError (ada::Exception ("failed to keep the segment's new contents; nothing was written"));

    auto result = update (bytes);

    // A failed update may have left the segment erased: what is kept stays for the next attach.
    if (result && identity)
        keeper->forget (*identity, name);

    return result;
}

// Puts serial_str ahead of all other keys and sorts the rest by bytes: addr, baud and serial_str
// come out as serial_str, addr, baud. Comparing serial_str with itself gives false, as a map's
// ordering requires.
bool EnvironmentKeyLess::operator() (const std::string& a, const std::string& b) const noexcept
{
    if (a == serialKey)
        return b != serialKey;
    if (b == serialKey)
        return false;
    return a < b;
}

// Refuses what would break the one-line key=value form. A value may contain '=', since the parser
// splits at the first one only. An existing key gets the new value, so of duplicate lines the last
// one wins.
ada::Result<void> setEnvironmentEntry (Environment& environment, const std::string& key, const std::string& value)
{
    if (key.empty() || key.find_first_of ("= \t\n") != std::string::npos)
        return ada::makeError (ada::Exception ("invalid key"));
    if (value.empty() || value.find ('\n') != std::string::npos)
        return ada::makeError (ada::Exception ("invalid value"));

    environment.insert_or_assign (key, value);
    return {};
}

Environment parseEnvironment (const std::vector<std::uint8_t>& bytes)
{
    // Split byte by byte: the separators are ASCII and never occur inside a UTF-8 sequence,
    // and an erased or damaged segment (0xFF bytes, no terminator) must parse without fuss.
    std::string text;
    for (auto byte : bytes)
    {
        if (byte == 0)
            break;
        text.push_back ((char) byte);
    }

    Environment environment;
    std::size_t start = 0;
    // Equality is let through on purpose: text ending in a line break gives one last empty line,
    // which is refused for its empty key, and the next start lies past the end.
    while (start <= text.size())
    {
        auto end = text.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = text.size();

        const auto line = text.substr (start, end - start);
        // "a=b=c" gives key a and value b=c. A line without '=' gets an empty value and is
        // refused. Refused lines are dropped without an error, so they are gone after the next
        // rewrite.
        const auto equals = line.find ('=');
        const auto key = equals == std::string::npos ? line : line.substr (0, equals);
        const auto value = equals == std::string::npos ? std::string() : line.substr (equals + 1);
        (void) setEnvironmentEntry (environment, key, value);

        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return environment;
}

std::vector<std::uint8_t> serialiseEnvironment (const Environment& environment)
{
    std::string text;
    for (const auto& [key, value] : environment)
        text += key + "=" + value + "\n";

    std::vector<std::uint8_t> bytes (text.begin(), text.end());
    // The zero is where parseEnvironment stops, so bytes behind it in the segment do not matter. A
    // single entry a=1 becomes five bytes: the three characters, a line break and the zero.
    bytes.push_back (0);
    return bytes;
}

namespace
{
    ada::Result<Environment> download (Pal::Device* device)
    {
        auto bytes = FirmwareSegment::appEnv (device).download();
        if (! bytes)
            return tl::unexpected (bytes.error());
        return parseEnvironment (*bytes);
    }
} // namespace

ada::Result<std::map<std::string, std::string>> readEnvironment (Pal::Device* device)
{
    // The copy uses the map's ordinary order, so serial_str loses its first place here.
    return download (device).map ([] (const Environment& environment) { return std::map<std::string, std::string> (environment.begin(), environment.end()); });
}

// A key that is not there is no error: the result holds an empty optional, while a failed download
// gives the error itself.
ada::Result<std::optional<std::string>> readEnvironmentValue (Pal::Device* device, const std::string& key)
{
    return download (device).map ([&key] (const Environment& environment) -> std::optional<std::string> {
        const auto found = environment.find (key);
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    });
}

ada::Result<void> writeEnvironmentValue (Pal::Device* device, const std::string& key, const std::string& value)
{
    // The edit stops if the current contents cannot be read; going on would replace the whole
    // environment with the one new entry.
    auto environment = download (device);
    if (! environment)
        return tl::unexpected (environment.error());

    // An invalid key or value ends the edit here, before anything on the device has changed.
    if (auto set = setEnvironmentEntry (*environment, key, value); ! set)
        return set;

    return FirmwareSegment::appEnv (device).rewrite (serialiseEnvironment (*environment));
}

ada::Result<void> removeEnvironmentValue (Pal::Device* device, const std::string& key)
{
    auto environment = download (device);
    if (! environment)
        return tl::unexpected (environment.error());

    // Removing an absent key is no error, and the segment is rewritten all the same. Removing the
    // last entry leaves just the closing zero.
    environment->erase (key);
    return FirmwareSegment::appEnv (device).rewrite (serialiseEnvironment (*environment));
}
} // namespace tavik
