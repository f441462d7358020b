#include "update/TimeEstimate.h"

namespace corvane
{
// Placeholder until the estimate is built: never claims a figure.
void TimeEstimate::start (std::vector<WorkSegment>, double) {}
void TimeEstimate::progress (size_t, int64_t, double) {}
std::optional<double> TimeEstimate::remainingSeconds (double) const { return std::nullopt; }
void TimeEstimate::clear() {}
} // namespace corvane
