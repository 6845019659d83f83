#pragma once

#include "win32_window.h"

#include "engine_embedding.h"
#include "usage_win32.h"

#include <memory>

// The top-level window that hosts the engine's view, the usage channel and the input hooks.
// It stays hidden until the engine has drawn its first frame.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const engine::EngineProject& project);
    ~EngineWindow() override;

    engine::ViewController* viewController() const { return m_viewController.get(); }

protected:
    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool afterCreate() override;
    void beforeDestroy() override;

private:
    engine::EngineProject m_project;
    std::unique_ptr<engine::ViewController> m_viewController;
    std::unique_ptr<engine::MethodChannel> m_usageChannel;
    HPOWERNOTIFY m_displayStateRegistration = nullptr;
    usage::Win32UsageProbes m_probes;
};

// Asks the engine for the desktop plugins this program registers, in their fixed order.
void registerEnginePlugins(engine::EngineInstance& engine);
