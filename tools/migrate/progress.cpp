/*
 * Reports the progress of a run against a known total, either as a bar redrawn in place or as one
 * line per new tenth. Progress reads the clock once when constructed and measures all times from
 * that start. update picks the form: drawBar on a terminal, a line otherwise. finish ends the
 * bar's line only when a bar was drawn. duration formats the time left for both forms.
 */
#include "progress.h"

#include <chrono>
#include <cmath>

namespace migrate {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string duration(double seconds) {
    // Negative times become 0 and fractions round, so 59.6 becomes 60 and prints "1 min 00 s".
    const long s = std::lround(std::max(seconds, 0.0));
    char text[48];
    if (s < 60)
        std::snprintf(text, sizeof text, "%ld s", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
    return text;
}

Progress::Progress(std::FILE* out, bool terminal, const std::string& tool, uint64_t total,
                   std::function<double()> clock)
    : out_(out), terminal_(terminal), tool_(tool), total_(total), clock_(std::move(clock)), start_(clock_()) {}

void Progress::update(uint64_t done) {
    // A zero total prints nothing, which also keeps the divisions below from dividing by zero.
    if (!out_ || total_ == 0) return;
    const double seconds = elapsed();
    if (terminal_) {
        // A few redraws a second at most, and always the last one.
        if (done < total_ && lastDrawn_ >= 0 && seconds - lastDrawn_ < 0.2) return;
        lastDrawn_ = seconds;
        drawBar(done, seconds);
        return;
    }
    // For example, 2500 of 10000 gives 2 tenths; a done beyond total is clamped to 10.
    const int tenths = static_cast<int>(std::min<uint64_t>(done * 10 / total_, 10));
    // tenthsShown_ starts at 0, so no 0% line is printed, and each tenth prints at most once
    // however many calls reach it.
    if (tenths <= tenthsShown_) return;
    tenthsShown_ = tenths;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    // Time left assumes the average rate since the start holds for the records that remain.
    const double left = rate > 0 ? static_cast<double>(total_ - std::min(done, total_)) / rate : 0;
    std::fprintf(out_, "%s: %d%% %llu of %llu records, %.0f records/s, %s left\n", tool_.c_str(), tenths * 10,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), rate,
                 duration(left).c_str());
    std::fflush(out_);
}

void Progress::drawBar(uint64_t done, double seconds) {
    constexpr int kWidth = 30;
    const uint64_t shown = std::min(done, total_);
    // For example, a third done fills 10 of the 30 cells.
    const int filled = static_cast<int>(shown * kWidth / total_);
    const double rate = seconds > 0 ? static_cast<double>(shown) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(total_ - shown) / rate : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    // '\r' returns to the line's start, and the trailing spaces cover any longer text left by the
    // previous draw.
    std::fprintf(out_, "\r[%s] %3d%%  %llu/%llu records  %.0f/s  %s left   ", bar.c_str(),
                 static_cast<int>(shown * 100 / total_), static_cast<unsigned long long>(shown),
                 static_cast<unsigned long long>(total_), rate, duration(left).c_str());
    std::fflush(out_);
    // Lets finish know a bar line is open and needs its newline.
    drawn_ = true;
}

void Progress::finish() {
    if (out_ && terminal_ && drawn_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
}

}  // namespace migrate
