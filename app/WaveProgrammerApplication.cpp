#include "app/WaveProgrammerApplication.h"
#include "app/LoopWake.h"
#include "ui/Artwork.h"
#include "ui/MainComponent.h"
#include "update/WorkFolderSearch.h"
#include "ui/WarningMsg.h"

#include <corvane/Version.h>

namespace corvane
{
namespace
{
constexpr const char* windowTitle = "Corvane Firmware Updater V3.2";
constexpr int failed = 1;
} // namespace

WaveProgrammerApplication::WaveProgrammerApplication() = default;

WaveProgrammerApplication::~WaveProgrammerApplication()
{
    mainWindow = nullptr;
}

const juce::String WaveProgrammerApplication::getApplicationName() { return "Corvane  Firmware Updater"; }

const juce::String WaveProgrammerApplication::getApplicationVersion() { return "4.0"; }

bool WaveProgrammerApplication::moreThanOneInstanceAllowed() { return true; }

void WaveProgrammerApplication::initialise (const juce::String&)
{
    // Without Drivers/ here (started from a desktop menu), where the program is installed
    // or the data folders may hold the vendor's folders.
    const auto search = findWorkFolder (juce::File::getCurrentWorkingDirectory());
    workFolder = search.folder;
    foldersLookedIn = search.looked;
    const auto parsed = parseWindowOptions (getCommandLineParameterArray(), workFolder);
    if (parsed.options.help)
    {
        std::fputs (windowUsageText().toRawUTF8(), stdout);
        quit();
        return;
    }
    if (parsed.options.version)
    {
        std::printf ("corvane-updater %s\n", releaseVersion);
        quit();
        return;
    }
    options = parsed.options;
    // What the window does not take never ends it unseen: it opens, and says so.
    juce::StringArray ignored (parsed.ignored);

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fputs ("corvane-updater: there is no display to open the window on (is DISPLAY set?); "
                    "corvane-update updates a module without one\n", stderr);
        setApplicationReturnValue (failed);
        quit();
        return;
    }

    if (options.isVirtual())
    {
        juce::String error;
        if (! openVirtualModule (virtualModule, options, error))
        {
            std::fprintf (stderr, "corvane-updater: %s\n", error.toRawUTF8());
            ignored.add ("--virtual-module " + options.preset);
            options = {}; // the operating system's ports, as without the option
        }
    }
    reportPortProblems (systemPorts, "corvane-updater");
    platform = std::make_unique<WindowPlatform> (options.isVirtual() ? std::function<void()> ([this] { restartInProcess(); })
                                                                     : std::function<void()>(),
                                                 [this] { closeForSuccessor(); });

    wineRepaints = std::make_unique<WineRepaints>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), makeMainComponent());

    if (! ignored.isEmpty())
    {
        const auto text = ignoredArgumentsText (ignored);
        std::fprintf (stderr, "corvane-updater: %s (corvane-updater --help lists what it takes)\n", text.toRawUTF8());
        juce::MessageManager::callAsync ([this, text]
        {
            if (mainWindow != nullptr)
                warningMsg::showModal ("warning", text, mainWindow->getContentComponent());
        });
    }
}

void WaveProgrammerApplication::shutdown()
{
    mainWindow = nullptr; // the main screen, and with it the link and its ports
    wineRepaints = nullptr;

    if (virtualModule.bus != nullptr)
    {
        juce::String error;
        if (! finishVirtualModule (virtualModule, options, error))
        {
            std::fprintf (stderr, "corvane-updater: %s\n", error.toRawUTF8());
            setApplicationReturnValue (failed);
        }
        virtualModule.close();
    }
}

void WaveProgrammerApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

// The close button, the desktop's quit and the workflow's own end all come here.
void WaveProgrammerApplication::systemRequestedQuit()
{
    auto* screen = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    if (screen != nullptr)
    {
        if (! screen->confirmQuit())
            return; // go on with the update
        if (screen->workflow().isUpdating())
            setApplicationReturnValue (failed); // quit anyway: the flash is half written
    }
    quit();
    LoopWake::wakeCurrent(); // asked from inside a dialog's loop, the quit needs it
}

MainComponent* WaveProgrammerApplication::makeMainComponent()
{
    MidiPortSystem& ports = options.isVirtual() ? static_cast<MidiPortSystem&> (*virtualModule.bus) : systemPorts;
    // The window takes no module by choice: it searches every module but those a run of
    // corvane-update holds (--port), which it neither opens nor asks.
    if (modulePorts == nullptr || &modulePorts->inner() != &ports)
        modulePorts = std::make_unique<ChosenModulePorts> (ports);
    MainComponent::Actions actions;
    actions.quit = [this] { workflowQuit(); };
    actions.foldersLookedIn = foldersLookedIn;
    return new MainComponent (workFolder, *modulePorts, *platform, std::move (actions));
}

void WaveProgrammerApplication::workflowQuit()
{
    // The virtual module's restart replaces the main screen instead of ending the program.
    if (platform->isRestartPending())
        return;
    // The workflow ends the program after a successful update (a key press) or after a
    // warning that stops it; only the first is a success.
    auto* screen = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    const bool succeeded = screen != nullptr && screen->hasSucceeded();
    if (! succeeded)
        setApplicationReturnValue (failed);
    systemRequestedQuit();
}

// A relaunch with the system's ports: the new process opens the work folder's lock and
// the module's ports again, and Windows lets no second program open what one holds.
void WaveProgrammerApplication::closeForSuccessor()
{
    if (mainWindow != nullptr)
        mainWindow->clearContentComponent(); // the link, its ports and the lock go with it
}

void WaveProgrammerApplication::restartInProcess()
{
    if (mainWindow == nullptr)
        return;
    mainWindow->clearContentComponent(); // closes the link's ports, as a quitting program would
    // Let the module finish its restart, as a new process would only start after a while.
    virtualModule.bus->waitUntilIdle (2000);
    platform->restartDone();
    mainWindow->setContentOwned (makeMainComponent(), true);
}

//==============================================================================
WaveProgrammerApplication::MainWindow::MainWindow (const juce::String& name, MainComponent* content)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);
    setName (windowTitle);
    setResizable (false, false);
    setIcon (artwork::icon());
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void WaveProgrammerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

} // namespace corvane
