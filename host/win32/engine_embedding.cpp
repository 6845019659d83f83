#include "engine_embedding.h"

#include <cstdio>
#include <iostream>

namespace engine {

std::wstring resolveBesideProgram(const std::wstring& path)
{
    const bool absolute
        = (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
    if (absolute) return path;
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0) return path;
        if (length < module.size() - 1) {
            module.resize(length);
            break;
        }
        module.resize(module.size() * 2);
    }
    const size_t slash = module.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : module.substr(0, slash + 1) + path;
}

PluginRegistrar* EngineInstance::pluginRegistrar(const std::string& pluginName)
{
    auto& registrar = m_registrars[pluginName];
    if (!registrar) {
        registrar = std::make_unique<PluginRegistrar>(&m_messenger);
        m_pluginOrder.push_back(pluginName);
    }
    return registrar.get();
}

std::optional<LRESULT> EngineInstance::processTopLevelWindowMessage(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    followWindowState(window, message, wparam);
    if (m_topLevelHook) return m_topLevelHook(window, message, wparam, lparam);
    return std::nullopt;
}

void EngineInstance::followWindowState(HWND window, UINT message, WPARAM wparam)
{
    switch (message) {
    case WM_ACTIVATE:
        m_windowActive = LOWORD(wparam) != WA_INACTIVE;
        break;
    // Showing, hiding (to the tray), minimising and restoring all end in these, once the window's
    // visibility and placement are what they say.
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
        break;
    default:
        return;
    }
    const bool shown = IsWindowVisible(window) && !IsIconic(window);
    if (!m_windowEverShown) {
        if (!shown) return;
        m_windowEverShown = true;
    }
    const std::pair<bool, bool> state{shown, shown && m_windowActive};
    if (m_reportedWindowState == state) return;
    m_reportedWindowState = state;
    if (m_windowStateListener) m_windowStateListener(state.first, state.second);
}

void EngineInstance::addNextFrameCallback(std::function<void()> callback)
{
    m_nextFrameCallbacks.push_back(std::move(callback));
}

void EngineInstance::frameDrawn()
{
    // Callbacks added while these run wait for the frame after.
    auto callbacks = std::move(m_nextFrameCallbacks);
    m_nextFrameCallbacks.clear();
    for (auto& callback : callbacks) callback();
}

ViewController::ViewController(int width, int height, const EngineProject& project)
{
    auto engine = std::make_unique<EngineInstance>();
    auto view = std::make_unique<EngineView>(engine.get(), project, width, height);
    // Without its view the engine has nothing to run: both stay empty.
    if (!view->windowHandle()) return;
    m_engine = std::move(engine);
    m_view = std::move(view);
}

ViewController::~ViewController()
{
    m_view.reset();
    m_engine.reset();
}

UINT monitorDpi(HMONITOR monitor)
{
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        auto function = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0;
        UINT y = 0;
        const bool ok = function && SUCCEEDED(function(monitor, 0 /* effective DPI */, &x, &y)) && x > 0;
        FreeLibrary(shcore);
        if (ok) return x;
    }
    UINT dpi = 96;
    if (HDC screen = GetDC(nullptr)) {
        const int value = GetDeviceCaps(screen, LOGPIXELSX);
        if (value > 0) dpi = static_cast<UINT>(value);
        ReleaseDC(nullptr, screen);
    }
    return dpi;
}

void resyncOutputStreams()
{
    std::cout.clear();
    std::cerr.clear();
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace engine
