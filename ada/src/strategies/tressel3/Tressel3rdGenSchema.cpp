/*
 * Describes one product's settings block as JSON text compiled into the program, and hands it out
 * either raw or parsed. The text gives each setting a type, a byte offset, a size, an optional
 * array shape and the notification numbers for either direction, followed by the sample rates,
 * inputs and outputs. The parsed form is tied to a product id, while the raw form is given to
 * whoever asks. Both come from the same constant, so an edit to the text reaches both and there is
 * no state to keep in step.
 */
#include "ada/strategies/tressel3/Tressel3rdGenSchema.h"

namespace ada::tressel3
{
namespace
{
    // The described model's layout: 29 bytes of one-byte switches, six cue-mixer
    // coefficients and the halo settings. Only the input switches and direct monitoring
    // tell the host when the front panel changes them.
    constexpr const char* schemaText = R"json({
  "enums": {
    "eDEV_TAVIK_USER_MESSAGE_TYPE": {
      "enumerators": {
        "eNO_MESSAGE": 0, "eMSG_VOLUME": 1, "eMSG_SWITCH": 2, "eMSG_SWITCH_CTRL": 3,
        "eMSG_AUDIO_CTRL": 4, "eSYNC_MODE": 5, "eMSG_FLASH_CTRL": 6, "eMSG_INPUT_SOURCE": 7,
        "eMSG_INPUT_CONTROL": 8, "eMSG_DIRECT_LED_CONTROL": 9, "eMSG_MONITORING_CONTROL": 10,
        "eMSG_METER_COLOURS": 11, "eMSG_CONTROL": 12, "eMSG_PREAMP_GAIN": 13, "eMSG_END": 14
      }
    },
    "eSRC_INPUT": {
      "enumerators": { "eSRCInputCoax": 2, "eSRCInputADAT1": 1, "eSRCInputADAT2": 0 }
    },
    "eDIRECT_MONITOR": {
      "enumerators": { "eDirectMonitorOff": 0, "eDirectMonitorMono": 1, "eDirectMonitorStereo": 2 }
    },
    "eDIRECT_LED_MODE": {
      "enumerators": { "eDirectLEDModeOff": 0, "eDirectLEDModeAll": 1, "eDirectLEDModeHalosOnly": 2 }
    }
  },
  "structs": {
    "APP_SPACE": {
      "parameter-buffer": null,
      "members": {
        "streamingModeSynchronous": { "type": "uint8", "offset": 0, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "webStreamingModeOn": { "type": "uint8", "offset": 1, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "accessiblityColour": { "type": "uint8", "offset": 2, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enableUSBLoopback": { "type": "uint8", "offset": 3, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enableMSD": { "type": "uint8", "offset": 4, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enablePhantomPersist": { "type": "uint8", "offset": 5, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enablePhantomPower": { "type": "uint8", "offset": 6, "size": 1, "array-shape": null, "notify-device": 3, "notify-client": 8388608 },
        "enableDirectMonitor": { "type": "uint8", "offset": 7, "size": 1, "array-shape": null, "notify-device": 4, "notify-client": 16777216 },
        "enableInstInput": { "type": "uint8", "offset": 8, "size": 1, "array-shape": null, "notify-device": 7, "notify-client": 8388608 },
        "enableAirInput": { "type": "uint8", "offset": 9, "size": 1, "array-shape": null, "notify-device": 8, "notify-client": 8388608 },
        "cueMixerCoefficients": { "type": "uint16", "offset": 10, "size": 12, "array-shape": [6], "notify-device": null, "notify-client": null },
        "enableDirectLEDMode": { "type": "uint8", "offset": 22, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "directLEDChannel": { "type": "uint8", "offset": 23, "size": 2, "array-shape": [2], "notify-device": null, "notify-client": null },
        "directLEDDevice": { "type": "uint8", "offset": 25, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "haloColours": { "type": "uint8", "offset": 26, "size": 3, "array-shape": [3], "notify-device": null, "notify-client": null }
      }
    }
  },
  "device-specification": {
    "metadata-version": null,
    "product-name": "Tressel Two 3rd Gen",
    "available-sample-rates": [44100, 48000, 88200, 96000, 176400, 192000],
    "physical-inputs": [
      { "name": "Analogue 1", "router-pin": 128, "type": "analogue",
        "controls": { "air": { "member": "enableAirInput", "struct": "APP_SPACE", "index": null },
                      "phantom-power": { "member": "enablePhantomPower", "struct": "APP_SPACE", "index": null },
                      "instrument": { "member": "enableInstInput", "struct": "APP_SPACE", "index": null } } },
      { "name": "Analogue 2", "router-pin": 129, "type": "analogue",
        "controls": { "air": { "member": "enableAirInput", "struct": "APP_SPACE", "index": null },
                      "phantom-power": { "member": "enablePhantomPower", "struct": "APP_SPACE", "index": null },
                      "instrument": { "member": "enableInstInput", "struct": "APP_SPACE", "index": null } } }
    ],
    "sources": [
      { "name": "Analogue 1", "router-pin": 128, "type": "analogue",
        "controls": { "air": { "member": "enableAirInput", "struct": "APP_SPACE", "index": null },
                      "phantom-power": { "member": "enablePhantomPower", "struct": "APP_SPACE", "index": null },
                      "instrument": { "member": "enableInstInput", "struct": "APP_SPACE", "index": null } } },
      { "name": "Analogue 2", "router-pin": 129, "type": "analogue",
        "controls": { "air": { "member": "enableAirInput", "struct": "APP_SPACE", "index": null },
                      "phantom-power": { "member": "enablePhantomPower", "struct": "APP_SPACE", "index": null },
                      "instrument": { "member": "enableInstInput", "struct": "APP_SPACE", "index": null } } }
    ],
    "physical-outputs": [
      { "name": "Analogue 1", "router-pin": 128, "type": "analogue" },
      { "name": "Analogue 2", "router-pin": 129, "type": "analogue" }
    ],
    "destinations": [
      { "name": "Analogue 1", "router-pin": 128, "type": "analogue" },
      { "name": "Analogue 2", "router-pin": 129, "type": "analogue" }
    ],
    "clocks": []
  }
})json";
} // namespace

// Gives the text without a product check, so the caller must know that it fits the device at hand.
// The pointer refers to a string literal: it stays valid for the whole run, ends in a null
// character and must not be freed.
const char* getBuiltInSchemaText() noexcept
{
    // An edit to the text has to keep offsets and sizes in step with each other. For example, six
    // two-byte coefficients from offset 10 take 12 bytes and end at 21, so the next member sits at
    // 22; three halo bytes from 26 end the block at 29.
    return schemaText;
}

// Parses the text afresh on each call, so every caller gets a tree of its own and should keep it
// rather than ask again. An id other than the described one gives a void var. JUCE's parser also
// gives a void var for malformed JSON, so a typing slip in the text looks just like an unknown
// product to the caller.
juce::var getMetadataForProduct (std::uint32_t productId)
{
    // The offsets hold for one product only. Used on another device they could point a write at an
    // unrelated byte, so other ids get nothing instead of a near match.
    if (productId != describedProductId)
        return {};

    // fromUTF8 reads up to the terminating null and takes the bytes as UTF-8, so a name with
    // accented letters could be added to the text without being misread.
    return juce::JSON::parse (juce::String::fromUTF8 (schemaText));
}
} // namespace ada::tressel3
