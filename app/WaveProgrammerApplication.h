/*
 * Start-up parses the options, picks the system's or the virtual module's ports, and builds the
 * platform before the window that uses it. The workflow's own end passes through workflowQuit(),
 * which sets a failing exit code unless the update succeeded, then joins the close button in
 * systemRequestedQuit(). A restart goes through the platform's callbacks instead, and both of them
 * empty the window first so that its ports are closed.
 */
#pragma once
// The window's process shell: the application object, its one window, and every way
// the program ends.
#include "app/WindowOptions.h"
#include "app/WindowPlatform.h"
#include "app/WineRepaints.h"
#include "link/ModulePorts.h"
#include "link/SystemMidiPorts.h"
#include "sim/VirtualSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class MainComponent;

class WaveProgrammerApplication : public juce::JUCEApplication
{
public:
    WaveProgrammerApplication();
    ~WaveProgrammerApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, MainComponent* content);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // The caller must hand the result to the window, which owns it. The port wrapper is kept while
    // the ports beneath it stay the same.
    MainComponent* makeMainComponent();
    void workflowQuit();
    void restartInProcess();
    void closeForSuccessor();

    WindowOptions options;
    juce::File workFolder;
    juce::Array<juce::File> foldersLookedIn;
    VirtualSession virtualModule;
    SystemMidiPorts systemPorts;
    std::unique_ptr<ChosenModulePorts> modulePorts; // over the ports in use; see makeMainComponent
    std::unique_ptr<WindowPlatform> platform;
    std::unique_ptr<WineRepaints> wineRepaints;
    // Declared last, so destroyed first: its main screen holds on to the platform and the ports
    // above.
    std::unique_ptr<MainWindow> mainWindow;
};

} // namespace corvane
