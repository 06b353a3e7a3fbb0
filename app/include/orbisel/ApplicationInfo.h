#pragma once

namespace orbisel
{
/** The name the application shows and is known by. */
const char* getApplicationName() noexcept;

/** The application's version, "major.minor.patch". */
const char* getApplicationVersion() noexcept;
} // namespace orbisel
