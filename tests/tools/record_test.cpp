// `thermal record` run as the user runs it, against the simulated module on a real
// pseudo-terminal. The simulator runs in this process, so the test knows every byte the module
// received; the frames it sent are built again from the same seed to compare the recordings with.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert_test_support.h"
#include "device/module_simulator.h"
#include "device/simulated_replies.h"
#include "device/simulated_scene.h"
#include "frame/binary_record_reader.h"
#include "raw_pty_line.h"
#include "recording/recording_files.h"
#include "sanitizer_build.h"
#include "video/video_test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uintmax_t FileSize(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++count;
    }
    return count;
}

// The first `count` frames the simulated module streams after its seed: what it sent.
std::vector<SimFrameBlock> SentBlocks(uint32_t seed, bool isTemperature, int count) {
    std::mt19937 rng(seed);
    std::vector<SimFrameBlock> blocks;
    for (int i = 0; i < count; ++i) {
        blocks.push_back(BuildSimulatedFrame(static_cast<uint64_t>(i), isTemperature, rng));
    }
    return blocks;
}

// Checks that `file` is whole binary records holding the module's frames number 0, every,
// 2 x every, ... in order (so every record ends in its frame marker), and returns how many
// records it holds.
int ExpectRecordsOfSentFrames(const std::string& file, uint32_t seed, bool isTemperature,
                              int every = 1) {
    EXPECT_EQ(file.size() % kBinaryRecordSize, 0u) << "a partial record at the end";
    const int records = static_cast<int>(file.size() / kBinaryRecordSize);
    const std::vector<SimFrameBlock> sent = SentBlocks(seed, isTemperature, records * every);
    const std::string header =
        std::string(isTemperature ? "Mode=T" : "Mode=V") + std::string(10, '\0');
    for (int i = 0; i < records; ++i) {
        const char* record = file.data() + i * kBinaryRecordSize;
        EXPECT_EQ(std::string(record, kBinaryRecordHeaderSize), header) << "record " << i;
        EXPECT_EQ(
            std::memcmp(record + kBinaryRecordHeaderSize, sent[i * every].data(), kFrameBlockSize),
            0)
            << "record " << i << " is not frame " << i * every;
    }
    return records;
}

struct Outcome {
    int status = -1;  // -1: killed after its time was up, or by a signal
    std::string errors;
};

// `thermal ARGS...` as a child process with standard error in a file; optionally under a file
// size limit.
class ThermalProcess {
  public:
    // `errorsFd`, when given, becomes standard error instead of the file `errors`.
    ThermalProcess(const std::vector<std::string>& args, fs::path errors,
                   std::optional<rlim_t> fileSizeLimit = std::nullopt, int errorsFd = -1)
        : m_errors(std::move(errors)) {
        std::vector<std::string> all = {kThermalTool.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const std::string errorsPath = m_errors.string();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls here: the simulator's thread runs in the parent.
            const int err = errorsFd >= 0
                                ? errorsFd
                                : ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(err, STDERR_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDIN_FILENO);
            if (fileSizeLimit) {
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ThermalProcess() {
        if (m_pid > 0 && !m_hasEnded) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void Signal(int number) { ::kill(m_pid, number); }

    Outcome Wait(std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        int raw = 0;
        while (::waitpid(m_pid, &raw, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        m_hasEnded = true;
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWhole(m_errors)};
    }

  private:
    fs::path m_errors;
    pid_t m_pid = -1;
    bool m_hasEnded = false;
};

SimulatorOptions Module(uint32_t seed, double fps) {
    SimulatorOptions options;
    options.seed = seed;
    options.fps = fps;
    return options;
}

// Waits until the simulated module has received `bytes` (the stop bytes come last).
bool ModuleReceived(const CModuleSimulator& sim, const std::string& bytes) {
    const auto end = Clock::now() + 2s;
    while (sim.ReceivedBytes() != bytes && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    return sim.ReceivedBytes() == bytes;
}

// `thermal record` from `port` into `output` with the words of `options`.
std::vector<std::string> RecordArgs(const std::string& port, const fs::path& output,
                                    const std::string& options = "") {
    std::vector<std::string> args = {"record", "--port", port, output.string()};
    for (const std::string& word : Words(options)) {
        args.push_back(word);
    }
    return args;
}

class ThermalRecord : public ::testing::Test {
  protected:
    // Records from `sim` into `output` with `options` until the command ends by itself.
    Outcome Record(const CModuleSimulator& sim, const fs::path& output,
                   const std::string& options) {
        return ThermalProcess(RecordArgs(sim.SlavePath(), output, options), m_dir / "stderr.txt")
            .Wait();
    }

    const ScratchDirectory m_scratch{"thermal_record"};
    const fs::path& m_dir = m_scratch.path();
};

// However the recording ends (a count of frames, a duration, SIGINT or SIGTERM), the file holds
// whole records of the frames the module sent, in order and without a gap (or every `every`th),
// the summary line counts them, and the module has been turned off.
TEST_F(ThermalRecord, WritesWholeRecordsOfTheSentFramesAndTurnsTheModuleOff) {
    struct Case {
        const char* options;
        int signal;  // sent once 20 records are on disk; 0: the options end the recording
        bool isTemperature;
        int every;
        int records;       // 0: at least 20
        const char* wire;  // every byte the module receives: start, then TURN OFF and close
    };
    const Case cases[] = {
        {"--frames 25", 0, true, 1, 25, "xMKTxx"},
        {"--frames 7 --every 3", 0, true, 3, 7, "xMKTxx"},
        {"--every 2 --voltage --frames 6", 0, false, 2, 6, "xMtTxx"},
        {"--duration 0.5", 0, true, 1, 0, "xMKTxx"},
        {"", SIGINT, true, 1, 0, "xMKTxx"},
        {"", SIGTERM, true, 1, 0, "xMKTxx"},
    };
    uint32_t seed = 21;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " signal " + std::to_string(c.signal));
        CModuleSimulator sim(Module(++seed, 300));
        ASSERT_EQ(sim.Start(), "");
        const fs::path output = m_dir / "rec.bds";
        fs::remove(output);
        ThermalProcess record(RecordArgs(sim.SlavePath(), output, c.options), m_dir / "stderr.txt");
        if (c.signal != 0) {
            const auto end = Clock::now() + 5s;
            while (FileSize(output) < 20 * kBinaryRecordSize && Clock::now() < end) {
                std::this_thread::sleep_for(10ms);
            }
            record.Signal(c.signal);
        }
        const Outcome outcome = record.Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(LineCount(outcome.errors), 1) << outcome.errors;
        const int records =
            ExpectRecordsOfSentFrames(ReadWhole(output), seed, c.isTemperature, c.every);
        if (c.records > 0) {
            EXPECT_EQ(records, c.records);
        } else {
            EXPECT_GE(records, 20);
        }
        EXPECT_NE(outcome.errors.find(std::to_string(records) + " frames written to '" +
                                      output.string() + "'"),
                  std::string::npos)
            << outcome.errors;
        EXPECT_TRUE(ModuleReceived(sim, c.wire)) << sim.ReceivedBytes();
    }
}

// A text recording holds what `thermal convert` makes of a binary recording of the same frames
// with the same settings: both go through the viewer's pipeline and recorder.
TEST_F(ThermalRecord, TextRecordingEqualsTheConversionOfABinaryRecording) {
    struct Case {
        const char* processing;
        bool isVoltage;
        const char* headerLine;
    };
    const Case cases[] = {
        {"--unit K --stack 3", false, "Mode=K ElOff=F\r\r\n"},
        {"--offset-stack 2", true, "Mode=V ElOff=T\r\r\n"},
        {"--no-el-offsets --unit F", true, "Mode=V ElOff=F\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processing);
        const std::string settings = std::string(c.processing) + " --frames 8";
        const std::string startOptions =
            settings + (c.isVoltage ? " --voltage" : "") + " --overwrite";
        for (const char* name : {"rec.bds", "rec.txt"}) {
            CModuleSimulator sim(Module(31, 300));
            ASSERT_EQ(sim.Start(), "");
            const Outcome outcome = Record(sim, m_dir / name, startOptions);
            ASSERT_EQ(outcome.status, 0) << outcome.errors;
        }
        const ToolResult converted =
            RunTool("convert " + (m_dir / "rec.bds").string() + " " +
                        (m_dir / "converted.txt").string() + " " + c.processing,
                    m_dir);
        ASSERT_EQ(converted.status, 0) << converted.errors;

        const std::string text = ReadWhole(m_dir / "rec.txt");
        EXPECT_EQ(text, ReadWhole(m_dir / "converted.txt"));
        EXPECT_EQ(text.substr(0, std::strlen(c.headerLine)), c.headerLine);
        // 34 lines a frame, each ending CR CR LF.
        EXPECT_EQ(LineCount(text), 8 * 34);
        EXPECT_EQ(Occurrences(text, "\r\r\n"), 8 * 34);
    }
}

// A table, a TIFF stack and a NumPy array recorded from the module hold what `thermal convert`
// makes of a binary recording of the same frames (a table's comment lines name its own source).
// A recording cut short by a full file keeps whole frames only, and an array counts them.
TEST_F(ThermalRecord, FileOutputsEqualTheConversionOfABinaryRecording) {
    const std::string processing = "--unit F --mirror x --stack 2";
    const auto sourceless = [](const std::string& table) {
        return std::regex_replace(table, std::regex("# source: [^,]*,"), "# source:,");
    };
    for (const char* name : {"rec.bds", "rec.csv", "rec.tiff", "rec.npy", "cut.csv", "cut.npy"}) {
        CModuleSimulator sim(Module(33, 300));
        ASSERT_EQ(sim.Start(), "");
        const bool isCut = name[0] == 'c';
        const Outcome outcome =
            ThermalProcess(RecordArgs(sim.SlavePath(), m_dir / name,
                                      processing + (isCut ? "" : " --frames 12")),
                           m_dir / "stderr.txt",
                           isCut ? std::optional<rlim_t>(16000) : std::nullopt)
                .Wait();
        EXPECT_EQ(outcome.status, isCut ? 1 : 0) << name << outcome.errors;
    }
    for (const char* kind : {"csv", "tiff", "npy"}) {
        SCOPED_TRACE(kind);
        const std::string converted = (m_dir / "converted.").string() + kind;
        const ToolResult result = RunTool(
            "convert " + (m_dir / "rec.bds").string() + " " + converted + " " + processing, m_dir);
        ASSERT_EQ(result.status, 0) << result.errors;
        const std::string expected = sourceless(ReadWhole(converted));
        EXPECT_EQ(sourceless(ReadWhole(m_dir / (std::string("rec.") + kind))), expected);
        if (std::string(kind) == "tiff") {
            continue;
        }
        // The recording cut short is the conversion's beginning, up to a whole frame.
        std::string cut = sourceless(ReadWhole(m_dir / (std::string("cut.") + kind)));
        constexpr std::size_t kNumpyHeader = 128;
        constexpr std::size_t kNumpyFrame = kPixelCount * 4;
        if (std::string(kind) == "npy") {
            const std::size_t frames = (cut.size() - kNumpyHeader) / kNumpyFrame;
            ASSERT_GE(frames, 1u);
            EXPECT_NE(cut.find("'shape': (" + std::to_string(frames) + ", 31, 32)"),
                      std::string::npos)
                << cut.substr(0, kNumpyHeader);
            EXPECT_EQ(cut.substr(kNumpyHeader),
                      expected.substr(kNumpyHeader, cut.size() - kNumpyHeader));
        } else {
            ASSERT_FALSE(cut.empty());
            EXPECT_EQ(cut, expected.substr(0, cut.size()));
            EXPECT_EQ(expected.substr(cut.size(), 9), "# source:");
        }
    }
}

// The video samples the display 20 times a second: with a slow module its first frames all show
// the display image of the module's first frame.
TEST_F(ThermalRecord, VideoShowsTheDisplayTwentyTimesASecond) {
    SKIP_WITHOUT_FFMPEG();
    CModuleSimulator sim(Module(7, 4));
    ASSERT_EQ(sim.Start(), "");
    const fs::path output = m_dir / "rec.avi";
    const Outcome outcome = Record(sim, output, "--frames 12");
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(ModuleReceived(sim, "xMKTxx")) << sim.ReceivedBytes();

    auto stream = video_test::ProbeVideoStream(output);
    EXPECT_EQ(stream["codec_name"], "mpeg4");
    EXPECT_EQ(stream["width"], "320");
    EXPECT_EQ(stream["height"], "310");
    EXPECT_EQ(stream["r_frame_rate"], "20/1");
    EXPECT_EQ(stream["nb_read_frames"], "12");

    // The first video frame against the display image of the module's first frame (seed 7).
    const std::string decoded =
        video_test::RunCommand("ffmpeg -nostdin -v error -i '" + output.string() +
                               "' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kImageBytes));
    const std::vector<uint8_t> shown = video_test::DisplayImagesBgr(1)[0];
    double difference = 0;
    for (int i = 0; i < kImageBytes; ++i) {
        difference += std::abs(static_cast<uint8_t>(decoded[i]) - shown[i]);
    }
    // Measured: about 8 levels a byte of codec loss, against 23 for the module's next frame and
    // 55 for red and blue swapped.
    EXPECT_LT(difference / kImageBytes, 15.0);
}

// A module that has more frames on the line when it is told to stop: they arrive after the stop
// command has taken over the incoming bytes, at the start of its answer, and are still recorded.
// This module is played by hand on a pseudo-terminal so that the order is certain.
TEST_F(ThermalRecord, KeepsTheFramesThatArriveAfterTheStopCommand) {
    RawPtyLine line;
    ASSERT_GE(line.Master(), 0);
    const std::vector<SimFrameBlock> frames = SentBlocks(71, true, 7);
    std::string received;
    std::thread module([&] {
        SimulatedModuleState state;
        const std::atomic<bool> never{false};
        auto send = [&](const std::string& bytes) {
            line.WriteAll(bytes.data(), bytes.size(), never);
        };
        auto sendFrames = [&](int first, int end) {
            for (int i = first; i < end; ++i) {
                send(std::string(frames[i].begin(), frames[i].end()));
            }
        };
        const auto end = Clock::now() + 10s;
        while (Occurrences(received, "x") < 3 && Clock::now() < end) {
            pollfd pfd{line.Master(), POLLIN, 0};
            char letter = 0;
            if (::poll(&pfd, 1, 50) <= 0 || ::read(line.Master(), &letter, 1) != 1) {
                continue;
            }
            received += letter;
            if (letter == 'M') {
                send(SimulatedInfoReply(state));
            } else if (letter == 'K') {
                sendFrames(0, 5);
            } else if (letter == 'T') {
                sendFrames(5, 7);
                send(SimulatedTextReply('T', state));
            } else {
                send(SimulatedTextReply(static_cast<uint8_t>(letter), state));
            }
        }
    });
    const fs::path output = m_dir / "rec.bds";
    ThermalProcess record(RecordArgs(line.Path(), output), m_dir / "stderr.txt");
    const auto end = Clock::now() + 5s;
    while (FileSize(output) < 5 * kBinaryRecordSize && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    record.Signal(SIGINT);
    const Outcome outcome = record.Wait(5s);
    module.join();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(received, "xMKTxx");
    EXPECT_EQ(ExpectRecordsOfSentFrames(ReadWhole(output), 71, true), 7);
}

// On a terminal the figures are rewritten in place a few times a second; elsewhere only the
// summary line is written (the other tests check that).
TEST_F(ThermalRecord, ShowsProgressOnATerminal) {
    CModuleSimulator sim(Module(61, 100));
    ASSERT_EQ(sim.Start(), "");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ThermalProcess record(
        {"record", "--port", sim.SlavePath(), (m_dir / "rec.bds").string(), "--duration", "1.2"},
        m_dir / "stderr.txt", std::nullopt, slave);
    EXPECT_EQ(record.Wait().status, 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(slave);
    ::close(master);
    const int updates = Occurrences(shown, "\r\033[K" + (m_dir / "rec.bds").string() + ": ");
    EXPECT_GE(updates, 3) << shown;
    EXPECT_LE(updates, 7) << shown;  // at most four a second
    EXPECT_NE(shown.find(" frames/s, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[Kthermal record: "), std::string::npos) << shown;
}

// A terminal whose output is stopped (Ctrl-S) holds up neither the recording nor a stop: the
// progress line is left out meanwhile, and SIGTERM turns the module off at once.
TEST_F(ThermalRecord, StoppedTerminalHoldsUpNoStop) {
    CModuleSimulator sim(Module(63, 100));
    ASSERT_EQ(sim.Start(), "");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcflow(slave, TCOOFF), 0);
    ThermalProcess record(RecordArgs(sim.SlavePath(), m_dir / "rec.bds"), m_dir / "stderr.txt",
                          std::nullopt, slave);
    std::this_thread::sleep_for(1500ms);
    record.Signal(SIGTERM);
    EXPECT_TRUE(ModuleReceived(sim, "xMKTxx")) << sim.ReceivedBytes();
    ::tcflow(slave, TCOON);  // the summary line waits for the terminal
    EXPECT_EQ(record.Wait().status, 0);
    EXPECT_GE(ExpectRecordsOfSentFrames(ReadWhole(m_dir / "rec.bds"), 63, true), 100);
    ::close(slave);
    ::close(master);
}

TEST_F(ThermalRecord, FailuresStopTheModuleKeepWhatWasWrittenAndGiveStatusOne) {
    constexpr int kNoFile = -1;
    // Every frame the module got out, but for what the kernel discards unread when the line
    // hangs up (as when a cable is pulled).
    constexpr int kSentBeforeHangUp = -2;
    struct Case {
        const char* name;
        SimulatorOptions module;
        const char* port;                     // instead of the simulator's
        const char* output;                   // in the test's directory
        std::optional<rlim_t> fileSizeLimit;  // of the recording process
        const char* message;                  // on standard error
        int lines;                            // of standard error
        int records;                          // left in the output
        const char* wire;                     // what the module received
    };
    SimulatorOptions silent = Module(51, 300);
    silent.silentOn = "MK";
    SimulatorOptions vanishing = Module(52, 300);
    vanishing.disconnectAfter = 30;
    const std::optional<rlim_t> none;
    const Case cases[] = {
        {"port cannot be opened", Module(50, 300), "/nonexistent/tty", "rec.bds", none,
         "cannot open '/nonexistent/tty': open() failed: No such file or directory", 1, kNoFile,
         ""},
        {"module sends nothing", silent, nullptr, "rec.bds", none,
         "sent no frames within 3 s and did not answer M", 1, kNoFile, "xMKTxx"},
        {"file cannot be created", Module(53, 300), nullptr, "missing/rec.bds", none,
         "cannot create", 1, kNoFile, "xMKTxx"},
        {"file size limit reached", Module(54, 300), nullptr, "rec.bds",
         10 * kBinaryRecordSize + 1000, "File too large", 2, 10, "xMKTxx"},
        {"device vanishes", vanishing, nullptr, "rec.bds", none, "went away", 2, kSentBeforeHangUp,
         "xMK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModuleSimulator sim(c.module);
        if (c.port == nullptr) {
            ASSERT_EQ(sim.Start(), "");
        }
        const fs::path output = m_dir / c.output;
        const Outcome outcome =
            ThermalProcess(RecordArgs(c.port ? c.port : sim.SlavePath(), output),
                           m_dir / "stderr.txt", c.fileSizeLimit)
                .Wait();
        EXPECT_EQ(outcome.status, 1) << outcome.errors;
        EXPECT_EQ(LineCount(outcome.errors), c.lines) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
        if (c.records == kNoFile) {
            EXPECT_FALSE(fs::exists(output));
        } else {
            const int records = ExpectRecordsOfSentFrames(ReadWhole(output), c.module.seed, true);
            const int sent = static_cast<int>(sim.FramesSent());
            EXPECT_TRUE(c.records == kSentBeforeHangUp ? records <= sent && records >= sent - 3
                                                       : records == c.records)
                << records << " records, " << sent << " frames sent";
        }
        if (c.port == nullptr) {
            EXPECT_TRUE(ModuleReceived(sim, c.wire)) << sim.ReceivedBytes();
        }
        fs::remove(output);
    }
}

// A recording never replaces a file it did not create, unless --overwrite says so for OUTPUT,
// and never waits on a FIFO: OUTPUT is refused before the module starts, and a part whose name is
// taken (by a file, or a link to one) takes the next free number and says so.
TEST_F(ThermalRecord, OutputsAreNeverReplacedOrWaitedOnUnlessAsked) {
    const fs::path outside = m_dir / "outside.txt";
    struct Case {
        const char* name;
        const char* options;
        int status;
        const char* message;  // on standard error
        int lines;
        int records;        // in rec.bds; -1: it keeps its earlier content
        const char* parts;  // the part the recording continued in
    };
    const Case cases[] = {
        {"existing output", "--frames 3", 2, "exists; give --overwrite", 1, -1, nullptr},
        {"existing output replaced", "--frames 3 --overwrite", 0, "3 frames written", 1, 3,
         nullptr},
        {"fifo", "--frames 3 --overwrite", 2, "it is not a regular file", 1, -1, nullptr},
        // A file splits at the check of its 9216th record (18 MiB), past a file and a link in
        // the way here. At 4000 frames a second the line is plainly not the module's alone.
        {"parts in the way", "--frames 9300 --overwrite", 0, "exists: the recording continues in",
         3, 9216, "rec_003.bds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
        const fs::path output = m_dir / "out" / "rec.bds";
        WriteFileBytes(outside, "my earlier recording");
        if (std::string(c.name) == "fifo") {
            ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0);
        } else {
            WriteFileBytes(output, "my earlier recording");
        }
        WriteFileBytes(m_dir / "out" / "rec_001.bds", "my earlier recording");
        fs::create_symlink(outside, m_dir / "out" / "rec_002.bds");
        CModuleSimulator sim(Module(61, c.parts ? 4000 : 300));
        ASSERT_EQ(sim.Start(), "");
        const auto start = Clock::now();
        const Outcome outcome = Record(sim, output, c.options);
        EXPECT_LT(Clock::now() - start, 8s);
        EXPECT_EQ(outcome.status, c.status) << outcome.errors;
        EXPECT_EQ(LineCount(outcome.errors), c.lines) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
        EXPECT_EQ(ReadWhole(outside), "my earlier recording");
        EXPECT_EQ(ReadWhole(m_dir / "out" / "rec_001.bds"), "my earlier recording");
        EXPECT_TRUE(fs::is_symlink(m_dir / "out" / "rec_002.bds"));
        if (c.records >= 0) {
            EXPECT_EQ(FileSize(output), c.records * kBinaryRecordSize);
        } else if (fs::is_regular_file(output)) {
            EXPECT_EQ(ReadWhole(output), "my earlier recording");
        }
        if (c.parts != nullptr) {
            const fs::path part = m_dir / "out" / c.parts;
            EXPECT_EQ(FileSize(part), (9300u - 9216u) * kBinaryRecordSize);
            EXPECT_NE(outcome.errors.find("'" + part.string() + "'"), std::string::npos);
            EXPECT_NE(outcome.errors.find("more than 115200 baud can carry"), std::string::npos);
        }
    }
}

// A failure names what failed: a thread that cannot start is no fault of the port, and a disk
// found low stops the recording with the frame just written counted.
TEST_F(ThermalRecord, FailuresNameWhatFailedAndCountEveryFrameInTheFile) {
    CModuleSimulator sim(Module(71, 2000));
    ASSERT_EQ(sim.Start(), "");
    const std::string record = kThermalTool.string() + " record --port " + sim.SlavePath() + " ";
    const fs::path disk = m_dir / "disk";
    fs::create_directories(disk);
    struct Case {
        const char* name;
        std::string command;
        const char* message;
    };
    // Threads get stacks of the stack limit: the first (frame processing) or the second (the
    // port's monitor) no longer fits the address space.
    const std::initializer_list<Case> cases = {
        {"processing thread",
         "ulimit -s 1000000; ulimit -v 300000; exec " + record + (m_dir / "a.bds").string(),
         "cannot start the frame processing thread: Resource temporarily unavailable"},
        {"monitor thread",
         "ulimit -s 100000; ulimit -v 200000; exec " + record + (m_dir / "b.bds").string(),
         "starting the serial monitor thread failed: Resource temporarily unavailable"},
    };
    // The sanitizers reserve terabytes of address space: a limit on it cannot be tested there.
    for (const Case& c : kSanitizerBuild ? std::vector<Case>() : std::vector<Case>(cases)) {
        SCOPED_TRACE(c.name);
        const ToolResult result = RunShell("bash -c '" + c.command + "'", m_dir / "run");
        EXPECT_EQ(result.status, 1) << result.errors;
        EXPECT_EQ(LineCount(result.errors), 1) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }

    // A disk of 257 MiB (a file system of this test's own, where it may mount one): the check
    // at the 1024th record finds less than 256 MiB free.
    const ToolResult mounted =
        RunShell("unshare --mount --propagation private sh -c 'mount -t tmpfs -o size=257m tmpfs " +
                     disk.string() + " && " + record + (disk / "rec.bds").string() +
                     " 2>&1; stat -c %s " + (disk / "rec.bds").string() + "'",
                 m_dir / "low");
    if (mounted.out.find("mount:") != std::string::npos || mounted.status != 0) {
        GTEST_SKIP() << "cannot mount a file system here: " << mounted.out << mounted.errors;
    }
    EXPECT_NE(mounted.out.find("1024 frames written"), std::string::npos) << mounted.out;
    EXPECT_NE(mounted.out.find("MiB free"), std::string::npos) << mounted.out;
    EXPECT_NE(mounted.out.find("\n" + std::to_string(1024 * kBinaryRecordSize) + "\n"),
              std::string::npos)
        << mounted.out;
}

TEST_F(ThermalRecord, BadCommandLinesAreRefusedWithStatusTwoAndOneLine) {
    const char* bad[] = {
        "OUT.bds",
        "--port /dev/null",
        "--port",
        "--port /dev/null OUT.bin",
        "--port /dev/null OUT",
        "--port /dev/null OUT.bds OUT2.bds",
        "--port /dev/null OUT.bds --frames 0",
        "--port /dev/null OUT.bds --frames ten",
        "--port /dev/null OUT.bds --duration -1",
        "--port /dev/null OUT.bds --frames 5 --duration 1",
        "--port /dev/null OUT.bds --every 0",
        "--port /dev/null OUT.avi --every 2",
        "--port /dev/null OUT.bds --palette 9",
        "--port /dev/null OUT.avi --manual nan:300",
        "--port /dev/null OUT.avi --manual -1e38:1e38",
        "--port /dev/null OUT.bds --bogus",
        "--port mqtt://127.0.0.1:1883 OUT.bds",
        "--port mqtt://127.0.0.1/cam/# OUT.bds",
        "--port mqtt://127.0.0.1/cam OUT.bds --voltage",
        "--port mqtts://127.0.0.1/cam OUT.bds",  // no TLS here yet: said, never done without
        "--port MQTT://u:secret@127.0.0.1/cam OUT.bds",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::vector<std::string> args = {"record"};
        for (std::string word : Words(line)) {
            args.push_back(word.rfind("OUT", 0) == 0 ? (m_dir / word).string() : word);
        }
        const Outcome outcome = ThermalProcess(args, m_dir / "stderr.txt").Wait();
        EXPECT_EQ(outcome.status, 2) << outcome.errors;
        EXPECT_EQ(LineCount(outcome.errors), 1) << outcome.errors;
        EXPECT_EQ(outcome.errors.find("secret"), std::string::npos) << outcome.errors;
    }
    EXPECT_FALSE(fs::exists(m_dir / "OUT.bds"));

    const std::string help = video_test::RunCommand(kThermalTool.string() + " record --help");
    for (const char* option : {"--port", "--frames", "--duration", "--every", "--voltage", "--unit",
                               "--palette", "--mirror", "--no-interpolate", "--stack",
                               "--offset-stack", "--no-el-offsets", "--manual"}) {
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_NE(video_test::RunCommand(kThermalTool.string() + " --help").find("  record "),
              std::string::npos);
}

}  // namespace
