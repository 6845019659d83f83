#pragma once

#include "engine_services.h"

#include <QStringList>

class QWidget;

namespace engine {

// What the engine offers the application library it runs: its services and the view.
class AppHost : public EngineServices {
public:
    // Replaces what the engine view shows; the view takes ownership of the widget.
    virtual void setRootWidget(QWidget* root) = 0;
    // The host's command-line arguments without the program path.
    virtual QStringList arguments() const = 0;
};

// The application library's entry point, looked up by this name.
using AppEntryFunction = int (*)(AppHost* host);
inline constexpr const char* kAppEntrySymbol = "ostrel_app_main";

} // namespace engine
