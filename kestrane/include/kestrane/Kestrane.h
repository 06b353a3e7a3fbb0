#pragma once

// The in-house library: widgets, base look and feel, analytics, end-to-end remote control.
namespace kestrane
{
}
