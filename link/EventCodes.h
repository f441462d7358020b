#pragma once
// The event codes by name. The numbers are the ones every event message carries and
// the JSON log records; the link raises some, the job queue and the workflow the rest.
#include <cstdint>

namespace corvane::event
{
constexpr int32_t done = 0;              // a job finished (value1 writeProgressTag: a block verified)
constexpr int32_t identified = 1;        // the module answered the identify query
constexpr int32_t searchGivenUp = 2;     // the search ended after its tick limit
constexpr int32_t searchAttempt = 3;     // one more search tick without an answer
constexpr int32_t moreThanOneModule = 4;
constexpr int32_t driverUnopenable = 5;
constexpr int32_t driverListEmpty = 6;   // also: a driver file that does not parse
constexpr int32_t noLinkedOutput = 8;
constexpr int32_t noDriverLeft = 10;     // the driver search found no file left
constexpr int32_t noBinDriver = 11;      // files were left, none of them ".bin"
constexpr int32_t rangeNotAtSector = 14;
constexpr int32_t rangeWithoutSector = 15;
constexpr int32_t imageUnopenable = 23;
constexpr int32_t readTargetFailed = 32;
constexpr int32_t verifyOffsetBeyondImage = 33;
constexpr int32_t verifyDifference = 34;
constexpr int32_t sectorErased = 38;     // value1: the sector's size in bytes
constexpr int32_t scanPortsRequested = 41;
constexpr int32_t noResponse = 42;
constexpr int32_t stepDone = 43;         // value2 driverAccepted: the module took the flash driver
constexpr int32_t noFileSelected = 44;
constexpr int32_t fileMissing = 45;
constexpr int32_t fileIncorrect = 46;
constexpr int32_t sectorMapMismatch = 47;
constexpr int32_t readBackUnopenable = 48;
constexpr int32_t imageUnreadable = 49;
constexpr int32_t supportProgramMissing = 51;
constexpr int32_t noDriversFolder = 52;
constexpr int32_t regularFirmwareConfirmed = 53;
constexpr int32_t versionShown = 54;     // the version read is complete: UPDATE becomes usable

// value1 of a completion that carries write progress; value2 is then the byte count.
constexpr int32_t writeProgressTag = 36;
// value2 of stepDone when the module acknowledged command 05 with status 0.
constexpr int32_t driverAccepted = 1;
} // namespace corvane::event
