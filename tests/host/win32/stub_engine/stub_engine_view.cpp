#include "engine_view.h"

#include <cstdio>
#include <iostream>

namespace engine {

namespace {

constexpr wchar_t kViewClassName[] = L"OSTREL_STUB_ENGINE_VIEW";
// A frame the engine renders on its own, without the window system asking for it.
constexpr UINT kRenderFrameMessage = WM_APP + 0x51;

void registerViewClass(WNDPROC procedure)
{
    static const bool registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kViewClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

bool isFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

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
    if (m_topLevelHook) return m_topLevelHook(window, message, wparam, lparam);
    return std::nullopt;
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

EngineView::EngineView(EngineInstance* engine, int width, int height) : m_engine(engine)
{
    registerViewClass(&EngineView::viewProcedure);
    // A visible child parked under the message-only parent until the host embeds it.
    m_window = CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
        HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

EngineView::~EngineView()
{
    if (m_window && IsWindow(m_window)) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

void EngineView::forceRedraw()
{
    if (m_window) PostMessageW(m_window, kRenderFrameMessage, 0, 0);
}

void EngineView::drawFrame()
{
    ++m_frames;
    if (m_engine) m_engine->frameDrawn();
}

LRESULT CALLBACK EngineView::viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<EngineView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(window, &paint)) {
            HBRUSH brush = CreateSolidBrush(RGB(0x1c, 0x1b, 0x22));
            FillRect(dc, &paint.rcPaint, brush);
            DeleteObject(brush);
            EndPaint(window, &paint);
        }
        if (view) view->drawFrame();
        return 0;
    }
    case kRenderFrameMessage:
        if (view) view->drawFrame();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

ViewController::ViewController(int width, int height, const EngineProject& project)
{
    // The engine cannot start without the application it runs.
    if (!isFile(resolveBesideProgram(project.applicationLibraryPath))) return;
    m_engine = std::make_unique<EngineInstance>();
    auto view = std::make_unique<EngineView>(m_engine.get(), width, height);
    if (view->windowHandle()) m_view = std::move(view);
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
