#pragma once

// A small stand-in for the UI engine's Windows embedding library: just the operations the host uses.
// The real engine renders the application into the child window; this one paints a plain colour, so the
// host's window, tray, channel and input code can run and be tested on their own.

#include "binary_messenger.h"
#include "method_channel.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// What the engine runs. Relative paths are resolved against the program's folder.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring unicodeDataPath;
    std::wstring applicationLibraryPath;
    std::string entryPoint; // empty: the application's default entry
    std::vector<std::string> entryArguments;
    std::array<int32_t, 2> engineOptions{0, 0}; // 0: the engine's defaults
};

using TopLevelMessageHook = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class EngineInstance {
public:
    BinaryMessenger* messenger() { return &m_messenger; }
    PluginRegistrar* pluginRegistrar(const std::string& pluginName);
    const std::vector<std::string>& registeredPlugins() const { return m_pluginOrder; }

    // Lets the engine see (and possibly consume) a message of the top-level window.
    std::optional<LRESULT> processTopLevelWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void setTopLevelMessageHook(TopLevelMessageHook hook) { m_topLevelHook = std::move(hook); }

    void reloadSystemFonts() { ++m_fontReloads; }
    int fontReloads() const { return m_fontReloads; }

    // Runs `callback` once, on the UI thread, after the next frame has been drawn.
    void addNextFrameCallback(std::function<void()> callback);

private:
    friend class EngineView;
    void frameDrawn();

    InProcessMessenger m_messenger;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::vector<std::string> m_pluginOrder;
    std::vector<std::function<void()>> m_nextFrameCallbacks;
    TopLevelMessageHook m_topLevelHook;
    int m_fontReloads = 0;
};

class EngineView {
public:
    EngineView(EngineInstance* engine, int width, int height);
    ~EngineView();
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    HWND windowHandle() const { return m_window; }
    // Produces a frame now, even while the view is not visible.
    void forceRedraw();
    int framesDrawn() const { return m_frames; }

private:
    static LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void drawFrame();

    EngineInstance* m_engine;
    HWND m_window = nullptr;
    int m_frames = 0;
};

// Creates the engine (which needs the application library of the project) and its view.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    EngineInstance* engine() const { return m_engine.get(); }
    EngineView* view() const { return m_view.get(); }

private:
    std::unique_ptr<EngineInstance> m_engine;
    std::unique_ptr<EngineView> m_view;
};

// The DPI of a monitor (96 when it cannot be read).
UINT monitorDpi(HMONITOR monitor);
// After a console was attached, the engine's own output streams follow the new standard handles.
void resyncOutputStreams();
// `path` when absolute, else resolved against the running program's folder.
std::wstring resolveBesideProgram(const std::wstring& path);

} // namespace engine
