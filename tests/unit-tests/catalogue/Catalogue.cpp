// The catalogue of built-in scenarios, in the order the program registers them (and so lists
// and runs them by default). Scenarios live in many files, and the order in which files are
// linked or initialised is no order at all: each file only defines its scenarios as constant
// data, and this one file registers them, in this order, with the test framework.
//
// To add a scenario: define it in its file with ORBISEL_SCENARIO (test/Scenario.h) and put its
// id in its place below (a scenario defined but not listed fails every run at start-up); add
// its name to catalogue/names.txt, which the build checks the program's list against.

#include "test/Scenario.h"

#include <stdexcept>

// clang-format off
#define ORBISEL_CATALOGUE(SCENARIO)                                                                                  \
    SCENARIO (changingTheLevelOfAVoice)               /*  1 model/ModelPreampTests */                              \
    SCENARIO (mutingAnInput)                          /*  2 model/ModelPreampTests */                              \
    SCENARIO (changingTheVolumeOfAnOutput)            /*  3 model/ModelMixerTests */                               \
    SCENARIO (enhancingAVoice)                        /*  4 model/ModelPreampTests */                              \
    SCENARIO (startingAutoGain)                       /*  5 model/ModelPreampTests */                              \
    SCENARIO (stoppingAutoGain)                       /*  6 model/ModelPreampTests */                              \
    SCENARIO (togglingPhantomPower)                   /*  7 model/ModelPreampTests */                              \
    SCENARIO (changingTheEnhancePreset)               /*  8 model/ModelPreampTests */                              \
    SCENARIO (showingTheEnhanceEditPanel)             /*  9 model/ModelPreampTests */                              \
    SCENARIO (changingTheSettings)                    /* 10 model/ModelWindowTests */                              \
    SCENARIO (mutingAMixerChannel)                    /* 11 model/ModelMixerTests */                               \
    SCENARIO (buildingValueTrees)                     /* 12 model/ValueTreeBuilderTests */                         \
    SCENARIO (enumeratingPreamps)                     /* 13 device/DeviceRolesTests */                             \
    SCENARIO (enumeratingMixerChannels)               /* 14 device/DeviceRolesTests */                             \
    SCENARIO (generatingTheFirmwareVersion)           /* 15 device/FirmwareTests */                                \
    SCENARIO (preampButtonGroupAccessibility)         /* 16 components/preamp/PreampButtonsGroupTests */           \
    SCENARIO (gettingMixerLevels)                     /* 17 device/MixerLevelTests */                              \
    SCENARIO (analyticsConsentComponentIsAccessible)  /* 18 components/settings/AnalyticsConsentComponentTests */  \
    SCENARIO (mixerPanelHasATitle)                    /* 19 components/mixer/MixerPanelTests */                    \
    SCENARIO (convertingCompressionAmounts)           /* 20 enhance/CompressionAmountTests */                      \
    SCENARIO (accessingAnEnhancePreset)               /* 21 model/EnhancePresetModelTests */                       \
    SCENARIO (changingAnEnhancePreset)                /* 22 model/EnhancePresetModelTests */                       \
    SCENARIO (settingsPanelIsAccessible)              /* 23 components/settings/SettingsPanelTests */              \
    SCENARIO (connectingADevice)                      /* 24 model/ModelDeviceTests */                              \
    SCENARIO (deviceTypesFromTheModel)                /* 25 model/ModelDeviceTests */                              \
    SCENARIO (mutingTheSpeakers)                      /* 26 model/ModelDeviceTests */                              \
    SCENARIO (accessibilityOfButtons)                 /* 27 components/widgets/ButtonTests */                      \
    SCENARIO (queryingTheFirmwareVersion)             /* 28 model/ModelDeviceTests */                              \
    SCENARIO (updatingADevice)                        /* 29 model/ModelDeviceTests */                              \
    SCENARIO (meteringTheChannels)                    /* 30 model/ModelMeteringTests */                            \
    SCENARIO (clearingTheClipIndicators)              /* 31 model/ModelMeteringTests */                            \
    SCENARIO (clickingACheckBox)                      /* 32 components/widgets/CheckBoxTests */                    \
    SCENARIO (lightboxTargetsAddAndRemove)            /* 33 components/widgets/LightboxTargetTests */              \
    SCENARIO (lightboxTargetsKeepPositions)           /* 34 components/widgets/LightboxTargetTests */              \
    SCENARIO (autoGainInProgressHasNoTitle)           /* 35 components/preamp/AutoGainInProgressTests */           \
    SCENARIO (lightboxTargetsWaitTheirTurn)           /* 36 components/widgets/LightboxTargetTests */              \
    SCENARIO (lightboxesShowWhileHighlighting)        /* 37 components/widgets/LightboxTests */                    \
    SCENARIO (shadowsAreNotAccessible)                /* 38 components/widgets/ShadowTests */                      \
    SCENARIO (tabBarChildrenAreNotAccessible)         /* 39 components/widgets/TabbedComponentTests */             \
    SCENARIO (tabButtonChildrenAreNotAccessible)      /* 40 components/widgets/TabButtonTests */                   \
    SCENARIO (autoGainInProgressChildrenHaveTitles)   /* 41 components/preamp/AutoGainInProgressTests */           \
    SCENARIO (choosingTheAutoGainTarget)              /* 42 auto-gain/AutoGainTargetTests */                       \
    SCENARIO (analyticsConsentPanelHasNoTitle)        /* 43 components/analytics/AnalyticsConsentPanelTests */     \
    SCENARIO (panelHeaderButtonIsAccessible)          /* 44 components/base-components/PanelComponentTests */      \
    SCENARIO (panelTitleLabelIsNotAccessible)         /* 45 components/base-components/PanelComponentTests */      \
    SCENARIO (footerIsAccessible)                     /* 46 components/main-window/MainWindowFooterTests */        \
    SCENARIO (footerHasNoTitle)                       /* 47 components/main-window/MainWindowFooterTests */        \
    SCENARIO (footerChildrenAccessibility)            /* 48 components/main-window/MainWindowFooterTests */        \
    SCENARIO (footerChildrenHaveTitles)               /* 49 components/main-window/MainWindowFooterTests */        \
    SCENARIO (constructingAMainWindowHeader)          /* 50 components/main-window/MainWindowHeaderTests */
// clang-format on

namespace test
{
namespace scenarios
{
#define ORBISEL_DECLARE_SCENARIO(id) extern const Scenario id;
    ORBISEL_CATALOGUE (ORBISEL_DECLARE_SCENARIO)
#undef ORBISEL_DECLARE_SCENARIO
} // namespace scenarios

namespace
{
    // Addresses only: constant-initialised, so readable before any file's dynamic
    // initialisation, including the checks that run during it.
#define ORBISEL_ADDRESS_OF_SCENARIO(id) &scenarios::id,
    constinit const Scenario* const catalogue[] { ORBISEL_CATALOGUE (ORBISEL_ADDRESS_OF_SCENARIO) };
#undef ORBISEL_ADDRESS_OF_SCENARIO

    bool registerCatalogue()
    {
        for (const auto* scenario : catalogue)
        {
            // Registration errors (a name given twice, say) are kept by the framework, which
            // then fails the run before any case.
            [[maybe_unused]] const Catch::AutoReg registration (Catch::makeTestInvoker (scenario->run),
                                                                Catch::SourceLineInfo (scenario->file, scenario->line),
                                                                Catch::StringRef(),
                                                                Catch::NameAndTags { scenario->name, "" });
        }

        return true;
    }

    [[maybe_unused]] const bool catalogueRegistered = registerCatalogue();
} // namespace

bool isInCatalogue (const Scenario& scenario) noexcept
{
    for (const auto* listed : catalogue)
        if (listed == &scenario)
            return true;

    return false;
}

bool checkCatalogued (const Scenario& scenario)
{
    if (isInCatalogue (scenario))
        return true;

    try
    {
        throw std::logic_error (std::string (scenario.name) + " (" + scenario.file + ":" + std::to_string (scenario.line)
                                + ") is defined but not in the catalogue (tests/unit-tests/catalogue/Catalogue.cpp)");
    }
    catch (...)
    {
        Catch::getMutableRegistryHub().registerStartupException();
    }

    return false;
}
} // namespace test
