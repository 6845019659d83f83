#pragma once

// The UI engine's Windows embedding: what the host uses of it. The engine parts every view shares
// (messenger, plugin registrars, top-level message hook, next-frame callbacks) live in
// engine_embedding.cpp; the view itself and the runtime behind it come from engine_view_qt.cpp in the
// program (the application's Qt root widget as a child of the host's window).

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
#include <utility>
#include <vector>

namespace engine {
// The Qt engine (engine/qt) has an EngineProject and a ViewController of its own, linked into the same
// program: these get symbol names apart from theirs, or one definition would silently replace the other.
inline namespace win32 {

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
// The top-level window as the person sees it: shown (neither hidden nor minimised), and active.
using WindowStateListener = std::function<void(bool shown, bool active)>;

class EngineInstance {
public:
    BinaryMessenger* messenger() { return &m_messenger; }
    PluginRegistrar* pluginRegistrar(const std::string& pluginName);
    const std::vector<std::string>& registeredPlugins() const { return m_pluginOrder; }

    // Lets the engine see (and possibly consume) a message of the top-level window. The engine follows
    // the window's state from them, which is the application's lifecycle.
    std::optional<LRESULT> processTopLevelWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Told of every change of that state, from the first time the window is shown (a window created
    // hidden is not yet a program hidden by its user).
    void setWindowStateListener(WindowStateListener listener) { m_windowStateListener = std::move(listener); }
    void setTopLevelMessageHook(TopLevelMessageHook hook) { m_topLevelHook = std::move(hook); }

    void reloadSystemFonts() { ++m_fontReloads; }
    int fontReloads() const { return m_fontReloads; }

    // Runs `callback` once, on the UI thread, after the next frame has been drawn.
    void addNextFrameCallback(std::function<void()> callback);
    // The view reports each drawn frame here.
    void frameDrawn();

private:
    void followWindowState(HWND window, UINT message, WPARAM wparam);

    InProcessMessenger m_messenger;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::vector<std::string> m_pluginOrder;
    std::vector<std::function<void()>> m_nextFrameCallbacks;
    TopLevelMessageHook m_topLevelHook;
    WindowStateListener m_windowStateListener;
    bool m_windowActive = false;
    bool m_windowEverShown = false;
    std::optional<std::pair<bool, bool>> m_reportedWindowState;
    int m_fontReloads = 0;
};

// The engine's child window; it draws the application.
class EngineView {
public:
    struct Impl;
    EngineView(EngineInstance* engine, const EngineProject& project, int width, int height);
    ~EngineView();
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    // Null when the view could not start (no application library, or its entry failed).
    HWND windowHandle() const;
    // Makes the view a child of `parent`, filling its client area; it shows with its first frame.
    void attachTo(HWND parent);
    // Produces a frame now, even while the view is not visible.
    void forceRedraw();
    int framesDrawn() const;

private:
    std::unique_ptr<Impl> m_impl;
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

// The engine's per-process runtime on the UI thread; lives from before the first view until the end.
class EngineRuntime {
public:
    struct Impl;
    EngineRuntime();
    ~EngineRuntime();
    EngineRuntime(const EngineRuntime&) = delete;
    EngineRuntime& operator=(const EngineRuntime&) = delete;

    // Runs this thread's message loop until WM_QUIT; returns its exit code.
    int runMessageLoop();

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace win32

// The DPI of a monitor (96 when it cannot be read).
UINT monitorDpi(HMONITOR monitor);
// After a console was attached, the engine's own output streams follow the new standard handles.
void resyncOutputStreams();
// `path` when absolute, else resolved against the running program's folder.
std::wstring resolveBesideProgram(const std::wstring& path);

} // namespace engine
