// The report's streaming figures: durations and the timeline.
#include "report.h"

#include <algorithm>
#include <cmath>

namespace tracereport {

// The bucket is 0 below 1 us, otherwise floor(log2(us) * 32) + 1, clamped to the last bucket.
// Examples: 1 us goes to bucket 1, 2 us to bucket 33.
int DurationStats::bucketOf(int64_t us) {
    if (us < 1) return 0;
    int b = static_cast<int>(std::log2(static_cast<double>(us)) * kBucketsPerDoubling) + 1;
    return std::clamp(b, 0, kBuckets - 1);
}

// Bucket b holds values whose log2 lies in [(b-1)/32, b/32), so its upper edge is ceil(2^(b/32));
// bucket 33 gives ceil(2.04) = 3.
int64_t DurationStats::bucketUpper(int b) {
    if (b == 0) return 0;
    return static_cast<int64_t>(std::ceil(std::exp2(static_cast<double>(b) / kBucketsPerDoubling)));
}

// Display bucket i starts at 10^(i/4) us, e.g. 10 us for i = 4.
double DurationStats::displayEdge(int i) { return std::pow(10.0, i / 4.0); }

void DurationStats::add(int64_t us) {
    // Negative durations are counted as 0.
    if (us < 0) us = 0;
    if (count_ == 0 || us < min_) min_ = us;
    if (us > max_) max_ = us;
    ++count_;
    total_ += us;
    // The first kExactSamples values are kept as they are. On the next add they are moved into the
    // histogram and freed, so a non-empty samples_ marks the exact mode, matching exact().
    if (count_ <= kExactSamples) {
        samples_.push_back(us);
    } else if (!samples_.empty()) {
        // Too many to keep: from here on only the histogram counts.
        buckets_.assign(kBuckets, 0);
        for (int64_t s : samples_) ++buckets_[static_cast<size_t>(bucketOf(s))];
        // Swapping with an empty vector releases the memory, which clear() alone need not do.
        std::vector<int64_t>().swap(samples_);
    }
    // This runs after the move above, so the current value is counted once.
    if (count_ > kExactSamples) ++buckets_[static_cast<size_t>(bucketOf(us))];
    // The display bucket is floor(log10(us) * 4), e.g. 1000 us goes to bucket 12.
    int d = us < 1 ? 0 : static_cast<int>(std::floor(std::log10(static_cast<double>(us)) * 4.0));
    ++display_[static_cast<size_t>(std::clamp(d, 0, kDisplayBuckets - 1))];
}

int64_t DurationStats::percentile(double q) const {
    if (count_ == 0) return 0;
    // Nearest rank: ceil(q * count), clamped to 1..count; q = 0.95 with 20 samples gives rank 19.
    uint64_t rank = static_cast<uint64_t>(std::ceil(q * static_cast<double>(count_)));
    rank = std::clamp<uint64_t>(rank, 1, count_);
    if (!samples_.empty()) {
        // Each call copies the kept samples and uses nth_element to find the one at that rank.
        std::vector<int64_t> sorted(samples_);
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1), sorted.end());
        return sorted[rank - 1];
    }
    uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += buckets_[static_cast<size_t>(b)];
        // Returns the upper edge of the first bucket where the running count reaches the rank,
        // capped at the true maximum.
        if (seen >= rank) return std::min(bucketUpper(b), max_);
    }
    return max_;
}

const char* durationSourceName(DurationSource s) {
    switch (s) {
        case DurationSource::profiler:
            return "Profiler column";
        case DurationSource::counter:
            return "gCounter column";
        case DurationSource::date:
            return "Date column (millisecond steps)";
        case DurationSource::none:
            break;
    }
    return "none";
}

DurationSource Report::mainSource() const {
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (bySource[i] > bySource[best] || (best == 0 && bySource[i] > 0)) best = i;
    return bySource[best] ? static_cast<DurationSource>(best) : DurationSource::none;
}

// Counts the files from which at least one line was parsed.
uint64_t Report::readableFiles() const {
    uint64_t n = 0;
    for (const FileInfo& f : files)
        if (f.parsed > 0) ++n;
    return n;
}

void Timeline::widen() {
    // Twice as wide: neighbouring bins merge, the second half becomes free.
    for (int i = 0; i < kBins / 2; ++i) {
        Bin& a = bins[static_cast<size_t>(2 * i)];
        Bin& b = bins[static_cast<size_t>(2 * i + 1)];
        Bin m{a.calls + b.calls, a.errors + b.errors, std::max(a.maxUs, b.maxUs)};
        bins[static_cast<size_t>(i)] = m;
    }
    for (int i = kBins / 2; i < kBins; ++i) bins[static_cast<size_t>(i)] = Bin{};
    // The origin stays fixed, so end() moves twice as far out.
    width *= 2;
}

void Timeline::add(double x, int64_t us, bool error, const std::string& label) {
    if (!std::isfinite(x)) return;
    // The first finite x sets the origin and a starting bin width of one call, or 0.001 in the
    // other axes.
    if (!started) {
        started = true;
        origin = x;
        width = axis == "call number" ? 1.0 : 0.001;
    }
    if (x < origin) x = origin;  // runs given out of order land at the start
    while (x >= end()) widen();
    int i = static_cast<int>((x - origin) / width);
    // The clamp keeps the index within the bins, e.g. under floating-point rounding at the edge.
    Bin& b = bins[static_cast<size_t>(std::clamp(i, 0, kBins - 1))];
    ++b.calls;
    if (error) ++b.errors;
    b.maxUs = std::max(b.maxUs, us);
    if (error) {
        // Errors are marked until there are kMaxMarks marks; later ones are only counted in
        // marksDropped.
        if (marks.size() < kMaxMarks) {
            marks.push_back({x, label});
        } else {
            ++marksDropped;
        }
    }
}

}  // namespace tracereport
