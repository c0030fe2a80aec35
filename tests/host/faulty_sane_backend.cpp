// A SANE backend for the copy tests, named "faulty": every call goes to SANE's
// own `test` backend, except that a scan fails on a chosen sheet and line, the
// way a scanner that jams, loses its cover or drops off the bus fails mid-page.
// The test backend alone can only fail a scan at its first read.
//
// libsane's dll backend loads it as libsane-faulty.so.1 from a folder named in
// LD_LIBRARY_PATH, once `faulty` is listed in the dll.conf of SANE_CONFIG_DIR;
// its devices are then "faulty:0" and "faulty:1", the test backend's two. The fault is chosen with
//   PW_FAULTY_SANE_FAIL=SHEET:LINE:STATUS
// (1-based sheet, counted by sane_start, and line; STATUS a SANE_Status number):
// the read that would deliver the first byte of that line returns STATUS. Line 0
// fails that sheet's sane_start instead (SANE_STATUS_NO_DOCS: an empty feeder).
//
// With PW_FAULTY_SANE_HOLD_LOADER naming a library, the first cancel first
// leaves the dynamic loader's lock taken for ever, as SANE's reader threads can
// when they are cancelled inside the loader: a thread of its own loads that
// library, whose constructor never returns (hold_loader_lock.cpp).
#include <dlfcn.h>
#include <pthread.h>
#include <sane/sane.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct TestBackend {
    void* library = nullptr;
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback) = nullptr;
    void (*exit)() = nullptr;
    SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool) = nullptr;
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*) = nullptr;
    void (*close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) = nullptr;
    SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*) = nullptr;
    SANE_Status (*start)(SANE_Handle) = nullptr;
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = nullptr;
    void (*cancel)(SANE_Handle) = nullptr;
    SANE_Status (*set_io_mode)(SANE_Handle, SANE_Bool) = nullptr;
    SANE_Status (*get_select_fd)(SANE_Handle, SANE_Int*) = nullptr;
};

TestBackend g_test;

// The fault, and where the scan is: one device at a time is enough for tests.
int g_fail_sheet = 0, g_fail_line = 0;
SANE_Status g_fail_status = SANE_STATUS_GOOD;
int g_sheet = 0;
long long g_bytes = 0;  // read of the current frame
SANE_Int g_bytes_per_line = 0;

template <typename F>
bool find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(g_test.library, name));
    return f != nullptr;
}

}  // namespace

extern "C" {

SANE_Status sane_faulty_init(SANE_Int* version, SANE_Auth_Callback authorize) {
    g_test.library = dlopen(PW_SANE_TEST_BACKEND, RTLD_NOW | RTLD_LOCAL);
    if (!g_test.library) return SANE_STATUS_IO_ERROR;
    bool ok = find(g_test.init, "sane_test_init") && find(g_test.exit, "sane_test_exit") &&
              find(g_test.get_devices, "sane_test_get_devices") && find(g_test.open, "sane_test_open") &&
              find(g_test.close, "sane_test_close") &&
              find(g_test.get_option_descriptor, "sane_test_get_option_descriptor") &&
              find(g_test.control_option, "sane_test_control_option") &&
              find(g_test.get_parameters, "sane_test_get_parameters") && find(g_test.start, "sane_test_start") &&
              find(g_test.read, "sane_test_read") && find(g_test.cancel, "sane_test_cancel") &&
              find(g_test.set_io_mode, "sane_test_set_io_mode") && find(g_test.get_select_fd, "sane_test_get_select_fd");
    if (!ok) return SANE_STATUS_IO_ERROR;
    if (const char* fail = std::getenv("PW_FAULTY_SANE_FAIL")) {
        int status = 0;
        if (std::sscanf(fail, "%d:%d:%d", &g_fail_sheet, &g_fail_line, &status) == 3)
            g_fail_status = static_cast<SANE_Status>(status);
    }
    return g_test.init(version, authorize);
}

void sane_faulty_exit() {
    if (!g_test.library) return;
    g_test.exit();
    dlclose(g_test.library);
    g_test = TestBackend{};
}

SANE_Status sane_faulty_get_devices(const SANE_Device*** list, SANE_Bool local_only) {
    return g_test.get_devices(list, local_only);
}

SANE_Status sane_faulty_open(SANE_String_Const name, SANE_Handle* handle) { return g_test.open(name, handle); }

void sane_faulty_close(SANE_Handle handle) { g_test.close(handle); }

const SANE_Option_Descriptor* sane_faulty_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
    return g_test.get_option_descriptor(handle, option);
}

SANE_Status sane_faulty_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                       SANE_Int* info) {
    return g_test.control_option(handle, option, action, value, info);
}

SANE_Status sane_faulty_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    SANE_Status s = g_test.get_parameters(handle, params);
    if (s == SANE_STATUS_GOOD) g_bytes_per_line = params->bytes_per_line;
    return s;
}

SANE_Status sane_faulty_start(SANE_Handle handle) {
    if (g_fail_line == 0 && g_sheet + 1 == g_fail_sheet) return g_fail_status;
    SANE_Status s = g_test.start(handle);
    if (s == SANE_STATUS_GOOD) {
        ++g_sheet;
        g_bytes = 0;
    }
    return s;
}

SANE_Status sane_faulty_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    *length = 0;
    if (g_sheet == g_fail_sheet && g_bytes_per_line > 0) {
        const long long fail_at = static_cast<long long>(g_fail_line - 1) * g_bytes_per_line;
        if (g_bytes >= fail_at) return g_fail_status;
        // Never read past the failing line's first byte.
        if (g_bytes + max > fail_at) max = static_cast<SANE_Int>(fail_at - g_bytes);
    }
    SANE_Status s = g_test.read(handle, data, max, length);
    if (s == SANE_STATUS_GOOD) g_bytes += *length;
    return s;
}

void sane_faulty_cancel(SANE_Handle handle) {
    static bool held = false;
    const char* hold = std::getenv("PW_FAULTY_SANE_HOLD_LOADER");
    int ready[2];
    if (hold && !held && pipe(ready) == 0) {
        held = true;
        setenv("PW_HOLD_LOADER_FD", std::to_string(ready[1]).c_str(), 1);
        pthread_t thread;
        if (pthread_create(
                &thread, nullptr,
                [](void* library) -> void* {
                    dlopen(static_cast<const char*>(library), RTLD_NOW);
                    return nullptr;
                },
                const_cast<char*>(hold)) == 0) {
            pthread_detach(thread);
            char byte;
            if (read(ready[0], &byte, 1) != 1) std::abort();
        }
    }
    g_test.cancel(handle);
}

SANE_Status sane_faulty_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    return g_test.set_io_mode(handle, non_blocking);
}

SANE_Status sane_faulty_get_select_fd(SANE_Handle handle, SANE_Int* fd) { return g_test.get_select_fd(handle, fd); }

}  // extern "C"
