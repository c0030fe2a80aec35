// Everything the platform layer does through libcups (IPP printers, CUPS queues,
// PWG raster streams) lives in a module of its own, "winplat-cups.so", kept
// beside libwinplat.so and loaded on the first call that needs it. libcups
// brings some thirty libraries with it (TLS, Kerberos, Avahi, D-Bus, systemd);
// mapping them cost every program about 6 ms at start, paid by every job,
// although a job to a file printer (PDF, PNG, fax) never calls them.
//
// The rest of libwinplat reaches the module through ipp_client.h and
// PwgWriter::open (raster_writers.h); only cups_link.cpp knows it is a module.
// The module links against libwinplat for the printer descriptions and papers.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "print/printer.h"
#include "print/raster_writers.h"

namespace pw::print {

// What the module offers; each call means what the function of the same name
// in ipp_client.h means. The object lives as long as the process.
class CupsModule {
public:
    virtual bool query_ipp_printer(Printer& p) const = 0;
    virtual std::vector<Printer> cups_queues(std::string* default_name) const = 0;
    virtual bool find_cups_queue(const std::string& name, Printer* out) const = 0;
    virtual std::string ipp_printer_answers(const Printer& p) const = 0;
    virtual std::string send_ipp_job(const Printer& p, const std::string& title, const std::string& format,
                                     FILE* document, const std::vector<std::pair<std::string, std::string>>& attributes,
                                     int* job_id) const = 0;
    virtual std::unique_ptr<PwgWriter> open_pwg(FILE* out, std::string* why) const = 0;

protected:
    ~CupsModule() = default;
};

constexpr const char* kCupsModuleFile = "winplat-cups.so";
// extern "C" const CupsModule* pw_cups_module(int version): the module's one
// export. It answers null when `version` is not the one it was built with (a
// module left from another build), rather than be called through a wrong table.
constexpr const char* kCupsModuleEntry = "pw_cups_module";
constexpr int kCupsModuleVersion = 1;
using CupsModuleEntry = const CupsModule* (*)(int version);

// The module, loaded on the first call (from the folder libwinplat.so was
// loaded from); null when it cannot be loaded, with the reason, naming the
// file, in *why. Later calls give the same answer without trying again.
const CupsModule* cups_module(std::string* why);

}  // namespace pw::print
