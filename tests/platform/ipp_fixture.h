// A loopback IPP printer for tests: ippeveprinter on a free port, keeping every
// document it receives in a spool folder of its own.
//
//   IppPrinter printer;
//   ASSERT_TRUE(printer.start("colour", true)) << printer.error();
//   ... print to printer.uri() ...
//   printer.wait_for_documents(1);
//
// ippeveprinter needs the system D-Bus and avahi; when they are not running and we
// are root, start() runs scripts/start-services.sh. A machine without ippeveprinter
// or the services fails the test with the reason: the tests never skip silently.
// The printer is killed and its folder removed when the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class IppPrinter {
public:
    IppPrinter() = default;
    IppPrinter(const IppPrinter&) = delete;
    IppPrinter& operator=(const IppPrinter&) = delete;
    ~IppPrinter() {
        stop();
        remove_files();
    }

    // Starts a printer named `name`: colour or monochrome, taking `formats`
    // (ippeveprinter's -f list), with `extra` options of ippeveprinter (e.g. "-2"
    // for a duplex printer). False with error() telling why.
    bool start(const std::string& name, bool colour,
               const std::string& formats = "application/pdf,image/pwg-raster",
               const std::vector<std::string>& extra = {}) {
        namespace fs = std::filesystem;
        const char* tool = "/usr/sbin/ippeveprinter";
        if (access(tool, X_OK) != 0) return failed("ippeveprinter is not installed (package cups-ipp-utils)");
        if (!services_running() && !start_services()) return failed(error_);
        char tmpl[] = "/tmp/pw-ipp-XXXXXX";
        if (!mkdtemp(tmpl)) return failed("cannot make a spool folder");
        dir_ = tmpl;
        spool_ = dir_ + "/spool";
        fs::create_directory(spool_);
        log_ = dir_ + "/ippeveprinter.log";
        name_ = name;
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = pw_test::free_loopback_port();
            if (port_ <= 0) return failed("no free TCP port");
            pid_ = fork();
            if (pid_ < 0) return failed("fork failed");
            if (pid_ == 0) {
                FILE* out = std::freopen(log_.c_str(), "w", stdout);
                (void)out;
                dup2(fileno(stdout), 2);
                const std::string port = std::to_string(port_);
                const std::string speed = colour ? "10,10" : "10,0";
                if (!attributes_.empty()) {
                    const std::string file = dir_ + "/attributes.conf";
                    std::ofstream(file) << attributes_;
                    execl(tool, tool, "-a", file.c_str(), "-r", "off", "-n", "localhost", "-p", port.c_str(), "-d",
                          spool_.c_str(), "-k", "-c", "/bin/true", name.c_str(), static_cast<char*>(nullptr));
                }
                std::vector<const char*> argv = {tool, "-r", "off", "-n", "localhost", "-p", port.c_str(), "-d",
                                                 spool_.c_str(), "-k", "-c", "/bin/true", "-f", formats.c_str(),
                                                 "-s", speed.c_str()};
                for (const std::string& e : extra) argv.push_back(e.c_str());
                argv.push_back(name.c_str());
                argv.push_back(nullptr);
                execv(tool, const_cast<char* const*>(argv.data()));
                _exit(127);
            }
            if (pw_test::wait_until_listening(pid_, port_, 200)) return true;
            stop();
        }
        std::string log = read_file(log_);
        return failed("ippeveprinter did not start (is avahi-daemon running? see scripts/start-services.sh): " + log);
    }

    // Starts a printer whose attributes come from `attributes` (ippeveprinter's
    // -a file, lines such as "ATTR keyword pwg-raster-document-type-supported
    // black_1"); it then takes no -f or -s.
    bool start_with_attributes(const std::string& name, const std::string& attributes) {
        attributes_ = attributes;
        return start(name, false);
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
    }

    void remove_files() {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }
    // How many requests of IPP operation `op` (e.g. "Get-Printer-Attributes")
    // the printer has answered, from its log.
    int answered(const std::string& op) const {
        std::istringstream log(read_file(log_));
        int n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(" " + op + " successful") != std::string::npos) ++n;
        return n;
    }
    const std::string& spool_dir() const { return spool_; }
    const std::string& error() const { return error_; }

    // The documents the printer received, waiting up to a few seconds for `count`.
    std::vector<std::string> wait_for_documents(size_t count) const {
        std::vector<std::string> files;
        for (int i = 0; i < 100; ++i) {
            files = documents();
            if (files.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return files;
    }

    std::vector<std::string> documents() const {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(spool_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Beside each document the printer keeps its attributes (.ipp) and the
            // output of its print command (.prn, empty with /bin/true).
            const auto ext = it->path().extension();
            if (it->is_regular_file() && ext != ".ipp" && ext != ".prn") files.push_back(it->path().string());
        }
        return files;
    }

    // The attributes of every job the printer has had (Get-Jobs, which-jobs all:
    // completed jobs keep them), one map per job, attribute name to value as
    // ipptool prints it ("iso_a4_210x297mm", "2-3", "{media-size=...}").
    std::vector<std::map<std::string, std::string>> jobs() const {
        const std::string test = dir_ + "/get-jobs.test";
        std::ofstream(test) << "{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
                               " ATTR charset attributes-charset utf-8\n"
                               " ATTR naturalLanguage attributes-natural-language en\n"
                               " ATTR uri printer-uri $uri\n ATTR keyword which-jobs all\n"
                               " ATTR keyword requested-attributes all\n STATUS successful-ok\n}\n";
        std::vector<std::map<std::string, std::string>> list;
        FILE* out = popen(("ipptool -tv " + uri() + " " + test + " 2>&1").c_str(), "r");
        if (!out) return list;
        char line[8192];
        bool response = false;
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // After the response's status, "        name (type) = value" lines:
            // the response's own two, then each job's; a name seen again starts
            // the next job.
            if (text.find("status-code = ") != std::string::npos) response = true;
            auto open = text.find(" ("), equals = text.find(") = ");
            if (!response || open == std::string::npos || equals == std::string::npos || equals < open) continue;
            size_t start = text.find_first_not_of(' ');
            std::string name = text.substr(start, open - start);
            if (name == "attributes-charset" || name == "attributes-natural-language") continue;
            if (list.empty() || list.back().count(name)) list.emplace_back();
            list.back()[name] = text.substr(equals + 4);
        }
        pclose(out);
        return list;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    bool failed(const std::string& why) {
        error_ = why;
        return false;
    }

    static bool services_running() { return std::system("avahi-daemon --check >/dev/null 2>&1") == 0; }

    bool start_services() {
        std::string script = std::string(PW_TEST_DATA) + "/../../scripts/start-services.sh";
        if (geteuid() != 0) {
            error_ = "avahi-daemon is not running and only root can start it: run scripts/start-services.sh as root";
            return false;
        }
        if (std::system((script + " >/dev/null 2>&1").c_str()) != 0 || !services_running()) {
            error_ = "dbus and avahi-daemon could not be started by " + script;
            return false;
        }
        return true;
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string name_, dir_, spool_, log_, error_, attributes_;
};
