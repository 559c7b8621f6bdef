// Reading the files.
#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

namespace tracereport {

namespace {

namespace fs = std::filesystem;

// Read buffer size; a line lying wholly inside one buffer fill is handed out without a copy.
constexpr size_t kChunk = 1 << 20;
// Lines held before the layout is guessed when no title line has given one.
constexpr size_t kGuessLines = 50;
// Counted in keepGoing() only while no line has parsed yet.
constexpr uint64_t kGiveUpAfter = 200;  // lines without a single trace line: wrong kind of file
// At most this many garbage line numbers are listed in a file's problems.
constexpr size_t kGarbageListed = 5;
constexpr size_t kMaxErrorFileLines = 1000;  // the library keeps at most 100
// Progress is reported after every this many bytes of a file.
constexpr uint64_t kProgressStep = 8 << 20;

struct ChainKey {
    std::string dir, base;
    int part = 1;  // 0 for the rotated predecessor
};

// Example: "logs/app-1.csv" gives dir "logs", base "app" and part 0; "logs/app.csv" gives base
// "app.csv" and part 1.
ChainKey chainOf(const std::string& path) {
    fs::path p(path);
    ChainKey k;
    k.dir = p.parent_path().string();
    k.base = p.filename().string();
    const std::string suffix = "-1.csv";
    if (k.base.size() > suffix.size() && k.base.compare(k.base.size() - suffix.size(), suffix.size(), suffix) == 0) {
        k.base.resize(k.base.size() - suffix.size());
        k.part = 0;
    }
    return k;
}

// Any file whose name contains this marker is read as an error file.
bool isErrorFileName(const std::string& path) {
    return fs::path(path).filename().string().find("PiraSqlErr") != std::string::npos;
}

// Lines through a fixed buffer; a line that fits in the buffer is handed out without a copy.
class LineReader {
public:
    LineReader(std::FILE* f, size_t maxLine) : f_(f), max_(maxLine), buf_(new char[kChunk]) {}

    // False at the end. overlong: the line was longer than maxLine (its start is given).
    // unterminated: the file ended without a line end.
    bool next(std::string_view& out, bool& overlong, bool& unterminated) {
        overlong = unterminated = false;
        // out points into buf_ or carry_, so it stays valid only until the next call.
        carry_.clear();
        bool carrying = false;
        for (;;) {
            if (pos_ == len_) {
                len_ = std::fread(buf_.get(), 1, kChunk, f_);
                pos_ = 0;
                bytes_ += len_;
                // At the end of the file a pending partial line is still returned, flagged
                // unterminated.
                if (len_ == 0) {
                    if (!carrying) return false;
                    unterminated = true;
                    out = carry_;
                    return true;
                }
            }
            const char* start = buf_.get() + pos_;
            const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
            size_t n = nl ? static_cast<size_t>(nl - start) : len_ - pos_;
            pos_ += n + (nl ? 1 : 0);
            // Fast path: a line that ends inside the buffer, with nothing carried and not
            // overlong, is a view into buf_. A trailing '\r' is dropped for CRLF files.
            if (nl && !carrying && n <= max_) {
                out = std::string_view(start, n);
                if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
                return true;
            }
            // A line crossing a buffer fill, or longer than max_, is copied into carry_.
            carrying = true;
            if (carry_.size() + n > max_) {
                overlong = true;
                // Only the first max_ bytes are kept; the rest is read and dropped up to the line
                // end. Example: max_ 100, 90 carried and 30 more gives 10 appended and overlong
                // set.
                carry_.append(start, max_ > carry_.size() ? max_ - carry_.size() : 0);
            } else {
                carry_.append(start, n);
            }
            // Without a line end the loop refills the buffer and continues the same line.
            if (nl) {
                out = carry_;
                if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
                return true;
            }
        }
    }
    uint64_t bytes() const { return bytes_; }
    bool error() const { return std::ferror(f_) != 0; }

private:
    std::FILE* f_;
    size_t max_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0, len_ = 0;
    uint64_t bytes_ = 0;
    std::string carry_;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class FileReader {
public:
    FileReader(const InputOptions& o, Report& r, Analyzer& a, FileInfo& fi, bool errorFile)
        : o_(o), r_(r), a_(a), fi_(fi), errorFile_(errorFile) {
        // A layout given in the options holds for the whole file; title lines then do not replace
        // it.
        if (o.layoutGiven) {
            layout_ = o.layout;
            known_ = true;
            fi_.layout = layout_.describe();
            fi_.layoutSource = "command line";
        }
    }

    // False to stop reading (the file is of the wrong kind).
    bool take(std::string_view line, uint64_t lineNo, bool overlong) {
        ++fi_.lines;
        // Overlong lines and lines with a NUL byte are garbage and never parsed.
        if (overlong || line.find('\0') != std::string_view::npos) {
            if (overlong) ++fi_.overlong;
            garbage(lineNo);
            return keepGoing();
        }
        // Blank lines count in fi_.lines but are neither parsed nor garbage.
        if (line.empty()) return true;
        Layout title;
        if (parseTitle(line, o_.separator, title)) {
            // Lines held before the title are guessed and processed first, so the title's layout
            // applies only from here on.
            flushPending();
            ++fi_.titles;
            // A title line after lines of the file: the log was opened again by a new run.
            if (dataSeen_ && !errorFile_) a_.newRun();
            if (!o_.layoutGiven) {
                layout_ = title;
                known_ = true;
                fi_.layout = layout_.describe();
                fi_.layoutSource = "title line";
            }
            return true;
        }
        // Until a layout is known, lines wait until kGuessLines of them allow a guess.
        if (!known_) {
            pending_.emplace_back(std::string(line), lineNo);
            if (pending_.size() >= kGuessLines) flushPending();
            return keepGoing();
        }
        process(line, lineNo);
        return keepGoing();
    }

    void finish() {
        // A short file may end with lines still waiting for a guess.
        flushPending();
        if (errorFile_) {
            // Newest first in the file: read back oldest first.
            for (auto it = errorLines_.rbegin(); it != errorLines_.rend(); ++it) {
                TraceLine l;
                if (parseLine(it->first, layout_, o_.separator, l)) a_.errorFileLine(l, it->second);
            }
        }
    }

private:
    bool keepGoing() {
        // Gives up only while nothing has parsed; after one parsed line a file is read to its end.
        if (fi_.parsed == 0 && fi_.garbage >= kGiveUpAfter) {
            fi_.problems.push_back("no line in the first " + std::to_string(fi_.lines) +
                                   " reads as a trace line: not a pirasql trace file; skipped");
            fi_.skipped = true;
            return false;
        }
        return true;
    }

    void garbage(uint64_t lineNo) {
        ++fi_.garbage;
        if (fi_.garbageLines.size() < kGarbageListed) fi_.garbageLines.push_back(lineNo);
    }

    void flushPending() {
        if (pending_.empty()) return;
        if (!known_) {
            // The layout under which most of the first lines read as trace lines; with equal
            // counts, the one with more columns (its column checks are the stricter).
            int best = -1;
            size_t bestCount = 0;
            // Tries 16 layouts; the >= makes the later index win a tie. If none parses any line,
            // known_ stays false and process() counts every held line as garbage.
            for (int i = 0; i < 16; ++i) {
                Layout l = Layout::byIndex(i);
                size_t n = 0;
                TraceLine tl;
                for (const auto& p : pending_)
                    if (parseLine(p.first, l, o_.separator, tl)) ++n;
                if (n > 0 && n >= bestCount) best = i, bestCount = n;
            }
            if (best >= 0) {
                layout_ = Layout::byIndex(best);
                known_ = true;
                fi_.layout = layout_.describe();
                fi_.layoutSource = "guessed from the lines";
            }
        }
        // Held lines are processed in file order with their own line numbers.
        for (const auto& p : pending_) process(p.first, p.second);
        pending_.clear();
    }

    void process(std::string_view line, uint64_t lineNo) {
        TraceLine l;
        if (!known_ || !parseLine(line, layout_, o_.separator, l)) {
            garbage(lineNo);
            return;
        }
        ++fi_.parsed;
        // Marks that data came before, so a later title line means a new run.
        dataSeen_ = true;
        if (errorFile_) {
            // The first kMaxErrorFileLines parsed lines wait for the reversed replay in finish();
            // later ones go to the analyzer at once, before those held lines.
            if (errorLines_.size() < kMaxErrorFileLines) {
                errorLines_.emplace_back(std::string(line), lineNo);
            } else {
                a_.errorFileLine(l, lineNo);
            }
        } else {
            a_.line(l, lineNo);
        }
    }

    const InputOptions& o_;
    Report& r_;
    Analyzer& a_;
    FileInfo& fi_;
    bool errorFile_;
    Layout layout_;
    bool known_ = false;
    bool dataSeen_ = false;
    std::vector<std::pair<std::string, uint64_t>> pending_;
    std::vector<std::pair<std::string, uint64_t>> errorLines_;
};

}  // namespace

// Example: one file given by two relative paths is read once, at its first position; on a
// canonicalisation error the path as given is the key.
std::vector<size_t> orderFiles(const std::vector<std::string>& paths) {
    std::vector<size_t> order;
    std::set<std::string> seen;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::error_code ec;
        fs::path canon = fs::weakly_canonical(fs::path(paths[i]), ec);
        std::string key = ec ? paths[i] : canon.string();
        if (seen.insert(key).second) order.push_back(i);
    }
    // stable_sort keeps command-line order among files with equal keys.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        ChainKey ka = chainOf(paths[a]), kb = chainOf(paths[b]);
        if (ka.dir != kb.dir) return ka.dir < kb.dir;
        if (ka.base != kb.base) return ka.base < kb.base;
        return ka.part < kb.part;
    });
    return order;
}

void readInputs(const std::vector<std::string>& paths, const InputOptions& options, Report& report,
                Analyzer& analyzer) {
    const std::vector<size_t> order = orderFiles(paths);
    uint64_t total = 0;
    // Only regular files add to the progress total.
    for (size_t i : order) {
        std::error_code ec;
        if (fs::is_regular_file(paths[i], ec)) total += fs::file_size(paths[i], ec);
    }
    uint64_t doneBefore = 0;
    std::string lastChain;
    int chainIndex = -1;
    for (size_t i : order) {
        const std::string& path = paths[i];
        // The file's entry is added before any checks, so skipped files still appear in the
        // report.
        report.files.emplace_back();
        FileInfo& fi = report.files.back();
        fi.path = path;
        const bool errorFile = isErrorFileName(path);
        fi.kind = errorFile ? "error file" : "trace";
        ChainKey key = chainOf(path);
        std::string chain = key.dir + "/" + key.base;
        // chainIndex numbers chains from 0; newRun() closes the earlier chain's run, but not
        // before the first chain.
        if (chain != lastChain) {
            ++chainIndex;
            // Another file chain is another process (or another run): nothing carries over.
            if (!lastChain.empty()) analyzer.newRun();
            lastChain = chain;
        }
        fi.chain = chainIndex;
        fi.chainPart = key.part;

        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            fi.problems.push_back("is a directory; skipped");
            fi.skipped = true;
            continue;
        }
        // Cleared so an open failure that sets no errno reports ENOENT's text.
        errno = 0;
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
        if (!f) {
            fi.problems.push_back(std::string("cannot be opened: ") + std::strerror(errno ? errno : ENOENT) +
                                  "; skipped");
            fi.skipped = true;
            continue;
        }
        analyzer.beginFile(fs::path(path).filename().string());
        FileReader reader(options, report, analyzer, fi, errorFile);
        LineReader lines(f.get(), options.maxLine);
        std::string_view line;
        bool overlong = false, unterminated = false;
        uint64_t lineNo = 0, nextProgress = kProgressStep;
        bool cutAtEnd = false;
        while (lines.next(line, overlong, unterminated)) {
            ++lineNo;
            // A last line cut in the middle usually still splits into columns (its message
            // then only partly there); otherwise it counts as a line that is not a trace line.
            if (unterminated) cutAtEnd = true;
            // Stops reading once the reader has judged the file to be of the wrong kind.
            if (!reader.take(line, lineNo, overlong)) break;
            // The callback gets the bytes done over all files so far and the total of all files.
            if (options.progress && lines.bytes() >= nextProgress) {
                options.progress(doneBefore + lines.bytes(), total);
                nextProgress = lines.bytes() + kProgressStep;
            }
        }
        // Must come before the checks below, since flushing held lines and replaying error-file
        // lines change the parsed and garbage counts.
        reader.finish();
        fi.bytes = lines.bytes();
        doneBefore += fi.bytes;
        if (lines.error()) fi.problems.push_back(std::string("read error: ") + std::strerror(errno));
        if (fi.lines == 0 && !lines.error()) {
            fi.problems.push_back("empty file");
        } else if (fi.parsed == 0 && !fi.skipped) {
            fi.problems.push_back("no line reads as a trace line: not a pirasql trace file");
            fi.skipped = true;
        }
        if (cutAtEnd)
            fi.problems.push_back("ends in the middle of a line (the file was cut off or is still being written)");
        if (fi.garbage > 0 && !fi.skipped) {
            std::string where;
            for (uint64_t n : fi.garbageLines) where += (where.empty() ? "" : ", ") + std::to_string(n);
            // Lists up to kGarbageListed line numbers, adding ", ..." when there were more.
            fi.problems.push_back((fi.garbage == 1 ? std::string("1 line is not a trace line and was left out (line ")
                                                   : std::to_string(fi.garbage) +
                                                         " lines are not trace lines and were left out (lines ") +
                                  where + (fi.garbage > fi.garbageLines.size() ? ", ..." : "") + ")");
        }
        if (fi.overlong > 0)
            fi.problems.push_back(plural(fi.overlong, "line", "lines") + " longer than " +
                                  std::to_string(options.maxLine) + " bytes");
        if (fi.layoutSource == "guessed from the lines")
            fi.problems.push_back("no title line: columns taken as " + fi.layout +
                                  " from the lines themselves (give --layout if that is wrong)");
        if (options.progress) options.progress(doneBefore, total);
    }
    // After all files, closes the last run and reports its open calls as unfinished.
    analyzer.finish();
}

}  // namespace tracereport
