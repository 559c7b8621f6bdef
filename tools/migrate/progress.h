// Progress of a long run on standard error: a bar redrawn in place on a terminal (records,
// records per second, time left), otherwise one line each time another tenth is done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace migrate {

class Progress {
public:
    // clock: seconds since any fixed point; total: the records the run will handle.
    Progress(std::FILE* out, bool terminal, const std::string& tool, uint64_t total, std::function<double()> clock);
    // done records of total are handled now.
    void update(uint64_t done);
    // Ends the bar's line on a terminal.
    void finish();
    double elapsed() const { return clock_() - start_; }

private:
    void drawBar(uint64_t done, double seconds);
    std::FILE* out_;
    bool terminal_;
    std::string tool_;
    uint64_t total_;
    std::function<double()> clock_;
    double start_;
    double lastDrawn_ = -1;
    int tenthsShown_ = 0;
    bool drawn_ = false;
};

// The system's steady clock in seconds.
double steadySeconds();
// "42 s", "3 min 05 s", "2 h 03 min".
std::string duration(double seconds);

}  // namespace migrate
