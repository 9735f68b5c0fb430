// A second, deliberately plain conversion that the program's own is checked
// against: same files, same contents, same tab index and link list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/convert.h"

namespace reference {

void ReferenceMakeFile(const std::string& FN, std::vector<std::uint16_t>& Tabs, std::vector<TLink>& Links);
void ReferenceWordWrapFile(const std::string& FN);

// The tab stops as first written: the first "|TB" expanded again
// and again, searching from the line's start each time, until none is left.
// Quadratic in the line's length; the reference for the conversion's one pass.
void ReferenceExpandTabStops(std::string& line);

}  // namespace reference
