/*
 * Designs biquad filters and converts filter and compressor settings between real units,
 * fixed-point words and the juce::var objects that hold them. A filter goes through designBiquad,
 * which yields real coefficients with a0 scaled to 1, and then toFixedPoint, which yields the five
 * words of a stage. Settings take a separate path: levels become decibels, decibels become
 * fixed-point words, and the words become named properties, with a matching function for the way
 * back. The code keeps no state beyond constant property names, so its functions can be called in
 * any order.
 */
#include "ada/strategies/orbisel/Enhance.h"

#include <cmath>
#include <limits>

namespace ada
{
namespace
{
    constexpr double pi = 3.141592653589793;
    // The same floor serves both directions: decibelsOf reports silence as -128, and
    // levelFromDecibels turns -128 or less back into a gain of 0, so silence survives a round
    // trip.
    constexpr float silenceDb = -128.0f;

    namespace property
    {
        const juce::Identifier type ("type");
        const juce::Identifier frequency ("frequency");
        const juce::Identifier q ("q");
        const juce::Identifier gain ("gain");
        const juce::Identifier filterCoefficients ("filterCoefficients");

        const juce::Identifier enable ("enable");
        const juce::Identifier threshold ("threshold");
        const juce::Identifier ratio ("ratio");
        const juce::Identifier width ("width");
        const juce::Identifier attackMs ("attackMs");
        const juce::Identifier releaseMs ("releaseMs");
        const juce::Identifier makeUpGain ("makeUpGain");
    } // namespace property

    /** 20 log10 (gain), never below -128; gains of 0 or less are -128. */
    double decibelsOf (const utils::Level& level) noexcept
    {
        return static_cast<double> (level.getDecibels());
    }

    // Inverse of decibelsOf: -20 dB gives 10^-1, a gain of 0.1. NaN fails the comparison below and
    // comes out as silence.
    utils::Level levelFromDecibels (double decibels) noexcept
    {
        if (decibels > static_cast<double> (silenceDb))
            return utils::Level { static_cast<float> (std::pow (10.0, decibels * 0.05)) };

        return utils::Level { 0.0f };
    }

    /** A JSON number as an integer: fractions cut toward zero, anything else 0, held at the
        ends of the 64-bit range. */
    juce::int64 integerOf (const juce::var& value) noexcept
    {
        if (value.isInt() || value.isInt64() || value.isBool())
            return static_cast<juce::int64> (value);

        if (! value.isDouble())
            return 0;

        const auto number = static_cast<double> (value);

        if (std::isnan (number))
            return 0;

        // As a double this literal rounds up to 2^63, one above the largest 64-bit integer. The
        // test must therefore be >=, since casting 2^63 itself would be undefined.
        if (number >= 9223372036854775807.0)
            return std::numeric_limits<juce::int64>::max();

        if (number <= -9223372036854775808.0)
            return std::numeric_limits<juce::int64>::min();

        return static_cast<juce::int64> (number);
    }

    /** The low 32 bits of an integer, as the device's signed word. */
    std::int32_t lowWord (const juce::var& value) noexcept
    {
        // Accepts a word in either form: 4294967295 and -1 both come out as -1. That lets the
        // readers below take zero-extended patterns as well as plain signed integers.
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (integerOf (value)));
    }

    /** A word as the app space carries it: the 32-bit pattern, zero-extended. */
    juce::var patternOf (std::int32_t word)
    {
        // -1 becomes 4294967295, and lowWord turns that back into -1. Casting straight to 64 bits
        // would extend the sign instead.
        return juce::var (static_cast<juce::int64> (static_cast<std::uint32_t> (word)));
    }

    /** sqrt of the linear gain, or 0 where that is not a positive number. */
    double amplitudeOf (const utils::Level& gain) noexcept
    {
        // The root of a negative gain is NaN, which fails the comparison and so also gives 0. The
        // filter formulas apply this value twice, so a gain of 4 enters them as 2 and comes out as
        // 4.
        const auto root = std::sqrt (static_cast<double> (gain.getGain()));
        return root > 0.0 ? root : 0.0;
    }

    /** 1/q in single precision, widened: the formulas divide by it. */
    double reciprocalOf (float q) noexcept
    {
        // A q of 0 gives infinity, and the terms divided by it then become 0.
        return static_cast<double> (1.0f / q);
    }

    // Keeps w0 above zero for the peaking and shelf designs; highPass uses its frequency as given.
    // The argument order matters for NaN: std::max returns its first argument when the comparison
    // fails, so NaN becomes 2.
    double clampedFrequency (float frequency) noexcept
    {
        return std::max (2.0, static_cast<double> (frequency));
    }

    filters::NormalisedBiquad normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        // Dividing (rather than multiplying by 1/a0) keeps unity exact: a 0 dB peaking stage
        // has b0 == a0 and must come out as exactly 1.
        if (a0 == 0.0)
            return {};

        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    // At the centre frequency the response is A squared, which is the requested gain. With a gain
    // of 0 and a positive alpha, alpha / A is infinite: the b terms and a1 divide to 0, a2 becomes
    // NaN, and fromReal later stores that as 0.
    filters::NormalisedBiquad peaking (double fs, const filters::Peaking& filter) noexcept
    {
        const auto A = amplitudeOf (filter.gain);
        const auto w0 = 2.0 * pi * clampedFrequency (filter.frequency) / fs;
        const auto alpha = std::sin (w0) / (2.0 * reciprocalOf (filter.q));
        const auto cosW0 = std::cos (w0);

        return normalise (1.0 + alpha * A,
                          -2.0 * cosW0,
                          1.0 - alpha * A,
                          1.0 + alpha / A,
                          -2.0 * cosW0,
                          1.0 - alpha / A);
    }

    // The numerator n, -2n, n sums to zero, so a constant signal is blocked entirely. The terms
    // are already scaled by n, which is why this design skips normalise. At a quarter of the
    // sample rate K is about 1 and a1 about 0.
    filters::NormalisedBiquad highPass (double fs, const filters::HighPass& filter) noexcept
    {
        const auto K = std::tan (static_cast<double> (filter.frequency) * pi / fs);
        const auto c = K / reciprocalOf (filter.q);
        const auto K2 = K * K;
        const auto n = 1.0 / (c + 1.0 + K2);

        return { n, -2.0 * n, n, 2.0 * n * (K2 - 1.0), (1.0 - c + K2) * n };
    }

    // The response is 1 at zero frequency and A squared, the requested gain, at half the sample
    // rate. At 0 dB A is 1 and numerator and denominator match term by term, so the stage passes
    // the signal unchanged.
    filters::NormalisedBiquad highShelf (double fs, const filters::HighShelf& filter) noexcept
    {
        const auto A = amplitudeOf (filter.gain);
        const auto w0 = 2.0 * pi * clampedFrequency (filter.frequency) / fs;
        const auto cosW0 = std::cos (w0);
        const auto t = std::sin (w0) * std::sqrt (A) / reciprocalOf (filter.q);

        return normalise (A * ((A + 1.0) + (A - 1.0) * cosW0 + t),
                          -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0),
                          A * ((A + 1.0) + (A - 1.0) * cosW0 - t),
                          (A + 1.0) - (A - 1.0) * cosW0 + t,
                          2.0 * ((A - 1.0) - (A + 1.0) * cosW0),
                          (A + 1.0) - (A - 1.0) * cosW0 - t);
    }
} // namespace

namespace fixedpoint
{
    // Scales by 2^fractionBits and cuts toward zero: with 2 fraction bits 0.9 becomes 3.6 and then
    // 3, and -0.9 becomes -3. Values beyond 32 bits stick at the nearest end instead of wrapping,
    // and NaN becomes 0.
    std::int32_t fromReal (double value, int fractionBits) noexcept
    {
        if (std::isnan (value))
            return 0;

        const auto scaled = std::trunc (std::ldexp (value, fractionBits));

        if (scaled >= 2147483647.0)
            return std::numeric_limits<std::int32_t>::max();

        if (scaled <= -2147483648.0)
            return std::numeric_limits<std::int32_t>::min();

        return static_cast<std::int32_t> (scaled);
    }

    // Exact, since a double holds each 32-bit value and the scaling is by a power of two: 3 with 2
    // fraction bits is 0.75. Feeding the result to fromReal with the same bits returns the same
    // word.
    double toReal (std::int32_t word, int fractionBits) noexcept
    {
        return std::ldexp (static_cast<double> (word), -fractionBits);
    }
} // namespace fixedpoint

namespace filters
{
    NormalisedBiquad designBiquad (double sampleRate, const Filter& filter)
    {
        // std::visit throws bad_variant_access for a valueless filter before any arithmetic.
        return std::visit ([sampleRate] (const auto& f) -> NormalisedBiquad {
            using Kind = std::decay_t<decltype (f)>;

            if constexpr (std::is_same_v<Kind, Peaking>)
                return peaking (sampleRate, f);
            else if constexpr (std::is_same_v<Kind, HighPass>)
                return highPass (sampleRate, f);
            else
                return highShelf (sampleRate, f);
        },
                           filter);
    }

    BiquadCoefficients computeBiquad (double sampleRate, const Filter& filter)
    {
        const auto c = designBiquad (sampleRate, filter);
        return toFixedPoint (c.b0, c.b1, c.b2, c.a1, c.a2);
    }

    BiquadCoefficients toFixedPoint (double b0, double b1, double b2, double a1, double a2) noexcept
    {
        using fixedpoint::coefficientBits;
        using fixedpoint::fromReal;

        // The feedback terms are stored negated, so a recurrence using these words adds all five
        // products. The order b0, b1, b2, -a1, -a2 is also the order in which coefficientsToVar
        // lays them out.
        return { { fromReal (b0, coefficientBits),
                   fromReal (b1, coefficientBits),
                   fromReal (b2, coefficientBits),
                   fromReal (-a1, coefficientBits),
                   fromReal (-a2, coefficientBits) } };
    }

    juce::var filterToVar (const Filter& filter)
    {
        using fixedpoint::parameterBits;

        auto* object = new juce::DynamicObject();
        // The var takes a counted reference to the object, so it owns it from here on; the raw
        // pointer stays valid only while a var still refers to the object.
        juce::var result (object);

        std::visit ([object] (const auto& f) {
            using Kind = std::decay_t<decltype (f)>;

            // The variant's own index is stored as the type, and filterFromVar switches on the
            // same numbers. Reordering the alternatives of Filter would make settings already
            // stored read back as another kind.
            object->setProperty (property::type, static_cast<int> (Filter (f).index()));
            object->setProperty (property::frequency, patternOf (fixedpoint::fromReal (f.frequency, parameterBits)));
            object->setProperty (property::q, patternOf (fixedpoint::fromReal (f.q, parameterBits)));

            if constexpr (! std::is_same_v<Kind, HighPass>)
                object->setProperty (property::gain, patternOf (fixedpoint::fromReal (decibelsOf (f.gain), parameterBits)));
        },
                    filter);

        return result;
    }

    // Reads what filterToVar writes. A property that is absent counts as 0, so a missing type
    // reads as peaking and a missing gain as 0 dB.
    Filter filterFromVar (const juce::var& value)
    {
        using fixedpoint::parameterBits;

        const auto real = [&value] (const juce::Identifier& name) {
            return fixedpoint::toReal (lowWord (value[name]), parameterBits);
        };

        const auto frequency = static_cast<float> (real (property::frequency));
        const auto q = static_cast<float> (real (property::q));

        switch (integerOf (value[property::type]))
        {
            case 0:
                return Peaking { frequency, q, levelFromDecibels (real (property::gain)) };
            case 1:
                return HighPass { frequency, q };
            case 2:
                return HighShelf { frequency, q, levelFromDecibels (real (property::gain)) };
            default:
                // An unknown type becomes a peaking filter at 0 dB, whose numerator equals its
                // denominator: it leaves the sound alone whatever its frequency and q.
                return Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } };
        }
    }

    // The stages are flattened into one array, five words each, as signed integers rather than the
    // zero-extended patterns of filterToVar. lowWord reads either form.
    juce::var coefficientsToVar (const std::vector<BiquadCoefficients>& stages)
    {
        juce::Array<juce::var> words;

        for (const auto& stage : stages)
            for (auto word : stage.words)
                words.add (static_cast<int> (word));

        auto* object = new juce::DynamicObject();
        object->setProperty (property::filterCoefficients, words);
        return juce::var (object);
    }

    // Returns stageCount stages whatever the input holds. Where the property is no array, or is
    // too short, the remaining words keep their initial values.
    std::vector<BiquadCoefficients> coefficientsFromVar (const juce::var& value, std::size_t stageCount)
    {
        const auto& words = value[property::filterCoefficients];
        std::vector<BiquadCoefficients> stages (stageCount);

        for (std::size_t s = 0; s < stageCount; ++s)
            for (std::size_t k = 0; k < 5; ++k)
            {
                // Word 2 of stage 1 sits at position 1 * 5 + 2 = 7.
                const auto position = static_cast<int> (s * 5 + k);

                if (words.isArray() && position < words.size())
                    stages[s].words[k] = lowWord (words[position]);
            }

        return stages;
    }
} // namespace filters

juce::var compressorParamsToVar (const CompressorParams& params)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (property::enable, params.enable);
    object->setProperty (property::threshold, params.threshold);
    object->setProperty (property::ratio, params.ratio);
    object->setProperty (property::width, params.width);
    object->setProperty (property::attackMs, params.attackMs);
    object->setProperty (property::releaseMs, params.releaseMs);
    object->setProperty (property::makeUpGain, params.makeUpGain);
    return juce::var (object);
}

CompressorParams compressorParamsFromVar (const juce::var& value)
{
    // The initialiser is positional, so these lines must follow the order of the fields in
    // CompressorParams; all are 32-bit words, and a swap would compile unnoticed.
    return { lowWord (value[property::enable]),
             lowWord (value[property::threshold]),
             lowWord (value[property::ratio]),
             lowWord (value[property::width]),
             lowWord (value[property::attackMs]),
             lowWord (value[property::releaseMs]),
             lowWord (value[property::makeUpGain]) };
}

DynamicsParameters toDynamicsParameters (const CompressorParams& params)
{
    using fixedpoint::dynamicsBits;
    using fixedpoint::toReal;

    // Rounds to the nearest millisecond, while fromReal cuts toward zero on the way out.
    const auto milliseconds = [] (std::int32_t word) {
        return std::chrono::milliseconds (std::llround (toReal (word, dynamicsBits)));
    };

    DynamicsParameters result;
    result.role = 0;
    // Any non-zero word counts as on. That matters because toCompressorParams writes a raw 1, the
    // smallest fixed-point step, and not the word for 1.0.
    result.enable = toReal (params.enable, dynamicsBits) != 0.0;
    result.threshold = levelFromDecibels (toReal (params.threshold, dynamicsBits));
    result.ratio = static_cast<float> (toReal (params.ratio, dynamicsBits));
    // The width is a decibel figure carried in a Level, like the threshold: a width of 0 dB
    // appears here as a gain of 1.
    result.width = levelFromDecibels (toReal (params.width, dynamicsBits));
    result.attack = milliseconds (params.attackMs);
    result.release = milliseconds (params.releaseMs);
    result.makeUpGain = levelFromDecibels (toReal (params.makeUpGain, dynamicsBits));
    return result;
}

CompressorParams toCompressorParams (const DynamicsParameters& parameters)
{
    using fixedpoint::dynamicsBits;
    using fixedpoint::fromReal;

    const auto milliseconds = [] (std::chrono::milliseconds ms) {
        return fromReal (static_cast<double> (static_cast<float> (ms.count())), dynamicsBits);
    };

    return { parameters.enable ? 1 : 0,
             fromReal (decibelsOf (parameters.threshold), dynamicsBits),
             fromReal (static_cast<double> (parameters.ratio), dynamicsBits),
             fromReal (decibelsOf (parameters.width), dynamicsBits),
             milliseconds (parameters.attack),
             milliseconds (parameters.release),
             fromReal (decibelsOf (parameters.makeUpGain), dynamicsBits) };
}
} // namespace ada
