#include "core/engine_binding.h"

#include "qt/app_host.h"

#include <QLabel>

extern "C" Q_DECL_EXPORT int ostrel_app_main(engine::AppHost* host)
{
    EngineBinding::attach(host);
    EngineBinding::setRoot(new QLabel(QStringLiteral("Ostrel")));
    return 0;
}
