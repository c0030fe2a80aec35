#include "cups_parts.h"

#include <cups/cups.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "print/ipp_client.h"
#include "print/text.h"

namespace pw::print::cups {
namespace {

constexpr int kConnectMs = 4000;  // a printer or server that is gone fails in this time

// How long a printer may stay silent within one request (a capabilities query,
// one block of an upload) before we give up: 20 s, or PW_IPP_TIMEOUT seconds.
double io_timeout() {
    if (const char* text = std::getenv("PW_IPP_TIMEOUT"); text && *text) {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        if (*end == '\0' && seconds >= 0.1 && seconds <= 3600) return seconds;
    }
    return 20.0;
}

// libcups asks this when the printer has been silent for the timeout: never wait
// longer, and remember why the request failed (libcups then reports "Success").
int give_up(http_t*, void* timed_out) {
    *static_cast<bool*>(timed_out) = true;
    return 0;
}

// A destination with its connection and capabilities, released in one place.
struct Dest {
    cups_dest_t* dest = nullptr;  // from cupsGetDestWithURI / cupsGetNamedDest / cupsCopyDest
    http_t* http = nullptr;
    cups_dinfo_t* info = nullptr;
    char resource[1024] = "";
    bool timed_out = false;  // set by give_up
    Dest() = default;
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
    ~Dest() {
        if (info) cupsFreeDestInfo(info);
        if (http) httpClose(http);
        if (dest) cupsFreeDests(1, dest);
    }
};

std::string last_cups_error() {
    const char* s = cupsLastErrorString();
    return s && *s ? s : "unknown error";
}

// Why a connection to `host`:`port` cannot be made, in the words a user knows
// ("connection refused", "name not found", "timed out"); "" when it can be made.
std::string connection_problem(const std::string& host, int port) {
    if (host.empty() || host.front() == '/') return {};  // a local socket: libcups' own words
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses) != 0 || !addresses)
        return "the name '" + host + "' is not found";
    // libcups' own connect reports EHOSTDOWN for a refused connection; a plain
    // non-blocking connect tells the cause.
    int error = ETIMEDOUT;
    for (addrinfo* a = addresses; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            error = 0;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, kConnectMs) == 1) {
                socklen_t len = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            } else {
                error = ETIMEDOUT;
            }
        } else {
            error = errno;
        }
        close(fd);
        if (error == 0) break;
    }
    freeaddrinfo(addresses);
    const std::string where = host + ":" + service;
    switch (error) {
        case 0: return {};
        case ECONNREFUSED: return "connection refused by " + where;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN: return "no route to " + host;
        case ETIMEDOUT: return "timed out connecting to " + where;
        default: return std::string(std::strerror(error)) + " (" + where + ")";
    }
}

// The host and port a printer is reached at: its URI's, or the CUPS server's.
std::pair<std::string, int> address_of(const std::string& uri) {
    if (uri.empty()) return {cupsServer(), ippPort()};
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return {"", 0};
    return {host, port};
}

// A connection to the CUPS server, or null when none answers in time.
http_t* connect_server() {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
}

// The cups_dest_t of a printer: from its URI, or the server's queue of that name.
cups_dest_t* make_dest(const Printer& p, std::string* why) {
    if (!p.uri.empty()) {
        cups_dest_t* d = cupsGetDestWithURI(nullptr, p.uri.c_str());
        if (!d) *why = "'" + p.uri + "' is not a printer URI";
        return d;
    }
    http_t* server = connect_server();
    if (!server) {
        *why = "no CUPS server answers, so there is no queue '" + p.name + "'";
        return nullptr;
    }
    cups_dest_t* d = cupsGetNamedDest(server, p.name.c_str(), nullptr);
    httpClose(server);
    if (!d) *why = "the CUPS server has no printer '" + p.name + "'";
    return d;
}

// A printer given by URI is reached directly (its "device"); a CUPS queue through
// the CUPS server.
unsigned connect_flags(const Printer& p) { return p.uri.empty() ? CUPS_DEST_FLAGS_NONE : CUPS_DEST_FLAGS_DEVICE; }

// Connects to the printer. cupsConnectDest can hand back a connection object whose
// connect failed (no socket), so that is checked too.
bool connect(Dest& d, const Printer& p, std::string* why) {
    int cancel = 0;
    d.http = cupsConnectDest(d.dest, connect_flags(p), kConnectMs, &cancel, d.resource, sizeof d.resource,
                             nullptr, nullptr);
    if (d.http && httpGetFd(d.http) < 0) {
        httpClose(d.http);
        d.http = nullptr;
    }
    if (!d.http) {
        const std::string where = p.uri.empty() || p.uri == p.name ? "'" + p.name + "'" : "'" + p.name + "' (" + p.uri + ")";
        // libcups' last error after a failed connect is often unrelated ("Host is
        // down" for a refused connection): look at the network ourselves.
        auto [host, port] = address_of(p.uri);
        std::string problem = connection_problem(host, port);
        *why = "printer " + where + " does not answer: " + (problem.empty() ? last_cups_error() : problem);
        return false;
    }
    d.timed_out = false;
    httpSetTimeout(d.http, io_timeout(), give_up, &d.timed_out);
    return true;
}

std::string silent(const Printer& p) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", io_timeout());
    return "printer '" + p.name + "' accepted the connection but did not answer within " + seconds + " s";
}

// Connects to the printer and reads its capabilities.
std::unique_ptr<Dest> open_dest(const Printer& p, std::string* why) {
    auto d = std::make_unique<Dest>();
    d->dest = make_dest(p, why);
    if (!d->dest) return nullptr;
    if (!connect(*d, p, why)) return nullptr;
    d->info = cupsCopyDestInfo(d->http, d->dest);
    if (!d->info) {
        *why = d->timed_out ? silent(p) : "printer '" + p.name + "' does not tell its capabilities: " + last_cups_error();
        return nullptr;
    }
    return d;
}

std::vector<Resolution> resolutions_of(ipp_attribute_t* attr) {
    std::vector<Resolution> list;
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        ipp_res_t units;
        int y = 0;
        int x = ippGetResolution(attr, i, &y, &units);
        if (units == IPP_RES_PER_CM) {
            x = static_cast<int>(x * 2.54 + 0.5);
            y = static_cast<int>(y * 2.54 + 0.5);
        }
        if (x > 0 && y > 0) list.push_back({x, y});
    }
    return list;
}

bool has_keyword(ipp_attribute_t* attr, const char* word) {
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        const char* s = ippGetString(attr, i, nullptr);
        if (s && std::strcmp(s, word) == 0) return true;
    }
    return false;
}

int member_int(ipp_t* col, const char* name) {
    ipp_attribute_t* a = col ? ippFindAttribute(col, name, IPP_TAG_INTEGER) : nullptr;
    return a ? ippGetInteger(a, 0) : -1;
}

// Size and margins of the default media; false when the printer gives none.
bool read_default_media(Dest& d, Paper* paper, Margins* margins) {
    ipp_attribute_t* col_attr = cupsFindDestDefault(d.http, d.dest, d.info, "media-col");
    ipp_t* col = col_attr ? ippGetCollection(col_attr, 0) : nullptr;
    ipp_attribute_t* size_attr = col ? ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* size = size_attr ? ippGetCollection(size_attr, 0) : nullptr;
    int w = member_int(size, "x-dimension"), h = member_int(size, "y-dimension");
    if (w > 0 && h > 0) {
        *paper = paper_by_size(w, h);
        Margins m{member_int(col, "media-left-margin"), member_int(col, "media-top-margin"),
                  member_int(col, "media-right-margin"), member_int(col, "media-bottom-margin")};
        *margins = Margins{std::max(0, m.left), std::max(0, m.top), std::max(0, m.right), std::max(0, m.bottom)};
        return true;
    }
    cups_size_t s;
    if (cupsGetDestMediaDefault(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, &s) && s.width > 0 && s.length > 0) {
        *paper = paper_by_size(s.width, s.length);
        *margins = Margins{s.left, s.top, s.right, s.bottom};
        return true;
    }
    return false;
}

std::vector<std::string> keywords_of(ipp_attribute_t* attr) {
    std::vector<std::string> list;
    for (int i = 0; attr && i < ippGetCount(attr); ++i)
        if (const char* s = ippGetString(attr, i, nullptr)) list.push_back(s);
    return list;
}

// The values the printer takes for the job options (its *-supported attributes)
// and its media with their margins.
void read_support(Dest& d, IppSupport* support) {
    *support = IppSupport{};
    support->sides = keywords_of(cupsFindDestSupported(d.http, d.dest, d.info, "sides"));
    support->color_modes = keywords_of(cupsFindDestSupported(d.http, d.dest, d.info, "print-color-mode"));
    ipp_attribute_t* orientations = cupsFindDestSupported(d.http, d.dest, d.info, "orientation-requested");
    for (int i = 0; orientations && i < ippGetCount(orientations); ++i)
        support->orientations.push_back(ippGetInteger(orientations, i));
    ipp_attribute_t* copies = cupsFindDestSupported(d.http, d.dest, d.info, "copies");
    if (copies && ippGetValueTag(copies) == IPP_TAG_RANGE) {
        int upper = 1;
        ippGetRange(copies, 0, &upper);
        support->copies_max = std::max(1, upper);
    }
    ipp_attribute_t* ranges = cupsFindDestSupported(d.http, d.dest, d.info, "page-ranges");
    support->page_ranges = ranges && ippGetValueTag(ranges) == IPP_TAG_BOOLEAN && ippGetBoolean(ranges, 0);

    // The media in the printer's own order, each with its margins from the media
    // database (the first entry of that size, as the printer's default source and type).
    for (const std::string& name : keywords_of(cupsFindDestSupported(d.http, d.dest, d.info, "media"))) {
        std::optional<Paper> paper = paper_by_name(name);
        if (!paper) continue;
        Margins margins;
        cups_size_t size;
        if (cupsGetDestMediaByName(d.http, d.dest, d.info, name.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
            margins = Margins{std::max(0, size.left), std::max(0, size.top), std::max(0, size.right),
                              std::max(0, size.bottom)};
        support->media.push_back({name, *paper, margins});
    }
}

// What a printer says of itself, before the printers file's keys are laid over it.
struct Answer {
    bool takes_pdf = false, takes_pwg = false;
    std::vector<std::string> pwg_types;
    std::vector<Resolution> pwg_resolutions;
    std::vector<Resolution> resolutions;         // empty when it lists none
    std::vector<Resolution> default_resolution;  // empty when it gives none
    bool colour = false;
    bool has_media = false;  // a default media was given
    Paper paper;
    Margins margins;
    IppSupport support;
};

bool ask_printer(const Printer& p, Answer* a, std::string* why) {
    auto d = open_dest(p, why);
    if (!d) return false;
    ipp_attribute_t* formats = cupsFindDestSupported(d->http, d->dest, d->info, "document-format");
    a->takes_pdf = has_keyword(formats, "application/pdf");
    a->takes_pwg = has_keyword(formats, "image/pwg-raster");
    a->pwg_types = keywords_of(cupsFindDestSupported(d->http, d->dest, d->info, "pwg-raster-document-type"));
    a->pwg_resolutions =
        resolutions_of(cupsFindDestSupported(d->http, d->dest, d->info, "pwg-raster-document-resolution"));
    // A PDF printer renders at its own resolution; a raster one takes only the
    // resolutions it lists for PWG raster.
    a->resolutions = a->takes_pdf || a->pwg_resolutions.empty()
                         ? resolutions_of(cupsFindDestSupported(d->http, d->dest, d->info, "printer-resolution"))
                         : a->pwg_resolutions;
    if (!a->resolutions.empty())
        a->default_resolution = resolutions_of(cupsFindDestDefault(d->http, d->dest, d->info, "printer-resolution"));
    ipp_attribute_t* colour = cupsFindDestSupported(d->http, d->dest, d->info, "color");
    if (colour && ippGetValueTag(colour) == IPP_TAG_BOOLEAN) {
        a->colour = ippGetBoolean(colour, 0) != 0;
    } else {
        a->colour = has_keyword(cupsFindDestSupported(d->http, d->dest, d->info, "print-color-mode"), "color");
    }
    a->has_media = read_default_media(*d, &a->paper, &a->margins);
    read_support(*d, &a->support);
    return true;
}

// A job asks about its printer several times within moments: the host names
// it, then every device context made for it asks again. Listing its
// capabilities takes a printer from a few milliseconds (ippeveprinter on
// loopback: about 5) to hundreds on a network, so an answer is kept for a few
// seconds. A kept answer is used only while the printer still takes a
// connection: one that went away fails at once, as before.
constexpr auto kAnswerKept = std::chrono::seconds(5);

struct KeptAnswer {
    std::string name, uri;
    Answer answer;
    std::chrono::steady_clock::time_point when;
};

std::mutex kept_mutex;
std::vector<KeptAnswer> kept;  // guarded by kept_mutex; a job names one or two printers

bool kept_answer(const Printer& p, Answer* a) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(kept_mutex);
    std::erase_if(kept, [&](const KeptAnswer& k) { return now - k.when > kAnswerKept; });
    for (const KeptAnswer& k : kept) {
        if (k.name == p.name && k.uri == p.uri) {
            *a = k.answer;
            return true;
        }
    }
    return false;
}

void keep_answer(const Printer& p, const Answer& a) {
    std::lock_guard lock(kept_mutex);
    std::erase_if(kept, [&](const KeptAnswer& k) { return k.name == p.name && k.uri == p.uri; });
    kept.push_back({p.name, p.uri, a, std::chrono::steady_clock::now()});
}

}  // namespace

bool query_ipp_printer(Printer& p) {
    set_ipp_defaults(p);
    // What the printers file set wins over what the printer says of itself.
    const Printer configured = p;

    Answer a;
    std::string why;
    if (kept_answer(p, &a)) {
        why = cups::ipp_printer_answers(p);
        if (!why.empty()) {
            p.problem = why;
            return false;
        }
    } else {
        if (!ask_printer(p, &a, &why)) {
            p.problem = why;
            return false;
        }
        keep_answer(p, a);
    }
    p.takes_pdf = a.takes_pdf;
    p.takes_pwg = a.takes_pwg;
    p.pwg_types = a.pwg_types;
    p.pwg_resolutions = a.pwg_resolutions;
    if (!a.resolutions.empty()) {
        p.resolutions = a.resolutions;
        p.resolution = p.resolutions.back();
        for (const Resolution& r : p.resolutions) {
            if (!a.default_resolution.empty() && r == a.default_resolution.front()) p.resolution = r;
        }
    }
    p.colour = a.colour;
    if (a.has_media) {
        p.paper = a.paper;
        p.margins = a.margins;
    }
    p.support = a.support;

    if (configured.configured.resolutions) p.resolutions = configured.resolutions;
    if (configured.configured.resolution) p.resolution = configured.resolution;
    if (configured.configured.colour) p.colour = configured.colour;
    if (configured.configured.paper) {
        p.paper = configured.paper;
        // The printer's own margins for that paper, when it has it.
        for (const IppSupport::Media& m : p.support.media) {
            if (m.name == p.paper.pwg || (std::abs(m.paper.width - p.paper.width) <= 50 &&
                                          std::abs(m.paper.height - p.paper.height) <= 50)) {
                p.margins = m.margins;
                break;
            }
        }
    }
    if (configured.configured.margins) p.margins = configured.margins;
    if (p.margins.left + p.margins.right >= p.paper.width || p.margins.top + p.margins.bottom >= p.paper.height)
        p.margins = Margins{};
    if (!p.takes_pdf && !p.takes_pwg) {
        p.problem = "printer '" + p.name + "' takes neither PDF nor PWG raster documents";
        return false;
    }
    p.problem.clear();
    return true;
}

std::vector<Printer> cups_queues(std::string* default_name) {
    std::vector<Printer> list;
    if (default_name) default_name->clear();
    http_t* server = connect_server();
    if (!server) return list;
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(server, &dests);
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance) continue;  // instances are option sets of the same queue
        Printer p;
        p.name = dests[i].name;
        p.kind = Kind::ipp;
        p.origin = "cups";
        if (dests[i].is_default && default_name) *default_name = p.name;
        list.push_back(std::move(p));
    }
    cupsFreeDests(n, dests);
    httpClose(server);
    return list;
}

bool find_cups_queue(const std::string& name, Printer* out) {
    http_t* server = connect_server();
    if (!server) return false;
    cups_dest_t* d = cupsGetNamedDest(server, name.c_str(), nullptr);
    httpClose(server);
    if (!d) return false;
    out->name = d->name;
    out->kind = Kind::ipp;
    out->origin = "cups";
    cupsFreeDests(1, d);
    cups::query_ipp_printer(*out);
    return true;
}

std::string ipp_printer_answers(const Printer& p) {
    std::string why;
    auto d = std::make_unique<Dest>();
    d->dest = make_dest(p, &why);
    if (!d->dest) return why;
    connect(*d, p, &why);
    return why;
}

std::string send_ipp_job(const Printer& p, const std::string& title, const std::string& format, FILE* document,
                         const std::vector<std::pair<std::string, std::string>>& attributes, int* job_id) {
    std::string why;
    auto d = open_dest(p, &why);
    if (!d) return why;

    cups_option_t* options = nullptr;
    int n = 0;
    for (const auto& [name, value] : attributes) n = cupsAddOption(name.c_str(), value.c_str(), n, &options);
    int job = 0;
    ipp_status_t st = cupsCreateDestJob(d->http, d->dest, d->info, &job, title.c_str(), n, options);
    cupsFreeOptions(n, options);
    if (st > IPP_STATUS_OK_EVENTS_COMPLETE || job <= 0)
        return "printer '" + p.name + "' refused the job: " + (d->timed_out ? silent(p) : last_cups_error());

    auto fail = [&](const std::string& what) {
        std::string reason =
            "printer '" + p.name + "': " + what + ": " + (d->timed_out ? "it stopped answering" : last_cups_error());
        // The job must not stay half-sent on the printer; a fresh connection, since
        // the one that failed may be gone.
        Dest again;
        again.dest = d->dest;
        std::string ignored;
        if (connect(again, p, &ignored)) cupsCancelDestJob(again.http, again.dest, job);
        again.dest = nullptr;  // still d's
        return reason;
    };
    if (cupsStartDestDocument(d->http, d->dest, d->info, job, title.c_str(), format.c_str(), 0, nullptr, 1) !=
        HTTP_STATUS_CONTINUE)
        return fail("the document could not be started");
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, document)) > 0) {
        if (cupsWriteRequestData(d->http, buf, got) != HTTP_STATUS_CONTINUE) return fail("sending the document failed");
    }
    if (std::ferror(document)) return fail("reading the spooled document failed");
    if (cupsFinishDestDocument(d->http, d->dest, d->info) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return fail("the printer did not accept the document");
    if (job_id) *job_id = job;
    return {};
}

}  // namespace pw::print::cups
