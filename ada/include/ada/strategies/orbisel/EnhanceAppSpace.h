/*
 * Specialises the app space's value conversion for compressor settings, filters and biquad stages,
 * each handing over to the matching free functions so the stored layout is defined in one place.
 */
#pragma once

#include "ada/strategies/orbisel/Enhance.h"

#include <tavik/AppSpace.h>

#include <array>

// Typed app-space reads and writes of the Enhance records.
namespace tavik
{
template <>
struct ValueConversion<ada::CompressorParams>
{
    static ada::CompressorParams fromVar (const juce::var& value)
    {
        return ada::compressorParamsFromVar (value);
    }

    static juce::var toVar (const ada::CompressorParams& value)
    {
        return ada::compressorParamsToVar (value);
    }
};

template <>
struct ValueConversion<ada::filters::Filter>
{
    static ada::filters::Filter fromVar (const juce::var& value)
    {
        return ada::filters::filterFromVar (value);
    }

    // Storing truncates to 15 fraction bits, so a q of 0.7 becomes 22937 and reads back as about
    // 0.69998.
    static juce::var toVar (const ada::filters::Filter& value)
    {
        return ada::filters::filterToVar (value);
    }
};

/** The two pre-compression stages or the three equaliser stages of one channel. */
template <std::size_t stages>
struct ValueConversion<std::array<ada::filters::BiquadCoefficients, stages>>
{
    static std::array<ada::filters::BiquadCoefficients, stages> fromVar (const juce::var& value)
    {
        std::array<ada::filters::BiquadCoefficients, stages> result;
        const auto read = ada::filters::coefficientsFromVar (value, stages);
        // The copy has no bound of its own: it fits because exactly this many stages were
        // requested, short input being zero-filled.
        std::copy (read.begin(), read.end(), result.begin());
        return result;
    }

    static juce::var toVar (const std::array<ada::filters::BiquadCoefficients, stages>& value)
    {
        // Stages are flattened, so two give ten integers in one list.
        return ada::filters::coefficientsToVar ({ value.begin(), value.end() });
    }
};
} // namespace tavik
