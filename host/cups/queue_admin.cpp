/*
 * Creates, removes and lists CUPS queues whose PPDs send scan images through pagewright-filter.
 * Changes run the lpadmin program as a child process, and its output becomes the error text; reads
 * go through libcups, with each queue's PPD downloaded over HTTP from the server. For an IPP
 * printer, add_queue lets the server build an IPP Everywhere queue, waits until its PPD shows PDF
 * or PWG raster, then installs a copy carrying the filter lines. A file device gets a generated
 * PPD in one step. A failed later step removes the half-made queue.
 */
#include "cups/queue_admin.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// PPDs are how CUPS 2 servers describe their queues to filters and clients;
// libcups marks that interface deprecated in favour of a PPD-less future.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace lucentra::cups {
namespace {

constexpr const char* kFilter = "pagewright-filter";
// A job whose scan cannot be printed (damaged, refused options) is aborted and
// the queue goes on with the next one. The server's default, stop-printer, would
// stop the whole queue for everyone until an administrator restarts it.
constexpr const char* kErrorPolicy = "printer-error-policy=abort-job";

// Runs lpadmin with `args`; its messages, or "" when it succeeded.
std::string lpadmin(const std::vector<std::string>& args) {
    // The child's stdout and stderr both go into this pipe, so lpadmin's messages, and the
    // not-installed message below, come back as text.
    int out[2];
    if (pipe(out) != 0) return "cannot run lpadmin";
    pid_t pid = fork();
    if (pid < 0) return "cannot run lpadmin";
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>("lpadmin")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH, and the fixed path is tried if that fails. Reaching the message
        // means both failed; _exit skips the atexit handlers and stdio buffers copied by fork.
        execvp("lpadmin", argv.data());
        execv("/usr/sbin/lpadmin", argv.data());
        std::fprintf(stderr, "lpadmin is not installed (package cups-client)\n");
        _exit(127);
    }
    // Without this close, read would never return 0, because the parent's own copy of the write
    // end keeps the pipe open.
    close(out[1]);
    std::string text;
    char buf[512];
    // Reads until end of file and retries reads cut short by a signal.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, (size_t)n);
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 counts as success, and the output of a successful run is
    // discarded.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.compare(0, 9, "lpadmin: ") == 0) text.erase(0, 9);
    return text.empty() ? "lpadmin failed" : text;
}

// A temporary file holding `text`, removed with the object.
class TempText {
public:
    // mkstemp fills in the XXXXXX with a unique name and creates the file; a short write throws
    // too.
    explicit TempText(const std::string& text) {
        char name[] = "/tmp/pagewright-ppd-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) throw QueueError("cannot write a temporary PPD");
        path_ = name;
        bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        close(fd);
        if (!ok) throw QueueError("cannot write a temporary PPD");
    }
    ~TempText() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The queue's PPD as the server has it; "" when it has none. Asked over HTTP:
// cupsGetPPD3 reads a "local" server's PPD from this machine's /etc/cups
// instead, which is not the server's folder when CUPS_SERVER names another.
std::string server_ppd(const std::string& name) {
    // The server, port and encryption are the ones libcups names. The PPD is downloaded into a
    // temporary file and read back. A failed connection, a failed temporary file or any status but
    // OK gives "".
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 4000, nullptr);
    if (!http) return "";
    char path[] = "/tmp/pagewright-ppd-XXXXXX";
    int fd = mkstemp(path);
    std::string text;
    if (fd >= 0) {
        // Queue names hold no spaces, slashes or '#' (lpadmin refuses them).
        const std::string resource = "/printers/" + name + ".ppd";
        if (cupsGetFd(http, resource.c_str(), fd) == HTTP_STATUS_OK) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        close(fd);
        unlink(path);
    }
    httpClose(http);
    return text;
}

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Only the first of LC_ALL, LC_PAPER and LANG that is set and non-empty decides. en_US.UTF-8 gives
// Letter, de_DE.UTF-8 gives A4, and none set gives A4.
std::string locale_default_paper() {
    for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        for (const char* letter : {"_US", "_CA", "_MX", "_PH", "_CL", "_CO", "_VE"})
            if (s.find(letter) != std::string::npos) return "Letter";
        return "A4";
    }
    return "A4";
}

}  // namespace

// add_filter_lines writes one filter line for each type here.
const std::vector<std::string>& scan_types() {
    static const std::vector<std::string> types{"image/png",
                                                "image/tiff",
                                                "image/jpeg",
                                                "image/x-portable-anymap",
                                                "image/x-portable-bitmap",
                                                "image/x-portable-graymap",
                                                "image/x-portable-pixmap"};
    return types;
}

std::string printer_format_of(const std::string& ppd) {
    // IPP Everywhere PPDs say what the printer receives as the second type of
    // their filter lines.
    bool pdf = false, pwg = false;
    std::istringstream lines(ppd);
    for (std::string line; std::getline(lines, line);) {
        if (!starts_with(line, "*cupsFilter2:")) continue;
        // The text after the first quote is split into words: the first is the source type and the
        // second the destination. PDF wins when both PDF and PWG raster appear.
        std::istringstream words(line.substr(line.find('"') + 1));
        std::string source, destination;
        words >> source >> destination;
        pdf = pdf || destination == "application/pdf";
        pwg = pwg || destination == "image/pwg-raster";
    }
    return pdf ? "application/pdf" : pwg ? "image/pwg-raster" : "";
}

std::string add_filter_lines(const std::string& ppd, const std::string& printer_format) {
    std::string out;
    std::istringstream lines(ppd);
    size_t after_filters = std::string::npos;
    for (std::string line; std::getline(lines, line);) {
        // Lines naming the filter are dropped before copying. Run again on an already changed PPD,
        // this replaces our lines instead of doubling them, and they never count as the last
        // filter line.
        if (starts_with(line, "*cupsFilter2:") && line.find(kFilter) != std::string::npos) continue;
        out += line + "\n";
        // after_filters is the offset just past the last *cupsFilter or *cupsFilter2 line kept.
        if (starts_with(line, "*cupsFilter")) after_filters = out.size();
    }
    std::string ours;
    // Cost 0: for scans this queue's cheapest way, whatever else the server has.
    for (const std::string& type : scan_types())
        ours += "*cupsFilter2: \"" + type + " " + printer_format + " 0 " + kFilter + "\"\n";
    if (after_filters == std::string::npos) {
        // No filter lines yet: after the first line (*PPD-Adobe).
        size_t first = out.find('\n');
        // getline drops each newline and the loop adds one back, so out always ends with "\n"
        // after the first line when the PPD has text.
        after_filters = first == std::string::npos ? out.size() : first + 1;
    }
    out.insert(after_filters, ours);
    return out;
}

std::string file_device_ppd(const std::string& queue) {
    // paper fills DefaultPageSize, DefaultPageRegion, DefaultImageableArea and
    // DefaultPaperDimension, so all four name the same paper.
    const std::string paper = locale_default_paper();
    // The only filter line passes PDF through unchanged. ImageableArea insets every edge by 18
    // points, so Letter's 612-point width gives 18 to 594.
    std::string ppd =
        "*PPD-Adobe: \"4.3\"\n"
        "*FormatVersion: \"4.3\"\n"
        "*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n"
        "*PCFileName: \"PAGEWRIT.PPD\"\n"
        "*Manufacturer: \"Pagewright\"\n"
        "*Product: \"(Pagewright)\"\n"
        "*ModelName: \"Pagewright PDF file\"\n"
        "*ShortNickName: \"Pagewright PDF file\"\n"
        "*NickName: \"Pagewright PDF file\"\n"
        "*PSVersion: \"(3010.000) 0\"\n"
        "*LanguageLevel: \"3\"\n"
        "*ColorDevice: True\n"
        "*DefaultColorSpace: RGB\n"
        "*FileSystem: False\n"
        "*Throughput: \"1\"\n"
        "*LandscapeOrientation: Plus90\n"
        "*TTRasterizer: Type42\n"
        "*cupsVersion: 2.4\n"
        "*cupsManualCopies: True\n"
        "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n"
        "*OrderDependency: 10 AnySetup *PageSize\n"
        "*DefaultPageSize: " + paper + "\n"
        "*PageSize Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
        "*PageSize A4/A4: \"<</PageSize[595.28 841.89]/ImagingBBox null>>setpagedevice\"\n"
        "*CloseUI: *PageSize\n"
        "*OpenUI *PageRegion/Media Size: PickOne\n"
        "*OrderDependency: 10 AnySetup *PageRegion\n"
        "*DefaultPageRegion: " + paper + "\n"
        "*PageRegion Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
        "*PageRegion A4/A4: \"<</PageSize[595.28 841.89]/ImagingBBox null>>setpagedevice\"\n"
        "*CloseUI: *PageRegion\n"
        "*DefaultImageableArea: " + paper + "\n"
        "*ImageableArea Letter/US Letter: \"18 18 594 774\"\n"
        "*ImageableArea A4/A4: \"18 18 577.28 823.89\"\n"
        "*DefaultPaperDimension: " + paper + "\n"
        "*PaperDimension Letter/US Letter: \"612 792\"\n"
        "*PaperDimension A4/A4: \"595.28 841.89\"\n"
        "*OpenUI *Resolution/Resolution: PickOne\n"
        "*OrderDependency: 10 AnySetup *Resolution\n"
        "*DefaultResolution: 600dpi\n"
        "*Resolution 300dpi/300 dpi: \"<</HWResolution[300 300]>>setpagedevice\"\n"
        "*Resolution 600dpi/600 dpi: \"<</HWResolution[600 600]>>setpagedevice\"\n"
        "*CloseUI: *Resolution\n"
        "*OpenUI *ColorModel/Color Mode: PickOne\n"
        "*OrderDependency: 10 AnySetup *ColorModel\n"
        "*DefaultColorModel: RGB\n"
        "*ColorModel RGB/Color: \"<</cupsColorSpace 19/cupsBitsPerColor 8/cupsColorOrder 0/cupsCompression 0>>setpagedevice\"\n"
        "*ColorModel Gray/Grayscale: \"<</cupsColorSpace 18/cupsBitsPerColor 8/cupsColorOrder 0/cupsCompression 0>>setpagedevice\"\n"
        "*CloseUI: *ColorModel\n"
        "*DefaultFont: Courier\n"
        "*Font Courier: Standard \"(002.004S)\" Standard ROM\n"
        "*% Queue " + queue + ": scans through pagewright-filter, written as PDF to the file device\n";
    // Our lines land after the pass-through line, with PDF as what the device receives.
    return add_filter_lines(ppd, "application/pdf");
}

void add_queue(const std::string& name, const std::string& device_uri) {
    if (name.empty()) throw QueueError("a queue needs a name");
    // A file device has no printer to ask, so the generated PPD goes to lpadmin in the same call
    // that creates and enables the queue.
    if (starts_with(device_uri, "file:")) {
        TempText ppd(file_device_ppd(name));
        std::string why = lpadmin({"-p", name, "-E", "-v", device_uri, "-P", ppd.path(), "-o", kErrorPolicy});
        if (!why.empty()) throw QueueError("cannot add queue '" + name + "': " + why);
        return;
    }
    if (!starts_with(device_uri, "ipp://") && !starts_with(device_uri, "ipps://"))
        throw QueueError("the device must be an IPP printer (ipp://, ipps://) or a file (file:/path), not '" +
                         device_uri + "'");
    std::string why = lpadmin({"-p", name, "-E", "-v", device_uri, "-m", "everywhere", "-o", kErrorPolicy});
    if (!why.empty()) throw QueueError("cannot add queue '" + name + "': " + why);
    // The server asks the printer and writes the PPD after lpadmin returns.
    std::string ppd, format;
    // Up to 150 tries 100 ms apart, about 15 s, until the PPD names PDF or PWG raster; the first
    // try does not sleep.
    for (int i = 0; i < 150 && format.empty(); ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ppd = server_ppd(name);
        format = printer_format_of(ppd);
    }
    if (format.empty()) {
        // Removing the half-made queue ignores its own result, so the thrown message keeps the
        // first reason.
        lpadmin({"-x", name});
        throw QueueError("cannot add queue '" + name + "': the printer " + device_uri +
                         " takes neither PDF nor PWG raster");
    }
    TempText ours(add_filter_lines(ppd, format));
    // This second call passes only the new PPD; TempText keeps the file until lpadmin has
    // returned.
    why = lpadmin({"-p", name, "-P", ours.path()});
    if (!why.empty()) {
        lpadmin({"-x", name});
        throw QueueError("cannot set up queue '" + name + "' for scans: " + why);
    }
}

void remove_queue(const std::string& name) {
    std::string why = lpadmin({"-x", name});
    if (!why.empty()) throw QueueError("cannot remove queue '" + name + "': " + why);
}

std::vector<QueueInfo> list_queues() {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // An empty result counts as failure only with an error status other than not-found; not-found
    // gives an empty list.
    if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throw QueueError(std::string("cannot list the queues: ") + cupsLastErrorString());
    std::vector<QueueInfo> out;
    for (int i = 0; i < n; ++i) {
        // Instances carry their queue's name, so skipping them lists each queue once.
        if (dests[i].instance) continue;
        QueueInfo q;
        q.name = dests[i].name;
        const char* device = cupsGetOption("device-uri", dests[i].num_options, dests[i].options);
        q.device = device ? device : "";
        const char* state = cupsGetOption("printer-state", dests[i].num_options, dests[i].options);
        // IPP printer-state 3 is idle and 4 is processing; any other value reads as stopped, and a
        // missing option gives "".
        q.state = !state ? "" : std::string(state) == "3" ? "idle" : std::string(state) == "4" ? "processing" : "stopped";
        // Each queue costs one HTTP download of its PPD; a PPD that cannot be fetched shows the
        // queue as not using the filter.
        q.pagewright = server_ppd(q.name).find(kFilter) != std::string::npos;
        out.push_back(std::move(q));
    }
    cupsFreeDests(n, dests);
    return out;
}

}  // namespace lucentra::cups
