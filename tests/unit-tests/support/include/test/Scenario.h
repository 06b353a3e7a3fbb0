#pragma once

#include "test/TextForms.h"

#include <catch2/catch.hpp>

#include <cstddef>

namespace test
{
/** One built-in scenario. Its file defines it with ORBISEL_SCENARIO; the catalogue
    (catalogue/Catalogue.cpp) registers every scenario with the test framework, in the
    catalogue's order, whatever the order in which the files are linked or initialised. */
struct Scenario
{
    const char* name; ///< "Scenario: " followed by the scenario's own text
    void (*run)();
    const char* file;
    std::size_t line;
};

/** Whether the catalogue lists the scenario. Usable during static initialisation. */
bool isInCatalogue (const Scenario& scenario) noexcept;

/** Reports a scenario that is defined but not in the catalogue as a start-up error of the test
    framework, so that a run fails instead of silently leaving it out. */
bool checkCatalogued (const Scenario& scenario);
} // namespace test

/** Defines the scenario `test::scenarios::id` named "Scenario: " text, followed by its body,
    written as Catch2 GIVEN, WHEN and THEN sections. Use at namespace scope. */
#define ORBISEL_SCENARIO(id, text)                                                                      \
    static void id##_body();                                                                            \
    namespace test::scenarios                                                                           \
    {                                                                                                   \
        extern const ::test::Scenario id;                                                               \
        constinit const ::test::Scenario id { "Scenario: " text, &id##_body, __FILE__, __LINE__ };      \
    }                                                                                                   \
    [[maybe_unused]] static const bool id##_catalogued = ::test::checkCatalogued (test::scenarios::id); \
    static void id##_body()
