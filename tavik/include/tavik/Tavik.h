#pragma once

// The maker's control protocol over Pal::Device's raw command slot.
namespace tavik
{
}
