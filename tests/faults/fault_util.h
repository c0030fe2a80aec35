// Shared pieces of the fault tests: running lucentra in a scratch folder with its
// own configuration, sample scans, and checks that a folder holds exactly the
// files expected (no half-written or hidden temporary files left behind).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "run_program.h"
#include "tools/sample_images.h"

namespace faults {

namespace fs = std::filesystem;
using lucentra::test::RunResult;
using lucentra::test::TempDir;

inline const std::string kLucentra = std::string(PW_BIN_DIR) + "/lucentra";

// A scan of `pages` pages (a gray TIFF with a pattern), `w` x `h` pixels at 100 dpi.
inline void write_scan(const std::string& path, int pages, int w = 240, int h = 320) {
    std::vector<lucentra::samples::TiffPage> list;
    for (int p = 0; p < pages; ++p) {
        lucentra::samples::TiffPage page;
        page.raster = lucentra::samples::Raster(w, h, 1, 8);
        for (size_t i = 0; i < page.raster.data.size(); ++i) page.raster.data[i] = (uint8_t)(i * 13 + p * 50);
        page.compression = 8;
        page.xres = page.yres = 100;
        list.push_back(page);
    }
    lucentra::samples::write_tiff(path, list);
}

// A PNG whose header reads well but whose pixel data ends half way: the job
// accepts it up front and fails when the page is drawn.
inline void write_truncated_png(const std::string& path) {
    lucentra::samples::Raster r(300, 300, 3, 8);
    uint32_t state = 7;
    for (auto& v : r.data) state ^= state << 13, state ^= state >> 17, state ^= state << 5, v = (uint8_t)state;
    lucentra::samples::PngOptions o;
    o.colour_type = 2;
    lucentra::samples::write_png(path, r, o);
    auto bytes = lucentra::samples::read_bytes(path);
    bytes.resize(bytes.size() / 2);
    lucentra::samples::write_bytes(path, bytes);
}

// Names of the entries of `dir`, hidden ones included, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The TMPDIR that run_lucentra gives lucentra.
inline std::string temporary_dir(const TempDir& home) { return home.file("scratch/tmp"); }

// lucentra with XDG_CONFIG_HOME, TMPDIR and the working folder inside `home`, so
// no user setting or earlier output can take part, and its temporary files are
// seen.
inline RunResult run_lucentra(const TempDir& home, std::vector<std::string> args,
                          const std::function<void(pid_t, const std::string&)>& while_running = {},
                          const lucentra::test::ChildSetup& setup = {}) {
    args.insert(args.begin(), kLucentra);
    fs::create_directories(home.file("config"));
    fs::create_directories(home.file("scratch"));
    fs::create_directories(temporary_dir(home));
    return lucentra::test::run_program(
        args, {{"XDG_CONFIG_HOME", home.file("config")}, {"LC_ALL", "C"}, {"TMPDIR", temporary_dir(home)}},
        home.file("scratch"), while_running, setup);
}

// Waits for the child to end, at most `seconds`; then kills it. For a
// run_program `while_running`, so that a program that waits for ever fails its
// test instead of hanging it. The child is left for run_program to reap.
inline void kill_after(pid_t pid, double seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
        usleep(50000);
    }
    kill(pid, SIGKILL);
}

// The last line lucentra wrote to stderr: its one-line reason.
inline std::string last_line(const RunResult& run) {
    auto lines = run.err_lines();
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace faults
