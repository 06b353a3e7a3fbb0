#pragma once

#include "orbisel/AutoGainTarget.h"
#include "orbisel/EnhancePresetModel.h"
#include "orbisel/Model.h"

#include <ada/DeviceTypes.h>

namespace orbisel
{
class OrbiselDevice;

namespace enhance
{
    /** The compressor that a compression percentage stands for at an automatic-gain target:
        ratio 4, a 3 dB knee, 10 ms attack, 30 ms release; the threshold runs from 0 dB (0 %)
        down to -30 dB at the default target (6 dB higher at "Stream", 9 dB at "Camera"), the
        make-up gain from 0 to +5 dB. */
    ada::DynamicsParameters makeCompressorParameters (CompressionAmount compression, autoGain::Target target);

    /** The inverse, from the threshold the device holds; always within 0 to 100 %. */
    CompressionAmount compressionFromThreshold (utils::Level threshold, autoGain::Target target);
} // namespace enhance

/** Carries one stored Enhance preset of one preamp to the attached device: each edit of the
    preset is written to the preamp, and the compressor is sent again when the automatic-gain
    target changes while the device uses this preset. Made for the preset the device is using,
    it first takes that preset's parameters from the device.

    Owned by the device mediator, which drops it before the device object it points at.
    Message thread only; reads wait for the device, writes are not waited for. */
class DeviceEnhancePresetMediator : private EnhancePresetModel::Listener
    , private Model::Listener
{
public:
    DeviceEnhancePresetMediator (const Model& model, const EnhancePresetModel& preset, OrbiselDevice* device);
    ~DeviceEnhancePresetMediator() override;

    DeviceEnhancePresetMediator (const DeviceEnhancePresetMediator&) = delete;
    DeviceEnhancePresetMediator& operator= (const DeviceEnhancePresetMediator&) = delete;

private:
    void compressionAmountChanged (EnhancePresetModel&) override;
    void eqBandLevelChanged (EnhancePresetModel&, int band) override;
    void rumbleReductionChanged (EnhancePresetModel&) override;
    void autoGainTargetChanged() override;

    void readParametersFromDevice();
    bool deviceUsesThisPreset();
    void sendCompressor();
    int getChannel() const;

    Model model;
    // The view is this mediator's own (views have no listener removal): it stops calling us
    // when it goes with us.
    EnhancePresetModel preset;
    OrbiselDevice* device;
};
} // namespace orbisel
