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
    setFileLabel (chosen.getFullPathName(), true);
    checkedFile = chosen;
    mode = UpdateMode::whole;

    const auto name = chosen.getFileName();
    const auto size = (int32_t) (uint32_t) chosen.getSize();
    const auto check = checkFirmwareName (name, modelIndex, size);

    if (check.verdict != NameVerdict::accepted)
    {
        if (check.verdict == NameVerdict::rejectedShowingName)
            setFileLabel (name, true);
        handleEvent (event::fileIncorrect);
        setFileLabel ("Please chose right file.", false); // the tooltip keeps what it had
        choice.verdict = FileChoice::Verdict::rejected;
        return choice;
    }

    view.setEnabled (ViewControl::updateButton, true);
    view.setText (ViewLabel::notice, check.notice);
    if (! check.updateAllowed)
        view.setEnabled (ViewControl::updateButton, false);

    const auto image = checkFirmwareImage (chosen);
    imageSize = image.length;
    state.firmwareLength = image.length;
    state.fullSizeImage = image.fullSize;

    choice.notice = check.notice;
    if (! image.usable)
    {
        handleEvent (event::fileIncorrect);
        choice.verdict = FileChoice::Verdict::rejected;
        return choice;
    }

    view.setText (ViewLabel::fileVersionLabel, image.version ? "File Ver:" : "");
    view.setText (ViewLabel::fileVersionValue, image.version.value_or (juce::String()));
    choice.verdict = check.updateAllowed ? FileChoice::Verdict::accepted : FileChoice::Verdict::notUpdatable;
    return choice;
}

} // namespace corvane
