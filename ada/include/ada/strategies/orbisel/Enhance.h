#pragma once

#include "ada/DeviceTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

// The voice "Enhance" chain of the Orbisel models: per preamp two pre-compression filter
// stages, a compressor and three parametric equaliser stages. The device runs biquads in
// fixed point; these are the conversions between the library's records and the device's words.
namespace ada
{
namespace fixedpoint
{
    /** Fraction bits of the device's words. */
    inline constexpr int coefficientBits = 28;
    inline constexpr int parameterBits = 15;
    inline constexpr int dynamicsBits = 24;

    /** truncate (value * 2^fractionBits), held at the ends of the signed 32-bit range; not a
        number gives 0. The device has no way to hold a value beyond the range, so the nearest
        one it can hold is stored rather than whatever a wrapping conversion would leave. */
    std::int32_t fromReal (double value, int fractionBits) noexcept;

    /** The word as a real number. */
    double toReal (std::int32_t word, int fractionBits) noexcept;
} // namespace fixedpoint

namespace filters
{
    /** One biquad stage as the device stores it: b0, b1, b2, -a1, -a2, each normalised by a0,
        with 28 fraction bits. */
    struct BiquadCoefficients
    {
        std::array<std::int32_t, 5> words {};

        friend bool operator== (const BiquadCoefficients&, const BiquadCoefficients&) = default;
    };

    /** A stage's coefficients as real numbers, already divided by a0 (a0 itself is 1). */
    struct NormalisedBiquad
    {
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    /** The stage's coefficients at the sample rate. Peaking and high-shelf frequencies below
        2 Hz count as 2 Hz; an a0 of 0 gives all-zero coefficients. The sample rate must be
        positive: callers refuse other rates before they get here. */
    NormalisedBiquad designBiquad (double sampleRate, const Filter& filter);

    /** designBiquad in the device's words. */
    BiquadCoefficients computeBiquad (double sampleRate, const Filter& filter);

    /** The words of coefficients already divided by a0; the feedback pair is negated. */
    BiquadCoefficients toFixedPoint (double b0, double b1, double b2, double a1, double a2) noexcept;

    /** The element of "filterParameters": {"type", "frequency", "q"[, "gain"]}, with the
        numbers as 32-bit patterns of 15-fraction-bit fixed point (gain in decibels). */
    juce::var filterToVar (const Filter& filter);

    /** The filter an element holds; an unknown type reads as a neutral peaking filter. */
    Filter filterFromVar (const juce::var& value);

    /** {"filterCoefficients": five integers per stage, stage after stage}. */
    juce::var coefficientsToVar (const std::vector<BiquadCoefficients>& stages);

    /** The given number of stages out of a coefficients element; missing words read as 0. */
    std::vector<BiquadCoefficients> coefficientsFromVar (const juce::var& value, std::size_t stageCount);
} // namespace filters

/** The element of "compressorParams": seven words with 24 fraction bits. */
struct CompressorParams
{
    std::int32_t enable = 0;     ///< non-zero: compressor on
    std::int32_t threshold = 0;  ///< dB
    std::int32_t ratio = 0;      ///< compression ratio
    std::int32_t width = 0;      ///< knee width, dB
    std::int32_t attackMs = 0;   ///< ms
    std::int32_t releaseMs = 0;  ///< ms
    std::int32_t makeUpGain = 0; ///< dB

    friend bool operator== (const CompressorParams&, const CompressorParams&) = default;
};

/** An object with the seven words as integer properties. */
juce::var compressorParamsToVar (const CompressorParams& params);

/** A property the value lacks reads as 0. */
CompressorParams compressorParamsFromVar (const juce::var& value);

/** The compressor's settings; the role is always compression. */
DynamicsParameters toDynamicsParameters (const CompressorParams& params);

/** The device words of the settings; the role is not stored (callers refuse other roles). */
CompressorParams toCompressorParams (const DynamicsParameters& parameters);
} // namespace ada
