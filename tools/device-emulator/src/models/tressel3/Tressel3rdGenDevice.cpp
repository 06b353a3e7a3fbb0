/*
 * Emulates a 3rd-generation device as a thin layer over AppSpaceDevice: a fixed table describes
 * the app space, the constructor puts memory and router into their starting state, and a command
 * filter refuses metadata requests. A model's factory builds the settings first and passes them to
 * the constructor. Both steps take the routes from the same list, so the router size in the
 * settings agrees with the number of routes written afterwards.
 */
#include "emulator/models/Tressel3rdGenDevice.h"

#include <atomic>

namespace emulator
{
    namespace
    {
        // Packs two pins into one word, source in bits 12 to 23 and destination in bits 0 to 11:
        // source 0x080 and destination 0x600 give 0x00080600. The masks keep higher pin bits from
        // spilling into the neighbouring field.
        constexpr std::uint32_t route (std::uint16_t source, std::uint16_t destination)
        {
            return (static_cast<std::uint32_t> (source & 0xFFF) << 12) | (destination & 0xFFFu);
        }

        // The members follow each other without gaps: cueMixerCoefficients takes six 2-byte
        // elements from offset 10, so the next member starts at 22, and haloColours ends the table
        // at 29 bytes. Phantom power, instrument and air share one bit to the host, so that bit
        // alone does not tell which of them changed.
        AppSpaceModel appSpaceLayout()
        {
            AppSpaceModel model;
            // The memory runs on, reserved, past the bytes the host knows; the base device also
            // presets a few bytes there for its own test layout.
            model.length = 64;
            // No member in the table below carries message 6; it appears only in this list.
            model.flashMessages = { 6 };
            // name, offset, element size, count, message from the host, bits to the host
            model.members = {
                { "streamingModeSynchronous", 0, 1, 1, 0, 0, false },
                { "webStreamingModeOn", 1, 1, 1, 0, 0, false },
                { "accessiblityColour", 2, 1, 1, 0, 0, false },
                { "enableUSBLoopback", 3, 1, 1, 0, 0, false },
                { "enableMSD", 4, 1, 1, 0, 0, false },
                { "enablePhantomPersist", 5, 1, 1, 0, 0, false },
                { "enablePhantomPower", 6, 1, 1, 3, Tressel3rdGenDevice::inputSwitchesBit, false },
                { "enableDirectMonitor", 7, 1, 1, 4, Tressel3rdGenDevice::directMonitorBit, false },
                { "enableInstInput", 8, 1, 1, 7, Tressel3rdGenDevice::inputSwitchesBit, false },
                { "enableAirInput", 9, 1, 1, 8, Tressel3rdGenDevice::inputSwitchesBit, false },
                { "cueMixerCoefficients", 10, 2, 6, 0, 0, false },
                { "enableDirectLEDMode", 22, 1, 1, 0, 0, false },
                { "directLEDChannel", 23, 1, 2, 0, 0, false },
                { "directLEDDevice", 25, 1, 1, 0, 0, false },
                { "haloColours", 26, 1, 3, 0, 0, false },
            };
            return model;
        }

        Model makeModel (std::uint32_t productId, const char* description)
        {
            // The prefix takes 11 characters and a 32-bit id at most 8 hex digits, so the name
            // fits with its terminator.
            char name[32];
            std::snprintf (name, sizeof (name), "tressel3-0x%04x", static_cast<unsigned> (productId));

            return { name,
                     description,
                     [productId] (const ModelOptions& options) {
                         // One counter serves every model made by this function, and it is atomic
                         // so that concurrent creations get different numbers. It advances only
                         // when the options give no serial number: the first such device gets
                         // 3000001, the next 3000002.
                         static std::atomic<std::uint32_t> serial { 3000001 };
                         return std::make_shared<Tressel3rdGenDevice> (Tressel3rdGenDevice::defaultSettings (
                             options.productId != 0 ? options.productId : productId,
                             options.serialNumber != 0 ? options.serialNumber : serial++));
                     } };
        }
    } // namespace

    EmulatedDevice::Settings Tressel3rdGenDevice::defaultSettings (std::uint32_t productId, std::uint32_t serialNumber)
    {
        auto s = plainSettings (productId, serialNumber);
        s.systemWord8 = firmwareBuild;
        s.categories = { 1, 3, 4 }; // peaks, router, memory: no mixer of its own
        s.peaks = { meterCount, meterResolution, 0 };
        // The size comes from the list the constructor later writes, so a route added there also
        // enlarges the router.
        s.router = { static_cast<std::uint16_t> (defaultRoutes().size()), 0, 0, {}, 0, {} };
        s.clockWord = 48000;
        return s;
    }

    Tressel3rdGenDevice::Tressel3rdGenDevice (Settings deviceSettings)
        : AppSpaceDevice (std::move (deviceSettings), appSpaceLayout())
    {
        // Out of the box every switch is off and every halo dark. Nobody listens yet, so the
        // change raises nothing.
        changeAppSpace (0, std::vector<std::uint8_t> (appSpaceLength, 0));

        // The routes go in as a host would set them: first route 0, kind 0.
        const auto routes = defaultRoutes();
        // Four header bytes come first, then each route as four bytes, lowest byte first; four
        // routes make a payload of 20 bytes.
        std::vector<std::uint8_t> payload { 0, 0, 0, 0 };
        for (const auto word : routes)
            for (int shift = 0; shift < 32; shift += 8)
                payload.push_back (static_cast<std::uint8_t> (word >> shift));
        // The qualified name goes straight to the base implementation, past the overrides in
        // between.
        EmulatedDevice::handleCommand (static_cast<std::uint16_t> (Pal::CommandCategory::Router),
                                       static_cast<std::uint16_t> (Pal::RouterCommand::SetRoutes),
                                       payload,
                                       0);
    }

    CommandReply Tressel3rdGenDevice::handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity)
    {
        constexpr std::uint16_t metadataInfo = 12, metadataChunk = 13;

        // Both conditions must hold, so opcodes 12 and 13 in other categories still reach the base
        // class.
        if (category == appSpaceCategory && (opcode == metadataInfo || opcode == metadataChunk))
            return { status::unknownCommand, {} };

        return AppSpaceDevice::handleCommand (category, opcode, payload, capacity);
    }

    std::vector<std::uint32_t> Tressel3rdGenDevice::defaultRoutes()
    {
        return { route (analogue1Pin, analogue1Pin),
                 route (analogue2Pin, analogue2Pin),
                 route (host1Pin, analogue1Pin),
                 route (analogue1Pin, host1Pin) };
    }

    std::vector<Model> tressel3rdGenModels()
    {
        return { makeModel (Tressel3rdGenDevice::describedProductId,
                            "a 3rd-generation Tressel with two inputs and a 29-byte app space without metadata (product id 0x8210)"),
                 makeModel (Tressel3rdGenDevice::otherProductId,
                            "the same hardware under another 3rd-generation id, whose layout the host does not know (product id 0x8213)") };
    }
} // namespace emulator
