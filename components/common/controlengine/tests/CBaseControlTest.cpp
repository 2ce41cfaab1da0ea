/*
 * Tests drive CBaseControl through its queued path, its synchronous listener commands and its
 * event delivery. Recorder logs each Execute call: its code, its thread, and the private copy and
 * length it was given. A gate code stops the command thread inside one command, so later commands
 * pile up in the queue while a test changes things. EventLog logs events, and local subclasses
 * build the orderings that are harder to reach. Each derived control joins the command thread in
 * its own destructor, so queued commands never run against a derived part that is already
 * destroyed.
 */
#include "components/common/controlengine/CBaseControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
// Upper bound on every wait that is expected to succeed: a command or event that never arrives
// fails the test instead of hanging it.
constexpr auto generous = 30s;

// One Execute call as the command thread saw it: the data and length fields stay empty when
// Execute got a null pointer.
struct Executed {
    LONG code;
    std::thread::id thread;
    std::optional<std::vector<std::byte>> data;   // first bytes of the private copy
    std::optional<LONG> length;
};

// Records every command it runs. A command whose code is the gate code waits
// until the test opens the gate.
class Recorder : public CBaseControl {
public:
    // data_bytes is how many bytes of the copy get recorded: sizeof(LONG) matches the 32-bit copy
    // made when queuing by value. Only a command sent with gate_code stops at the gate.
    explicit Recorder(std::size_t data_bytes = sizeof(LONG), LONG gate_code = -1)
        : m_data_bytes(data_bytes), m_gate_code(gate_code)
    {
    }
    // Joins the command thread before m_lock and m_done are destroyed: queued commands still run
    // this Execute, and the base destructor would join only after these members are gone.
    ~Recorder() override { stop_command_thread(); }

    LONG Execute(LONG code, void* data, LONG* length, DWORD) override
    {
        Executed e{code, std::this_thread::get_id(), std::nullopt, std::nullopt};
        if (data) {
            auto* bytes = static_cast<const std::byte*>(data);
            // Reads exactly m_data_bytes from the copy, so a case must size the Recorder to what
            // the copy holds; with 0 the record is an empty vector.
            e.data.emplace(bytes, bytes + m_data_bytes);
        }
        if (length)
            e.length = *length;
        std::unique_lock hold(m_lock);
        // The gated command holds the command thread here, and m_lock is free during the wait;
        // later commands stay queued until open_gate.
        if (code == m_gate_code) {
            m_in_gate = true;
            m_changed.notify_all();
            m_changed.wait(hold, [this] { return m_gate_open; });
        }
        m_done.push_back(std::move(e));
        m_changed.notify_all();
        return code == 99 ? -1 : 1;
    }

    // Returns false once generous has passed, and callers assert on it.
    bool wait_for_count(std::size_t n)
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, generous, [&] { return m_done.size() >= n; });
    }
    bool wait_in_gate()
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, generous, [&] { return m_in_gate; });
    }
    void open_gate()
    {
        std::scoped_lock hold(m_lock);
        m_gate_open = true;
        m_changed.notify_all();
    }
    // A copy taken under the lock, so the caller can walk it while the command thread keeps
    // appending.
    std::vector<Executed> done()
    {
        std::scoped_lock hold(m_lock);
        return m_done;
    }

private:
    std::size_t m_data_bytes;
    LONG m_gate_code;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Executed> m_done;   // guarded by m_lock
    bool m_in_gate = false;         // guarded by m_lock
    bool m_gate_open = false;       // guarded by m_lock
};

// Logs every event it gets, under its own lock, since Notify may call it from any thread.
class EventLog : public IBaseEventHandler {
public:
    LONG OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR extra) override
    {
        std::scoped_lock hold(m_lock);
        m_events.push_back({sender, code, value, extra});
        return 0;
    }
    struct Event {
        void* sender;
        LONG code;
        INT_PTR value;
        INT_PTR extra;
    };
    std::vector<Event> events()
    {
        std::scoped_lock hold(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<Event> m_events;   // guarded by m_lock
};

std::vector<std::byte> bytes_of(const void* p, std::size_t n)
{
    auto* b = static_cast<const std::byte*>(p);
    return {b, b + n};
}

// The base handles only the listener codes synchronously, so unknown code 4098 gives 0; queued,
// any code is accepted with 1 before it runs.
TEST(CBaseControl, BareEngineIdentifiesItselfAndIgnoresUnknownCodes)
{
    CBaseControl control;
    EXPECT_EQ(control.GetType(), 0);
    EXPECT_EQ(control.GetVersion(), (std::pair<LONG, LONG>{1, 0}));
    EXPECT_EQ(control.SendCommand(4098, nullptr, nullptr, 0), 0);
    EXPECT_EQ(control.SendCommand(4098, nullptr, nullptr, CONTROL_ASYNC), 1);
}

TEST(CBaseControl, QueuedCommandsRunInOrderOnOneCommandThread)
{
    Recorder control;
    constexpr int count = 500;
    // Every command points at the same loop variable, so the later checks pass only if each value
    // is copied at the moment it is sent.
    for (LONG code = 10; code < 10 + count; ++code)
        EXPECT_EQ(control.SendCommand(code, &code, nullptr, CONTROL_ASYNC), 1);
    ASSERT_TRUE(control.wait_for_count(count));
    auto done = control.done();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(done[i].code, 10 + i);
        LONG copied = 0;
        std::memcpy(&copied, done[i].data->data(), sizeof copied);
        EXPECT_EQ(copied, 10 + i) << "each command keeps its own copy";
        EXPECT_EQ(done[i].thread, done[0].thread);
    }
    // Commands run on the control's own thread, not on the sender's.
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
}

TEST(CBaseControl, QueuedCommandsCarryPrivateCopiesOfTheirData)
{
    const char text[] = "abcdefgh";
    LONG value = 0x11223344;
    LONG eight = 8;
    LONG negative = -5;
    const struct {
        const char* name;
        void* data;
        LONG* length;
        DWORD flags;
        std::optional<std::vector<std::byte>> data_copy;
        std::optional<LONG> length_copy;
    } cases[] = {
        {"by value, data and length", &value, &eight, CONTROL_ASYNC, bytes_of(&value, 4), 8},
        {"by value, data only", &value, nullptr, CONTROL_ASYNC, bytes_of(&value, 4), std::nullopt},
        {"by value, length only", nullptr, &eight, CONTROL_ASYNC, std::nullopt, 8},
        {"by length", const_cast<char*>(text), &eight, CONTROL_ASYNC | CONTROL_COPY_LENGTH, bytes_of(text, 8),
         std::nullopt},
        {"by length without length", const_cast<char*>(text), nullptr, CONTROL_ASYNC | CONTROL_COPY_LENGTH,
         std::nullopt, std::nullopt},
        {"by length, negative length", const_cast<char*>(text), &negative, CONTROL_ASYNC | CONTROL_COPY_LENGTH,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recorder sized to the expected copy, so with no copy expected it reads nothing.
        Recorder control(c.data_copy ? c.data_copy->size() : 0, 7);
        ASSERT_EQ(control.SendCommand(7, c.data, c.length, c.flags), 1);
        control.open_gate();
        ASSERT_TRUE(control.wait_for_count(1));
        auto done = control.done();
        EXPECT_EQ(done[0].data, c.data_copy);
        EXPECT_EQ(done[0].length, c.length_copy);
    }
}

// A wide text queued by length reaches the command thread terminated inside
// its copy, as a controller reads it (up to its zero character), whatever the
// length: without its own terminator, or cut in the middle of a character.
TEST(CBaseControl, AQueuedWideTextEndsInsideItsCopy)
{
    // Reads the copy as a zero-terminated wide string, which is how a controller reads a
    // CMD_SOURCE path.
    class TextReader : public CBaseControl {
    public:
        ~TextReader() override { stop_command_thread(); }
        LONG Execute(LONG code, void* data, LONG*, DWORD) override
        {
            if (code != CMD_SOURCE) return 1;
            std::scoped_lock hold(lock);
            texts.emplace_back(static_cast<const char16_t*>(data));
            changed.notify_all();
            return 1;
        }
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::u16string> texts;   // guarded by lock
    };
    const char16_t path[] = u"/media/clip.flv";
    const struct {
        LONG bytes;
        std::u16string read;
    } cases[] = {
        {LONG(sizeof path), u"/media/clip.flv"},                         // with its terminator
        {LONG(sizeof path - sizeof(char16_t)), u"/media/clip.flv"},      // without
        // Cut after the low byte of the last character (little-endian: all of an ASCII one).
        {LONG(sizeof path - sizeof(char16_t) - 1), u"/media/clip.flv"},
        {1, u"/"},
        {0, u""},
    };
    // One control for all cases: its single thread runs them in the order sent, so texts[i]
    // matches cases[i].
    TextReader control;
    for (const auto& c : cases) {
        LONG bytes = c.bytes;
        ASSERT_EQ(control.SendCommand(CMD_SOURCE, const_cast<char16_t*>(path), &bytes, CONTROL_ASYNC | CONTROL_COPY_LENGTH), 1);
    }
    std::unique_lock hold(control.lock);
    ASSERT_TRUE(control.changed.wait_for(hold, generous, [&] { return control.texts.size() == std::size(cases); }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].bytes);
        EXPECT_EQ(control.texts[i], cases[i].read);
    }
}

TEST(CBaseControl, CopyIsTakenWhenQueuedNotWhenRun)
{
    // Command 5 holds the gate while command 6 is queued, so command 6 cannot run before value
    // changes to 42.
    Recorder control(sizeof(LONG), 5);
    LONG first = 0;
    ASSERT_EQ(control.SendCommand(5, &first, nullptr, CONTROL_ASYNC), 1);
    ASSERT_TRUE(control.wait_in_gate());
    LONG value = 41;
    control.SendCommand(6, &value, nullptr, CONTROL_ASYNC);
    value = 42;
    control.open_gate();
    ASSERT_TRUE(control.wait_for_count(2));
    LONG copied = 0;
    std::memcpy(&copied, control.done()[1].data->data(), sizeof copied);
    // The queue copied 41 when 6 was sent; the later change to 42 never reaches the copy.
    EXPECT_EQ(copied, 41);
}

TEST(CBaseControl, SynchronousListenerCommandsAddOnceAndRemoveQuietly)
{
    CBaseControl control;
    EventLog a, b, absent;
    EXPECT_EQ(control.SendCommand(CMD_ADD_LISTENER, &a, nullptr, 0), 1);
    // A second add of the same listener is ignored, as is a null one; both still return 1.
    EXPECT_EQ(control.SendCommand(CMD_ADD_LISTENER, &a, nullptr, 0), 1);
    control.AddListener(&b);
    control.AddListener(nullptr);
    // Removing a listener that was never added returns 1 at once: there is no delivery to wait
    // for.
    EXPECT_EQ(control.SendCommand(CMD_REMOVE_LISTENER, &absent, nullptr, 0), 1);
    control.Notify(nullptr, 4099, 1, 0);
    EXPECT_EQ(a.events().size(), 1u);
    EXPECT_EQ(b.events().size(), 1u);

    // Once removed, a is skipped by the next Notify while b still gets it.
    EXPECT_EQ(control.SendCommand(CMD_REMOVE_LISTENER, &a, nullptr, 0), 1);
    control.Notify(nullptr, 4099, 2, 0);
    EXPECT_EQ(a.events().size(), 1u);
    EXPECT_EQ(b.events().size(), 2u);
}

TEST(CBaseControl, ListenersReceiveEventsInOrderWithPointerSizedValues)
{
    CBaseControl control;
    EventLog first, second;
    control.AddListener(&first);
    control.AddListener(&second);
    int record = 0;
    // An address as the value, so on a 64-bit build the check covers more than 32 bits; extra goes
    // negative.
    const auto big = static_cast<INT_PTR>(reinterpret_cast<std::uintptr_t>(&record));
    std::thread worker([&] {
        for (LONG i = 0; i < 1000; ++i)
            control.Notify(&record, 4099, big + i, -i);
    });
    worker.join();
    for (auto* log : {&first, &second}) {
        auto events = log->events();
        ASSERT_EQ(events.size(), 1000u);
        for (LONG i = 0; i < 1000; ++i) {
            EXPECT_EQ(events[i].sender, &record);
            EXPECT_EQ(events[i].value, big + i);
            EXPECT_EQ(events[i].extra, -i);
        }
    }
}

TEST(CBaseControl, CommandsQueuedBehindTheEndCommandStillRunThenTheThreadEnds)
{
    std::vector<Executed> done;
    {
        // Command 50 holds the gate, so the end command and 51 wait behind it in the same batch.
        Recorder control(sizeof(LONG), 50);
        control.SendCommand(50, nullptr, nullptr, CONTROL_ASYNC);
        ASSERT_TRUE(control.wait_in_gate());
        control.SendCommand(CMD_END_THREAD, nullptr, nullptr, CONTROL_ASYNC);
        control.SendCommand(51, nullptr, nullptr, CONTROL_ASYNC);
        control.open_gate();
        ASSERT_TRUE(control.wait_for_count(3));
        control.SendCommand(52, nullptr, nullptr, CONTROL_ASYNC);
        // Destruction joins the ended thread: 52 and the destructor's own 1 never run.
        done = control.done();
    }
    // The end command does not cut off the batch: Run drains the queue before it returns, so 51
    // still runs after it.
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].code, 50);
    EXPECT_EQ(done[1].code, CMD_END_THREAD);
    EXPECT_EQ(done[2].code, 51);
}

TEST(CBaseControl, DestructionWhileACommandRunsWaitsAndRunsTheRest)
{
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    class Slow : public CBaseControl {
    public:
        Slow(std::atomic<int>& n, std::atomic<bool>& go) : m_n(n), m_go(go) {}
        ~Slow() override { stop_command_thread(); }
        LONG Execute(LONG code, void*, LONG*, DWORD) override
        {
            // Command 8 spins until the opener sets the flag, so reset starts while the command
            // thread is busy.
            if (code == 8)
                while (!m_go)
                    std::this_thread::sleep_for(1ms);
            // The end command queued by stop_command_thread is not counted, so ran ends at 12, one
            // for each code from 8 to 19.
            if (code != CMD_END_THREAD)
                m_seen.push_back(code);   // a member of the derived part: must still be alive
            m_n = static_cast<int>(m_seen.size());
            return 1;
        }

    private:
        std::atomic<int>& m_n;
        std::atomic<bool>& m_go;
        std::vector<LONG> m_seen;   // command thread only
    };
    auto control = std::make_unique<Slow>(ran, release);
    for (LONG code = 8; code < 20; ++code)
        control->SendCommand(code, nullptr, nullptr, CONTROL_ASYNC);
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    // ~Slow queues the end command behind 9 to 19 and joins, so every command runs while m_seen is
    // still alive.
    control.reset();   // while command 8 is still running
    opener.join();
    EXPECT_EQ(ran.load(), 12);
}

TEST(CBaseControl, DestructorDrainsQueueWithoutHanging)
{
    std::atomic<int> ran{0};
    class Counter : public CBaseControl {
    public:
        explicit Counter(std::atomic<int>& n) : m_n(n) {}
        ~Counter() override { stop_command_thread(); }
        LONG Execute(LONG code, void*, LONG*, DWORD) override
        {
            if (code != CMD_END_THREAD) {
                std::this_thread::sleep_for(1ms);
                ++m_n;
            }
            return 1;
        }

    private:
        std::atomic<int>& m_n;
    };
    {
        Counter control(ran);
        // The end command from ~Counter is queued after these 20, so all of them run before the
        // join returns.
        for (int i = 0; i < 20; ++i)
            control.SendCommand(100 + i, nullptr, nullptr, CONTROL_ASYNC);
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(CBaseControl, NoWakeUpIsLostUnderManySenders)
{
    Recorder control;
    constexpr int senders = 4;
    constexpr int each = 300;
    std::vector<std::thread> threads;
    std::atomic<bool> all_seen{true};
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < each; ++i) {
                // Codes are 1000 plus 300 per sender plus the index, so dividing by each after
                // taking off 1000 gives back the sender.
                LONG code = 1000 + s * each + i;
                control.SendCommand(code, nullptr, nullptr, CONTROL_ASYNC);
                // Each command must run without a later one to push it along.
                if (s == 0 && !control.wait_for_count(static_cast<std::size_t>(i + 1)))
                    all_seen = false;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(all_seen.load());
    ASSERT_TRUE(control.wait_for_count(senders * each));
    // Starts below every code, so the first command of each sender passes the order check.
    std::vector<LONG> last(senders, -1);
    for (const auto& e : control.done()) {
        int s = (e.code - 1000) / each;
        EXPECT_GT(e.code, last[s]) << "one sender's commands keep their order";
        last[s] = e.code;
    }
}

}

// Removing a listener while another thread delivers an event to it returns
// only after that call has ended, so the listener may be destroyed at once.
TEST(CBaseControl, RemovingAListenerWaitsForTheDeliveryUnderWay)
{
    // Shared by the delivery, the removal and the test thread, all guarded by lock.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool finished = false;   // the listener's call has returned
        bool removed = false;    // the removal has returned
        bool finished_when_removed = false;
    } gate;
    class SlowListener : public IBaseEventHandler {
    public:
        explicit SlowListener(Gate& gate) : m_gate(gate) {}
        LONG OnEvent(void*, LONG, INT_PTR, INT_PTR) override
        {
            std::unique_lock hold(m_gate.lock);
            m_gate.entered = true;
            m_gate.changed.notify_all();
            m_gate.changed.wait_for(hold, generous, [this] { return m_gate.released; });
            m_calls.push_back(1);   // touches the listener after the wait
            m_gate.finished = true;
            return 0;
        }

    private:
        Gate& m_gate;
        std::vector<int> m_calls;
    };

    CBaseControl control;
    // Held in an optional so the listener can be destroyed the moment removal returns.
    std::optional<SlowListener> slow;
    SlowListener* listener = &slow.emplace(gate);
    control.SendCommand(CMD_ADD_LISTENER, listener, nullptr, 0);
    std::thread delivery([&] { control.Notify(nullptr, 7, 0, 0); });
    {
        std::unique_lock hold(gate.lock);
        ASSERT_TRUE(gate.changed.wait_for(hold, generous, [&] { return gate.entered; }));
    }
    std::thread removal([&] {
        control.SendCommand(CMD_REMOVE_LISTENER, listener, nullptr, 0);
        std::scoped_lock hold(gate.lock);
        gate.finished_when_removed = gate.finished;
        gate.removed = true;
        gate.changed.notify_all();
    });
    {
        // Time for a removal that does not wait to return; one that waits does not.
        std::unique_lock hold(gate.lock);
        // A removal that does not wait would set removed within this time, before release, so
        // finished_when_removed would stay false; one that waits keeps removed unset until the
        // listener is released.
        gate.changed.wait_for(hold, 500ms, [&] { return gate.removed; });
        gate.released = true;
        gate.changed.notify_all();
    }
    removal.join();
    delivery.join();
    EXPECT_TRUE(gate.finished_when_removed);
    slow.reset();
    // After the removal the destroyed listener must not be in the list, or this call would reach
    // freed memory.
    control.Notify(nullptr, 8, 0, 0);   // no longer called
}

// A listener may remove itself from inside its own call without waiting for it.
TEST(CBaseControl, AListenerRemovesItselfDuringItsOwnCall)
{
    class SelfRemover : public IBaseEventHandler {
    public:
        explicit SelfRemover(CBaseControl& control) : m_control(control) {}
        LONG OnEvent(void*, LONG, INT_PTR, INT_PTR) override
        {
            ++calls;
            // The removal skips deliveries on the caller's own thread, so this call returns
            // instead of waiting for itself.
            m_control.SendCommand(CMD_REMOVE_LISTENER, this, nullptr, 0);
            return 0;
        }
        int calls = 0;

    private:
        CBaseControl& m_control;
    };
    CBaseControl control;
    SelfRemover listener(control);
    control.SendCommand(CMD_ADD_LISTENER, &listener, nullptr, 0);
    control.Notify(nullptr, 1, 0, 0);
    control.Notify(nullptr, 2, 0, 0);
    // The second Notify skips the listener because it removed itself in the first.
    EXPECT_EQ(listener.calls, 1);
}

// A listener being removed on one thread while its call, on another, adds a
// listener: the removal waits for the call, and the call's command must not
// wait for the removal.
TEST(CBaseControl, ACallBeingWaitedForMaySendListenerCommands)
{
    // Flags that put the delivery, the removal and the listener's nested command into a fixed
    // order.
    struct Steps {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool removing = false;
        bool removed = false;
        bool delivered = false;
    } steps;
    class Adder : public IBaseEventHandler {
    public:
        Adder(CBaseControl& control, Steps& steps, IBaseEventHandler& other)
            : m_control(control), m_steps(steps), m_other(other)
        {
        }
        LONG OnEvent(void*, LONG, INT_PTR, INT_PTR) override
        {
            {
                std::unique_lock hold(m_steps.lock);
                m_steps.entered = true;
                m_steps.changed.notify_all();
                m_steps.changed.wait_for(hold, generous, [this] { return m_steps.removing; });
                // Time for the removal to start waiting for this call (it cannot return first).
                m_steps.changed.wait_for(hold, 500ms, [this] { return m_steps.removed; });
            }
            // The removal has let go of the command lock before it waits, so this add can take
            // that lock while the removal waits for the call.
            m_control.SendCommand(CMD_ADD_LISTENER, &m_other, nullptr, 0);
            return 0;
        }

    private:
        CBaseControl& m_control;
        Steps& m_steps;
        IBaseEventHandler& m_other;
    };

    CBaseControl control;
    EventLog other;
    Adder adder(control, steps, other);
    control.SendCommand(CMD_ADD_LISTENER, &adder, nullptr, 0);
    std::thread delivery([&] {
        control.Notify(nullptr, 7, 0, 0);
        std::scoped_lock hold(steps.lock);
        steps.delivered = true;
        steps.changed.notify_all();
    });
    std::thread removal([&] {
        {
            std::unique_lock hold(steps.lock);
            steps.changed.wait(hold, [&] { return steps.entered; });
            steps.removing = true;
            steps.changed.notify_all();
        }
        control.SendCommand(CMD_REMOVE_LISTENER, &adder, nullptr, 0);
        std::scoped_lock hold(steps.lock);
        steps.removed = true;
        steps.changed.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock hold(steps.lock);
        finished = steps.changed.wait_for(hold, generous, [&] { return steps.removed && steps.delivered; });
    }
    if (!finished) {
        // Both threads are stuck inside the control: nothing can end them.
        ADD_FAILURE() << "the removal and the delivery wait for each other";
        // Both threads are still joinable, and destroying them would call terminate, so the
        // process leaves at once.
        std::_Exit(1);
    }
    removal.join();
    delivery.join();
    control.Notify(nullptr, 8, 0, 0);
    // other was added during event 7, after Notify had taken its copy of the list, so it gets only
    // event 8.
    EXPECT_EQ(other.events().size(), 1u) << "the listener the call added hears the next event";
}

// The concrete controllers' dispatch: a queued command whose data a private
// copy cannot stand for is refused (0) and never runs; the rest are queued (1).
TEST(CBaseControl, ControllersRefuseToQueueWhatACopyCannotCarry)
{
    class Controller : public Recorder {
    public:
        // Records no data bytes: only the codes matter here.
        Controller() : Recorder(0) {}
        LONG SendCommand(LONG code, void* data, LONG* length, DWORD flags) override
        {
            // Routes every command through dispatch_command, as the concrete controllers do.
            return dispatch_command("test", code, data, length, flags);
        }
    };
    LONG word = 3;
    LONG bytes = sizeof word;
    const struct {
        LONG code;
        bool by_value;    // queued with a 32-bit copy
        bool by_length;   // queued with *length bytes copied
    } cases[] = {
        {CMD_GET_VERSION, false, false},    {CMD_GET_VOLUME, false, false},   {CMD_GET_PLAY_STATE, false, false},
        {CMD_GET_MEDIA_KIND, false, false}, {CMD_SAMPLE_READER, false, false}, {CMD_PLAY_NOW, false, false},
        {CMD_APPEND, false, false},         {CMD_SET_DOWNLOADER, false, false}, {CMD_SET_ITEM_STORE, false, false},
        {CMD_SOURCE, false, true},          {CMD_OUTPUT, false, true},        {CMD_OUTPUT_SETTINGS, false, true},
        {CMD_RUN, true, true},              {CMD_SET_VOLUME, true, true},     {CMD_SEEK, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Controller control;
        EXPECT_EQ(control.SendCommand(c.code, &word, nullptr, CONTROL_ASYNC), c.by_value ? 1 : 0);
        // By length with bytes set to 4, so a code that takes a record or string copied whole gets
        // a 4-byte copy.
        EXPECT_EQ(control.SendCommand(c.code, &word, &bytes, CONTROL_ASYNC | CONTROL_COPY_LENGTH), c.by_length ? 1 : 0);
        const std::size_t queued = (c.by_value ? 1 : 0) + (c.by_length ? 1 : 0);
        // Unqueued, the base SendCommand gives 0 for these codes, so dispatch runs
        // Recorder::Execute on this thread, which returns 1.
        EXPECT_EQ(control.SendCommand(c.code, &word, nullptr, 0), 1) << "run at once on the caller's thread";
        // The synchronous call is recorded too, hence one more than the number queued.
        ASSERT_TRUE(control.wait_for_count(queued + 1));
        for (const Executed& e : control.done()) EXPECT_EQ(e.code, c.code);
        // Handled by the base itself: AddListener ignores the null pointer, and the call returns 1
        // without reaching Execute.
        EXPECT_EQ(control.SendCommand(CMD_ADD_LISTENER, nullptr, nullptr, 0), 1) << "the base's own code";
    }
}
