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

}  // namespace reference
