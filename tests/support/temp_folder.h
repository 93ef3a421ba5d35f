// A fresh, empty folder under the test temporary folder.
#pragma once

#include <string>

// Returns the path of an empty folder named after name; removes what an
// earlier run left there.
std::string makeTempFolder(const std::string& name);
