#pragma once
#include "sim/ModulePresets.h"
#include <gtest/gtest.h>

namespace corvane::test
{
// A virtual-module preset with the given faults; fails the test for an unknown name.
inline ModuleConfig presetConfig (const char* name, std::vector<ModuleFault> faults = {})
{
    auto config = modulePreset (name);
    EXPECT_TRUE (config.has_value()) << name;
    auto c = config.value_or (ModuleConfig {});
    c.faults = std::move (faults);
    return c;
}

} // namespace corvane::test
