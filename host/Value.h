#pragma once
// Dynamic values crossing between script and native code.
// Script null → null, objects → objects (dictionaries), arrays → arrays,
// numbers → numbers (integers when exact), booleans → booleans (the script
// host keeps them apart from numbers), strings → UTF-8 strings.
#include <nlohmann/json.hpp>

namespace host {
using Value = nlohmann::json;
} // namespace host
