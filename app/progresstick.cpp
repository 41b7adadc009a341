#include "app/progresstick.h"

namespace {

constexpr int kTickMs = 10;

}  // namespace

ProgressTick::ProgressTick(std::function<void()> onTick)
{
    m_timer.setInterval(kTickMs);
    m_timer.callOnTimeout(this, std::move(onTick));
}

// A timer may only be started and stopped on its own thread; from another one the call is queued.
void ProgressTick::start()
{
    QMetaObject::invokeMethod(this, [this] { m_timer.start(); });
}

void ProgressTick::stop()
{
    QMetaObject::invokeMethod(this, [this] { m_timer.stop(); });
}
