// Waiting in the tests for the thing itself (a file written, a title shown, a mode set), bounded.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Asks done() every `every` until it holds or limit has passed, and gives its last answer: true
// when it came in time.
inline bool wait_until(std::chrono::milliseconds limit, const std::function<bool()> &done,
                       std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}
