#pragma once

// Stand-ins for the Windows interfaces used by the platform library and the ASIO drivers.
// Each stand-in keeps the shape and numeric codes its callers expect.
