#include "platform/BoundedWait.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
bool waitBounded (const std::function<bool()>& done, double limitMs, const WaitHooks& hooks)
{
    const double start = hooks.nowMs();
    const double maxLooks = std::max (limitMs, 0.0) + 16.0;
    for (double looks = 0; looks <= maxLooks; ++looks)
    {
        if (done())
            return true;
        const double left = limitMs - (hooks.nowMs() - start);
        if (left <= 0)
            return false;
        hooks.sleepUpTo (std::max (1, std::min (hooks.sliceMs, (int) std::ceil (left))));
    }
    return done();
}

} // namespace corvane
