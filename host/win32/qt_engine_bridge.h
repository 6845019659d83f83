#pragma once

// The Qt side of the engine view, in translation units of its own: the Qt engine's types share their
// names (EngineProject, ViewController) with the embedding's.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class BinaryMessenger;
}

namespace qtengine {

// The toolkit's application object for this process.
class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // The toolkit's event loop, which also dispatches the host's own windows' messages.
    int exec();
};

// The application library's root widget in a native child window.
class View {
public:
    virtual ~View() = default;
    // Loads data/app.dll from `dataFolder`, runs its entry and returns the view; null (and `error` set)
    // when that is impossible. `frameDrawn` runs after every drawn frame.
    static std::unique_ptr<View> start(const std::wstring& dataFolder, const std::vector<std::string>& arguments,
        engine::BinaryMessenger* messenger, int width, int height, std::function<void()> frameDrawn,
        std::string* error);

    virtual HWND windowHandle() const = 0;
    virtual void attachTo(HWND parent) = 0;
    virtual void forceRedraw() = 0;
    // The state of the host's window, which holds the view: the application's lifecycle.
    virtual void setHostWindowState(bool shown, bool active) = 0;
};

} // namespace qtengine
