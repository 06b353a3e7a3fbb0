#pragma once

// The driver's event tracing: one provider per driver object, messages gated by enable
// flags and levels.
#include <cstdint>

namespace asio_driver::trace
{
constexpr std::uint32_t errors = 0x01;
constexpr std::uint32_t flow = 0x40;
constexpr std::uint32_t timing = 0x80;

constexpr int levelError = 2;
constexpr int levelWarning = 3;
constexpr int levelInfo = 4;
constexpr int levelVerbose = 5;

void registerProvider();
void unregisterProvider();

void message (std::uint32_t flag, int level, const char* format, ...) __attribute__ ((format (printf, 3, 4)));
} // namespace asio_driver::trace

#define ASIO_TRACE_ERROR(...) ::asio_driver::trace::message (::asio_driver::trace::errors, ::asio_driver::trace::levelError, __VA_ARGS__)
#define ASIO_TRACE_WARNING(...) ::asio_driver::trace::message (::asio_driver::trace::flow, ::asio_driver::trace::levelWarning, __VA_ARGS__)
#define ASIO_TRACE_FLOW(...) ::asio_driver::trace::message (::asio_driver::trace::flow, ::asio_driver::trace::levelInfo, __VA_ARGS__)
#define ASIO_TRACE_DETAIL(...) ::asio_driver::trace::message (::asio_driver::trace::flow, ::asio_driver::trace::levelVerbose, __VA_ARGS__)
