#pragma once
// What the feed updater tells about each channel it refreshes, on its own
// thread. Every user request, and every OnBeginUpdate that said yes, is
// answered by exactly one OnUpdated; but a background refresh that a request
// breaks off is answered only by its next run (it comes back in the queue).

#include <cstdint>

class IRSSUpdateListener {
public:
    // False vetoes the update of that channel.
    virtual bool OnBeginUpdate(std::int64_t channel_id) = 0;
    virtual void OnUpdated(std::int64_t channel_id, bool success) = 0;

protected:
    ~IRSSUpdateListener() = default;
};
