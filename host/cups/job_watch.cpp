/*
 * Follows one print job to its end by polling an IPP server with Get-Job-Attributes over a single
 * connection. wait_for_job turns `printer` into a host, port and resource, connects, then asks
 * every 200 ms and reports each change of job-state through state_change. It returns a filled
 * JobEnd once the state reaches stopped or later, and an empty JobEnd when `stop` is set. It
 * throws when the server cannot be reached or answers with an error.
 */
#include "cups/job_watch.h"

#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace lucentra::cups {
namespace {

// Maps IPP job-state enum values to the names that JobEnd and state_change carry; any other value,
// including 0, gives "unknown".
const char* state_name(int state) {
    switch (state) {
        case IPP_JSTATE_PENDING: return "pending";
        case IPP_JSTATE_HELD: return "held";
        case IPP_JSTATE_PROCESSING: return "processing";
        case IPP_JSTATE_STOPPED: return "stopped";
        case IPP_JSTATE_CANCELED: return "canceled";
        case IPP_JSTATE_ABORTED: return "aborted";
        case IPP_JSTATE_COMPLETED: return "completed";
    }
    return "unknown";
}

// Owns the connection so it is closed however wait_for_job returns, including through the throws
// that follow connecting.
struct Connection {
    http_t* http = nullptr;
    ~Connection() {
        if (http) httpClose(http);
    }
};

}  // namespace

JobEnd wait_for_job(const std::string& printer, int job_id, const std::atomic<bool>& stop,
                    const std::function<void(const std::string&)>& state_change,
                    const std::function<void()>& each_poll) {
    // scheme stays "ipp" in the queue-name branch, which fills host and resource itself, so only
    // an ipps URI asks for encryption.
    char scheme[32] = "ipp", user[256], host[256], resource[1024];
    int port = 0;
    std::string printer_uri = printer;
    if (printer.find("://") == std::string::npos) {
        // A queue of the CUPS server (which may be a local socket's path).
        std::snprintf(host, sizeof host, "%s", cupsServer());
        port = ippPort();
        std::snprintf(resource, sizeof resource, "/printers/%s", printer.c_str());
        printer_uri = "ipp://localhost/printers/" + printer;
    } else if (httpSeparateURI(HTTP_URI_CODING_ALL, printer.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                               sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        throw std::runtime_error("'" + printer + "' is not a printer URI");
    }
    Connection c;
    c.http = httpConnect2(host, port, nullptr, AF_UNSPEC,
                          std::string(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
                          4000, nullptr);
    if (!c.http) throw std::runtime_error("cannot reach " + std::string(host) + ":" + std::to_string(port) + " to follow the job");

    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message",
                                         "job-state-message"};
    JobEnd end;
    // 0 is no job state, so the first answer always reaches state_change.
    int last = 0;
    while (!stop) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri.c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
        ipp_t* response = cupsDoRequest(c.http, request, resource);
        // Statuses above IPP_STATUS_OK_EVENTS_COMPLETE are errors; the response is freed before
        // throwing because Connection releases only the connection.
        if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            if (response) ippDelete(response);
            throw std::runtime_error("cannot follow job " + std::to_string(job_id) + ": " + cupsLastErrorString());
        }
        int state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
        if (state != last && state_change) state_change(state_name(state));
        last = state;
        // Stopped, canceled, aborted and completed all end the wait, since a stopped job needs a
        // person and polling on would not finish.
        if (state >= IPP_JSTATE_STOPPED) {
            end.ended = true;
            end.state = state;
            end.state_name = state_name(state);
            const char* message = ippGetString(ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT), 0, nullptr);
            // The reason is the printer's message, else the job's own message, else the
            // job-state-reasons keywords joined, so two keywords a and b give "a, b".
            if (!message || !*message)
                message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr);
            if (message && *message) {
                end.reason = message;
            } else if (ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
                for (int i = 0; i < ippGetCount(reasons); ++i)
                    end.reason += (i ? ", " : "") + std::string(ippGetString(reasons, i, nullptr));
            }
        }
        ippDelete(response);
        if (end.ended) break;
        // stop is checked only at the top of the loop, so a stop set during each_poll ends the
        // wait before the next request, and the JobEnd has ended false.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (each_poll) each_poll();
    }
    return end;
}

}  // namespace lucentra::cups
