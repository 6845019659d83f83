#pragma once

#include "binary_messenger.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace engine {

// One drawn frame, in microseconds of a monotonic clock.
struct FrameTiming {
    int64_t vsyncStart = 0;
    int64_t buildStart = 0;
    int64_t buildFinish = 0;
    int64_t rasterStart = 0;
    int64_t rasterFinish = 0;
};

// What the engine offers the application library it runs.
class AppHost {
public:
    virtual ~AppHost() = default;
    virtual BinaryMessenger* messenger() = 0;
    // Replaces what the engine view shows; the view takes ownership of the widget.
    virtual void setRootWidget(QWidget* root) = 0;
    // Runs once after the next frame has been drawn; does not itself ask for a frame.
    virtual void addNextFrameCallback(std::function<void()> callback) = 0;
    // Receives the timings of drawn frames in batches.
    virtual void setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> callback) = 0;
    // The host's command-line arguments without the program path.
    virtual QStringList arguments() const = 0;
};

// The application library's entry point, looked up by this name.
using AppEntryFunction = int (*)(AppHost* host);
inline constexpr const char* kAppEntrySymbol = "ostrel_app_main";

} // namespace engine
