#pragma once

// The device library: discovery, the device registry, device handles and strategies.
namespace ada
{
}
