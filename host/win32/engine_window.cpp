#include "engine_window.h"

#include "method_channel.h"

void registerEnginePlugins(engine::EngineInstance& engine)
{
    engine.pluginRegistrar("file_chooser");
    engine.pluginRegistrar("authentication");
    engine.pluginRegistrar("platform_core");
}

EngineWindow::EngineWindow(const engine::EngineProject& project) : m_project(project)
{}

EngineWindow::~EngineWindow()
{
    // The base destructor can no longer reach this class's tear-down: a window still alive here would
    // otherwise leave the hooks and the display subscription behind.
    EngineWindow::beforeDestroy();
}

bool EngineWindow::afterCreate()
{
    if (!Win32Window::afterCreate()) return false;

    const RECT frame = clientRect();
    m_viewController
        = std::make_unique<engine::ViewController>(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_viewController->engine() || !m_viewController->view()) return false;

    usage::beginDisplayState();
    usage::installInputHooks();

    registerEnginePlugins(*m_viewController->engine());

    m_usageChannel = host::openUsageChannel(m_viewController->engine()->messenger(), m_probes, usage::inputCounters());

    m_displayStateRegistration
        = RegisterPowerSettingNotification(windowHandle(), &usage::kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);

    m_viewController->view()->attachTo(windowHandle());
    embedChildWindow(m_viewController->view()->windowHandle());

    m_viewController->engine()->addNextFrameCallback([this] { revealWindow(); });
    m_viewController->view()->forceRedraw();
    return true;
}

void EngineWindow::beforeDestroy()
{
    // Runs again from WM_DESTROY after an explicit destruction; every step checks what is left.
    usage::removeInputHooks();
    if (m_displayStateRegistration) {
        UnregisterPowerSettingNotification(m_displayStateRegistration);
        m_displayStateRegistration = nullptr;
    }
    if (m_usageChannel) m_usageChannel->setMethodCallHandler(nullptr);
    m_usageChannel.reset();
    m_viewController.reset();
    Win32Window::beforeDestroy();
}

LRESULT EngineWindow::onWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_viewController && m_viewController->engine()) {
        if (auto result = m_viewController->engine()->processTopLevelWindowMessage(window, message, wparam, lparam))
            return *result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (m_viewController && m_viewController->engine()) m_viewController->engine()->reloadSystemFonts();
        break;
    case WM_POWERBROADCAST:
        usage::onPowerBroadcast(wparam, lparam);
        break;
    default:
        break;
    }
    return Win32Window::onWindowMessage(window, message, wparam, lparam);
}
