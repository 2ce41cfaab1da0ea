/*
 * Keeps each manager's timelines as entries that record whether the manager owns them, plus one
 * process-wide count of managers that have timelines. Add, Tick, RemoveTimeLine and StopAll each
 * take the manager's lock and end in SetRunning, which moves the shared count only when the
 * manager's own flag flips, so each manager adds at most one to it.
 */
#include "animationMgr.h"

#include "ATimeLine.h"
#include "CMutexGuard.h"

#include <atomic>

namespace UI {

namespace {

std::atomic<int> running_animations{0};

}

animationMgr::~animationMgr() { StopAll(); }

void animationMgr::Add(Entry entry)
{
    CMutexGuard hold(m_lock);
    entry.line->Start(entry.line->GetListenerValue());
    m_lines.push_back(entry);
    SetRunning(true);
}

void animationMgr::AddTimeLine(std::unique_ptr<ATimeLine> line)
{
    // A null pointer adds nothing; otherwise the manager takes ownership and deletes the timeline
    // once it is done or stopped.
    if (line) Add({line.release(), true});
}

void animationMgr::AddTimeLine(ATimeLine& line) { Add({&line, false}); }

void animationMgr::Tick(int ms)
{
    CMutexGuard hold(m_lock);
    std::size_t i = 0;
    while (i < m_lines.size()) {
        ATimeLine* line = m_lines[i].line;
        line->Step(ms);
        // A listener may have stopped this manager meanwhile.
        if (i >= m_lines.size() || m_lines[i].line != line) break;
        // After an erase the index stays put, because the next timeline has moved into slot i.
        if (!line->IsDone()) {
            ++i;
            continue;
        }
        line->Clear();
        if (m_lines[i].owned) delete line;
        m_lines.erase(m_lines.begin() + std::ptrdiff_t(i));
        SetRunning(!m_lines.empty());
    }
}

void animationMgr::RemoveTimeLine(ATimeLine& line)
{
    CMutexGuard hold(m_lock);
    // Only timelines handed over by reference are matched; an owned one stays until it finishes or
    // StopAll drops it.
    std::erase_if(m_lines, [&](const Entry& e) { return e.line == &line && !e.owned; });
    SetRunning(!m_lines.empty());
}

void animationMgr::StopAll()
{
    CMutexGuard hold(m_lock);
    for (Entry& e : m_lines)
        if (e.owned) delete e.line;
    m_lines.clear();
    // Left set, the widget would count as animating for good and ignore double clicks.
    SetRunning(false);
}

void animationMgr::SetRunning(bool running)
{
    if (running != m_running) CountRunning(running);
    m_running = running;
}

void animationMgr::CountRunning(bool started)
{
    running_animations.fetch_add(started ? 1 : -1, std::memory_order_relaxed);
}

bool animationMgr::AnyRunning() { return running_animations.load(std::memory_order_relaxed) > 0; }

bool animationMgr::IsRunning() const
{
    CMutexGuard hold(m_lock);
    return m_running;
}

std::size_t animationMgr::TimeLineCount()
{
    CMutexGuard hold(m_lock);
    return m_lines.size();
}

}
