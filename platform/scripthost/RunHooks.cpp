/*
 * One function-local static, empty when first used, holds the hooks; setting replaces all three.
 */
#include "RunHooks.h"

namespace scripthost {

namespace {
RunHooks& hooks()
{
    static RunHooks instance;
    return instance;
}
} // namespace

void setRunHooks(RunHooks value)
{
    hooks() = std::move(value);
}

const RunHooks& runHooks()
{
    return hooks();
}

} // namespace scripthost
