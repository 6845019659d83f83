#pragma once

class QWidget;
namespace engine {
class AppHost;
}

namespace ostrel {

// The engine's view, which shows the application's root widget. The entry point attaches the engine's
// host here; its services go on to EngineBinding for the code without widgets.
namespace EngineView {
void attach(engine::AppHost* host);
// Replaces the root widget; the view takes ownership. Without an engine nothing is shown.
void setRoot(QWidget* root);
} // namespace EngineView

} // namespace ostrel
