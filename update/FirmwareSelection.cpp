// chooseFirmwareFile: the checks behind BROWSE, once the front end has let the
// user pick a file.
#include "update/FirmwareChecks.h"
#include "update/UpdateController.h"

namespace corvane
{
FileChoice UpdateController::chooseFirmwareFile (const juce::File& chosen)
{
    FileChoice choice;
    if (! acceptsUserActions (workflowState))
        return choice; // the running update, or the one about to be possible, keeps what it has
    image.checked (chosen);
    showChosenImage (ChosenImage::Shown::path, true);
    mode = UpdateMode::whole;

    const auto name = chosen.getFileName();
    const auto size = (int32_t) (uint32_t) chosen.getSize();
    const auto check = checkFirmwareName (name, modelIndex, size);

    if (check.verdict != NameVerdict::accepted)
    {
        if (check.verdict == NameVerdict::rejectedShowingName)
            showChosenImage (ChosenImage::Shown::name, true);
        handleEvent (event::fileIncorrect);
        showChosenImage (ChosenImage::Shown::askAgain, false); // the tooltip keeps what it had
        choice.verdict = FileChoice::Verdict::rejected;
        return choice;
    }

    view.setEnabled (ViewControl::updateButton, true);
    view.setText (ViewLabel::notice, check.notice);
    if (! check.updateAllowed)
        view.setEnabled (ViewControl::updateButton, false);

    const auto checks = checkFirmwareImage (chosen);
    image.measured (checks.length, checks.version);

    choice.notice = check.notice;
    if (! checks.usable)
    {
        handleEvent (event::fileIncorrect);
        choice.verdict = FileChoice::Verdict::rejected;
        return choice;
    }

    view.setText (ViewLabel::fileVersionLabel, checks.version ? "File Ver:" : "");
    view.setText (ViewLabel::fileVersionValue, checks.version.value_or (juce::String()));
    choice.verdict = check.updateAllowed ? FileChoice::Verdict::accepted : FileChoice::Verdict::notUpdatable;
    return choice;
}

} // namespace corvane
