#include "engine_embedding.h"

#include "qt_engine_bridge.h"

#include <cstdio>

namespace engine {

namespace {

// The folder of `path` (resolved beside the program), without the trailing separator.
std::wstring folderOf(const std::wstring& path)
{
    const std::wstring resolved = resolveBesideProgram(path);
    const size_t slash = resolved.find_last_of(L"\\/");
    return slash == std::wstring::npos ? resolveBesideProgram(L".") : resolved.substr(0, slash);
}

} // namespace

struct EngineView::Impl {
    EngineInstance* engine = nullptr;
    std::unique_ptr<qtengine::View> view;
    int frames = 0;
};

EngineView::EngineView(EngineInstance* engine, const EngineProject& project, int width, int height)
    : m_impl(std::make_unique<Impl>())
{
    Impl* impl = m_impl.get();
    std::string error;
    impl->view = qtengine::View::start(
        folderOf(project.applicationLibraryPath), project.entryArguments, engine->messenger(), width, height,
        [impl, engine] {
            ++impl->frames;
            engine->frameDrawn();
        },
        &error);
    if (!impl->view) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    impl->engine = engine;
    engine->setWindowStateListener([impl](bool shown, bool active) {
        if (impl->view) impl->view->setHostWindowState(shown, active);
    });
}

EngineView::~EngineView()
{
    if (m_impl->engine) m_impl->engine->setWindowStateListener(nullptr);
}

HWND EngineView::windowHandle() const
{
    return m_impl->view ? m_impl->view->windowHandle() : nullptr;
}

void EngineView::attachTo(HWND parent)
{
    if (m_impl->view) m_impl->view->attachTo(parent);
}

void EngineView::forceRedraw()
{
    if (m_impl->view) m_impl->view->forceRedraw();
}

int EngineView::framesDrawn() const
{
    return m_impl->frames;
}

struct EngineRuntime::Impl {
    qtengine::Runtime runtime;
};

EngineRuntime::EngineRuntime() : m_impl(std::make_unique<Impl>())
{}
EngineRuntime::~EngineRuntime() = default;

int EngineRuntime::runMessageLoop()
{
    return m_impl->runtime.exec();
}

} // namespace engine
