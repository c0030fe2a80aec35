// Bad inputs and bad destinations: one clear line, a non-zero exit, no crash and
// no output file that claims a complete print.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "host_test_util.h"
#include "run_program.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::test;
using samples::Raster;

namespace {

// Path of the built program, under the build's binary folder; every case runs it as a separate
// process.
const std::string kLucentra = std::string(PW_BIN_DIR) + "/lucentra";

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Builds a w x h RGB PNG (colour type 2) of pseudo-random bytes in a temporary folder that is
// removed on return, and hands back the file's bytes.
std::vector<uint8_t> noise_png(int w, int h) {
    TempDir dir;
    Raster r(w, h, 3, 8);
    uint32_t state = 7;
    // Xorshift with shifts 13, 17 and 5 from the fixed seed 7: each sample takes the low 8 bits of
    // the next state, so the file is identical on every run and barely compresses.
    for (auto& v : r.data) state ^= state << 13, state ^= state >> 17, state ^= state << 5, v = (uint8_t)state;
    samples::PngOptions o;
    o.colour_type = 2;
    samples::write_png(dir.file("n.png"), r, o);
    return samples::read_bytes(dir.file("n.png"));
}

// A 400 x 300 gray TIFF of noise in strips of 50 rows (six strips), with 100 bytes flipped so that
// decoding fails partway through the image.
std::vector<uint8_t> corrupt_tiff() {
    TempDir dir;
    samples::TiffPage page;
    page.raster = Raster(400, 300, 1, 8);
    uint32_t state = 9;
    for (auto& v : page.raster.data) state ^= state << 13, state ^= state >> 17, state ^= state << 5, v = (uint8_t)state;
    page.compression = 8;  // Deflate: damage is always detected
    page.rows_per_strip = 50;
    samples::write_tiff(dir.file("t.tif"), {page});
    auto bytes = samples::read_bytes(dir.file("t.tif"));
    // XOR with a non-zero constant changes every one of the 100 bytes, so no flipped byte can keep
    // its old value.
    for (size_t i = 40000; i < 40100; ++i) bytes[i] ^= 0x5A;  // inside the second strip
    return bytes;
}

// Rewrites a valid 1 x 1 PNG's IHDR: width at offset 16 and height at 20 (after the 8-byte
// signature, chunk length and type), then the CRC at 29, which covers the 17 bytes of chunk type
// and data from offset 12, so the header stays well-formed and only its size is absurd.
std::vector<uint8_t> huge_png() {
    auto bytes = noise_png(1, 1);
    put_be32(bytes, 16, 100000);
    put_be32(bytes, 20, 100000);
    put_be32(bytes, 29, crc32(&bytes[12], 17));
    return bytes;
}

// A loopback TCP socket: listening but never answering (`listen`), or closed
// again at once, so that its port refuses connections.
struct LoopbackPort {
    // Stays -1 once the socket is closed; port stays 0 if bind or getsockname fails.
    int fd = -1;
    int port = 0;
    explicit LoopbackPort(bool listen_on_it) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 in the address lets the kernel choose a free loopback port; getsockname reads the
        // chosen one back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (listen_on_it) {
            // With a backlog of 8 the kernel completes connections that nobody accepts, so a
            // client connects and then waits for an answer that never comes.
            listen(fd, 8);
        } else {
            // Closing the bound socket releases the port with no listener on it.
            close(fd);
            fd = -1;
        }
    }
    ~LoopbackPort() {
        if (fd >= 0) close(fd);
    }
    std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print"; }
};

// A header that claims a page its file cannot hold: a 1 x 1 PNG or progressive
// JPEG whose header says 17000 x 17000.
std::vector<uint8_t> claiming_png() {
    // Same IHDR rewrite as huge_png, but 17000 x 17000: the size is acceptable, while the
    // one-pixel data cannot fill it.
    auto bytes = noise_png(1, 1);
    put_be32(bytes, 16, 17000);
    put_be32(bytes, 20, 17000);
    put_be32(bytes, 29, crc32(&bytes[12], 17));
    return bytes;
}

// The last write_jpeg argument asks for a progressive file, whose frame header is the SOF2 marker
// FF C2.
std::vector<uint8_t> claiming_progressive_jpeg() {
    TempDir dir;
    samples::write_jpeg(dir.file("p.jpg"), Raster(16, 16, 3, 8), 90, 300, 300, true);
    auto bytes = samples::read_bytes(dir.file("p.jpg"));
    // After the marker come a 2-byte length and a 1-byte precision, so height sits at i+5..i+6 and
    // width at i+7..i+8; the bound i + 8 < size keeps all four writes inside the buffer.
    for (size_t i = 2; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
            // 17000 >> 8 is 66 and 17000 & 0xFF is 104; 66 * 256 + 104 = 17000, stored high byte
            // first.
            bytes[i + 5] = 17000 >> 8, bytes[i + 6] = 17000 & 0xFF;  // height
            bytes[i + 7] = 17000 >> 8, bytes[i + 8] = 17000 & 0xFF;  // width
            break;
        }
    return bytes;
}

}  // namespace

// Each case is one `lucentra print` run, checked for its exit status, exactly one error line
// containing the expected words, no output file, empty standard output and no raw escape byte.
TEST(BadInput, OneClearLineNonZeroExitNoOutput) {
    TempDir dir;
    const std::string good = dir.file("good.png");
    {
        Raster r(100, 100, 1, 8);
        samples::write_png(good, r, samples::PngOptions{});
    }
    // Half of a 600 x 600 noise PNG: the header is intact, the pixel data ends partway through the
    // rows.
    auto truncated = noise_png(600, 600);
    truncated.resize(truncated.size() / 2);

    // Both ports are made before the cases and live until the test ends, so their URIs stay valid
    // for every run.
    LoopbackPort refusing(false), silent(true);
    struct Case {
        const char* name;
        // When non-empty, these bytes are written to a file named input and replace the default
        // input path.
        std::vector<uint8_t> file;  // written as the input, when not empty
        std::vector<std::string> extra;
        int status;
        std::string says;
        // Extra environment for the run; XDG_CONFIG_HOME is added to it for every case.
        std::map<std::string, std::string> env = {};
    } cases[] = {
        {"missing file", {}, {}, 2, "missing.png: cannot open: No such file or directory"},
        {"truncated PNG", truncated, {}, 1, "truncated PNG data at row"},
        {"TIFF with a corrupt strip", corrupt_tiff(), {}, 1, "corrupt or truncated data at row 100 of 300"},
        {"zero-size image", bytes_of("P5\n0 10\n255\n"), {}, 2, "the image has no pixels (0 x 10)"},
        {"100000 x 100000 PNM header", bytes_of("P5\n100000 100000\n255\n"), {}, 2, "the image is too large"},
        {"100000 x 100000 PNG header", huge_png(), {}, 2, "the image is too large (100000 x 100000"},
        {"69-byte PNG claiming 17000 x 17000", claiming_png(), {}, 2, "too short for its 17000 x 17000 pixels"},
        {"progressive JPEG claiming 17000 x 17000", claiming_progressive_jpeg(), {}, 2,
         "too short for its 17000 x 17000 pixels"},
        {"PNM claiming 17000 x 17000", bytes_of("P6\n17000 17000\n255\nabc"), {}, 2, "too short"},
        {"pipe", {}, {}, 2, "is a pipe, not a file"},
        {"layout quoting terminal controls",
         bytes_of(R"({"pages": [{"scan": "good.png", "regions": [{"class": "line-art", "box": [0, 0, 500, 5],)"
                  R"( "name": "\u001b]0;owned\u0007\u001b[2J\u009b1m"}]}]})"),
         {}, 2, R"(region 1 ("\x1B]0;owned\x07\x1B[2J\xC2\x9B1m"))"},
        {"unknown printer", {}, {"--printer", "No Such Printer"}, 1, "there is no printer 'No Such Printer'"},
        {"unwritable output path", {}, {"--output", "/nonexistent/folder/out.pdf"}, 1,
         "cannot write '/nonexistent/folder/out.pdf'"},
        {"bad scale", {}, {"--scale", "huge"}, 2, "--scale must be auto, fit, fill, actual or a percentage"},
        {"scale below 12 %", {}, {"--scale", "5%"}, 2, "a percentage from 12 to 1200, not \"5%\""},
        {"bad position", {}, {"--position", "middle"}, 2, "--position must be center or top-left, not \"middle\""},
        {"bad orientation", {}, {"--orientation", "sideways"}, 2,
         "--orientation must be auto, portrait or landscape, not \"sideways\""},
        {"unknown engine variable", {}, {"--set", "no_such_variable=1"}, 1,
         "unknown engine variable \"no_such_variable\""},
        // Argument errors read like every other line.
        {"unknown option", {}, {"--no-such-option"}, 2, "--no-such-option"},
        {"no copies", {}, {"--copies", "0"}, 2, "--copies"},
        // Job options: refused before anything is written.
        {"unknown paper", {}, {"--media", "Foolscap"}, 2, "there is no paper called 'Foolscap'"},
        {"sides on a file printer", {}, {"--sides", "two-sided-long-edge"}, 2,
         "printer 'PDF' writes a file and prints on one side only"},
        {"bad sides", {}, {"--sides", "both"}, 2, "--sides: sides are one-sided, two-sided-long-edge or"},
        {"bad page range", {}, {"--pages", "3-1"}, 2, "--pages: page ranges are like 1-3,7"},
        {"pages beyond the job", {}, {"--pages", "2-4"}, 2, "the page ranges 2-4 select none of the job's 1 page"},
        {"bad color mode", {}, {"--color-mode", "sepia"}, 2, "the color mode is auto, color or monochrome"},
        {"colour on the fax", {}, {"-d", "Fax", "--color-mode", "color"}, 2,
         "printer 'Fax' prints black and white only"},
        {"job option without a value", {}, {"--job-option", "print-quality"}, 2, "a job option is NAME=VALUE"},
        {"job option for a file printer", {}, {"--job-option", "print-quality=5"}, 2,
         "job attributes such as print-quality are for IPP printers"},
        {"PNG pages to standard output", {}, {"-d", "PNG", "-o", "-"}, 2,
         "writes one PNG file a page, which cannot go to standard output"},
        {"empty standard input", {}, {"-"}, 2, "standard input: the file is empty"},
        {"PRINTER names a printer that is not there", {}, {}, 1, "there is no printer 'Nowhere'",
         {{"PRINTER", "Nowhere"}}},
        // Network failures say what happened.
        {"refused connection", {}, {"-d", refusing.uri()}, 1, "connection refused by 127.0.0.1:"},
        {"unknown host", {}, {"-d", "ipp://no-such-host.invalid/ipp/print"}, 1,
         "the name 'no-such-host.invalid' is not found"},
        {"silent printer", {}, {"-d", silent.uri()}, 1, "accepted the connection but did not answer within 1 s",
         {{"PW_IPP_TIMEOUT", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default input is the valid 100 x 100 gray PNG; the missing-file case names a file
        // that is never created.
        std::string input = std::string(c.name) == "missing file" ? dir.file("missing.png") : good;
        if (std::string(c.name) == "pipe") {
            // As `lucentra print <(cat scan.png)` hands it over; nobody writes it.
            input = dir.file("fifo");
            // No one opens the FIFO for writing, so the program must refuse it rather than wait
            // for data.
            ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        }
        if (!c.file.empty()) {
            input = dir.file("input");
            samples::write_bytes(input, c.file);
        }
        std::string output = dir.file("out.pdf");
        std::vector<std::string> args = {kLucentra, "print"};
        // A case that reads standard input gives "-" as its input.
        if (c.extra.empty() || c.extra.front() != "-") args.push_back(input);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // A case giving its own --output or -o keeps it; all others write to out.pdf, whose
        // absence is checked below.
        if (std::find(c.extra.begin(), c.extra.end(), "--output") == c.extra.end() &&
            std::find(c.extra.begin(), c.extra.end(), "-o") == c.extra.end())
            args.insert(args.end(), {"--output", output});
        std::map<std::string, std::string> env = c.env;
        // A fresh, empty config folder per run, so no settings outside the test change what the
        // program does.
        env["XDG_CONFIG_HOME"] = dir.file("config");
        RunResult run = run_program(args, env, dir.path());

        EXPECT_FALSE(run.signalled) << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        std::vector<std::string> said;
        // rfind(prefix, 0) == 0 is a prefix test; lines containing "note: " are excluded, so only
        // the program's error lines are counted.
        for (const auto& line : run.err_lines())
            if (line.rfind("lucentra: ", 0) == 0 && line.find("note: ") == std::string::npos) said.push_back(line);
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(run.out, "");
        // The terminal-control case expects its region name quoted with \x escapes, so a literal
        // 0x1B byte anywhere on standard error means a sequence was passed through.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a terminal control reached the terminal";
        if (std::string(c.name).find("100000") != std::string::npos ||
            std::string(c.name).find("claiming") != std::string::npos) {
            // A 17000 x 17000 RGB page alone would need 867,000,000 bytes, far above the 100 MB
            // (102,400 KB) allowed, so staying under it shows the size was refused from the
            // header.
            EXPECT_LT(run.peak_rss_kb, 100 * 1024);  // refused before anything of that size
        }
    }
}

TEST(BadInput, NumbersThatAreNotNumbersAreRefused) {
    // Range checks alone let "nan" through: every comparison with it is false.
    TempDir dir;
    for (const char* option : {"--res", "--dpi"}) {
        SCOPED_TRACE(option);
        // any.png is never created; the test checks only for the number's message and status 2.
        RunResult run = run_program({kLucentra, "print", dir.file("any.png"), option, "nan"},
                                    {{"XDG_CONFIG_HOME", dir.file("config")}}, dir.path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(std::string(option) + ": \"nan\" is not a number"), std::string::npos) << run.err;
    }
}
