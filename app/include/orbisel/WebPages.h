#pragma once

#include <juce_core/juce_core.h>

namespace orbisel
{
/** The maker's privacy policy: "/privacy-policy" on the maker's site (a build setting). The
    consent page and the settings page link to this one address. */
juce::URL getPrivacyPolicyAddress();

/** The terms of the technology licences: "/kestrane-technology-license-terms" on the maker's
    site. */
juce::URL getTechnologyLicenceAddress();
} // namespace orbisel
