// A stand-in for the engine's view, for the host's own tests: it paints a plain colour and reports a
// frame for every paint, so the window, tray, channel and input code run without the application.
// It starts only when the project's application library exists, as the real view does.

#include "engine_embedding.h"

namespace engine {

namespace {

constexpr wchar_t kViewClassName[] = L"OSTREL_STUB_ENGINE_VIEW";
// A frame the engine renders on its own, without the window system asking for it.
constexpr UINT kRenderFrameMessage = WM_APP + 0x51;

bool isFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

struct EngineView::Impl {
    EngineInstance* engine = nullptr;
    HWND window = nullptr;
    int frames = 0;

    void drawFrame()
    {
        ++frames;
        if (engine) engine->frameDrawn();
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* view = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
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
};

EngineView::EngineView(EngineInstance* engine, const EngineProject& project, int width, int height)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->engine = engine;
    if (!isFile(resolveBesideProgram(project.applicationLibraryPath))) return;
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Impl::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kViewClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
    // A visible child parked under the message-only parent until the host embeds it.
    m_impl->window = CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
        height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), m_impl.get());
}

EngineView::~EngineView()
{
    if (m_impl->window && IsWindow(m_impl->window)) {
        SetWindowLongPtrW(m_impl->window, GWLP_USERDATA, 0);
        DestroyWindow(m_impl->window);
    }
}

HWND EngineView::windowHandle() const
{
    return m_impl->window;
}

void EngineView::attachTo(HWND parent)
{
    if (m_impl->window) SetParent(m_impl->window, parent);
}

void EngineView::forceRedraw()
{
    if (m_impl->window) PostMessageW(m_impl->window, kRenderFrameMessage, 0, 0);
}

int EngineView::framesDrawn() const
{
    return m_impl->frames;
}

struct EngineRuntime::Impl {};

EngineRuntime::EngineRuntime() = default;
EngineRuntime::~EngineRuntime() = default;

int EngineRuntime::runMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace engine
