#include "update/PaceRecord.h"
#include "platform/FileBeside.h"

#include <cmath>

namespace corvane
{
namespace
{
constexpr int paceFormat = 1;
const char* const rateNames[] = { "read_bytes_per_ms", "erase_bytes_per_ms", "write_bytes_per_ms" };
} // namespace

bool writeKeptPace (const juce::File& file, const KeptPace& pace)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", paceFormat);
    object->setProperty ("model", pace.model);
    object->setProperty ("driver_sha256", pace.driverSha256);
    object->setProperty ("chip", pace.chip);
    object->setProperty ("flash_type", pace.flashType);
    for (size_t k = 0; k < pace.rates.size(); ++k)
        if (pace.rates[k])
            object->setProperty (rateNames[k], *pace.rates[k]);
    const auto text = juce::JSON::toString (juce::var (object), false).toStdString() + "\n";
    FileBeside out (file);
    return out.openedOk() && out.write (text.data(), text.size()) && out.commit ((int64_t) text.size());
}

std::optional<KeptPace> readKeptPace (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > 16 * 1024)
        return std::nullopt;
    juce::var object;
    if (juce::JSON::parse (file.loadFileAsString(), object).failed() || ! object.isObject()
        || (int) object.getProperty ("format", 0) != paceFormat)
        return std::nullopt;
    bool ok = true;
    const auto text = [&] (const char* name)
    {
        const auto value = object.getProperty (name, juce::var());
        ok = ok && value.isString();
        return value.toString();
    };
    KeptPace pace;
    pace.model = text ("model");
    pace.driverSha256 = text ("driver_sha256");
    pace.chip = text ("chip");
    pace.flashType = text ("flash_type");
    if (! ok)
        return std::nullopt;
    for (size_t k = 0; k < pace.rates.size(); ++k)
    {
        const auto value = object.getProperty (rateNames[k], juce::var());
        if (value.isVoid())
            continue;
        const auto rate = (double) value;
        if (! (value.isDouble() || value.isInt() || value.isInt64()) || ! std::isfinite (rate) || rate <= 0.0)
            return std::nullopt;
        pace.rates[k] = rate;
    }
    return pace;
}

std::vector<WorkSegment> workSegmentsOf (const RoutePlan& plan, int64_t readBytes)
{
    std::vector<WorkSegment> segments;
    if (readBytes > 0)
        segments.push_back ({ WorkSegment::Kind::read, readBytes });
    for (const auto& pass : plan.passes)
        segments.push_back ({ pass.kind == PlannedPass::Kind::erase ? WorkSegment::Kind::erase : WorkSegment::Kind::write,
                              (int64_t) pass.rangeBytes });
    return segments;
}

} // namespace corvane
