#pragma once
// Where native answers meet the script: a pending promise (its resolve and
// reject functions) and a callback function, both protected in the engine
// context while native code holds them. Settling or invoking posts the
// answer to the script thread; letting go releases the functions there.
#include <cstdint>
#include <memory>

#include "Callback.h"
#include "Promise.h"

namespace scripthost {

class ModuleBridge;

std::unique_ptr<host::PromiseSink> makePromiseSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t resolveId,
                                                   std::uint64_t rejectId);
std::shared_ptr<host::CallbackSink> makeCallbackSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t functionId);

} // namespace scripthost
