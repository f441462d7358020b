#pragma once
// The search for the flash driver that fits the module: the files of Drivers/, sorted
// by name so that the search is the same on every file system, the place in them, the
// driver record read last (its file is the record's path), and the port search's
// attempts since the module last answered.
#include "link/DriverFile.h"

#include <juce_core/juce_core.h>

namespace corvane
{
class DriverSearch
{
public:
    explicit DriverSearch (const juce::File& driversFolder) : folder (driversFolder) {}

    // From the first file of Drivers/ again; closed when the folder is missing.
    void restart();
    void close() { listingOpen = false; }
    // Reads the next ".bin" file's record into info(): 0, or the event code that ends the
    // search (no file left, no ".bin" file left, a record that cannot be read).
    int next();

    // The driver read last; the one the module took once it has answered command 05.
    const DriverInfo& info() const { return driver; }
    DriverInfo& info() { return driver; }
    juce::File driverFile() const { return driver.path.isEmpty() ? juce::File() : juce::File (driver.path); }

    // The port search: one more attempt, and how many since the module last answered.
    int searchAttempt() { return ++ticks; }
    void moduleAnswered() { ticks = 0; }

private:
    bool advance();

    const juce::File folder;
    juce::Array<juce::File> listing;
    int position = -1;
    bool listingOpen = false;
    DriverInfo driver;
    int ticks = 0;
};

} // namespace corvane
