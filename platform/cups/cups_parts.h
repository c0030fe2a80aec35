// The parts of winplat-cups.so, each meaning what the function of the same name
// in print/ipp_client.h means (module.cpp hands them to libwinplat).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "print/printer.h"
#include "print/raster_writers.h"

namespace pw::print::cups {

bool query_ipp_printer(Printer& p);
std::vector<Printer> cups_queues(std::string* default_name);
bool find_cups_queue(const std::string& name, Printer* out);
std::string ipp_printer_answers(const Printer& p);
std::string send_ipp_job(const Printer& p, const std::string& title, const std::string& format, FILE* document,
                         const std::vector<std::pair<std::string, std::string>>& attributes, int* job_id);
// A PWG raster stream written by libcups' raster writer.
std::unique_ptr<PwgWriter> open_pwg(FILE* out, std::string* why);

}  // namespace pw::print::cups
