// The colour type of the report kit: red, green and blue components from 0.0 to 1.0.
#pragma once

#include <array>

namespace vz::pdf {

/// A colour as (red, green, blue), each component from 0.0 to 1.0.
using RGB = std::array<double, 3>;

}  // namespace vz::pdf
