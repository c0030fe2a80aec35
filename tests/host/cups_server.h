// A private CUPS server for tests: cupsd with its own cupsd.conf and
// cups-files.conf, spool, cache, state and logs in a temporary folder, listening
// on a free loopback port. The system's server and /etc/cups are never touched.
//
//   CupsServer server;
//   ASSERT_TRUE(server.start()) << server.error();
//   ... run lp / lpadmin / lucentra with server.env() ...
//
// cupsd refuses to run as root, so it runs its jobs as User lp (Group lp): the
// spool and temporary folders are root:lp mode 770, and everything the filter
// loads (pagewright-filter, the plug-in and the libraries beside them) is copied
// into the temporary folder, so that lp can read it wherever the build is (a
// clone under /root is out of lp's reach). ServerBin is a folder of symlinks to
// the system's /usr/lib/cups plus our filter; pagewright.convs sits in
// ServerRoot as an installation puts it beside the server's own .convs files.
//
// Needs root (as CI has); start() says why otherwise. The server is stopped and
// its folder removed when the object goes.
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../platform/loopback.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

class CupsServer {
public:
    CupsServer() = default;
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;
    ~CupsServer() {
        stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // `bin_dir` holds pagewright-filter, pagewright.dst and the shared libraries;
    // `convs` is the .convs file to install (empty: none).
    bool start(const std::string& bin_dir, const std::string& convs) {
        namespace fs = std::filesystem;
        if (geteuid() != 0) return failed("a private cupsd runs its jobs as user lp, which needs root");
        if (access("/usr/sbin/cupsd", X_OK) != 0) return failed("cupsd is not installed (package cups-daemon)");
        if (access("/usr/bin/lp", X_OK) != 0) return failed("lp is not installed (package cups-client)");
        struct passwd* lp = getpwnam("lp");
        struct group* lp_group = getgrnam("lp");
        if (!lp || !lp_group) return failed("there is no user or group lp");
        lp_gid_ = lp_group->gr_gid;

        char tmpl[] = "/tmp/pw-cupsd-XXXXXX";
        if (!mkdtemp(tmpl)) return failed("cannot make a temporary folder");
        dir_ = tmpl;
        std::error_code ec;
        for (const char* sub : {"root", "root/ppd", "spool", "tmp", "cache", "state", "log", "bin", "bin/filter",
                                "pagewright", "out"})
            fs::create_directories(dir_ + "/" + sub, ec);
        // lp must get through every folder on the way to what it reads.
        for (const char* sub : {"", "/root", "/root/ppd", "/cache", "/state", "/bin", "/bin/filter", "/pagewright"})
            chmod((dir_ + sub).c_str(), 0755);
        for (const char* sub : {"/spool", "/tmp", "/out"}) {
            chown((dir_ + sub).c_str(), 0, lp_gid_);
            chmod((dir_ + sub).c_str(), 0770);
        }

        // The filter and what it loads, copied where lp can read them.
        for (const auto& entry : fs::directory_iterator(bin_dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name == "pagewright-filter" || name == "pagewright.dst" || entry.path().extension() == ".so") {
                fs::copy_file(entry.path(), dir_ + "/pagewright/" + name, fs::copy_options::overwrite_existing, ec);
                chmod((dir_ + "/pagewright/" + name).c_str(), 0755);
            }
        }
        if (!fs::exists(dir_ + "/pagewright/pagewright-filter")) return failed("no pagewright-filter in " + bin_dir);

        // ServerBin: the system's backends, filters and helpers, and ours.
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups", ec)) {
            const std::string name = entry.path().filename().string();
            if (name != "filter") fs::create_symlink(entry.path(), dir_ + "/bin/" + name, ec);
        }
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter", ec))
            fs::create_symlink(entry.path(), dir_ + "/bin/filter/" + entry.path().filename().string(), ec);
        fs::create_symlink(dir_ + "/pagewright/pagewright-filter", dir_ + "/bin/filter/pagewright-filter", ec);
        if (!convs.empty()) fs::copy_file(convs, dir_ + "/root/pagewright.convs", ec);

        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = pw_test::free_loopback_port();
            if (port_ <= 0) return failed("no free TCP port");
            write_file(dir_ + "/root/cupsd.conf", cupsd_conf());
            write_file(dir_ + "/root/cups-files.conf", cups_files_conf());
            pid_ = fork();
            if (pid_ < 0) return failed("fork failed");
            if (pid_ == 0) {
                FILE* out = std::freopen((dir_ + "/log/cupsd.out").c_str(), "w", stdout);
                (void)out;
                dup2(fileno(stdout), 2);
                execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir_ + "/root/cupsd.conf").c_str(), "-s",
                      (dir_ + "/root/cups-files.conf").c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pw_test::wait_until_listening(pid_, port_, 400)) return true;
            stop();
        }
        return failed("cupsd did not start: " + read_file(dir_ + "/log/cupsd.out") + read_file(error_log()));
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string address() const { return "localhost:" + std::to_string(port_); }
    const std::string& dir() const { return dir_; }
    // A folder the server's jobs (user lp) may write in, for file devices.
    std::string out_dir() const { return dir_ + "/out"; }
    std::string spool_dir() const { return dir_ + "/spool"; }
    std::string filter_path() const { return dir_ + "/pagewright/pagewright-filter"; }
    std::string error_log() const { return dir_ + "/log/error_log"; }
    const std::string& error() const { return error_; }
    // The environment that points clients (lp, lpadmin, lucentra) at this server.
    std::map<std::string, std::string> env() const { return {{"CUPS_SERVER", address()}}; }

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

    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string cupsd_conf() const {
        return "Listen 127.0.0.1:" + std::to_string(port_) +
               "\n"
               "WebInterface No\n"
               "Browsing Off\n"
               "LogLevel debug\n"
               "MaxLogSize 0\n"
               "PreserveJobHistory Yes\n"
               "<Location />\nOrder allow,deny\nAllow 127.0.0.1\n</Location>\n"
               "<Location /admin>\nOrder allow,deny\nAllow 127.0.0.1\n</Location>\n"
               // Anyone on loopback may do anything: the server exists for one test.
               "DefaultPolicy open\n"
               "<Policy open>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
    }

    std::string cups_files_conf() const {
        return "ServerRoot " + dir_ + "/root\n" + "RequestRoot " + dir_ + "/spool\n" + "TempDir " + dir_ + "/tmp\n" +
               "CacheDir " + dir_ + "/cache\n" + "StateDir " + dir_ + "/state\n" + "ErrorLog " + dir_ +
               "/log/error_log\n" + "AccessLog " + dir_ + "/log/access_log\n" + "PageLog " + dir_ +
               "/log/page_log\n" + "ServerBin " + dir_ + "/bin\n" + "DataDir /usr/share/cups\n" +
               "FileDevice Yes\n" + "User lp\nGroup lp\n";
    }

    pid_t pid_ = -1;
    int port_ = 0;
    gid_t lp_gid_ = 0;
    std::string dir_, error_;
};
