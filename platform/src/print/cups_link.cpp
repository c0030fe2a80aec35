// The calls of ipp_client.h and PwgWriter::open, passed on to winplat-cups.so
// (cups_module.h), which is loaded on the first of them.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "print/cups_module.h"
#include "print/ipp_client.h"
#include "print/text.h"

namespace pw::print {
namespace {

// The folder libwinplat.so itself was loaded from: the module is installed
// beside it, wherever that is (the build's bin folder, an installed copy).
std::string own_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&cups_module), &info) == 0 || !info.dli_fname) return {};
    std::filesystem::path path(info.dli_fname);
    return path.has_parent_path() ? path.parent_path().string() : std::string();
}

struct Loaded {
    const CupsModule* module = nullptr;
    std::string problem;
};

Loaded load() {
    const std::string folder = own_folder();
    const std::string path = folder.empty() ? kCupsModuleFile : folder + "/" + kCupsModuleFile;
    const std::string what = "IPP printers, CUPS queues and PWG raster need " + path;
    // Kept loaded for the life of the process: libcups keeps state (its
    // connections' TLS setup, the server's name) that must not be unmapped.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        std::string reason = e ? e : "unknown error";
        // dlerror starts with the path again ("PATH: cannot open shared object file...").
        if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
        return {nullptr, what + ", which cannot be loaded: " + reason};
    }
    auto entry = reinterpret_cast<CupsModuleEntry>(dlsym(handle, kCupsModuleEntry));
    const CupsModule* module = entry ? entry(kCupsModuleVersion) : nullptr;
    if (!module) {
        dlclose(handle);
        return {nullptr, what + ", but that file is from another build of Pagewright"};
    }
    return {module, {}};
}

}  // namespace

const CupsModule* cups_module(std::string* why) {
    static const Loaded loaded = load();
    if (!loaded.module && why) *why = loaded.problem;
    return loaded.module;
}

bool is_ipp_uri(const std::string& name) {
    std::string l = lower(name);
    return l.rfind("ipp://", 0) == 0 || l.rfind("ipps://", 0) == 0;
}

void set_ipp_defaults(Printer& p) {
    p.kind = Kind::ipp;
    if (p.resolutions.empty()) p.resolutions = {{600, 600}};
    if (p.resolution.x == 0) p.resolution = p.resolutions.back();
    if (p.paper.width == 0) p.paper = locale_paper();
}

bool query_ipp_printer(Printer& p) {
    std::string why;
    const CupsModule* m = cups_module(&why);
    if (!m) {
        set_ipp_defaults(p);
        p.problem = "printer '" + p.name + "' cannot be reached: " + why;
        return false;
    }
    return m->query_ipp_printer(p);
}

std::vector<Printer> cups_queues(std::string* default_name) {
    if (default_name) default_name->clear();
    // Without the module there is no way to ask a CUPS server, as when none
    // answers; but a list of printers silently without the queues would puzzle,
    // so it is said once, as the printers file's problems are (naming a queue
    // says it again, find_cups_queue).
    std::string why;
    const CupsModule* m = cups_module(&why);
    if (!m) {
        static std::once_flag told;
        std::call_once(told, [&] {
            std::fprintf(stderr, "%s: CUPS queues are left out: %s\n", program_invocation_short_name, why.c_str());
        });
        return {};
    }
    return m->cups_queues(default_name);
}

bool find_cups_queue(const std::string& name, Printer* out) {
    std::string why;
    const CupsModule* m = cups_module(&why);
    if (!m) {
        out->name = name;
        out->origin = "cups";
        set_ipp_defaults(*out);
        out->problem = "there is no printer '" + name + "' among the built-in and configured ones, and CUPS queues "
                       "cannot be asked: " + why;
        return true;
    }
    return m->find_cups_queue(name, out);
}

std::string ipp_printer_answers(const Printer& p) {
    std::string why;
    const CupsModule* m = cups_module(&why);
    return m ? m->ipp_printer_answers(p) : "printer '" + p.name + "' cannot be reached: " + why;
}

std::string send_ipp_job(const Printer& p, const std::string& title, const std::string& format, FILE* document,
                         const std::vector<std::pair<std::string, std::string>>& attributes, int* job_id) {
    std::string why;
    const CupsModule* m = cups_module(&why);
    return m ? m->send_ipp_job(p, title, format, document, attributes, job_id)
             : "printer '" + p.name + "' cannot be reached: " + why;
}

PwgWriter::~PwgWriter() = default;

std::unique_ptr<PwgWriter> PwgWriter::open(FILE* out, std::string* why) {
    std::string problem;
    const CupsModule* m = cups_module(&problem);
    if (!m) {
        *why = "cannot start the PWG raster stream: " + problem;
        return nullptr;
    }
    return m->open_pwg(out, why);
}

}  // namespace pw::print
