// Journal text for tag lists and for the objects that tags name.
#pragma once
#include <string>

#include "exec_types.h"

namespace platform::tagtext {
// "WA_Left=0, WA_IDCMP=0x600618, WA_CustomScreen=scr1" in the order of the
// list, up to TAG_DONE; TAG_IGNORE items are left out.
std::string list(const TagItem* tags);
}  // namespace platform::tagtext
