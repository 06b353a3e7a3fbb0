/*
 * Keeps one enhance preset of one preamp channel in step with the device. On construction it
 * copies the device's compressor, equaliser and rumble settings into the preset if the device is
 * using that preset; afterwards data flows the other way, with each preset change written to the
 * channel. The compression amount has no field of its own on the device: it is encoded in the
 * compressor threshold relative to the auto gain target, so a new target means a new threshold for
 * the same amount.
 */
#include "orbisel/DeviceEnhancePresetMediator.h"

#include "Decibels.h"

#include "orbisel/DeviceReads.h"
#include "orbisel/OrbiselDevice.h"

#include <algorithm>
#include <cmath>

namespace orbisel
{
namespace
{
    constexpr double thresholdAtDefaultTarget = -30.0;
    constexpr double thresholdAtNoCompression = 0.0;
    constexpr double maximumMakeUpDecibels = 5.0;

    /** The threshold of full compression follows the target: a louder target compresses later. */
    double fullCompressionThreshold (autoGain::Target target)
    {
        const auto defaultLevel = autoGain::Target { autoGain::Target::defaultTarget }.getLevel();
        // Works in decibels: a target 6 dB above the default moves the threshold from -30 to -24
        // dB.
        return thresholdAtDefaultTarget + decibels::of (target.getLevel()) - decibels::of (defaultLevel);
    }

    /** The fixed frequency and q of the band each equaliser edit writes. */
    ada::filters::Peaking editedBand (int band, utils::Level gain)
    {
        switch (band)
        {
            case 0:
                return { 130.0f, 0.5f, gain };
            case 1:
                return { 1500.0f, 1.0f, gain };
            case 2:
                return { 6000.0f, 1.0f, gain };
            default:
                return { 1.0f, 0.70710677f, gain };
        }
    }
} // namespace

namespace enhance
{
    // At the default target, an amount of 50 gives p = 0.5, hence a threshold of -15 dB and 2.5 dB
    // of make-up gain. Threshold and make-up stop moving outside 0 to 100. A change to this
    // mapping needs the same change in compressionFromThreshold, which inverts it.
    ada::DynamicsParameters makeCompressorParameters (CompressionAmount compression, autoGain::Target target)
    {
        const auto amount = static_cast<double> (compression.getValue()) / 100.0;
        const auto start = fullCompressionThreshold (target);
        const auto p = std::clamp (1.0 - amount, 0.0, 1.0);

        ada::DynamicsParameters parameters;
        parameters.role = 0;
        parameters.enable = true;
        parameters.threshold = decibels::toLevel (start + (thresholdAtNoCompression - start) * p);
        parameters.ratio = 4.0f;
        parameters.width = decibels::toLevel (3.0);
        parameters.attack = std::chrono::milliseconds (10);
        parameters.release = std::chrono::milliseconds (30);
        parameters.makeUpGain = decibels::toLevel (maximumMakeUpDecibels * std::clamp (amount, 0.0, 1.0));
        return parameters;
    }

    CompressionAmount compressionFromThreshold (utils::Level threshold, autoGain::Target target)
    {
        const auto start = fullCompressionThreshold (target);
        // At the default target, -15 dB gives p = 0.5 and so an amount of 50. Thresholds beyond
        // either end are clamped to 0 or 100.
        const auto p = std::clamp ((decibels::of (threshold) - start) / (thresholdAtNoCompression - start), 0.0, 1.0);
        return CompressionAmount { static_cast<float> ((1.0 - p) * 100.0) };
    }
} // namespace enhance

DeviceEnhancePresetMediator::DeviceEnhancePresetMediator (const Model& modelToUse, const EnhancePresetModel& presetToUse, OrbiselDevice* deviceToUse)
    : model (modelToUse)
    , preset (presetToUse)
    , device (deviceToUse)
{
    // Read before the listeners are attached, so that filling the preset does not call back here
    // and write the same values to the device.
    if (deviceUsesThisPreset())
        readParametersFromDevice();

    model.addListener (this);
    preset.addListener (this);
}

DeviceEnhancePresetMediator::~DeviceEnhancePresetMediator()
{
    model.removeListener (this);
}

int DeviceEnhancePresetMediator::getChannel() const
{
    return static_cast<int> (preset.getPreampRole());
}

bool DeviceEnhancePresetMediator::deviceUsesThisPreset()
{
    const auto index = waitFor (device->getDspPresetIndexForChannel (getChannel()));
    // A read without an answer counts as not using this preset.
    return index && *index == preset.getIndex();
}

void DeviceEnhancePresetMediator::readParametersFromDevice()
{
    const auto channel = getChannel();

    // Only the threshold is needed to recover the amount. Here and below, a read that gives
    // nothing leaves the preset's value as it was.
    if (const auto compressor = waitFor (device->getDynamicsParametersForChannel (channel, 0)))
        preset.setCompressionAmount (enhance::compressionFromThreshold (compressor->threshold, model.getAutoGainTarget()));

    for (int band = 0; band < EnhancePresetModel::numBands; ++band)
        if (const auto filter = waitFor (device->getFilterParametersForChannel (channel, band + 2)))
            if (const auto level = enhance::getBandLevel (*filter))
                preset.setEqBandLevel (band, *level);

    if (const auto rumble = waitFor (device->getFilterParametersForChannel (channel, 0)))
    {
        // The filter is a variant, so every alternative must have a frequency of the same type for
        // this visit to compile.
        const auto cutoff = std::visit ([] (const auto& filter) { return filter.frequency; },
                                        *rumble);

        if (const auto setting = enhance::rumbleReductionFromHpfCutoff (cutoff))
            preset.setRumbleReduction (*setting);
    }
}

void DeviceEnhancePresetMediator::sendCompressor()
{
    device->setDynamicsParametersForChannel (getChannel(), 0, enhance::makeCompressorParameters (preset.getCompressionAmount(), model.getAutoGainTarget()));
}

void DeviceEnhancePresetMediator::compressionAmountChanged (EnhancePresetModel&)
{
    sendCompressor();
}

void DeviceEnhancePresetMediator::eqBandLevelChanged (EnhancePresetModel&, int band)
{
    device->setFilterParametersForChannel (getChannel(), band + 2, editedBand (band, preset.getEqBandLevel (band)));
}

void DeviceEnhancePresetMediator::rumbleReductionChanged (EnhancePresetModel&)
{
    device->setFiltersForChannel (makeRumbleFilters (enhance::getHpfCutoff (preset.getRumbleReduction())), getChannel(), 0);
}

void DeviceEnhancePresetMediator::autoGainTargetChanged()
{
    // The amount is unchanged, but its threshold depends on the target. The check keeps presets
    // not in use from overwriting the channel's compressor.
    if (deviceUsesThisPreset())
        sendCompressor();
}
} // namespace orbisel
