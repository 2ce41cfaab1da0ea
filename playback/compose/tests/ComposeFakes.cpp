/*
 * Records, each under its own lock, what the compose thread does to fake layers and a fake
 * renderer, and paces that thread with a clock the test steps by hand. The clock's time moves only
 * when a sleep is recorded or a layer reports work. Each sleep then blocks until step grants one
 * permit or open releases every sleep, so step and its wait for one more sleep bracket exactly one
 * frame. CallLog gathers the entries of every fake, and take hands them over and empties it.
 */
#include "ComposeFakes.h"

#include <utility>

void CallLog::add(std::string entry)
{
    std::scoped_lock hold(m_lock);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> CallLog::take()
{
    std::scoped_lock hold(m_lock);
    // std::exchange leaves the log empty, so each take returns only what happened since the
    // previous one.
    return std::exchange(m_entries, {});
}

std::int64_t SteppedClock::counter()
{
    std::scoped_lock hold(m_lock);
    // Microseconds, as frequency says; it starts at 5,000,000 and only grows.
    return m_now;
}

void SteppedClock::sleep(DWORD milliseconds)
{
    std::unique_lock hold(m_lock);
    m_sleeps.push_back(milliseconds);
    // The overrun counts once: sleep(1) after overrun_next_sleep_ms(34) moves time on by 35,000
    // microseconds, and the next sleep gets no overrun.
    m_now += (milliseconds + std::exchange(m_overrun, 0)) * 1000;
    // Wakes wait_for_sleeps before blocking, so the test learns that the frame has ended while the
    // thread is held here.
    m_changed.notify_all();
    m_changed.wait(hold, [this] { return m_open || m_frames_allowed > 0; });
    // Once open, the permits are left alone, since every sleep passes anyway.
    if (!m_open) --m_frames_allowed;
}

void SteppedClock::advance_ms(std::int64_t milliseconds)
{
    std::scoped_lock hold(m_lock);
    m_now += milliseconds * 1000;
}

void SteppedClock::overrun_next_sleep_ms(std::int64_t milliseconds)
{
    std::scoped_lock hold(m_lock);
    m_overrun = milliseconds;
}

void SteppedClock::wait_for_sleeps(std::size_t count)
{
    std::unique_lock hold(m_lock);
    m_changed.wait(hold, [&] { return m_sleeps.size() >= count; });
}

void SteppedClock::step()
{
    std::size_t target;
    {
        std::scoped_lock hold(m_lock);
        // One more than the sleeps so far, because the frame this permit lets run ends in that
        // sleep.
        target = m_sleeps.size() + 1;
        ++m_frames_allowed;
        m_changed.notify_all();
    }
    wait_for_sleeps(target);
}

void SteppedClock::open()
{
    std::scoped_lock hold(m_lock);
    m_open = true;
    m_changed.notify_all();
}

std::vector<DWORD> SteppedClock::sleeps()
{
    std::scoped_lock hold(m_lock);
    return m_sleeps;
}

void RecordingRender::script_begin(std::deque<int> results)
{
    std::scoped_lock hold(m_lock);
    m_begin_results = std::move(results);
}

int RecordingRender::BeginFrame()
{
    m_log.add("begin");
    return next_begin_result();
}

int RecordingRender::BeginFrameWithin(const RECT& area)
{
    m_log.add("begin within " + std::to_string(area.left) + "," + std::to_string(area.top) + "," +
              std::to_string(area.right) + "," + std::to_string(area.bottom));
    return next_begin_result();
}

int RecordingRender::next_begin_result()
{
    std::scoped_lock hold(m_lock);
    // An exhausted script answers 0, which the tests treat as a ready device.
    if (m_begin_results.empty()) return 0;
    const int result = m_begin_results.front();
    m_begin_results.pop_front();
    return result;
}

int RecordingRender::EndFrame()
{
    m_log.add("end");
    return 0;
}

RecordingLayer::RecordingLayer(std::string name, CallLog& log, SteppedClock* clock, LayerSetup setup)
    : m_name(std::move(name)), m_log(log), m_clock(clock), m_setup(setup)
{
}

long RecordingLayer::Render()
{
    m_log.add(m_name + ".draw");
    return 0;
}

long RecordingLayer::OnDeviceEvent(DWORD code, intptr_t, intptr_t)
{
    // Only the two codes the server sends get their own suffix; any other is logged as .event.
    m_log.add(m_name + (code == 0x10002 ? ".presented" : code == 0x10003 ? ".reset-device" : ".event"));
    return 0;
}

bool RecordingLayer::WantsEvent(DWORD code) { return code == 0x10002 && m_setup.wants_frame_notice; }

bool RecordingLayer::ChangedArea(RECT& area)
{
    // area is written only when a change area was set up, matching the bool returned.
    if (m_setup.area) area = *m_setup.area;
    return m_setup.area.has_value();
}

bool RecordingLayer::NeedsRedraw()
{
    m_log.add(m_name + ".update");
    // A null clock means the layer's work takes no time.
    if (m_clock) m_clock->advance_ms(m_setup.work_ms);
    return m_setup.changed;
}

long RecordingLayer::LayerReserved1()
{
    m_log.add(m_name + ".reset");
    return 0;
}

LRESULT RecordingLayer::OnMessage(UINT, WPARAM, LPARAM)
{
    m_log.add(m_name + ".input");
    // 1 tells HitTest that the input was consumed and stops it there.
    return m_setup.consumes_input ? 1 : 0;
}
