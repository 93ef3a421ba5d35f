// PNG files read back for comparison with a Screen buffer.
#pragma once

#include "machine/screen.h"

#include <string>

// Pixels that differ between the PNG and the buffer (each made opaque); -1
// when the file is no 768 x 544 picture.
long differingPixels(const std::string& path, const uint32_t* buffer);
