// A window geometry as the tests compare it: "x,y widthxheight".
#pragma once

#include "frontend/program.h"

#include <string>

inline std::string geometryText(const WindowGeometry& geometry)
{
    return std::to_string(geometry.x) + "," + std::to_string(geometry.y) + " " + std::to_string(geometry.width) +
           "x" + std::to_string(geometry.height);
}
